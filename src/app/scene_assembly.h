// The interactive half of the program: window, scene assembly, event loop.
#pragma once

#include "app/startup.h"
#include "viewer/viewer_state.h"

namespace kelvor {

// Creates the main window while `reading` ends, builds the scene and runs the GLUT
// event loop on `viewer` (or, in batch mode, draws one frame when asked and ends).
// Never returns; `viewer` must outlive the process's exit actions.
[[noreturn]] void runViewer(SceneState& scene, ViewerState& viewer, StartupReading& reading, int argc, char** argv);

// The scene assembly alone: creates the main window (hidden in batch mode), reports
// the driver, sets the fixed GL state, makes the textures and compiles every display
// list (molecule, cut plane, surface). Grids, atoms and sceneScale must be loaded, or
// be on their way in `reading`, which is finished once the window is made (a grid that
// is not usable takes the window away again before its messages).
// The window's callbacks act on `viewer` from now on.
void assembleScene(SceneState& scene, ViewerState& viewer, int argc, char** argv, StartupReading* reading = nullptr);

// The batch run of runViewer in the GL context of openHeadlessContext, made by the
// caller, instead of a window: the same scene, the same pictures, no GLUT window.
[[noreturn]] void runBatchWithoutWindow(SceneState& scene, ViewerState& viewer, StartupReading& reading);

}  // namespace kelvor
