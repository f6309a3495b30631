// Mouse dragging and the wheel.
#include "viewer/mouse.h"

#include <GL/freeglut.h>

#include "viewer/glut_adapter.h"
#include "viewer/main_window.h"
#include "viewer/picking.h"

namespace kelvor {

void onMouse(SceneState& scene, ViewerState& viewer, int button, int state, int x, int y) {
    MouseState& mouse = viewer.mouse;
    if (state == kMouseUp) pickOnRelease(scene, viewer, x, y);
    // Both the press and the release of a wheel notch arrive here: 1.0 per notch.
    if (button == kWheelUpButton || button == kWheelDownButton) {
        translateView(0, 0, button == kWheelUpButton ? 0.5 : -0.5);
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
