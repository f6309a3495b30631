// The about window: a small second GLUT window with the program's name, version and
// the request to cite it; any click in it closes it.
#pragma once

#include <string>

#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// The version text the window shows; set once at start-up by the program.
void setViewerVersion(const std::string& version);
const std::string& viewerVersion();

// Key ~: opens the window unless it is open already.
void openAboutWindow(SceneState& scene, ViewerState& viewer);
// Closes it if open and makes the main window current.
void closeAboutWindow(SceneState& scene, ViewerState& viewer);

// GLUT callbacks of the window, on the attached viewer (public for the tests).
void onAboutDisplay();
void onAboutMouse(int button, int state, int x, int y);
void onAboutClosedByFrame();

}  // namespace kelvor
