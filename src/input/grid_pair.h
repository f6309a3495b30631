// Reading the IsoGrid and the MapGrid at once, each on a thread of its own, with the
// result of reading them one after the other.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "input/grid_text.h"

namespace kelvor {

enum class GridFileFormat { xdGrid, cube };

// The format a grid path names: XD grid files have ".grd" in their path.
GridFileFormat gridFormatOfPath(const std::string& path);

struct GridFileToRead {
    std::FILE* file = nullptr;  // open, read from its start; not closed here
    std::string path;           // names the file in messages
    GridFileFormat format = GridFileFormat::xdGrid;
};

struct GridPairResult {
    GridReadResult iso;
    // Empty when the IsoGrid could not be used: read one after the other, the MapGrid
    // would not have been read at all.
    std::optional<GridReadResult> map;
};

// Reads `iso` with `options` and `map` with the options a reader that had just read
// `iso` would use: the atoms counted as loaded, and, when values are read, the IsoGrid's
// dimensions required. The two files are read at the same time; the results (values,
// atoms, notes, warnings, errors) are those of reading them one after the other. The
// worker threads are shared between the two unless options.threads says otherwise.
// `isoValuesRead`, when given, runs on the calling thread as soon as the IsoGrid's values
// are read (and only when they are: not for an unusable IsoGrid or one whose values were
// not wanted), while the MapGrid may still be read; the values stay in the result.
using IsoValuesRead = std::function<void(const float* values, std::size_t count)>;
GridPairResult readGridPair(const GridFileToRead& iso, const GridFileToRead& map, const GridReadOptions& options,
                            const IsoValuesRead& isoValuesRead = {});

}  // namespace kelvor
