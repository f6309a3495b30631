// The scene's statistics report and its file.
#include "state/scene_stats.h"

#include <cstdio>

#include "state/output_guard.h"
#include "state/scene_state.h"
#include "state/surface_session.h"

namespace kelvor {

// Combines the record of the last build with the scene's current grid sizes, box edges and paths,
// so call it before another grid or surface replaces them.
StatsReport sceneStatsReport(const SceneState& scene, const SurfaceDescriptors& descriptors) {
    const SurfaceBuildRecord& build = scene.surfaces.lastBuild;
    StatsReport r;
    // The builds record their own iso levels; a loaded surface has none.
    r.isoValue = build.volumes.empty() ? scene.isoValue : build.volumes.front().isoLevel;
    // With fewer than two volumes, isoValue2 keeps the default of StatsReport.
    if (build.volumes.size() > 1) r.isoValue2 = build.volumes[1].isoLevel;
    r.grid = {scene.gridNx, scene.gridNy, scene.gridNz};
    r.boxEdges = {scene.boxEdgeX, scene.boxEdgeY, scene.boxEdgeZ};
    r.isoGridPath = scene.isoGridPath;
    r.mapGridPath = scene.mapGridPath;
    if (build.loadedFromFile) r.storedSurfacePath = build.storedSurfacePath;
    r.vertexStatistics = build.statistics;
    r.volumes = build.volumes;
    r.descriptors = descriptors;
    return r;
}

// No path set counts as success. Both failure branches raise failedWrites, which is why the scene
// is not const here.
bool writeSceneStatsJson(SceneState& scene, const SurfaceDescriptors& descriptors) {
    if (scene.statsJsonPath.empty()) return true;
    // Checked before anything is written, because the output path could name a file the scene
    // reads; an empty string means no clash.
    if (const std::string clash = outputIsAnInput(scene, scene.statsJsonPath); !clash.empty()) {
        std::fprintf(stderr, "can't write statistics file %s: %s\n", scene.statsJsonPath.c_str(), clash.c_str());
        ++scene.surfaces.failedWrites;
        return false;
    }
    const Expected<void> written = writeStatsJson(scene.statsJsonPath, sceneStatsReport(scene, descriptors));
    if (written) return true;
    std::fprintf(stderr, "%s\n", written.error().message.c_str());
    ++scene.surfaces.failedWrites;
    return false;
}

}  // namespace kelvor
