// The keyboard commands of the main window.
#include "viewer/keyboard.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "state/scene_state.h"
#include "gl/molecule_lists.h"
#include "gl/textures_gl.h"
#include "platform/dialogs.h"
#include "state/surface_session.h"
#include "surface/surface_build.h"
#include "gl/surface_lists_gl.h"
#include "viewer/analysis_actions.h"
#include "viewer/animation.h"
#include "viewer/main_window.h"
#include "gl/bitmap_text.h"
#include "viewer/display.h"
#include "viewer/export_actions.h"
#include "viewer/glut_adapter.h"
#include "viewer/render_modes.h"
#include "viewer/key_commands.h"
#include "viewer/key_help.h"
#include "viewer/picking.h"
#include "viewer/iso_value_window.h"
#include "viewer/about_window.h"
#include "gl/cut_plane_gl.h"
#include "gl/screenshot_gl.h"

namespace kelvor {

namespace {

// Carries out the main window's keys. onGlutKeyboard notes the modifiers and calls onKey, which
// sends codes below 12 to the function-key handler, looks the code up in kCommands, runs the row's
// action, then brings blending in line with the transparency flag and asks for a redraw. The
// actions work on the shared SceneState: some flip a flag, some rebuild display lists at once, and
// screenshots and colours leave a pending request. Surface and cut-plane rebuilds depend on grid
// values that releaseMemory gives up, so surfaceRebuildPossible and cutPlaneRebuildPossible are
// asked first.
void toggle(int& flag) { flag = !flag; }

// No flag in the scene is involved: the capability is read from and written to the context of the
// current window.
void toggleCapability(GLenum capability) {
    if (glIsEnabled(capability))
        glDisable(capability);
    else
        glEnable(capability);
}

// Only notes the path and a pending flag; finishPendingScreenshot shows how such a request is met,
// by drawing the frame again. If the dialog is cancelled or the name is too long, the earlier path
// and flag remain, and the line printed at the end shows that earlier path.
void requestScreenshot(SceneState& scene) {
    const auto chosen = chooseSaveFile("Kelvor Save Sceensot As", FileFilter{"Portable Pixel Map(*.ppm)", "*.ppm"},
                                       "ppm");
    if (chosen) {
        if (chosen->size() > static_cast<std::size_t>(kMaxScreenshotPathLength)) {
            std::fprintf(stderr, "File name too long (at most %d characters): %s\n", kMaxScreenshotPathLength,
                         chosen->c_str());
        } else {
            scene.screenshotPending = 1;
            if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
            scene.screenshotPath = *chosen;
        }
    }
    std::printf("FileName %s\n", scene.screenshotPath.c_str());
    std::fflush(stdout);
}

// One dialog serves both colours, so the target is noted before it opens and the chosen colour is
// left as pending.
void requestColour(SceneState& scene, ViewerState& viewer, bool forBackground) {
    DisplayState& display = viewer.display;
    display.colorChoiceForBackground = forBackground ? 1 : 0;
    const auto colour = chooseColour(viewer.customColours);
    // Done before the cancel test, so the main window is current again whichever way the dialog
    // ended.
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
    if (!colour) return;
    display.colorChoicePending = 1;
    display.chosenColor = {colour->r / 255.0f, colour->g / 255.0f, colour->b / 255.0f};
}

// Frees whatever is still held and reports each part, so a second call finds nothing to do.
// Afterwards surfaceRebuildPossible and cutPlaneRebuildPossible refuse, except that a stored
// surface still passes the first, which then needs no grid.
void releaseMemory(SceneState& scene) {
    if (scene.surfaces.current) {
        // The value range is copied out first, because release and reset then take away the
        // surface it is read from.
        scene.surfaces.releasedRange = std::make_pair(scene.surfaces.current->valueMin, scene.surfaces.current->valueMax);
        scene.surfaces.current->release();
        scene.surfaces.current.reset();
        // The builder worked in the session's scratch, which it leaves alone.
        scene.surfaces.scratch.release();
        std::printf("Iso space freed!\n");
    }
    if (!scene.mapGridValues.empty()) {
        scene.mapGridValues.reset();
        std::printf("mapping spsce freed!\n");
    }
    if (!scene.isoGridValues.empty()) {
        scene.isoGridValues.reset();
        std::printf("surface space freed!\n");
    }
    std::fflush(stdout);
}

void changeFieldOfView(SceneState& scene, double delta) {
    scene.fieldOfView += delta;
    std::printf("%f scope angle\n", scene.fieldOfView);
    std::fflush(stdout);
    glutPostRedisplay();
}

void setEllipsoidProbability(SceneState& scene, int digit) {
    if (!scene.ellipsoidsEnabled) return;
    // The digit is the key pressed, so 3 means 30 percent, and the list is rebuilt at once to show
    // it. While ellipsoids are not enabled, the key changes nothing.
    scene.ellipsoidProbability = 10 * digit;
    rebuildEllipsoidList(scene);
}

void regularise(SceneState& scene) {
    if (!scene.storedSurfacePath.empty()) {
        std::printf("surface [%s] loaded\n", scene.storedSurfacePath.c_str());
        std::fflush(stdout);
        return;
    }
    if (!surfaceRebuildPossible(scene)) {
        rebuildSurfaces(scene);  // says why nothing happens
        return;
    }
    // Raised only when a rebuild can follow, and before it, so that the rebuild finds the new
    // count and a refused key press does not add to it.
    scene.regularIterations += 1;
    std::printf("Regularize (%d iterations)!\n", scene.regularIterations);
    std::fflush(stdout);
    rebuildSurfaces(scene);
}

// Starts the picking afresh and marks the plane as incomplete. Atoms are shown and the surface and
// old plane hidden, so that neither covers the atoms to be clicked.
void startCutPlaneDefinition(SceneState& scene) {
    if (!scene.storedSurfacePath.empty()) return;
    scene.cutPlaneComplete = 0;
    scene.cutPlanePickCount = 1;
    scene.showAtoms = 1;
    scene.showSurface = 0;
    scene.showCutPlane = 0;
    glutPostRedisplay();
}

void toggleCutPlane(SceneState& scene) {
    if (!scene.storedSurfacePath.empty()) return;
    toggle(scene.showCutPlane);
}

void moveCutPlane(SceneState& scene, double delta) {
    // Tested before the distance changes: after a refusal planeDistance still has the value of the
    // last plane built.
    if (!cutPlaneRebuildPossible(scene)) {
        std::fprintf(stderr, "The grid values were released (key o): the cut plane cannot be moved.\n");
        return;
    }
    scene.planeDistance += delta;
    std::printf("PlaneDist=%f", scene.planeDistance);
    std::fflush(stdout);
    rebuildCutPlaneList(scene);
    glutPostRedisplay();
}

// The next colour map; the surface is rebuilt (a diverging map changes the range) and
// the cut plane recoloured when it is next drawn. The choice is kept in the settings.
void cycleColourMap(SceneState& scene) {
    const ColourMapId next = nextColourMap(scene.surfaces.gradient.colourMap);
    // The gradient's copy is the one nextColourMap steps from, the other is the one for the
    // settings, so both must change together.
    scene.surfaces.gradient.colourMap = next;
    scene.settingsColourMap = next;
    std::printf("Colour map: %s\n", std::string(colourMapName(next)).c_str());
    std::fflush(stdout);
    // After releaseMemory, and with no stored surface, neither condition here holds and only the
    // choice itself changes. With a stored surface path the rebuild runs even when no surface is
    // current.
    if (currentSurfaceOrNull(scene) || !scene.storedSurfacePath.empty()) rebuildSurfaces(scene);
    if (cutPlaneRebuildPossible(scene)) rebuildCutPlaneList(scene);
}

// A screenshot asked for a few frames ago is written now: quitting right after s must
// not lose it.
void finishPendingScreenshot(SceneState& scene, ViewerState& viewer) {
    if (scene.screenshotPending == 0 || scene.mainWindow == 0) return;
    // Cleared before drawing, so the frame rendered for the picture finds no request pending and
    // the picture is taken once.
    scene.screenshotPending = 0;
    glutSetWindow(scene.mainWindow);
    writeScreenshot(scene, scene.screenshotPath, [&scene, &viewer] { renderFrame(scene, viewer); });
}

// Measuring by clicks on atoms (the Mouse_Interaction setting) on or off; a new
// measurement starts each time it is switched on. The text strip says when it is on.
void toggleMeasuring(SceneState& scene, ViewerState& viewer) {
    scene.mouseInteraction = scene.mouseInteraction ? 0 : 1;
    viewer.picks.clear();
    // The chosen text is itself the printf format, so a percent sign added to either one would
    // have to be doubled.
    std::printf(scene.mouseInteraction ? "Measuring on: click atoms for distances, angles and torsions; d ends it.\n"
                                       : "Measuring off.\n");
    std::fflush(stdout);
}

using S = SceneState;
using V = ViewerState;

void quit(S& s, V& v) {
    // Must come before quitViewer: the picture is drawn anew and needs the main window to exist.
    finishPendingScreenshot(s, v);
    quitViewer(0);
}

void exportPdf(S& s, V& v) { exportPdfFromViewer(s, v.display); }

// Labels and legend are kept as compiled lists, so a new font index shows only after both are
// rebuilt.
void stepLabelFont(S& s, int delta) {
    s.labelFontIndex = nextLabelFontIndex(s.labelFontIndex, delta);
    rebuildLabelAndLegendLists(s);
}

void stepContourPeriod(S& s, int delta) {
    s.contourPeriod = nextContourPeriod(s.contourPeriod, delta);
    buildContourTexture(s);
}

void stepContourLineWidth(S& s, int delta) {
    s.contourLineWidth = nextContourLineWidth(s.contourLineWidth, delta, s.contourPeriod);
    buildContourTexture(s);
}

// The flag flips even without a surface and then counts for the next one built.
void toggleQuads(S& s) {
    toggle(s.quadMode);
    if (currentSurfaceOrNull(s)) rebuildSurfaces(s);
}

// One row per key; the help lists the rows in this order, the menus pick their
// entries by code. Function keys, arrows, page keys and the mouse have no action
// here: their own handlers do the work.
constexpr KeyCommand kCommands[] = {
    {"h", "print this key table", 'h', nullptr, [](S&, V&) { printKeyHelp(stdout); }},
    {"Esc", "quit (the settings are written)", 27, "Quit (q, ESC)", quit},
    {"q", "quit (the settings are written)", 'q', nullptr, quit},
    {"o", "release the grid values and the surface (the pictures stay; no rebuild afterwards)", 'o', nullptr,
     [](S& s, V&) { releaseMemory(s); }},
    {"E", "write the scene as PDF", 'E', nullptr, exportPdf},
    {"p", "write the scene as PDF", 'p', "PDF Output (p, E)", exportPdf},
    {"s", "save a screenshot (PPM, or PNG by its name) and the view state", 's', "Save Image (s)",
     [](S& s, V&) { requestScreenshot(s); }},
    {"m", "colour material on/off", 'm', nullptr, [](S&, V&) { toggleCapability(GL_COLOR_MATERIAL); }},
    {"C", "cull faces on/off", 'C', "Cull Back Faces (C)", [](S&, V&) { toggleCapability(GL_CULL_FACE); }},
    {"t", "transparency on/off", 't', "Transparency (t)", [](S& s, V&) { toggle(s.transparencyOn); }},
    {"N", "nice (depth-sorted) or fast transparency, used by the next rebuild", 'N', "Nice transparency (N)",
     [](S& s, V&) { toggle(s.niceTransparency); }},
    {"L", "legend on/off", 'L', "Legend (L)",
     [](S& s, V&) {
         toggle(s.showLegend);
         glutPostRedisplay();
     }},
    {"a", "atoms on/off", 'a', "Atoms (a)", [](S& s, V&) { toggle(s.showAtoms); }},
    {"b", "bonds on/off", 'b', "Bonds (b)", [](S& s, V&) { toggle(s.showBonds); }},
    {"l", "atom labels on/off", 'l', "Atom Labels (l)", [](S& s, V&) { toggle(s.showLabels); }},
    {"i", "isosurface on/off", 'i', "Isosurface (i)", [](S& s, V&) { toggle(s.showSurface); }},
    {"e", "thermal ellipsoids and line bonds instead of spheres and cylinders", 'e', "on/off (e)",
     [](S& s, V&) { toggle(s.ellipsoidMode); }},
    {"P", "cut plane on/off (not with a stored surface)", 'P', "Cut-Plane (P)", [](S& s, V&) { toggleCutPlane(s); }},
    {"D", "define the cut plane: click three atoms (not with a stored surface)", 'D', "Define CutPlane (D)",
     [](S& s, V&) { startCutPlaneDefinition(s); }},
    {"*", "move the cut plane by +0.01 along its normal", '*', nullptr, [](S& s, V&) { moveCutPlane(s, 0.01); }},
    {"/", "move the cut plane by -0.01 along its normal", '/', nullptr, [](S& s, V&) { moveCutPlane(s, -0.01); }},
    {"k", "field of view +1 degree", 'k', nullptr, [](S& s, V&) { changeFieldOfView(s, 1.0); }},
    {"K", "field of view -1 degree", 'K', nullptr, [](S& s, V&) { changeFieldOfView(s, -1.0); }},
    {"+", "next label font", '+', nullptr, [](S& s, V&) { stepLabelFont(s, 1); }},
    {"-", "previous label font", '-', nullptr, [](S& s, V&) { stepLabelFont(s, -1); }},
    {"1", "ellipsoids at 10 % probability", '1', "Probabillity 10 % (1)",
     [](S& s, V&) { setEllipsoidProbability(s, 1); }},
    {"3", "ellipsoids at 30 % probability", '3', "Probabillity 30 % (3)",
     [](S& s, V&) { setEllipsoidProbability(s, 3); }},
    {"5", "ellipsoids at 50 % probability", '5', "Probabillity 50 % (5)",
     [](S& s, V&) { setEllipsoidProbability(s, 5); }},
    {"7", "ellipsoids at 70 % probability", '7', "Probabillity 70 % (7)",
     [](S& s, V&) { setEllipsoidProbability(s, 7); }},
    {"9", "ellipsoids at 90 % probability", '9', "Probabillity 90 % (9)",
     [](S& s, V&) { setEllipsoidProbability(s, 9); }},
    {"w", "contour lines farther apart", 'w', " decrease cont. line density(w)",
     [](S& s, V&) { stepContourPeriod(s, 1); }},
    {"W", "contour lines closer together", 'W', " increase cont. line density(W)",
     [](S& s, V&) { stepContourPeriod(s, -1); }},
    {"u", "contour lines thicker", 'u', " increase cont. line thickness(u)",
     [](S& s, V&) { stepContourLineWidth(s, 1); }},
    {"U", "contour lines thinner", 'U', " decrease cont. line thickness(U)",
     [](S& s, V&) { stepContourLineWidth(s, -1); }},
    {"r", "one more smoothing pass, rebuild the surface", 'r', nullptr, [](S& s, V&) { regularise(s); }},
    {"Q", "quads instead of triangles on/off, rebuild the surface", 'Q', nullptr, [](S& s, V&) { toggleQuads(s); }},
    {"V", "open the iso-value window", 'V', "Change Iso-Value (V)", openIsoValueDialog},
    {"B", "choose the background colour", 'B', "Change Background Color (B)",
     [](S& s, V& v) { requestColour(s, v, true); }},
    {"T", "choose the text colour", 'T', "Change Text Color (T)", [](S& s, V& v) { requestColour(s, v, false); }},
    {"X", "turn continuously about the screen's X axis", 'X', "(X)", [](S& s, V&) { startRotation(s, 1); }},
    {"Y", "turn continuously about the screen's Y axis", 'Y', "(Y)", [](S& s, V&) { startRotation(s, 2); }},
    {"Z", "turn continuously about the screen's Z axis", 'Z', "(Z)", [](S& s, V&) { startRotation(s, 3); }},
    {"space", "stop turning and stop a movie capture", ' ', "Stop Rotation (SPACE)", [](S& s, V&) { stopRotation(s); }},
    {"f", "record a movie of one full turn", 'f', "Create Animation (f)",
     [](S& s, V& v) { recordMovieFromViewer(s, v, false); }},
    {"F", "record the running rotation as movie on/off", 'F', nullptr,
     [](S& s, V& v) { recordMovieFromViewer(s, v, true); }},
    {">", "print the orientation matrix", '>', nullptr, [](S&, V&) { printOrientation(); }},
    {"<", "read an orientation matrix from the console", '<', nullptr, [](S&, V&) { readOrientationFromConsole(); }},
    {"=", "load the view state from mconf.dat", '=', nullptr, [](S& s, V&) { restoreViewState(s); }},
    {"~", "open the about window", '~', "About the author ", openAboutWindow},
    {"x", "show or hide the surface extrema (spheres with their values)", 'x', nullptr,
     [](S& s, V&) { toggleSurfaceExtrema(s); }},
    {"H", "write the area histogram picture histogram.png", 'H', nullptr,
     [](S& s, V&) { writeHistogramFromViewer(s); }},
    {"M", "write the coloured surface as mesh (--mesh FILE, else surface.ply)", 'M', nullptr,
     [](S& s, V&) { writeMeshFromViewer(s); }},
    {"d", "measuring on/off: clicks on atoms give distances, angles, torsions", 'd', "Measuring on/off (d)",
     toggleMeasuring},
    {"c", "next colour map: classic, viridis, cividis, rwb, coolwarm (kept in the settings)", 'c',
     "Next Colour Map (c)", [](S& s, V&) { cycleColourMap(s); }},
    {"F1", "next lighting and culling state (printed)", 1},
    {"F2", "line anti-aliasing on/off", 2, "Line Anti Aliasing (F2)"},
    {"F3", "wire frame", 3, "Wire Frame Mode (F3)"},
    {"F4", "points", 4, "Point Mode (F4)"},
    {"F5", "filled polygons", 5, "Fill Mode (F5)"},
    {"F6", "reflection texture (replace) on/off", 6, "Reflection [replace] (F6)"},
    {"F7", "reflection texture (modulate) on/off", 7, "Reflection [modulate] (F7)"},
    {"F8", "contour line map on/off", 8, "Contour Line Map (F8)"},
    {"F9", "draw the cut plane before or after the surface", 9},
    {"arrows", "turn the model 1 degree (Shift 0.1, Ctrl 5); with Alt move it by 0.5"},
    {"page up", "move the model closer (Shift, Ctrl, Alt scale the step)"},
    {"page down", "move the model farther away (Shift, Ctrl, Alt scale the step)"},
    {"left drag", "turn the model"},
    {"middle drag", "move the model"},
    {"wheel", "move the model closer or farther away"},
    {"click", "pick an atom or bond (while measuring, key M, or while defining the cut plane)"},
    {"right button", "menu"},
};

}  // namespace

std::span<const KeyCommand> keyCommands() { return kCommands; }

const KeyCommand* findKeyCommand(int code) {
    if (code < 0) return nullptr;  // -1 marks the rows no character code reaches
    // The first match wins, so a code may appear in one row only. F1 to F9 use 1 to 9 and the
    // digit keys 49 to 57, so they do not collide.
    for (const KeyCommand& command : kCommands)
        if (command.code == code) return &command;
    return nullptr;
}

// The iso grid alone decides; whether the map grid is still held is not asked. moveCutPlane and
// cycleColourMap call this before they rebuild the list.
bool cutPlaneRebuildPossible(const SceneState& scene) {
    // The plane is computed from the IsoGrid and coloured from one of the two grids.
    if (scene.isoGridValues.empty()) return false;
    return true;
}

int nextLabelFontIndex(int index, int delta) {
    // A view-state file may hold any index; it is taken into 0..6 before the step, so
    // that the step cannot overflow.
    if (index < 0) return 0;  // index + delta is at most 0 then
    if (index > 6) index %= 7;
    int next = index + delta;
    // Stepping down stops at 0, since the remainder of a negative number would be negative;
    // stepping up wraps, 6 + 1 = 7 giving 0. An index of 20 from a file counts as 6.
    if (next < 0) next = 0;
    return next % 7;
}

// The period stays within 1 to 512: at either end a further step outward changes nothing.
int nextContourPeriod(int period, int delta) { return std::clamp(period + delta, 1, 512); }

// Only the sign of delta counts; a step is one. Thickening stops at half the period in whole
// numbers: with period 11 and width 5 the result is min(6, 5) = 5. Thinning stops at 1.
int nextContourLineWidth(int width, int delta, int period) {
    if (delta > 0) return std::min(width + 1, period / 2);
    return std::max(width - 1, 1);
}

// Either source is enough: a stored surface path or the iso grid. The iso-value window asks this
// too when its values are accepted.
bool surfaceRebuildPossible(const SceneState& scene) {
    return !scene.storedSurfacePath.empty() || !scene.isoGridValues.empty();
}

// A false return means that nothing was built and the reason is already on stderr, so callers need
// no message of their own; regularise relies on this.
bool rebuildSurfaces(SceneState& scene) {
    if (!surfaceRebuildPossible(scene)) {
        std::fprintf(stderr, "The grid values were released (key o): the surface cannot be rebuilt.\n");
        return false;
    }
    buildSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
    return true;
}

void rebuildLegendList(SceneState& scene) {
    if (SurfaceBuilder* surface = currentSurfaceOrNull(scene)) compileLegendList(scene, *surface);
}

void rebuildLabelAndLegendLists(SceneState& scene) {
    // The font is selected first, so that it is in place when both lists are compiled.
    selectFont(scene, scene.labelFontIndex);
    rebuildLabelLists(scene);
    rebuildLegendList(scene);
}

void onGlutKeyboard(unsigned char key, int x, int y) {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    // glutGetModifiers answers only inside an input callback, so the value is kept here for the
    // handlers and cleared after them. A menu choice that calls onKey directly then finds no
    // modifiers left over.
    viewer.renderModes.modifiers = glutGetModifiers();
    onKey(scene, viewer, key, x, y);
    viewer.renderModes.modifiers = 0;
}

void onKey(SceneState& scene, ViewerState& viewer, unsigned char key, int x, int y) {
    // Rows for function keys carry no action, so a code handled here is not handled a second time
    // by the table lookup.
    if (key < 12) onSpecialKey(scene, viewer.renderModes, key, x, y);
    const KeyCommand* command = findKeyCommand(key);
    if (command != nullptr && command->action != nullptr) command->action(scene, viewer);
    // The t command only flips the flag; this turns it into OpenGL state, after every key, so that
    // a state changed elsewhere is brought back in line too.
    if (scene.transparencyOn) {
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
    } else {
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
    }
    // Covers every command, also one that only flips a flag, so a new row need not ask for a
    // redraw.
    glutPostRedisplay();
}

}  // namespace kelvor
