// The function keys (render modes: lighting and culling cycle, line smoothing,
// polygon mode, reflection, contour map, cut-plane order) and the arrow and page keys,
// which turn (degrees) or move (drawing units) the view by a step from the modifiers.
#pragma once

#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// Step for a GLUT modifier mask: exactly Shift 0.1, exactly Ctrl 5, exactly Alt 50,
// anything else (none, or a combination) 1.
double keyStepForModifiers(int modifiers);

// The F1 cycle: the text printed for a position 0..11 ("glShadeModel( GL_FLAT );\n" ...).
const char* lightingCycleText(int step);
// Performs the GL change of a position of the F1 cycle.
void applyLightingCycleStep(int step);


// Handles a GLUT special-key code (F1..F12 = 1..12, arrows 100..103, page up/down 104,
// 105, home/end/insert ...) or a character code below 12 passed on by onKey. Codes it
// does not know (freeglut reports the modifier keys themselves as 112..117) are ignored.
// The step comes from modes.modifiers, the mask of the key event being handled (0
// outside key events, the menu route, which gives the step 1).
void onSpecialKey(SceneState& scene, RenderModeState& modes, int key, int x, int y);

// GLUT special-key callback on the attached viewer: notes the modifiers for the
// event, then onSpecialKey.
void onGlutSpecialKey(int key, int x, int y);

}  // namespace kelvor
