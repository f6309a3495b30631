// The machine-readable statistics file (--stats FILE): the figures of the console
// statistics, the area-weighted descriptors, the volume report and the local extrema
// as one JSON object. Values in shown units (unit factor applied), positions in A
// relative to the box centre with each axis scaled by its own box edge.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/surface_figures.h"
#include "platform/error.h"

namespace kelvor {

struct StatsReport {
    float isoValue = 0;
    std::optional<float> isoValue2;  // set when a second surface shares the arrays
    std::array<int, 3> grid{};
    std::array<double, 3> boxEdges{};
    std::string isoGridPath, mapGridPath;
    std::string storedSurfacePath;  // non-empty when the surface was loaded, not built
    // The figures of the original statistics block (sigma^2 +/- about the overall mean,
    // as printed there); written as null unless `computed` (a range read from a file or
    // a loaded surface makes no statistics).
    ValueStatistics vertexStatistics;
    // One volume report per isosurface builder of the build, in build order; empty for a
    // loaded surface.
    std::vector<VolumeSums> volumes;
    SurfaceDescriptors descriptors;
};

// The JSON object, keys in reading order; undefined or non-finite numbers come out as null.
nlohmann::ordered_json statsReportToJson(const StatsReport& report);

// Writes the object to `path` through a temporary file in the same directory and a
// rename, so that a reader never sees a half-written file when an interactive run
// rewrites it; "-" writes it to standard output. A failure's message names the file.
Expected<void> writeStatsJson(const std::string& path, const StatsReport& report);

}  // namespace kelvor
