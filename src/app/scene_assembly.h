// The interactive half of the program: window, scene assembly, event loop.
#pragma once

namespace kelvor {

// Creates the main window, builds the scene and runs the GLUT event loop (or, in
// batch mode, draws one frame when asked and ends). Never returns.
[[noreturn]] void runViewer(int argc, char** argv);

// The scene assembly alone: creates the main window (hidden in batch mode), reports
// the driver, sets the fixed GL state, makes the textures and compiles every display
// list (molecule, cut plane, surface). Grids, atoms and sceneScale must be loaded.
void assembleScene(int argc, char** argv);

}  // namespace kelvor
