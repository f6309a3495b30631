// Outputs that would overwrite what the run reads: a statistics file, picture, PDF,
// movie, histogram or stored surface named like a grid is refused instead of
// replacing the grid.
#pragma once

#include <string>

namespace kelvor {

struct SceneState;

// Why `path` must not be written: it is the same file (also through another name or a
// link) as one of the run's inputs: the IsoGrid, the MapGrid, the structure file, the
// stored surface, the reflection texture or the settings file. Empty when it may be
// written (also when it does not exist yet).
std::string outputIsAnInput(const SceneState& scene, const std::string& path);

}  // namespace kelvor
