// Continuous rotation about a screen axis (one step per GLUT idle call) and the
// frame-rate measurement shown while it runs. Times in seconds, angles in degrees.
#pragma once

#include <cstdint>

namespace kelvor {

struct AnimationState {
    int rotationAxis = 0;           // axis of the last step: 1 X, 2 Y, 3 Z; 0 none
    int movieRecordsRotation = 0;   // each step hands over to the movie capture
    int framesSinceFpsUpdate = 0;
    double lastFpsTime = 0;
    double currentTime = 0;
};
extern AnimationState animationState;

// Installed by the movie recorder: the idle function that grabs one frame and puts
// the rotation of rotationAxis back. Unset until the movie exists.
extern void (*movieCaptureIdle)();

// Idle functions: turn the view by scene.movieStepDegrees about the screen's X, Y
// or Z axis and request a redisplay.
void rotateAboutX();
void rotateAboutY();
void rotateAboutZ();

// The rotation idle function of an axis (1..3); nullptr for others.
void (*rotationIdleFor(int axis))();

// Frame-rate bookkeeping for a frame starting at `milliseconds` (the 32-bit clock):
// counts the frame and, once more than a second has passed since the last
// measurement, sets scene.framesPerSecond. After the clock wraps the difference is
// negative and the rate stays as it was.
void countFrame(std::uint32_t milliseconds);
// countFrame with the millisecond clock.
void countFrameNow();

// Starts the continuous rotation about axis 1..3 (replacing a running one) / stops it.
void startRotation(int axis);
void stopRotation();

}  // namespace kelvor
