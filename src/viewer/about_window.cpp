// The about window.
#include "viewer/about_window.h"

#include <GL/freeglut.h>

#include "gl/bitmap_text.h"
#include "state/scene_state.h"
#include "viewer/glut_adapter.h"
#include "viewer/small_window.h"

namespace kelvor {

namespace {
// The string is a local static, built on the first call, so the setter and the getter share one
// object that exists whenever either runs. Until a version is set, the placeholder is shown.
std::string& versionText() {
    static std::string version = "(version unknown)";
    return version;
}
}  // namespace

void setViewerVersion(const std::string& version) { versionText() = version; }
const std::string& viewerVersion() { return versionText(); }

void onAboutDisplay() {
    SceneState& scene = attachedScene();
    drawSmallWindowFrame(scene, [&scene] {
        for (const AboutLine& line : aboutWindowLines(viewerVersion())) {
            // The colour has to come before the raster position: OpenGL stores the current colour
            // with that position, and bitmaps are drawn in the stored one.
            glColor3f(line.colour[0], line.colour[1], line.colour[2]);
            glRasterPos2d(line.x, line.y);
            drawBitmapText(scene, line.text.c_str());
        }
    });
}

void closeAboutWindow(SceneState& scene, ViewerState& viewer) {
    closeSmallWindow(scene, viewer.aboutWindow, scene.aboutWindow);
}

// The arguments are ignored, so a press or release of any button closes the window.
void onAboutMouse(int, int, int, int) { closeAboutWindow(attachedScene(), attachedViewer()); }

void onAboutClosedByFrame() {
    SceneState& scene = attachedScene();
    noteSmallWindowClosedByFrame(scene, attachedViewer().aboutWindow, scene.aboutWindow);
}

void openAboutWindow(SceneState& scene, ViewerState& viewer) {
    if (!viewer.aboutWindow.beginOpen()) return;
    createSmallWindow(viewer.aboutWindow, scene.aboutWindow, "About");
    // GLUT attaches callbacks to the current window, so they are registered after the new window
    // is created and before the main window is made current again.
    glutDisplayFunc(onAboutDisplay);
    glutMouseFunc(onAboutMouse);
    glutCloseFunc(onAboutClosedByFrame);
    returnToMainWindow(scene);
}

}  // namespace kelvor
