// The display callback and the scene's drawing order.
#include "viewer/display.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gl2ps.h>

#include <cmath>
#include <cstdio>

#include "state/scene_state.h"
#include "state/surface_session.h"
#include "viewer/animation.h"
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
#include "viewer/keyboard.h"

namespace kelvor {

DisplayState displayState;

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

void callSlot(int slot) { glCallList(scene.displayListBase + static_cast<GLuint>(slot)); }

// Runs `draw` with blending switched off, restoring it afterwards.
template <class F>
void withoutBlending(F draw) {
    const bool blendOn = glIsEnabled(GL_BLEND);
    if (blendOn) glDisable(GL_BLEND);
    draw();
    if (blendOn) glEnable(GL_BLEND);
}

std::string atomText(int index) {
    if (index < 0 || index >= scene.atomCount || index >= static_cast<int>(scene.atomElement.size()) ||
        index >= static_cast<int>(scene.atomLabel.size()))
        return "?";
    return scene.atomElement[index] + scene.atomLabel[index];
}

void drawLegendPanel() {
    glViewport(0, 0, 70, scene.windowHeight);
    Overlay overlay;
    openOverlay(overlay);
    if (scene.contourMapOn) glEnable(GL_TEXTURE_1D);
    if (scene.pdfOutputActive) {
        glPushMatrix();
        if (SurfaceBuilder* surface = currentSurfaceOrNull()) drawLegend(*surface);
        glPopMatrix();
    } else {
        withoutBlending([] { callSlot(kSlotLegend); });
    }
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
    closeOverlay(overlay);
}

// The lower half of a second legend below the first.
void drawCutPlaneLegendPanel() {
    glViewport(0, -scene.windowHeight / 2, 70, scene.windowHeight);
    Overlay overlay;
    openOverlay(overlay);
    if (scene.contourMapOn) glEnable(GL_TEXTURE_1D);
    glPushMatrix();
    withoutBlending([] { drawPlaneLegend(); });
    glPopMatrix();
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
    closeOverlay(overlay);
}

// Returns whether lighting was on when the strip was opened; the scene's cut plane
// and labels restore lighting by that.
bool drawTextStrip() {
    const float w = static_cast<float>(scene.windowWidth > 0 ? scene.windowWidth : 1);
    glViewport(0, 0, scene.windowWidth, 25);
    Overlay overlay;
    openOverlay(overlay);
    // The inverse of the background always contrasts with it.
    glColor3f(1.0f - scene.backgroundColor[0], 1.0f - scene.backgroundColor[1],
              1.0f - scene.backgroundColor[2]);
    glRasterPos2f(2.0f / w, 0.5f);
    scene.currentFontIndex = 5;
    drawBitmapText(kCreditLine);
    if (scene.cutPlaneComplete == 0) {
        formatCutPlanePrompt(scene.cutPlanePickCount, atomText(scene.cutPlaneAtom1),
                             atomText(scene.cutPlaneAtom2), displayState.cutPlanePromptText);
        glRasterPos2f(548.0f / w, 0.5f);
        drawBitmapText(displayState.cutPlanePromptText.c_str());
    }
    char fps[64];
    std::snprintf(fps, sizeof fps, "%6.2f FPS", scene.framesPerSecond);
    displayState.framesPerSecondText = fps;
    glRasterPos2f(548.0f / w, 0.5f);
    if (scene.rotating) drawBitmapText(fps);
    scene.currentFontIndex = scene.labelFontIndex;
    closeOverlay(overlay);
    return overlay.lightingWasOn;
}

void drawCutPlane(bool lightingOnAtStrip) {
    if (scene.contourMapOn) glEnable(GL_TEXTURE_1D);
    // The plane never writes depth while blending is on.
    if (glIsEnabled(GL_BLEND)) glDepthMask(GL_FALSE);
    if (lightingOnAtStrip) glDisable(GL_LIGHTING);
    // The plane is computed the first time it is shown, not at start-up.
    ensureCutPlaneList();
    callSlot(kSlotCutPlane);
    if (lightingOnAtStrip) glEnable(GL_LIGHTING);
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
    glDepthMask(GL_TRUE);
}

void drawAtomsOrEllipsoids() {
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
        callSlot(kSlotEllipsoids);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, scene.sphereMapTexture);
    } else {
        callSlot(kSlotAtoms);
    }
    if (scene.reflectionOn) {
        glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
}

