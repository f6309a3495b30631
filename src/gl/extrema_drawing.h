// The surface extrema drawn as small spheres with their values (minima blue, maxima red).
#pragma once

namespace kelvor {

struct SceneState;

// Draws the extrema of the last build when scene.showExtrema is set; nothing otherwise.
void drawSurfaceExtrema(SceneState& scene);

}  // namespace kelvor
