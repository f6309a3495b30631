// The "Change iso value" window: a small second GLUT window that edits the two iso
// values with sliders, typing and the arrow keys, drawn from IsoValueDialogModel.
#pragma once

#include "viewer/iso_value_dialog_model.h"
#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// Key V: opens the window when a surface exists and the window is not open yet.
void openIsoValueDialog(SceneState& scene, ViewerState& viewer);

// What the window does with an action of the model: Accept stores the values as
// isoValue / isoValue2, asks the main window's next frame to rebuild the surfaces and
// closes; Cancel closes; Redisplay draws again. Refuses Accept with a message (the
// window stays open) when the grid values were released.
void applyIsoValueDialogAction(SceneState& scene, ViewerState& viewer, DialogAction action);

// Closes the window if it is open and makes the main window current.
void closeIsoValueDialog(SceneState& scene, ViewerState& viewer);

// GLUT callbacks of the window, on the attached viewer (public for the tests).
void onIsoValueDisplay();
void onIsoValueMouse(int button, int state, int x, int y);
void onIsoValueMotion(int x, int y);
void onIsoValueKey(unsigned char key, int x, int y);
void onIsoValueSpecialKey(int key, int x, int y);
// The frame's close box: only this window closes.
void onIsoValueClosedByFrame();

}  // namespace kelvor
