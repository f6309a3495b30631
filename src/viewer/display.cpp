// The display callback and the scene's drawing order.
#include "viewer/display.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gl2ps.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "state/scene_cell.h"
#include "state/scene_state.h"
#include "state/surface_session.h"
#include "viewer/animation.h"
#include "gl/cell_drawing.h"
#include "gl/extrema_drawing.h"
#include "gl/gl_errors.h"
#include "viewer/main_window.h"
#include "molecule/molecule.h"
#include "gl/molecule_lists.h"
#include "gl/screenshot_gl.h"
#include "gl/cut_plane_gl.h"
#include "gl/legend_drawing.h"
#include "surface/surface_build.h"
#include "gl/bitmap_text.h"
#include "viewer/glut_adapter.h"
#include "viewer/keyboard.h"

namespace kelvor {

const char* const kMeasuringText = "Measuring: click atoms (d ends)";
const char* const kCreditLine = "Kelvor (c) 2026 the Kelvor developers";

namespace {

// A 2D panel drawn over the scene in a unit square; each panel keeps its own copy
// of the matrices it replaces.
struct Overlay {
    bool lightingWasOn = false;
    GLfloat projection[16];
    GLfloat modelView[16];
};

void openOverlay(Overlay& o) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    o.lightingWasOn = glIsEnabled(GL_LIGHTING);
    glDisable(GL_LIGHTING);
    glGetFloatv(GL_MODELVIEW_MATRIX, o.modelView);
    glGetFloatv(GL_PROJECTION_MATRIX, o.projection);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void closeOverlay(const Overlay& o) {
    if (o.lightingWasOn) glEnable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(o.projection);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(o.modelView);
    glPopMatrix();
}

void callSlot(SceneState& scene, int slot) { glCallList(scene.displayListBase + static_cast<GLuint>(slot)); }

// Line bonds are this many pixels wide in the window; the display sets the width around
// their list so that a picture of another size can scale it.
constexpr float kLineBondWidth = 3.0f;

// A picture drawn offscreen at another size than the window: text, panels and lines
// grow with it. Its text must then be drawn at once, since lists hold bitmap text.
bool pictureIsScaled(const SceneState& scene) { return scene.pictureScale != 1.0; }

// Runs `draw` with blending switched off, restoring it afterwards.
template <class F>
void withoutBlending(F draw) {
    const bool blendOn = glIsEnabled(GL_BLEND);
    if (blendOn) glDisable(GL_BLEND);
    draw();
    if (blendOn) glEnable(GL_BLEND);
}

// Runs `draw` once for every cell of a block, moved to that cell; a single cell is
// drawn where it is, with no extra transform.
template <class F>
void atEachCell(const std::vector<Vec3>& offsets, F draw) {
    if (offsets.size() <= 1) {
        draw();
        return;
    }
    for (const Vec3& t : offsets) {
        glPushMatrix();
        glTranslated(t[0], t[1], t[2]);
        draw();
        glPopMatrix();
    }
}

// The radius (Angstrom) of a sphere about the view's centre that the first view holds
// with a small margin: the camera stands two scene scales, 2 boxEdgeX Angstrom, away
// (cameraSetupFor), and the narrower of the two fields of view limits it.
double firstViewReach(const SceneState& scene) {
    const double aspect = scene.lastValidAspect > 0 ? std::min(1.0, scene.lastValidAspect) : 1.0;
    const double halfAngle = std::atan(std::tan(scene.fieldOfView * M_PI / 360.0) * aspect);
    return 0.95 * 2.0 * scene.boxEdgeX * std::sin(halfAngle);
}

// The cells ordered from the farthest to the nearest under the current model-view, so
// that transparent copies of the surface blend over those behind them. Every copy is the
// same surface moved, so comparing the depths of the moves orders them.
std::vector<Vec3> farToNear(std::vector<Vec3> offsets) {
    if (offsets.size() <= 1) return offsets;
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    auto depth = [&m](const Vec3& t) { return m[2] * t[0] + m[6] * t[1] + m[10] * t[2]; };
    std::stable_sort(offsets.begin(), offsets.end(), [&depth](const Vec3& a, const Vec3& b) { return depth(a) < depth(b); });
    return offsets;
}

std::string atomText(const SceneState& scene, int index) {
    if (index < 0 || index >= scene.atomCount || index >= static_cast<int>(scene.atomElement.size()) ||
        index >= static_cast<int>(scene.atomLabel.size()))
        return "?";
    return scene.atomElement[index] + scene.atomLabel[index];
}

void drawLegendPanel(SceneState& scene) {
    glViewport(0, 0, scaledPixels(scene, 70), scene.windowHeight);
    Overlay overlay;
    openOverlay(overlay);
    if (scene.contourMapOn) glEnable(GL_TEXTURE_1D);
    if (scene.pdfOutputActive) {
        glPushMatrix();
        if (SurfaceBuilder* surface = currentSurfaceOrNull(scene)) drawLegend(scene, *surface);
        glPopMatrix();
    } else if (pictureIsScaled(scene)) {
        glPushMatrix();
        withoutBlending([&scene] {
            if (SurfaceBuilder* surface = currentSurfaceOrNull(scene)) drawLegend(scene, *surface);
        });
        glPopMatrix();
    } else {
        withoutBlending([&scene] { callSlot(scene, kSlotLegend); });
    }
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
    closeOverlay(overlay);
}

// The lower half of a second legend below the first.
void drawCutPlaneLegendPanel(SceneState& scene) {
    glViewport(0, -scene.windowHeight / 2, scaledPixels(scene, 70), scene.windowHeight);
    Overlay overlay;
    openOverlay(overlay);
    if (scene.contourMapOn) glEnable(GL_TEXTURE_1D);
    glPushMatrix();
    withoutBlending([&scene] { drawPlaneLegend(scene); });
    glPopMatrix();
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
    closeOverlay(overlay);
}

// Returns whether lighting was on when the strip was opened; the scene's cut plane
// and labels restore lighting by that.
bool drawTextStrip(SceneState& scene, DisplayState& display) {
    const float w = static_cast<float>(scene.windowWidth > 0 ? scene.windowWidth : 1);
    glViewport(0, 0, scene.windowWidth, scaledPixels(scene, 25));
    Overlay overlay;
    openOverlay(overlay);
    // The inverse of the background always contrasts with it.
    glColor3f(1.0f - scene.backgroundColor[0], 1.0f - scene.backgroundColor[1],
              1.0f - scene.backgroundColor[2]);
    // Offsets in window pixels, scaled with the picture.
    glRasterPos2f(static_cast<float>(scaledPixels(scene, 2)) / w, 0.5f);
    scene.currentFontIndex = 5;
    if (scene.showCreditLine && !scene.creditLineHiddenForRun) drawBitmapText(scene, kCreditLine);
    if (scene.cutPlaneComplete == 0) {
        formatCutPlanePrompt(scene.cutPlanePickCount, atomText(scene, scene.cutPlaneAtom1),
                             atomText(scene, scene.cutPlaneAtom2), display.cutPlanePromptText);
        glRasterPos2f(static_cast<float>(scaledPixels(scene, 548)) / w, 0.5f);
        drawBitmapText(scene, display.cutPlanePromptText.c_str());
    }
    char fps[64];
    std::snprintf(fps, sizeof fps, "%6.2f FPS", scene.framesPerSecond);
    display.framesPerSecondText = fps;
    glRasterPos2f(static_cast<float>(scaledPixels(scene, 548)) / w, 0.5f);
    if (scene.rotating) {
        drawBitmapText(scene, fps);
    } else if (scene.mouseInteraction && scene.cutPlaneComplete != 0) {
        drawBitmapText(scene, kMeasuringText);
    }
    scene.currentFontIndex = scene.labelFontIndex;
    closeOverlay(overlay);
    return overlay.lightingWasOn;
}

void drawCutPlane(SceneState& scene, bool lightingOnAtStrip) {
    if (scene.contourMapOn) glEnable(GL_TEXTURE_1D);
    // The plane never writes depth while blending is on.
    if (glIsEnabled(GL_BLEND)) glDepthMask(GL_FALSE);
    if (lightingOnAtStrip) glDisable(GL_LIGHTING);
    // The plane is computed the first time it is shown, not at start-up.
    ensureCutPlaneList(scene);
    callSlot(scene, kSlotCutPlane);
    if (lightingOnAtStrip) glEnable(GL_LIGHTING);
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
    glDepthMask(GL_TRUE);
}

void drawAtomsOrEllipsoids(SceneState& scene) {
    if (scene.reflectionOn) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_GEN_R);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    }
    if (scene.ellipsoidMode && scene.ellipsoidsEnabled) {
        glBindTexture(GL_TEXTURE_2D, scene.lineGridTexture);
        GLint envMode = GL_MODULATE;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_GEN_R);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
        callSlot(scene, kSlotEllipsoids);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, scene.sphereMapTexture);
    } else {
        callSlot(scene, kSlotAtoms);
    }
    if (scene.reflectionOn) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
}

