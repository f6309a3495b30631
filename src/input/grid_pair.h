// Reading the IsoGrid and the MapGrid at once, each on a thread of its own, with the
// result of reading them one after the other.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "input/grid_text.h"
#include "model/grid_geometry.h"
#include "platform/dialogs.h"

namespace kelvor {

enum class GridFileFormat { xdGrid, cube, vasp, xsf, ccp4 };

// The format a grid path names, by its name alone: ".cube"/".cub" cube files;
// ".xsf"/".bxsf" XSF; ".ccp4"/".map"/".mrc" maps; CHGCAR, LOCPOT, ELFCAR, PARCHG, AECCAR or
// CHG in the file name, or ".vasp", VASP files; ".grd" anywhere in the path XD grid
// files; anything else a cube file.
GridFileFormat gridFormatOfPath(const std::string& path);
// The format of a file, by its first bytes where the format has a signature (XD's
// first word "3DGRDFIL", "MAP " at byte 208 of a map, an XSF keyword as the first word),
// else by its name.
GridFileFormat gridFormatOf(const std::string& path, std::string_view firstBytes);
// The same for an open file: its first 4096 bytes are looked at without moving its
// position (a file that cannot be read there, such as a pipe, goes by its name).
GridFileFormat gridFormatOfFile(const std::string& path, std::FILE* file);
// The open-file dialog's entry for every grid format the program reads ("grid-files").
FileFilter gridFileFilter();
// The parse function of a format over an open file.
GridReadResult readGridFile(GridFileFormat format, std::FILE* file, const std::string& path,
                            const GridReadOptions& options);

// Where the points of a grid that was read lie.
GridPoints gridPointsOf(const GridData& grid);
// Refuses `map` (status 1, both files named, what differs) when its points are not those
// of the IsoGrid `iso`, as gridPointsDifference tells, unless both are plain boxes (those
// keep the comparison by edges they always had). A result already refused, or without its
// header, is left as it is.
void refuseOtherPoints(GridReadResult& map, const std::string& mapPath, const GridPoints& iso,
                       const std::string& isoPath);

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
// dimensions required and its points (refuseOtherPoints). The two files are read at the same time; the results (values,
// atoms, notes, warnings, errors) are those of reading them one after the other. The
// worker threads are shared between the two unless options.threads says otherwise.
// `isoValuesRead`, when given, runs on the calling thread as soon as the IsoGrid's values
// are read (and only when they are: not for an unusable IsoGrid or one whose values were
// not wanted), while the MapGrid may still be read; the values stay in the result.
using IsoValuesRead = std::function<void(const float* values, std::size_t count)>;
GridPairResult readGridPair(const GridFileToRead& iso, const GridFileToRead& map, const GridReadOptions& options,
                            const IsoValuesRead& isoValuesRead = {});

}  // namespace kelvor
