// The main window: creation and callbacks, perspective projection, camera and
// lights, and the two view operations. The view state is the GL model-view matrix
// itself (column-major: row r, column k at entry 4k + r; 12..14 the translation).
// Distances are drawing units (10 per Angstrom), angles degrees.
#pragma once

namespace kelvor {

struct SceneState;

inline constexpr double kNearPlane = 1.0;
inline constexpr double kFarPlane = 8000.0;
inline constexpr int kStartWindowWidth = 1024;
inline constexpr int kStartWindowHeight = 768;

// Camera and light placement of the first view, derived from the scene scale S.
struct CameraSetup {
    double eyePosition[3];
    double viewCentre[3];
    double upVector[3];
    float lightPosition[4];
};
CameraSetup cameraSetupFor(float sceneScale);

// Creates the main window (1024 x 768, double-buffered RGB with depth), registers
// its callbacks, sets the look-at camera and the lights, and stores the GLUT id in
// scene.mainWindow. Closing any window ends the process through exit().
// `hidden` asks GLUT to hide the window; runs that never enter the event loop (batch
// pictures, tests) do not depend on it being shown: they read the back buffer. A
// hidden window gets no pop-up menu, since nobody can click it.
void setUpMainWindow(SceneState& scene, int argc, char** argv, float sceneScale, bool hidden = false);
// setUpMainWindow in two halves, so that the window can be made before the scene scale
// is known: openMainWindow makes the window with its callbacks and menus and returns
// its id (also in scene.mainWindow); setUpMainView then sets the camera and lights.
int openMainWindow(SceneState& scene, int argc, char** argv, bool hidden = false);
void setUpMainView(float sceneScale);
// The window's part of openMainWindow for a run without a window system, whose GL
// context (gl/headless_context) draws into a framebuffer of the window's size: the
// size and the first GL state the window gets; no GLUT, no callbacks, no window id.
void openWindowlessView(SceneState& scene);
// Takes away a window openMainWindow made that was never shown anything (the run ends
// before its scene exists): it is off the screen when this returns, its close callback
// does nothing, and scene.mainWindow is 0 again.
void discardMainWindow(SceneState& scene, int window);

// GLUT reshape callback: stores the size, sets viewport and projection, prints "w h".
void onMainReshape(int width, int height);

// Viewport and perspective projection for scene.windowWidth x scene.windowHeight and
// scene.fieldOfView; leaves the matrix mode at model-view. Used by reshape and by
// every frame.
void applyMainProjection(SceneState& scene);

// Aspect ratio of the projection for a window of width x height. A degenerate size
// (zero or negative width or height, e.g. a window shrunk to its title bar) keeps
// `lastValid`, the last valid ratio, instead of an infinite or zero one; a valid size
// replaces it.
double projectionAspect(int width, int height, double& lastValid);

// Turns the upper-left 3x3 block of the column-major matrix m by `angle` degrees
// about one eye-space axis: X if x != 0, else Y if y != 0, else Z. Only zero or
// non-zero counts; the sign of the angle alone gives the sense. The translation
// column and bottom row stay, so the model turns about its own origin.
void rotateMatrix(double m[16], double angle, double x, double y, double z);
// Adds (dx, dy, dz) to the translation entries 12, 13, 14.
void translateMatrix(double m[16], double dx, double dy, double dz);

// rotateMatrix / translateMatrix applied to the current GL model-view matrix.
void rotateView(double angle, double x, double y, double z);
void translateView(double dx, double dy, double dz);

// Destroys the windows that exist (about, iso-value, main) after making the main
// window current; does nothing once GLUT has shut itself down. Registered as the
// window teardown of the exit actions.
void destroyViewerWindows(SceneState& scene);

// Close callback of the main window: ends the run through quitViewer(0).
void onMainWindowClosedByFrame();

// Ending the run is the program's top level's business: the viewer asks for it
// (quit key, menu) through the action the top level sets; the action does not return.
using QuitAction = void (*)(int status);
void setQuitAction(QuitAction action);
[[noreturn]] void quitViewer(int status);

}  // namespace kelvor
