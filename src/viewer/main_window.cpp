// The main window, its projection, camera and lights, and the view operations.
#include "viewer/main_window.h"

#include <cstdlib>
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>

#include "state/scene_state.h"
#include "viewer/display.h"
#include "viewer/glut_adapter.h"
#include "viewer/keyboard.h"
#include "viewer/menus.h"
#include "viewer/mouse.h"
#include "viewer/render_modes.h"
#include "viewer/viewer_state.h"

namespace kelvor {

namespace {

const char* const kRevision = "$Revision: 19 $";

}  // namespace

CameraSetup cameraSetupFor(float sceneScale) {
    const double s = sceneScale;
    return CameraSetup{{0.0, 0.0, 2.0 * s},
                       {0.0, 0.0, 0.0},
                       {4.0 * s, 0.0, 0.0},
                       {sceneScale, sceneScale, sceneScale, 0.0f}};
}

double projectionAspect(int width, int height, double& lastValid) {
    if (width > 0 && height > 0) lastValid = double(width) / double(height);
    return lastValid;
}

void applyMainProjection(SceneState& scene) {
    glViewport(0, 0, scene.windowWidth, scene.windowHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(scene.fieldOfView, projectionAspect(scene.windowWidth, scene.windowHeight, scene.lastValidAspect),
                   kNearPlane, kFarPlane);
    glMatrixMode(GL_MODELVIEW);
}

void onMainReshape(int width, int height) {
    SceneState& scene = attachedScene();
    // Every frame of a movie has the size of its first: in a window resized while one is
    // recorded the later frames would be a corner of the picture, so the size is held.
    if (attachedViewer().movie.recorder.recording() && (width != scene.windowWidth || height != scene.windowHeight)) {
        std::fprintf(stderr, "\nThe window keeps its size (%d x %d) while a movie is recorded.\n", scene.windowWidth,
                     scene.windowHeight);
        glutReshapeWindow(scene.windowWidth, scene.windowHeight);
        applyMainProjection(scene);
        return;
    }
    scene.windowWidth = width;
    scene.windowHeight = height;
    std::printf("%d %d\n", width, height);
    std::fflush(stdout);
    applyMainProjection(scene);
}

namespace {
// Set while freeglut is destroying the main window after its close box: it must not be
// destroyed a second time by the teardown that the exit actions run.
bool mainWindowClosing = false;
// Set by an exit handler that runs before freeglut's own clean-up (registered after it).
bool processExiting = false;
void noteProcessExit() { processExiting = true; }

void setFreshWindowState(const SceneState& scene) {
    glClearColor(scene.backgroundColor[0], scene.backgroundColor[1], scene.backgroundColor[2],
                 scene.backgroundColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
}
}  // namespace

void openWindowlessView(SceneState& scene) {
    scene.windowWidth = kStartWindowWidth;
    scene.windowHeight = kStartWindowHeight;
    setFreshWindowState(scene);
}

int openMainWindow(SceneState& scene, int argc, char** argv, bool hidden) {
    scene.windowWidth = kStartWindowWidth;
    scene.windowHeight = kStartWindowHeight;

    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kStartWindowWidth, kStartWindowHeight);
    if (!glutGet(GLUT_INIT_STATE)) {
        glutInit(&argc, argv);
        std::atexit(noteProcessExit);
    }
    // Closing a small window through its frame closes only that window; closing the
    // main window ends the run through quitViewer, so the exit actions run.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);

    char title[128];
    std::snprintf(title, sizeof title, "Kelvor A Program for Color Mapped Isosurfaces    %s", kRevision);
    scene.mainWindow = glutCreateWindow(title);
    if (hidden) glutHideWindow();
    setFreshWindowState(scene);

    glutDisplayFunc(displayFrame);
    glutReshapeFunc(onMainReshape);
    glutKeyboardFunc(onGlutKeyboard);
    glutSpecialFunc(onGlutSpecialKey);
    glutMouseFunc(onMouseButton);
    glutMotionFunc(onMouseMotion);
    glutIdleFunc(nullptr);
    glutCloseFunc(onMainWindowClosedByFrame);
    // A hidden window takes no clicks, so its menus could never open; freeglut makes a
    // window of its own for each menu, which costs a tenth of a second.
    if (!hidden) buildSceneMenus(scene);
    // No wheel callback on purpose: freeglut then reports the wheel as buttons 3 and 4.
    return scene.mainWindow;
}

void setUpMainView(float sceneScale) {
    const CameraSetup camera = cameraSetupFor(sceneScale);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(camera.eyePosition[0], camera.eyePosition[1], camera.eyePosition[2],
              camera.viewCentre[0], camera.viewCentre[1], camera.viewCentre[2],
              camera.upVector[0], camera.upVector[1], camera.upVector[2]);

    // Given while the model-view holds only the look-at transform, so the lights stay
    // fixed relative to the viewer and do not turn with the molecule.
    const GLfloat ambient[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    const GLfloat diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightfv(GL_LIGHT0, GL_POSITION, camera.lightPosition);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glLightfv(GL_LIGHT1, GL_POSITION, camera.lightPosition);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT2, GL_DIFFUSE, diffuse);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glShadeModel(GL_SMOOTH);
}

void setUpMainWindow(SceneState& scene, int argc, char** argv, float sceneScale, bool hidden) {
    openMainWindow(scene, argc, argv, hidden);
    setUpMainView(sceneScale);
}

void discardMainWindow(SceneState& scene, int window) {
    // With the id cleared, the close callback does not take this for the user closing
    // the window, and the farewell names no main window, as when none was made.
    if (scene.mainWindow == window) scene.mainWindow = 0;
    glutDestroyWindow(window);
    // freeglut takes a destroyed window off the screen in its event loop only.
    glutMainLoopEvent();
}

void rotateMatrix(double m[16], double angle, double x, double y, double /*z: the remaining axis*/) {
    const double theta = angle * 3.141592653589793 / 180.0;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    // Rows (a, b) of each column k turn as (c*a - s*b, s*a + c*b).
    int a = 0, b = 1;
    if (x != 0.0) {
        a = 1, b = 2;
    } else if (y != 0.0) {
        a = 2, b = 0;
    }
    for (int k = 0; k < 3; ++k) {
        double& ra = m[4 * k + a];
        double& rb = m[4 * k + b];
        const double oldA = ra;
        const double oldB = rb;
        ra = c * oldA - s * oldB;
        rb = s * oldA + c * oldB;
    }
}

void translateMatrix(double m[16], double dx, double dy, double dz) {
    m[12] += dx;
    m[13] += dy;
    m[14] += dz;
}

void rotateView(double angle, double x, double y, double z) {
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    rotateMatrix(m, angle, x, y, z);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
}

void translateView(double dx, double dy, double dz) {
    double m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    translateMatrix(m, dx, dy, dz);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
}

void onMainWindowClosedByFrame() {
    SceneState& scene = attachedScene();
    // freeglut runs this callback for every destruction of the window: also for the
    // teardown of the exit actions and for its own clean-up at process exit.
    if (mainWindowClosing || processExiting || scene.mainWindow == 0 || glutGetWindow() != scene.mainWindow)
        return;
    mainWindowClosing = true;
    quitViewer(0);
}

void destroyViewerWindows(SceneState& scene) {
    // After a close-box exit freeglut has already torn itself down.
    if (!glutGet(GLUT_INIT_STATE)) return;
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
    const int about = scene.aboutWindow, iso = scene.isoValueWindow;
    scene.aboutWindow = scene.isoValueWindow = 0;
    if (about != 0) glutDestroyWindow(about);
    if (iso != 0) glutDestroyWindow(iso);
    if (scene.mainWindow != 0 && !mainWindowClosing) {
        const int main = scene.mainWindow;
        scene.mainWindow = 0;
        glutDestroyWindow(main);
    }
}

namespace {
QuitAction quitAction = nullptr;
}  // namespace

void setQuitAction(QuitAction action) { quitAction = action; }

void quitViewer(int status) {
    if (quitAction != nullptr) quitAction(status);
    // Without an action (a test that never set one) the run still has to end here.
    std::abort();
}

}  // namespace kelvor