void drawSurface(SceneState& scene, const DisplayState& display) {
    glBindTexture(GL_TEXTURE_2D, scene.sphereMapTexture);
    if (scene.reflectionOn) {
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_GEN_S);
        glEnable(GL_TEXTURE_GEN_T);
    } else {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    if (scene.contourMapOn) glEnable(GL_TEXTURE_1D);
    // The slot loads the selection name; the order's triangles come from the buffers.
    drawSurfaceSlot(scene,
                    scene.niceTransparency ? surfaceSlotForDirection(display.surfaceViewDirection) : kSlotSurface1);
    glDepthMask(GL_TRUE);
    if (scene.reflectionOn) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
}

// The labels drawn at once under the molecule transform, for PDF pages.
void drawLabelsDirectly(SceneState& scene, int variant) {
    const float s = scene.sceneScale;
    glPushMatrix();
    glTranslatef(-s / 2, -s / 2, -s / 2);
    glScalef(s, s, s);
    scene.molecule.drawnAtomCount = scene.atomCount;
    drawSceneLabels(scene, variant);
    glPopMatrix();
}

void drawLabels(SceneState& scene, const DisplayState& display, bool lightingOnAtStrip) {
    glDisable(GL_LIGHTING);
    glColor4f(scene.textColor[0], scene.textColor[1], scene.textColor[2], scene.textColor[3]);
    if (pictureIsScaled(scene)) {
        // The lists hold bitmap text of the window's size.
        drawLabelsDirectly(scene, labelVariantForDirection(display.labelViewDirection));
    } else {
        callSlot(scene, labelSlotForDirection(display.labelViewDirection));
    }
    if (scene.pdfOutputActive) {
        // gl2ps records bitmaps only when they are drawn directly, not from lists.
        drawLabelsDirectly(scene, labelVariantForDirection(display.labelViewDirection));
    }
    if (lightingOnAtStrip) glEnable(GL_LIGHTING);
}

}  // namespace

