// The about window.
#include "viewer/about_window.h"

#include <GL/freeglut.h>

#include "gl/bitmap_text.h"
#include "state/scene_state.h"
#include "viewer/iso_value_window.h"

namespace kelvor {

SingleWindow aboutWindow;

namespace {
std::string& versionText() {
    static std::string version = "(version unknown)";
    return version;
}
}  // namespace

void setViewerVersion(const std::string& version) { versionText() = version; }
const std::string& viewerVersion() { return versionText(); }

void onAboutDisplay() {
    const int mainFont = scene.currentFontIndex;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClearColor(0.7f, 0.7f, 0.7f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    selectFont(3);
    for (const AboutLine& line : aboutWindowLines(viewerVersion())) {
        glColor3f(line.colour[0], line.colour[1], line.colour[2]);
        glRasterPos2d(line.x, line.y);
        drawBitmapText(line.text.c_str());
    }
    glFlush();
    glutSwapBuffers();
    selectFont(mainFont);
}

void closeAboutWindow() {
    if (aboutWindow.open) {
        const int id = aboutWindow.windowId;
        aboutWindow.closed();  // first: destroying the window runs the close callback
        scene.aboutWindow = 0;
        if (id != 0) glutDestroyWindow(id);
    }
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
}

void onAboutMouse(int, int, int, int) { closeAboutWindow(); }

void onAboutClosedByFrame() {
    // Run with the closing window current, also (deferred) for one closed by a click.
    if (aboutWindow.windowId == 0 || glutGetWindow() != aboutWindow.windowId) return;
    aboutWindow.closed();
    scene.aboutWindow = 0;
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
}

void openAboutWindow() {
    if (!aboutWindow.beginOpen()) return;
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutInitWindowSize(kDialogWidth, kDialogHeight);
    const int id = glutCreateWindow("About");
    aboutWindow.created(id);
    scene.aboutWindow = id;
    glClearColor(0.7f, 0.7f, 0.7f, 1.0f);
    glutDisplayFunc(onAboutDisplay);
    glutReshapeFunc(reshapeSmallWindow);
    glutMouseFunc(onAboutMouse);
    glutCloseFunc(onAboutClosedByFrame);
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
}

}  // namespace kelvor
