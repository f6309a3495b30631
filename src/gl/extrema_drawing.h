// The surface extrema drawn as small spheres with their values (minima blue, maxima red).
#pragma once

namespace kelvor {

// Draws the extrema of the last build when scene.showExtrema is set; nothing otherwise.
void drawSurfaceExtrema();

}  // namespace kelvor
