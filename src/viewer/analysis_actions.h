// The surface-analysis keys: x shows the surface extrema as marked spheres, H writes
// the area histogram picture beside the screenshots.
#pragma once

namespace kelvor {

struct SceneState;

void toggleSurfaceExtrema(SceneState& scene);
void writeHistogramFromViewer(SceneState& scene);

// Key M: the shown surface as drawn, as a mesh file: the --mesh file of the command
// line, else surface.ply in the working directory.
void writeMeshFromViewer(SceneState& scene);

}  // namespace kelvor
