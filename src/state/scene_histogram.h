// The area histogram picture of the scene's last surface.
#pragma once

#include <string>

namespace kelvor {

struct SceneState;

// Writes the histogram of the last build to `path` (PNG or SVG by its extension) in
// the colours of the surface gradient. False with the reason in `error` on failure.
bool writeSceneHistogram(const SceneState& scene, const std::string& path, std::string* error);

}  // namespace kelvor
