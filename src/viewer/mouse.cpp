// Mouse dragging and the wheel.
#include "viewer/mouse.h"

#include <GL/freeglut.h>

#include "viewer/main_window.h"
#include "viewer/picking.h"

namespace kelvor {

MouseState mouseState;

void onMouse(int button, int state, int x, int y) {
    if (state == kMouseUp) pickOnRelease(x, y);
    // Both the press and the release of a wheel notch arrive here: 1.0 per notch.
    if (button == kWheelUpButton || button == kWheelDownButton) {
        translateView(0, 0, button == kWheelUpButton ? 0.5 : -0.5);
        glutPostRedisplay();
    }
    if (button == kLeftButton) {
        if (state == kMouseDown) {
            mouseState.lastMouseX = x;
            mouseState.lastMouseY = y;
            glutSetCursor(GLUT_CURSOR_CROSSHAIR);
        } else if (state == kMouseDrag) {
            rotateView((y - mouseState.lastMouseY) / 2.0, 1, 0, 0);
            rotateView((x - mouseState.lastMouseX) / 2.0, 0, 1, 0);
            glutPostRedisplay();
            mouseState.lastMouseX = x;
            mouseState.lastMouseY = y;
        }
    }
    if (button == kMiddleButton) {
        if (state == kMouseDown) {
            mouseState.lastMouseX = x;
            mouseState.lastMouseY = y;
            glutSetCursor(GLUT_CURSOR_INFO);
        } else if (state == kMouseDrag) {
            translateView(0, (mouseState.lastMouseY - y) / 5.0, 0);
            translateView((x - mouseState.lastMouseX) / 5.0, 0, 0);
            glutPostRedisplay();
            mouseState.lastMouseX = x;
            mouseState.lastMouseY = y;
        }
    }
}

void onMouseButton(int button, int state, int x, int y) {
    mouseState.lastMouseButton = button;
    onMouse(button, state, x, y);
}

void onMouseMotion(int x, int y) { onMouse(mouseState.lastMouseButton, kMouseDrag, x, y); }

}  // namespace kelvor
