// The surface-analysis keys: x shows the surface extrema as marked spheres, H writes
// the area histogram picture beside the screenshots.
#pragma once

namespace kelvor {

struct SceneState;

void toggleSurfaceExtrema(SceneState& scene);
void writeHistogramFromViewer(SceneState& scene);

}  // namespace kelvor
