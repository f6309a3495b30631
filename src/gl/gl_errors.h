// Reporting of OpenGL errors: printed as "OpenGL Error: <text>", drawing goes on.
#pragma once

namespace kelvor {
// Reads the GL error state; prints and returns true when an error was recorded.
bool checkGlError();
}
