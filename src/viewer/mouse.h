// Mouse of the main window: left drag turns the view (half a degree per pixel),
// middle drag moves it (0.2 drawing units per pixel), the wheel (buttons 3 and 4)
// moves it 0.5 units toward or away from the eye per event.
#pragma once

#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// Button values as GLUT reports them, and the state value of a drag motion.
inline constexpr int kLeftButton = 0;
inline constexpr int kMiddleButton = 1;
inline constexpr int kWheelUpButton = 3;
inline constexpr int kWheelDownButton = 4;
inline constexpr int kMouseDown = 0;
inline constexpr int kMouseUp = 1;
inline constexpr int kMouseDrag = 2;

// Each wheel event (a notch gives a press and a release) scales the eye distance by
// this factor toward the model, or by its inverse away: 0.9025 per notch.
inline constexpr double kWheelEventFactor = 0.95;
// The translation along the view axis of one wheel event at `eyeDistance` (drawing
// units from the eye to the model's origin); a fixed 0.5 when the distance is 1 or less.
double wheelStep(double eyeDistance, bool towardEye);

// Handles a button event (state 0 down, 1 up) or a drag motion (state 2) at window
// pixel (x, y), origin top left.
// A release picks (which may draw the scene in selection mode).
void onMouse(SceneState& scene, ViewerState& viewer, int button, int state, int x, int y);

// GLUT callbacks on the attached viewer: a button event is stored as lastMouseButton,
// a motion is passed on as a drag of that button.
void onMouseButton(int button, int state, int x, int y);
void onMouseMotion(int x, int y);

}  // namespace kelvor
