// Screenshots of the main window as PPM files.
#pragma once

#include <functional>
#include <string>

namespace kelvor {

// Writes the main window's picture, windowWidth x windowHeight rounded down to multiples
// of 16, to `path` (".ppm" appended unless the path contains ".ppm"), top row first.
// `renderFrame`, when given, draws a complete frame into the back buffer first; the
// pixels are then read from the back buffer before any swap (after a swap the back
// buffer is undefined, and some drivers return black for the front buffer). Without it
// the current read buffer is read as it is. A file that cannot be created gets a message
// naming the path on standard error and nothing is written. Returns true on success.
bool writeScreenshot(const std::string& path, const std::function<void()>& renderFrame = {});

}  // namespace kelvor