int surfaceSlotForDirection(int direction) {
    static constexpr int slots[6] = {kSlotSurface1, kSlotSurface2, kSlotSurface3,
                                     kSlotSurface4, kSlotSurface5, kSlotSurface6};
    return direction >= 1 && direction <= 6 ? slots[direction - 1] : kSlotSurface1;
}

int labelSlotForDirection(int direction) {
    static constexpr int slots[6] = {kSlotLabels0, kSlotLabels5, kSlotLabels1,
                                     kSlotLabels4, kSlotLabels2, kSlotLabels3};
    return direction >= 1 && direction <= 6 ? slots[direction - 1] : kSlotLabels0;
}

int labelVariantForDirection(int direction) {
    static constexpr int variants[6] = {0, 5, 1, 4, 2, 3};
    return direction >= 1 && direction <= 6 ? variants[direction - 1] : 0;
}

bool formatCutPlanePrompt(int pickCount, const std::string& atom1, const std::string& atom2,
                          std::string& text) {
    switch (pickCount) {
        case 1: text = "Now click on 1st atom !"; return true;
        case 2: text = atom1 + " Now click on 2nd atom !"; return true;
        case 3: text = atom1 + "--" + atom2 + "  Now click on 3rd atom and wait!"; return true;
        default: return false;
    }
}

bool advanceScreenshotCountdown(int& pending, bool* needsRedisplay) {
    *needsRedisplay = false;
    if (pending == 6) {
        pending = 0;
        return true;
    }
    if (pending != 0) {
        *needsRedisplay = true;
        pending += 1;
    }
    return false;
}

