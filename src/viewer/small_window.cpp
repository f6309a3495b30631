// The small windows' shared life cycle.
#include "viewer/small_window.h"

#include <GL/freeglut.h>

#include "gl/bitmap_text.h"
#include "state/scene_state.h"

namespace kelvor {

void createSmallWindow(SingleWindow& window, int& sceneId, const char* title) {
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(kDialogWidth, kDialogHeight);
    // glutCreateWindow makes the new window current, so the clear colour and the reshape callback
    // set below belong to it.
    const int id = glutCreateWindow(title);
    window.created(id);
    sceneId = id;
    glClearColor(0.7f, 0.7f, 0.7f, 1.0f);
    glutReshapeFunc(reshapeSmallWindow);
}

void returnToMainWindow(SceneState& scene) {
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
}

void closeSmallWindow(SceneState& scene, SingleWindow& window, int& sceneId) {
    if (window.open) {
        // Taken before closed(), so that the destruction does not depend on what closed() leaves
        // in the window.
        const int id = window.windowId;
        window.closed();
        sceneId = 0;
        if (id != 0) glutDestroyWindow(id);
    }
    returnToMainWindow(scene);
}

void noteSmallWindowClosedByFrame(SceneState& scene, SingleWindow& window, int& sceneId) {
    // glutGetWindow returns 0 when no window is current; without the first test that would match a
    // window that is not open.
    if (window.windowId == 0 || glutGetWindow() != window.windowId) return;
    window.closed();
    sceneId = 0;
    returnToMainWindow(scene);
}

void drawSmallWindowFrame(SceneState& scene, const std::function<void()>& drawContent) {
    const int mainFont = scene.currentFontIndex;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0.7f, 0.7f, 0.7f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    selectFont(scene, 3);
    drawContent();
    glFlush();
    glutSwapBuffers();
    selectFont(scene, mainFont);
}

void reshapeSmallWindow(int width, int height) {
    glViewport(0, 0, width, height);
    // GL measures the viewport from the bottom edge: with the area 300 high, a window of height
    // 500 puts it at y = 200, against the top. In a lower window y turns negative and the bottom
    // of the area is cut off.
    glViewport(0, height - kDialogHeight, kDialogWidth, kDialogHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glutPostRedisplay();
}

}  // namespace kelvor
