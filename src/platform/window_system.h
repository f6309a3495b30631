// Whether the window system can be reached, asked before any window is made: without
// it GLUT ends the process from inside its own start-up, with a status that the
// program gives to unusable grids, after the grids have been read for nothing.
#pragma once

#include <string>

namespace kelvor {

// Empty when an X display can be opened; otherwise a one-line reason naming the
// display asked for (or that DISPLAY is not set).
std::string windowSystemProblem();

}  // namespace kelvor
