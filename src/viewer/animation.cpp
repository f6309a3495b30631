// Continuous rotation and frame rate.
#include "viewer/animation.h"

#include <GL/freeglut.h>

#include "state/scene_state.h"
#include "platform/clock.h"
#include "viewer/glut_adapter.h"
#include "viewer/main_window.h"

namespace kelvor {

namespace {

// Turns the axis number into a unit vector, so axis 2 gives (0, 1, 0), and records it in the
// animation state. GLUT holds a single idle function: while a movie records the rotation, the
// capture function takes this one's place after the step, so the view does not turn again until a
// rotation function is reinstalled.
void rotationStep(SceneState& scene, AnimationState& animation, int axis) {
    rotateView(scene.movieStepDegrees, axis == 1 ? 1 : 0, axis == 2 ? 1 : 0, axis == 3 ? 1 : 0);
    animation.rotationAxis = axis;
    if (animation.movieRecordsRotation && animation.movieCaptureIdle) glutIdleFunc(animation.movieCaptureIdle);
    glutPostRedisplay();
}

}  // namespace

void rotateAboutX() { rotationStep(attachedScene(), attachedViewer().animation, 1); }
void rotateAboutY() { rotationStep(attachedScene(), attachedViewer().animation, 2); }
void rotateAboutZ() { rotationStep(attachedScene(), attachedViewer().animation, 3); }

void (*rotationIdleFor(int axis))() {
    switch (axis) {
        case 1: return rotateAboutX;
        case 2: return rotateAboutY;
        case 3: return rotateAboutZ;
        default: return nullptr;
    }
}

void countFrame(SceneState& scene, AnimationState& animation, std::uint32_t milliseconds) {
    animation.currentTime = milliseconds * 0.001;
    animation.framesSinceFpsUpdate += 1;
    const double elapsed = animation.currentTime - animation.lastFpsTime;
    // At exactly one second nothing is updated yet. With 30 frames counted 1.2 s after the last
    // measurement the rate becomes 30 / 1.2 = 25, and the count restarts from zero.
    if (elapsed > 1.0) {
        scene.framesPerSecond = animation.framesSinceFpsUpdate / elapsed;
        animation.lastFpsTime = animation.currentTime;
        animation.framesSinceFpsUpdate = 0;
    }
}

void countFrameNow(SceneState& scene, AnimationState& animation) { countFrame(scene, animation, millisecondClock()); }

void startRotation(SceneState& scene, int axis) {
    // An axis outside 1 to 3 gives a null pointer, and then both the idle function and the
    // rotating flag stay as they were.
    if (auto idle = rotationIdleFor(axis)) {
        glutIdleFunc(idle);
        scene.rotating = 1;
    }
}

void stopRotation(SceneState& scene) {
    // Passing null clears GLUT's only idle slot, so a movie capture function installed there is
    // removed too.
    glutIdleFunc(nullptr);
    scene.rotating = 0;
}

}  // namespace kelvor
