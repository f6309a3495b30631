// The interactive half of the program: window, scene assembly, event loop.
#pragma once

namespace kelvor {

// Creates the main window, builds the scene and runs the GLUT event loop (or, in
// batch mode, draws one frame when asked and ends). Never returns.
[[noreturn]] void runViewer(int argc, char** argv);

}  // namespace kelvor
