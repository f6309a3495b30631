// Render-mode keys and the arrow and page keys.
#include "viewer/render_modes.h"

#include <GL/freeglut.h>

#include <cstdio>

#include "state/scene_state.h"
#include "viewer/glut_adapter.h"
#include "viewer/main_window.h"

namespace kelvor {

namespace {

// Steps of 50 (Alt) move the model by this much instead of turning it.
constexpr double kAltShift = 0.5;

// Turns 0 into 1 and any nonzero value into 0.
void toggle(int& flag) { flag = !flag; }

}  // namespace

// The mask is compared as a whole, not bit by bit. The value 50 doubles as the mark by which
// onSpecialKey recognises Alt, so the two must change together.
double keyStepForModifiers(int modifiers) {
    switch (modifiers) {
        case GLUT_ACTIVE_SHIFT: return 0.1;
        case GLUT_ACTIVE_CTRL: return 5.0;
        case GLUT_ACTIVE_ALT: return 50.0;
        default: return 1.0;
    }
}

// The texts stand in the order of the cases in applyLightingCycleStep and must stay in step with
// them. A position outside 0..11 gives an empty string, never null, so the result can go straight
// to printf.
const char* lightingCycleText(int step) {
    static const char* const texts[12] = {
        "glShadeModel( GL_FLAT );\n",
        "glShadeModel( GL_SMOOTH );\n",
        "glLightModeli(  GL_LIGHT_MODEL_TWO_SIDE, 1 );\n",
        "glCullFace(GL_FRONT);\n",
        "glLightModeli(  GL_LIGHT_MODEL_TWO_SIDE, 0 );\n",
        "glCullFace(GL_BACK)\n",
        "glDisable(GL_LIGHTING);\n",
        "glEnable(GL_LIGHTING);\n",
        "glDisable(GL_LIGHT0);glEnable(GL_LIGHT1);\n",
        "glEnable(GL_LIGHT0);glDisable(GL_LIGHT1);\n",
        "glDisable(GL_LIGHT0);glEnable(GL_LIGHT2);\n",
        "glEnable(GL_LIGHT0);glDisable(GL_LIGHT2);\n",
    };
    return step >= 0 && step < 12 ? texts[step] : "";
}

// Each step changes the GL state left by the steps before it and nothing is reset in between. A
// change lasts until a later step reverses it: two-sided lighting set at 2 ends at 4, front
// culling set at 3 becomes back culling at 5.
void applyLightingCycleStep(int step) {
    switch (step) {
        case 0: glShadeModel(GL_FLAT); break;
        case 1: glShadeModel(GL_SMOOTH); break;
        case 2: glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1); break;
        case 3: glCullFace(GL_FRONT); break;
        case 4: glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0); break;
        case 5: glCullFace(GL_BACK); break;
        case 6: glDisable(GL_LIGHTING); break;
        case 7: glEnable(GL_LIGHTING); break;
        // Steps 8 to 11 work in pairs: 8 replaces light 0 by light 1 and 9 puts light 0 back, then
        // 10 and 11 do the same with light 2.
        case 8: glDisable(GL_LIGHT0); glEnable(GL_LIGHT1); break;
        case 9: glEnable(GL_LIGHT0); glDisable(GL_LIGHT1); break;
        case 10: glDisable(GL_LIGHT0); glEnable(GL_LIGHT2); break;
        case 11: glEnable(GL_LIGHT0); glDisable(GL_LIGHT2); break;
        default: break;
    }
}

void onSpecialKey(SceneState& scene, RenderModeState& modes, int key, int, int) {
    // An unknown code returns before keyStep is touched, so pressing a modifier key by itself
    // keeps the last step. Known codes without a case below, such as F10 or Home, still store the
    // step and ask for a redraw.
    const bool known = (key >= 0 && key <= 12) || (key >= GLUT_KEY_LEFT && key <= GLUT_KEY_INSERT);
    if (!known) return;
    const double step = keyStepForModifiers(modes.modifiers);
    modes.keyStep = step;
    // The exact comparison holds because keyStepForModifiers returns this same literal.
    const bool shift = step == 50.0;  // Alt: arrows move instead of turning
    switch (key) {
        case GLUT_KEY_F1:
            // The position advances before it is applied: the first press, from 0, performs step
            // 1, and step 0 is reached from 11 by (11 + 1) % 12.
            modes.lightingCycleStep = (modes.lightingCycleStep + 1) % 12;
            applyLightingCycleStep(modes.lightingCycleStep);
            std::printf("%s", lightingCycleText(modes.lightingCycleStep));
            std::fflush(stdout);
            break;
        case GLUT_KEY_F2:
            // The present setting is read from GL itself, so no flag of the viewer has to be kept
            // in agreement with it.
            if (glIsEnabled(GL_LINE_SMOOTH))
                glDisable(GL_LINE_SMOOTH);
            else
                glEnable(GL_LINE_SMOOTH);
            glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
            break;
        case GLUT_KEY_F3: glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); break;
        case GLUT_KEY_F4: glPolygonMode(GL_FRONT_AND_BACK, GL_POINT); break;
        case GLUT_KEY_F5: glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); break;
        case GLUT_KEY_F6:
            // F6 and F7 flip the same flag and differ in the texture mode they set. F6 followed by
            // F7 therefore switches the reflection twice and leaves GL_MODULATE set.
            toggle(scene.reflectionOn);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            break;
        case GLUT_KEY_F7:
            toggle(scene.reflectionOn);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            break;
        case GLUT_KEY_F8: toggle(scene.contourMapOn); break;
        case GLUT_KEY_F9: toggle(scene.cutPlaneFirst); break;
        case GLUT_KEY_LEFT:
            if (shift) translateView(-kAltShift, 0, 0);
            else rotateView(-step, 0, 1, 0);
            break;
        case GLUT_KEY_RIGHT:
            if (shift) translateView(kAltShift, 0, 0);
            else rotateView(step, 0, 1, 0);
            break;
        case GLUT_KEY_UP:
            if (shift) translateView(0, kAltShift, 0);
            else rotateView(-step, 1, 0, 0);
            break;
        case GLUT_KEY_DOWN:
            if (shift) translateView(0, -kAltShift, 0);
            else rotateView(step, 1, 0, 0);
            break;
        // The page keys scale with the step for every modifier, Alt included: 0.5 units plain,
        // 0.05 with Shift, 2.5 with Ctrl, 25 with Alt.
        case GLUT_KEY_PAGE_UP: translateView(0, 0, 0.5 * step); break;
        case GLUT_KEY_PAGE_DOWN: translateView(0, 0, -0.5 * step); break;
        default: break;
    }
    glutPostRedisplay();
}

void onGlutSpecialKey(int key, int x, int y) {
    SceneState& scene = attachedScene();
    RenderModeState& modes = attachedViewer().renderModes;
    // GLUT gives the modifiers only inside an input callback, so they are noted here. They are
    // cleared after the call so that a later call from the menu route does not inherit them.
    modes.modifiers = glutGetModifiers();
    onSpecialKey(scene, modes, key, x, y);
    modes.modifiers = 0;
}

}  // namespace kelvor
