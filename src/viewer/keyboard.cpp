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
#include "viewer/key_help.h"
#include "viewer/picking.h"
#include "viewer/iso_value_window.h"
#include "viewer/about_window.h"
#include "gl/cut_plane_gl.h"
#include "gl/screenshot_gl.h"

namespace kelvor {

namespace {

void toggle(int& flag) { flag = !flag; }

void toggleCapability(GLenum capability) {
    if (glIsEnabled(capability))
        glDisable(capability);
    else
        glEnable(capability);
}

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

void requestColour(SceneState& scene, ViewerState& viewer, bool forBackground) {
    DisplayState& display = viewer.display;
    display.colorChoiceForBackground = forBackground ? 1 : 0;
    const auto colour = chooseColour(viewer.customColours);
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
    if (!colour) return;
    display.colorChoicePending = 1;
    display.chosenColor = {colour->r / 255.0f, colour->g / 255.0f, colour->b / 255.0f};
}

void releaseMemory(SceneState& scene) {
    if (scene.surfaces.current) {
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
    scene.regularIterations += 1;
    std::printf("Regularize (%d iterations)!\n", scene.regularIterations);
    std::fflush(stdout);
    rebuildSurfaces(scene);
}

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
    scene.surfaces.gradient.colourMap = next;
    scene.settingsColourMap = next;
    std::printf("Colour map: %s\n", std::string(colourMapName(next)).c_str());
    std::fflush(stdout);
    if (currentSurfaceOrNull(scene) || !scene.storedSurfacePath.empty()) rebuildSurfaces(scene);
    if (cutPlaneRebuildPossible(scene)) rebuildCutPlaneList(scene);
}

// A screenshot asked for a few frames ago is written now: quitting right after s must
// not lose it.
void finishPendingScreenshot(SceneState& scene, ViewerState& viewer) {
    if (scene.screenshotPending == 0 || scene.mainWindow == 0) return;
    scene.screenshotPending = 0;
    glutSetWindow(scene.mainWindow);
    writeScreenshot(scene, scene.screenshotPath, [&scene, &viewer] { renderFrame(scene, viewer); });
}

// Measuring by clicks on atoms (the Mouse_Interaction setting) on or off; a new
// measurement starts each time it is switched on. The text strip says when it is on.
void toggleMeasuring(SceneState& scene, ViewerState& viewer) {
    scene.mouseInteraction = scene.mouseInteraction ? 0 : 1;
    viewer.picks.clear();
    std::printf(scene.mouseInteraction ? "Measuring on: click atoms for distances, angles and torsions; d ends it.\n"
                                       : "Measuring off.\n");
    std::fflush(stdout);
}

}  // namespace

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
    if (next < 0) next = 0;
    return next % 7;
}

int nextContourPeriod(int period, int delta) { return std::clamp(period + delta, 1, 512); }

int nextContourLineWidth(int width, int delta, int period) {
    if (delta > 0) return std::min(width + 1, period / 2);
    return std::max(width - 1, 1);
}

bool surfaceRebuildPossible(const SceneState& scene) {
    return !scene.storedSurfacePath.empty() || !scene.isoGridValues.empty();
}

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
    selectFont(scene, scene.labelFontIndex);
    rebuildLabelLists(scene);
    rebuildLegendList(scene);
}

void onGlutKeyboard(unsigned char key, int x, int y) {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    viewer.renderModes.modifiers = glutGetModifiers();
    onKey(scene, viewer, key, x, y);
    viewer.renderModes.modifiers = 0;
}

void onKey(SceneState& scene, ViewerState& viewer, unsigned char key, int x, int y) {
    if (key < 12) onSpecialKey(scene, viewer.renderModes, key, x, y);
    switch (key) {
        case 27:
        case 'q':
            finishPendingScreenshot(scene, viewer);
            quitViewer(0);
        case 'o':
            releaseMemory(scene);
            break;
        case 's':
            requestScreenshot(scene);
            break;
        case 'm': toggleCapability(GL_COLOR_MATERIAL); break;
        case 'C': toggleCapability(GL_CULL_FACE); break;
        case 't': toggle(scene.transparencyOn); break;
        case 'N': toggle(scene.niceTransparency); break;
        case 'L':
            toggle(scene.showLegend);
            glutPostRedisplay();
            break;
        case 'a': toggle(scene.showAtoms); break;
        case 'b': toggle(scene.showBonds); break;
        case 'l': toggle(scene.showLabels); break;
        case 'i': toggle(scene.showSurface); break;
        case 'e': toggle(scene.ellipsoidMode); break;
        case 'k':
            changeFieldOfView(scene, 1.0);
            break;
        case 'K':
            changeFieldOfView(scene, -1.0);
            break;
        case '+':
        case '-':
            scene.labelFontIndex = nextLabelFontIndex(scene.labelFontIndex, key == '+' ? 1 : -1);
            rebuildLabelAndLegendLists(scene);
            break;
        case '1':
        case '3':
        case '5':
        case '7':
        case '9':
            setEllipsoidProbability(scene, key - '0');
            break;
        case 'w':
        case 'W':
            scene.contourPeriod = nextContourPeriod(scene.contourPeriod, key == 'w' ? 1 : -1);
            buildContourTexture(scene);
            break;
        case 'u':
        case 'U':
            scene.contourLineWidth =
                nextContourLineWidth(scene.contourLineWidth, key == 'u' ? 1 : -1, scene.contourPeriod);
            buildContourTexture(scene);
            break;
        case 'r':
            regularise(scene);
            break;
        case 'Q':
            toggle(scene.quadMode);
            if (currentSurfaceOrNull(scene)) rebuildSurfaces(scene);
            break;
        case 'B':
            requestColour(scene, viewer, true);
            break;
        case 'T':
            requestColour(scene, viewer, false);
            break;
        case 'X':
            startRotation(scene, 1);
            break;
        case 'Y':
            startRotation(scene, 2);
            break;
        case 'Z':
            startRotation(scene, 3);
            break;
        case ' ':
            stopRotation(scene);
            break;
        case 'E':
        case 'p':
            exportPdfFromViewer(scene, viewer.display);
            break;
        case 'f':
            recordMovieFromViewer(scene, viewer, false);
            break;
        case 'F':
            recordMovieFromViewer(scene, viewer, true);
            break;
        case '>': printOrientation(); break;
        case '<': readOrientationFromConsole(); break;
        case '=':
            restoreViewState(scene);
            break;
        case 'x':
            toggleSurfaceExtrema(scene);
            break;
        case 'H':
            writeHistogramFromViewer(scene);
            break;
        case 'M':
            writeMeshFromViewer(scene);
            break;
        case 'P':
            toggleCutPlane(scene);
            break;
        case 'D':
            startCutPlaneDefinition(scene);
            break;
        case '*':
            moveCutPlane(scene, 0.01);
            break;
        case '/':
            moveCutPlane(scene, -0.01);
            break;
        case 'h': printKeyHelp(stdout); break;
        case 'c':
            cycleColourMap(scene);
            break;
        case 'd':
            toggleMeasuring(scene, viewer);
            break;
        case 'V':
            openIsoValueDialog(scene, viewer);
            break;
        case '~':
            openAboutWindow(scene, viewer);
            break;
        default: break;
    }
    if (scene.transparencyOn) {
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
    } else {
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
    }
    glutPostRedisplay();
}

}  // namespace kelvor
