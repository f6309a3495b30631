// The statistics file of the scene: the report of the last dispatch's surface with the
// scene's grid, box and file names, written where the command line asked.
#pragma once

#include "output/stats_json.h"
#include "surface/surface_descriptors.h"

namespace kelvor {

struct SceneState;

// The report of the surface
// of the last dispatch, with `descriptors` as printed for it (pass the printed ones, so
// that file and console agree to the last digit).
StatsReport sceneStatsReport(const SceneState& scene, const SurfaceDescriptors& descriptors);

// Writes sceneStatsReport(descriptors) to scene.statsJsonPath when that is set; a failure
// is reported on stderr and the run goes on. Returns false only on a failed write.
bool writeSceneStatsJson(SceneState& scene, const SurfaceDescriptors& descriptors);

}  // namespace kelvor
