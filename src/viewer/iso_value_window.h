// The "Change iso value" window: a small second GLUT window that edits the two iso
// values with sliders, typing and the arrow keys, drawn from IsoValueDialogModel.
#pragma once

#include "viewer/iso_value_dialog_model.h"

namespace kelvor {

extern IsoValueDialogModel isoValueDialog;
extern SingleWindow isoValueWindow;

// Key V: opens the window when a surface exists and the window is not open yet.
void openIsoValueDialog();

// What the window does with an action of the model: Accept stores the values as
// isoValue / isoValue2, asks the main window's next frame to rebuild the surfaces and
// closes; Cancel closes; Redisplay draws again. Refuses Accept with a message (the
// window stays open) when the grid values were released.
void applyIsoValueDialogAction(DialogAction action);

// Closes the window if it is open and makes the main window current.
void closeIsoValueDialog();

// GLUT callbacks of the window (public for the tests).
void onIsoValueDisplay();
void onIsoValueMouse(int button, int state, int x, int y);
void onIsoValueMotion(int x, int y);
void onIsoValueKey(unsigned char key, int x, int y);
void onIsoValueSpecialKey(int key, int x, int y);
// The frame's close box: only this window closes.
void onIsoValueClosedByFrame();

}  // namespace kelvor
