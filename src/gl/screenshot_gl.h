// Screenshots of the main window as PPM or PNG files, each with the view-state file.
#pragma once

#include <functional>
#include <string>

#include "output/view_state.h"

namespace kelvor {

struct SceneState;

// Writes the main window's picture, windowWidth x windowHeight rounded down to multiples
// of 16, to `path`: PNG when the name ends in ".png", else PPM (".ppm" appended unless
// the path contains ".ppm"), top row first. `renderFrame`, when given, draws a complete
// frame into the back buffer first; the pixels are then read from the back buffer before
// any swap (after a swap the back buffer is undefined, and some drivers return black for
// the front buffer). Without it the current read buffer is read as it is. A file that
// cannot be created gets a message naming the path on standard error and nothing is
// written. After a written picture the view state goes to mconf.dat in the working
// directory, so that the view of the picture can be restored. Returns true on success.
bool writeScreenshot(SceneState& scene, const std::string& path, const std::function<void()>& renderFrame = {});

// Writes `rgbBottomUp` (width x height) as PNG or PPM by the rule above, then mconf.dat.
bool writePictureAndViewState(SceneState& scene, const std::string& path, int width, int height,
                              const unsigned char* rgbBottomUp);

// The picture scale of an offscreen picture `pictureHeight` pixels high of a view made
// in a window `windowHeight` pixels high: their ratio. The perspective keeps its
// vertical field of view, so the molecule grows with the height; text, the overlay
// panels and line widths grow with it. 1 when either height is not positive.
double offscreenPictureScale(int pictureHeight, int windowHeight);

// The model-view matrix of the current context with the scene's colours and switches.
ViewState currentViewState(const SceneState& scene);

}  // namespace kelvor
