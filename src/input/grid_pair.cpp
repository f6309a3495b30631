// Both grids at once: the MapGrid's reader runs on a thread of its own beside the
// IsoGrid's. What it could not know in advance (the IsoGrid's dimensions, which it
// must match) is checked when both are done.
#include "input/grid_pair.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "input/ccp4_reader.h"
#include "input/cell_grid.h"
#include "input/cube_reader.h"
#include "input/vasp_reader.h"
#include "input/xd_grid_reader.h"
#include "input/xsf_reader.h"
#include "platform/parallel.h"
#include "platform/folders.h"

namespace kelvor {

namespace {

GridReadResult readOne(const GridFileToRead& f, const GridReadOptions& options) {
    return readGridFile(f.format, f.file, f.path, options);
}

// The tail cut off has exactly the ending's length, so containing the ending means being equal to
// it. The size check comes first because the subtraction would wrap round for a shorter name.
bool endsWithIgnoringCase(std::string_view name, std::string_view ending) {
    return name.size() >= ending.size() && nameContains(name.substr(name.size() - ending.size()), ending);
}

}  // namespace

GridReadResult readGridFile(GridFileFormat format, std::FILE* file, const std::string& path,
                            const GridReadOptions& options) {
    switch (format) {
    case GridFileFormat::xdGrid: return parseXdGridFile(file, path, options);
    case GridFileFormat::vasp: return parseVaspFile(file, path, options);
    case GridFileFormat::xsf: return parseXsfFile(file, path, options);
    case GridFileFormat::ccp4: return parseCcp4File(file, path, options);
    // Cube leaves the switch for the return below it, so a value outside the enumerators also ends
    // at the cube reader and every path returns a result.
    case GridFileFormat::cube: break;
    }
    return parseCubeFile(file, path, options);
}

GridPoints gridPointsOf(const GridData& grid) { return GridPoints{grid.firstPoint, grid.step, grid.periodic}; }

void refuseOtherPoints(GridReadResult& map, const std::string& mapPath, const GridPoints& iso,
                       const std::string& isoPath) {
    if (!map.ok() || !map.grid.headerRead) return;
    const GridPoints points = gridPointsOf(map.grid);
    if (plainBox(iso) && plainBox(points)) return;
    const std::string why = gridPointsDifference(iso, points);
    // An empty text means that no difference was found, and the result stays accepted.
    if (why.empty()) return;
    map.error = Error{mapPath, 0,
                      mapPath + ": the grid's points are not those of the IsoGrid " + isoPath + ": " + why +
                          "; the two grids must have the same points (the MapGrid is not resampled)\n",
                      1};
}

FileFilter gridFileFilter() {
    return {"grid-files", "*.grd;*.cube;*.cub;*.xsf;*.bxsf;*.ccp4;*.map;*.mrc;*.vasp;*CHGCAR*;*CHG*;*LOCPOT*;*ELFCAR*;"
                          "*PARCHG*;*AECCAR*"};
}

// The first match wins, so "CHGCAR.cube" is a cube file. The ".grd" test looks at the directories
// too and comes before the VASP words: "run.grd/CHGCAR" is taken as an XD grid.
GridFileFormat gridFormatOfPath(const std::string& path) {
    const std::string_view name = fileNameOf(path);
    if (endsWithIgnoringCase(name, ".cube") || endsWithIgnoringCase(name, ".cub")) return GridFileFormat::cube;
    if (endsWithIgnoringCase(name, ".xsf") || endsWithIgnoringCase(name, ".bxsf")) return GridFileFormat::xsf;
    if (endsWithIgnoringCase(name, ".ccp4") || endsWithIgnoringCase(name, ".map") || endsWithIgnoringCase(name, ".mrc"))
        return GridFileFormat::ccp4;
    if (path.find(".grd") != std::string::npos) return GridFileFormat::xdGrid;
    for (const char* word : {"CHGCAR", "LOCPOT", "ELFCAR", "PARCHG", "AECCAR", "CHG"})
        if (name.find(word) != std::string_view::npos) return GridFileFormat::vasp;
    if (endsWithIgnoringCase(name, ".vasp")) return GridFileFormat::vasp;
    return GridFileFormat::cube;
}

GridFileFormat gridFormatOf(const std::string& path, std::string_view firstBytes) {
    // The views in `words` point into `firstBytes`. Cutting at 64 bytes keeps a long or binary
    // head from being split in full.
    const std::vector<std::string_view> words = splitWords(firstBytes.substr(0, std::min<std::size_t>(firstBytes.size(), 64)));
    if (!words.empty() && words[0] == "3DGRDFIL") return GridFileFormat::xdGrid;
    // A signature outranks the name: a file called "a.cube" that starts with "3DGRDFIL" has
    // already been returned as an XD grid.
    if (looksLikeCcp4(firstBytes)) return GridFileFormat::ccp4;
    if (looksLikeXsf(firstBytes)) return GridFileFormat::xsf;
    return gridFormatOfPath(path);
}

GridFileFormat gridFormatOfFile(const std::string& path, std::FILE* file) {
    char head[4096];
    const ssize_t got = pread(fileno(file), head, sizeof head, 0);
    // Covers an empty file (0) as well as a failed read (-1), which the cast below would turn into
    // a huge length.
    if (got <= 0) return gridFormatOfPath(path);
    return gridFormatOf(path, std::string_view(head, static_cast<std::size_t>(got)));
}

GridPairResult readGridPair(const GridFileToRead& iso, const GridFileToRead& map, const GridReadOptions& options,
                            const IsoValuesRead& isoValuesRead) {
    GridReadOptions isoOptions = options;
    GridReadOptions mapOptions = options;
    // Splits the workers with the odd one going to the IsoGrid: 7 give 4 and 3, while 1 gives 1 to
    // each. A positive options.threads goes to both readers undivided.
    if (options.threads <= 0) {
        const int all = workerThreadCount();
        isoOptions.threads = std::max(1, (all + 1) / 2);
        mapOptions.threads = std::max(1, all / 2);
    }
    // An IsoGrid read that succeeds has loaded the atoms (XD grid files list them
    // before the values; cube files always read them).
    mapOptions.atomsLoaded = true;
    // A requirement from the caller still holds for the IsoGrid; the MapGrid's dimensions are
    // compared after the join.
    mapOptions.requiredDims.reset();

    GridPairResult result;
    std::optional<GridReadResult> mapResult;
    // An exception leaving the thread's function would end the program, so it is kept here and
    // thrown again on the calling thread. Both this and `mapResult` are read only after the join.
    std::exception_ptr mapFailure;
    std::thread mapThread;
    try {
        mapThread = std::thread([&] {
            try {
                mapResult.emplace(readOne(map, mapOptions));
            } catch (...) {
                mapFailure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: one after the other.
    }
    result.iso = readOne(iso, isoOptions);
    if (isoValuesRead && result.iso.ok() && result.iso.grid.valuesRead) {
        try {
            isoValuesRead(result.iso.grid.values.data(), result.iso.grid.values.size());
        } catch (...) {
            // Destroying a thread that is still joinable would end the program. The callback's
            // exception is the one passed on; a `mapFailure` is dropped here.
            if (mapThread.joinable()) mapThread.join();  // the thread works on `mapResult`, here
            throw;
        }
    }
    if (mapThread.joinable()) {
        mapThread.join();
        if (mapFailure) std::rethrow_exception(mapFailure);
    }
    // Whatever the thread read of the MapGrid is discarded, leaving result.map empty.
    if (!result.iso.ok()) return result;

    GridReadOptions sequential = mapOptions;
    // Without values on the IsoGrid's side requiredDims stays empty, which also switches off the
    // dimension and point checks below.
    if (options.valuesWanted && result.iso.grid.valuesRead)
        sequential.requiredDims = std::array<int, 3>{result.iso.grid.nx, result.iso.grid.ny, result.iso.grid.nz};
    // Values of the MapGrid are taken point for point: its points must be the IsoGrid's.
    const auto samePoints = [&](GridReadResult& m) {
        if (sequential.requiredDims) refuseOtherPoints(m, map.path, gridPointsOf(result.iso.grid), iso.path);
    };
    if (!mapResult) {
        result.map = readOne(map, sequential);
        samePoints(*result.map);
        return result;
    }
    const GridData& m = mapResult->grid;
    // The dimensions count only once the header was read. With an IsoGrid of 40 x 40 x 40, a
    // MapGrid of 40 x 40 x 50 is a mismatch.
    const bool mismatch = sequential.requiredDims && m.headerRead &&
                          (m.nx != (*sequential.requiredDims)[0] || m.ny != (*sequential.requiredDims)[1] ||
                           m.nz != (*sequential.requiredDims)[2]);
    if (mismatch) {
        // Read after the IsoGrid, the file would have been refused at its dimensions:
        // read it again that way, so that the message and the partial result are those.
        mapResult.reset();
        // The stream and its descriptor are both set back to the start, since a TextScanner on a
        // descriptor reads past the stream's buffer.
        std::rewind(map.file);
        lseek(fileno(map.file), 0, SEEK_SET);
        result.map = readOne(map, sequential);
        return result;
    }
    samePoints(*mapResult);
    result.map = std::move(mapResult);
    return result;
}

}  // namespace kelvor
