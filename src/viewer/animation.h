// Continuous rotation about a screen axis (one step per GLUT idle call) and the
// frame-rate measurement shown while it runs. Times in seconds, angles in degrees.
#pragma once

#include <cstdint>

#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// Idle functions (GLUT callbacks, acting on the attached viewer): turn the view by
// scene.movieStepDegrees about the screen's X, Y or Z axis and request a redisplay.
void rotateAboutX();
void rotateAboutY();
void rotateAboutZ();

// The rotation idle function of an axis (1..3); nullptr for others.
void (*rotationIdleFor(int axis))();

// Frame-rate bookkeeping for a frame starting at `milliseconds` (the 32-bit clock):
// counts the frame and, once more than a second has passed since the last
// measurement, sets scene.framesPerSecond. After the clock wraps the difference is
// negative and the rate stays as it was.
void countFrame(SceneState& scene, AnimationState& animation, std::uint32_t milliseconds);
// countFrame with the millisecond clock.
void countFrameNow(SceneState& scene, AnimationState& animation);

// Starts the continuous rotation about axis 1..3 (replacing a running one) / stops it.
void startRotation(SceneState& scene, int axis);
void stopRotation(SceneState& scene);

}  // namespace kelvor