void drawScene(SceneState& scene, DisplayState& display) {
    checkGlError();
    if (pictureIsScaled(scene)) {
        // Wire spheres and wire-frame surfaces take the current width.
        glLineWidth(scaledLineWidth(scene, 1.0f));
        glPointSize(scaledLineWidth(scene, 1.0f));
    }
    gl2psDisable(GL2PS_BLEND);
    if (scene.showLegend) drawLegendPanel(scene);
    if (scene.showLegend && scene.showCutPlane) drawCutPlaneLegendPanel(scene);
    const bool lightingOnAtStrip = drawTextStrip(scene, display);

    glViewport(0, 0, scene.windowWidth, scene.windowHeight);
    GLfloat v[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, v);
    display.labelViewDirection = viewDirectionForRow(v[1], v[5], v[9], display.labelViewDirection);
    display.surfaceViewDirection =
        viewDirectionForRow(v[2], v[6], v[10], display.surfaceViewDirection);

    glPushMatrix();
    // A skewed cell or a block of repeated cells is drawn smaller, so that all of it is in
    // the view, and the block about its middle; the ordinary box is drawn as it is.
    const SceneCells cells = sceneCells(scene, firstViewReach(scene));
    if (cells.shrink != 1.0) glScaled(1.0 / cells.shrink, 1.0 / cells.shrink, 1.0 / cells.shrink);
    if (cells.offsets.size() > 1) glTranslated(cells.centring[0], cells.centring[1], cells.centring[2]);
    if (scene.showBonds) {
        GLint envMode = GL_MODULATE;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (scene.ellipsoidMode) {
            glLineWidth(scaledLineWidth(scene, kLineBondWidth));
            atEachCell(cells.offsets, [&scene] { callSlot(scene, kSlotLineBonds); });
            glLineWidth(scaledLineWidth(scene, 1.0f));
        } else {
            atEachCell(cells.offsets, [&scene] { callSlot(scene, kSlotBonds); });
        }
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    }
    if (scene.showAtoms) atEachCell(cells.offsets, [&scene] { drawAtomsOrEllipsoids(scene); });
    if (cells.outline) atEachCell(cells.offsets, [&scene, &cells] { drawCellOutline(scene, *cells.outline); });
    drawSurfaceExtrema(scene);
    if (glIsEnabled(GL_BLEND)) gl2psEnable(GL2PS_BLEND);
    if (scene.cutPlaneFirst && scene.showCutPlane) drawCutPlane(scene, lightingOnAtStrip);
    if (scene.showSurface)
        atEachCell(farToNear(cells.offsets), [&scene, &display] { drawSurface(scene, display); });
    if (!scene.cutPlaneFirst && scene.showCutPlane) drawCutPlane(scene, lightingOnAtStrip);
    gl2psDisable(GL2PS_BLEND);
    if (scene.showLabels) drawLabels(scene, display, lightingOnAtStrip);
    glPopMatrix();
    if (pictureIsScaled(scene)) {
        glLineWidth(1.0f);
        glPointSize(1.0f);
    }
    checkGlError();
}

namespace {

void applyDeferredWork(SceneState& scene, DisplayState& display) {
    if (display.colorChoicePending) {
        auto& target = display.colorChoiceForBackground ? scene.backgroundColor : scene.textColor;
        for (int i = 0; i < 3; ++i) target[i] = display.chosenColor[i];
        display.colorChoicePending = 0;
    }
    if (display.surfaceRebuildPending) {
        glutSetCursor(GLUT_CURSOR_WAIT);
        rebuildSurfaces(scene);
        display.surfaceRebuildPending = 0;
        glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    }
}

void clearAndDraw(SceneState& scene, DisplayState& display) {
    glClearColor(scene.backgroundColor[0], scene.backgroundColor[1], scene.backgroundColor[2],
                 scene.backgroundColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScene(scene, display);
    glFlush();
    glFinish();
}

}  // namespace

void renderFrame(SceneState& scene, ViewerState& viewer) {
    countFrameNow(scene, viewer.animation);
    applyMainProjection(scene);
    applyDeferredWork(scene, viewer.display);
    clearAndDraw(scene, viewer.display);
}

void displayFrame() {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    countFrameNow(scene, viewer.animation);
    applyMainProjection(scene);
    applyDeferredWork(scene, viewer.display);
    bool redisplay = false;
    const bool capture = advanceScreenshotCountdown(scene.screenshotPending, &redisplay);
    if (redisplay) glutPostRedisplay();
    clearAndDraw(scene, viewer.display);
    // The back buffer holds this frame only until the swap; after it its contents
    // are undefined, so the picture is read here.
    if (capture) writeScreenshot(scene, scene.screenshotPath);
    glutSwapBuffers();
}

}  // namespace kelvor
