// A GL context without a window system, for pictures made where no X display is
// available (cluster nodes, scripts over ssh): Mesa's software rasteriser through EGL
// on the surfaceless platform (no X server, no GPU, no device files), drawing into a
// pbuffer of the window's size that stands in for the window.
//
// The context is a desktop GL compatibility context, as the window's is, and Mesa
// draws into it with llvmpipe, as it does under Xvfb, so the pictures are the same.
#pragma once

#include <string>

namespace kelvor {

// Makes the context current on the calling thread with a single-buffered RGB surface of
// width x height pixels with a 24-bit depth buffer. It lives until the process ends.
// False with the reason in `error` when no such context can be made.
bool openHeadlessContext(int width, int height, std::string& error);

}  // namespace kelvor
