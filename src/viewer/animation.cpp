// Continuous rotation and frame rate.
#include "viewer/animation.h"

#include <GL/freeglut.h>

#include "state/scene_state.h"
#include "platform/clock.h"
#include "viewer/main_window.h"

namespace kelvor {

AnimationState animationState;
void (*movieCaptureIdle)() = nullptr;

namespace {

void rotationStep(int axis) {
    rotateView(scene.movieStepDegrees, axis == 1 ? 1 : 0, axis == 2 ? 1 : 0, axis == 3 ? 1 : 0);
    animationState.rotationAxis = axis;
    if (animationState.movieRecordsRotation && movieCaptureIdle) glutIdleFunc(movieCaptureIdle);
    glutPostRedisplay();
}

}  // namespace

void rotateAboutX() { rotationStep(1); }
void rotateAboutY() { rotationStep(2); }
void rotateAboutZ() { rotationStep(3); }

void (*rotationIdleFor(int axis))() {
    switch (axis) {
        case 1: return rotateAboutX;
        case 2: return rotateAboutY;
        case 3: return rotateAboutZ;
        default: return nullptr;
    }
}

void countFrame(std::uint32_t milliseconds) {
    animationState.currentTime = milliseconds * 0.001;
    animationState.framesSinceFpsUpdate += 1;
    const double elapsed = animationState.currentTime - animationState.lastFpsTime;
    if (elapsed > 1.0) {
        scene.framesPerSecond = animationState.framesSinceFpsUpdate / elapsed;
        animationState.lastFpsTime = animationState.currentTime;
        animationState.framesSinceFpsUpdate = 0;
    }
}

void countFrameNow() { countFrame(millisecondClock()); }

void startRotation(int axis) {
    if (auto idle = rotationIdleFor(axis)) {
        glutIdleFunc(idle);
        scene.rotating = 1;
    }
}

void stopRotation() {
    glutIdleFunc(nullptr);
    scene.rotating = 0;
}

}  // namespace kelvor