void drawSurface() {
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
    drawSurfaceSlot(scene.niceTransparency ? surfaceSlotForDirection(displayState.surfaceViewDirection)
                                           : kSlotSurface1);
    glDepthMask(GL_TRUE);
    if (scene.reflectionOn) {
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
    }
    if (scene.contourMapOn) glDisable(GL_TEXTURE_1D);
}

// The labels drawn at once under the molecule transform, for PDF pages.
void drawLabelsDirectly(int variant) {
    const float s = scene.sceneScale;
    glPushMatrix();
    glTranslatef(-s / 2, -s / 2, -s / 2);
    glScalef(s, s, s);
    molecule.drawnAtomCount = scene.atomCount;
    drawSceneLabels(variant);
    glPopMatrix();
}

void drawLabels(bool lightingOnAtStrip) {
    glDisable(GL_LIGHTING);
    glColor4f(scene.textColor[0], scene.textColor[1], scene.textColor[2], scene.textColor[3]);
    callSlot(labelSlotForDirection(displayState.labelViewDirection));
    if (scene.pdfOutputActive) {
        // gl2ps records bitmaps only when they are drawn directly, not from lists.
        drawLabelsDirectly(labelVariantForDirection(displayState.labelViewDirection));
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

void drawScene() {
    checkGlError();
    gl2psDisable(GL2PS_BLEND);
    if (scene.showLegend) drawLegendPanel();
    if (scene.showLegend && scene.showCutPlane) drawCutPlaneLegendPanel();
    const bool lightingOnAtStrip = drawTextStrip();

    glViewport(0, 0, scene.windowWidth, scene.windowHeight);
    GLfloat v[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, v);
    displayState.labelViewDirection = viewDirectionForRow(v[1], v[5], v[9], displayState.labelViewDirection);
    displayState.surfaceViewDirection =
        viewDirectionForRow(v[2], v[6], v[10], displayState.surfaceViewDirection);

    glPushMatrix();
    if (scene.showBonds) {
        GLint envMode = GL_MODULATE;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        callSlot(scene.ellipsoidMode ? kSlotLineBonds : kSlotBonds);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    }
    if (scene.showAtoms) drawAtomsOrEllipsoids();
    drawSurfaceExtrema();
    if (glIsEnabled(GL_BLEND)) gl2psEnable(GL2PS_BLEND);
    if (scene.cutPlaneFirst && scene.showCutPlane) drawCutPlane(lightingOnAtStrip);
    if (scene.showSurface) drawSurface();
    if (!scene.cutPlaneFirst && scene.showCutPlane) drawCutPlane(lightingOnAtStrip);
    gl2psDisable(GL2PS_BLEND);
    if (scene.showLabels) drawLabels(lightingOnAtStrip);
    glPopMatrix();
    checkGlError();
}

namespace {

void applyDeferredWork() {
    if (displayState.colorChoicePending) {
        auto& target = displayState.colorChoiceForBackground ? scene.backgroundColor : scene.textColor;
        for (int i = 0; i < 3; ++i) target[i] = displayState.chosenColor[i];
        displayState.colorChoicePending = 0;
    }
    if (displayState.surfaceRebuildPending) {
        glutSetCursor(GLUT_CURSOR_WAIT);
        rebuildSurfaces();
        displayState.surfaceRebuildPending = 0;
        glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    }
}

void clearAndDraw() {
    glClearColor(scene.backgroundColor[0], scene.backgroundColor[1], scene.backgroundColor[2],
                 scene.backgroundColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawScene();
    glFlush();
    glFinish();
}

}  // namespace

void renderFrame() {
    countFrameNow();
    applyMainProjection();
    applyDeferredWork();
    clearAndDraw();
}

void displayFrame() {
    countFrameNow();
    applyMainProjection();
    applyDeferredWork();
    bool redisplay = false;
    const bool capture = advanceScreenshotCountdown(scene.screenshotPending, &redisplay);
    if (redisplay) glutPostRedisplay();
    clearAndDraw();
    // The back buffer holds this frame only until the swap; after it its contents
    // are undefined, so the picture is read here.
    if (capture) writeScreenshot(scene.screenshotPath);
    glutSwapBuffers();
}

}  // namespace kelvor
