// Mouse dragging and the wheel.
#include "viewer/mouse.h"

#include <GL/freeglut.h>

#include "viewer/glut_adapter.h"
#include "viewer/main_window.h"
#include "viewer/picking.h"

namespace kelvor {

double wheelStep(double eyeDistance, bool towardEye) {
    // Near or behind the eye a fraction means nothing: the fixed half unit then.
    if (!(eyeDistance > 1.0)) return towardEye ? 0.5 : -0.5;
    return towardEye ? eyeDistance * (1.0 - kWheelEventFactor) : -eyeDistance * (1.0 / kWheelEventFactor - 1.0);
}

void onMouse(SceneState& scene, ViewerState& viewer, int button, int state, int x, int y) {
    MouseState& mouse = viewer.mouse;
    const bool wheel = button == kWheelUpButton || button == kWheelDownButton;
    if (state == kMouseDown && !wheel) {
        mouse.pressButton = button;
        mouse.pressX = x;
        mouse.pressY = y;
        mouse.movedSincePress = false;
    }
    if (state == kMouseDrag && (x != mouse.pressX || y != mouse.pressY)) mouse.movedSincePress = true;
    // Only a click picks: the release of the pressed button where it was pressed. The
    // end of a rotation drag over an atom is no measurement, nor is a wheel notch.
    if (state == kMouseUp && !wheel) {
        const bool click = button == mouse.pressButton && !mouse.movedSincePress && x == mouse.pressX &&
                           y == mouse.pressY;
        mouse.pressButton = -1;
        if (click) pickOnRelease(scene, viewer, x, y);
    }
    // Both the press and the release of a wheel notch arrive here; together they move the
    // eye about 10 % of its distance, as other viewers do.
    if (wheel) {
        double m[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, m);
        translateView(0, 0, wheelStep(-m[14], button == kWheelUpButton));
        glutPostRedisplay();
    }
    if (button == kLeftButton) {
        if (state == kMouseDown) {
            mouse.lastMouseX = x;
            mouse.lastMouseY = y;
            glutSetCursor(GLUT_CURSOR_CROSSHAIR);
        } else if (state == kMouseDrag) {
            rotateView((y - mouse.lastMouseY) / 2.0, 1, 0, 0);
            rotateView((x - mouse.lastMouseX) / 2.0, 0, 1, 0);
            glutPostRedisplay();
            mouse.lastMouseX = x;
            mouse.lastMouseY = y;
        }
    }
    if (button == kMiddleButton) {
        if (state == kMouseDown) {
            mouse.lastMouseX = x;
            mouse.lastMouseY = y;
            glutSetCursor(GLUT_CURSOR_INFO);
        } else if (state == kMouseDrag) {
            translateView(0, (mouse.lastMouseY - y) / 5.0, 0);
            translateView((x - mouse.lastMouseX) / 5.0, 0, 0);
            glutPostRedisplay();
            mouse.lastMouseX = x;
            mouse.lastMouseY = y;
        }
    }
}

void onMouseButton(int button, int state, int x, int y) {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    viewer.mouse.lastMouseButton = button;
    onMouse(scene, viewer, button, state, x, y);
}

void onMouseMotion(int x, int y) {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    onMouse(scene, viewer, viewer.mouse.lastMouseButton, kMouseDrag, x, y);
}

}  // namespace kelvor
