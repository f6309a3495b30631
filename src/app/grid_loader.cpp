// Grid loading at start-up: file opening with the dialog fallback, the progress
// texts, and the hand-over of a reader's result to `scene`.
#include "app/grid_loader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "app/input_file_location.h"
#include "state/scene_state.h"
#include "state/surface_session.h"
#include "input/cube_reader.h"
#include "input/grid_pair.h"
#include "input/xd_grid_reader.h"
#include "surface/stored_surface.h"
#include "platform/replace_file.h"

namespace kelvor {

namespace {

// Opens `path` for reading, or gives null when it does not open or names a folder
// (a folder opens on this system but holds no grid).
std::FILE* openWithoutDialog(const std::string& path) { return openInputFile(path, "r").file; }

// Opens `path` for reading; when that fails the user picks a file, whose path
// replaces the setting. A chosen file that does not open either ends the process.
std::FILE* openGridFile(std::string& path) {
    LocatedFile located = openOrLocateInput(path, "r", {gridFileFilter()});
    path = located.path;
    if (!located.file) {
        std::fprintf(stderr, "Cannot open grid file %s: %s\n", path.c_str(), openInputFile(path, "r").why.c_str());
        std::exit(1);
    }
    return located.file;
}

GridReadOptions currentOptions(const SceneState& scene) {
    GridReadOptions options;
    options.atomsLoaded = scene.atomsLoaded != 0;
    options.valuesWanted = scene.storedSurfacePath.empty();
    // A MapGrid must match the IsoGrid values already held point for point.
    if (options.valuesWanted && !scene.isoGridPending && !scene.isoGridValues.empty())
        options.requiredDims = std::array<int, 3>{scene.gridNx, scene.gridNy, scene.gridNz};
    return options;
}

void printMessages(const GridData& grid) {
    for (const std::string& note : grid.notes) std::fputs(note.c_str(), stdout);
    std::fflush(stdout);
    for (const std::string& warning : grid.warnings) std::fputs(warning.c_str(), stderr);
}

[[noreturn]] void failWith(const Error& error) {
    std::fflush(stdout);
    std::fputs(error.message.c_str(), stderr);
    std::fflush(stderr);
    std::exit(error.exitStatus);
}

void warnIfOtherBox(const std::string& path, const std::array<double, 3>& edge, double oldX, double oldY, double oldZ) {
    if (oldX <= 0) return;
    const double old[3] = {oldX, oldY, oldZ};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(edge[a] - old[a]) > 1e-3 * old[a]) {
            std::fprintf(stderr, "Warning: the box of %s (%G %G %G Angstrom) differs from the box read before (%G %G %G)\n",
                         path.c_str(), edge[0], edge[1], edge[2], old[0], old[1], old[2]);
            return;
        }
    }
}

// Dimensions, edges, aspect ratios, atoms and values: the parts of the result
// that were read go to `scene`.
void applyGrid(SceneState& scene, GridData& grid, const std::string& path) {
    if (!scene.isoGridPending) warnIfOtherBox(path, grid.edge, scene.boxEdgeX, scene.boxEdgeY, scene.boxEdgeZ);
    scene.gridNx = grid.nx;
    scene.gridNy = grid.ny;
    scene.gridNz = grid.nz;
    scene.boxEdgeX = grid.edge[0];
    scene.boxEdgeY = grid.edge[1];
    scene.boxEdgeZ = grid.edge[2];
    scene.gridStep = grid.step;
    scene.gridFirstPoint = grid.firstPoint;
    scene.gridPeriodic = grid.periodic;
    scene.aspectXY = scene.boxEdgeX / scene.boxEdgeY;
    scene.aspectXZ = scene.boxEdgeX / scene.boxEdgeZ;
    if (grid.atomsRead) {
        scene.atomCount = static_cast<int>(grid.atoms.size());
        scene.atomElement.clear();
        scene.atomLabel.clear();
        scene.atomPosition.clear();
        for (GridAtom& atom : grid.atoms) {
            scene.atomElement.push_back(std::move(atom.element));
            scene.atomLabel.push_back(std::move(atom.label));
            scene.atomPosition.push_back(atom.position);
        }
        scene.atomsLoaded = 1;
    }
    if (grid.valuesRead) {
        if (scene.isoGridPending) {
            scene.isoGridValues = std::move(grid.values);
            scene.isoGridPending = 0;
        } else {
            scene.mapGridValues = std::move(grid.values);
        }
    }
}

// What the start-up prints for a grid that has been read, then the hand-over to
// `scene`; a failed read ends the process after its messages.
void reportXdGrid(SceneState& scene, GridReadResult& result, const std::string& path) {
    GridData& grid = result.grid;
    if (grid.headerRead) {
        std::printf("%d %d %d %G %G %G %G %G %G\n", grid.nx, grid.ny, grid.nz, grid.origin[0], grid.origin[1],
                    grid.origin[2], grid.edge[0], grid.edge[1], grid.edge[2]);
    }
    if (grid.declaredAtomCount >= 0) std::printf("%d Atoms\n", grid.declaredAtomCount);
    printMessages(grid);
    if (result.error) failWith(*result.error);
    applyGrid(scene, grid, path);
}

void reportCubeGrid(SceneState& scene, GridReadResult& result, const std::string& path) {
    GridData& grid = result.grid;
    if (grid.headerRead) {
        std::printf("%d %d %d %G %G %G %G %G %G (Angstrom)\n", grid.nx, grid.ny, grid.nz, grid.origin[0],
                    grid.origin[1], grid.origin[2], grid.edge[0], grid.edge[1], grid.edge[2]);
    }
    printMessages(grid);
    if (result.error) failWith(*result.error);
    applyGrid(scene, grid, path);
    scene.cubeBoxCentre = grid.cubeBoxCentre;
    if (grid.valuesRead) std::printf("Gauss_end\n");
    std::fflush(stdout);
}

// VASP, XSF and map files: the cube file's header line (their lengths are Angstrom
// already), the atom count when the file lists atoms, the reader's notes. The unit the
// format fixes becomes the legend's when the values are the MapGrid's (the legend shows
// them) and the unit text is still the default.
void reportCellGrid(SceneState& scene, GridReadResult& result, const std::string& path) {
    GridData& grid = result.grid;
    if (grid.headerRead) {
        std::printf("%d %d %d %G %G %G %G %G %G (Angstrom)\n", grid.nx, grid.ny, grid.nz, grid.origin[0],
                    grid.origin[1], grid.origin[2], grid.edge[0], grid.edge[1], grid.edge[2]);
    }
    if (grid.declaredAtomCount > 0) std::printf("%d Atoms\n", grid.declaredAtomCount);
    printMessages(grid);
    if (result.error) failWith(*result.error);
    const bool valuesShown = !scene.isoGridPending || scene.isoGridPath == scene.mapGridPath;
    if (grid.valuesRead && valuesShown && !grid.valueUnit.empty() && scene.legendUnitLabel == "e/Ang") {
        scene.legendUnitLabel = grid.valueUnit;
        std::printf("Legend unit: %s\n", grid.valueUnit.c_str());
    }
    applyGrid(scene, grid, path);
    std::fflush(stdout);
}

void reportGrid(SceneState& scene, GridFileFormat format, GridReadResult& result, const std::string& path) {
    if (format == GridFileFormat::xdGrid)
        reportXdGrid(scene, result, path);
    else if (format == GridFileFormat::cube)
        reportCubeGrid(scene, result, path);
    else
        reportCellGrid(scene, result, path);
}

// Cube values are per bohr: the default unit text follows them.
void beginCube(SceneState& scene) {
    if (scene.legendUnitLabel == "e/Ang") scene.legendUnitLabel = "e/bohr";
    std::printf("Gauss_begin\n");
    std::fflush(stdout);
}

// The stored surface is read once, here; one that is refused cannot stand in for the
// grids: the values must be read so that the surface can be computed as the message
// promises.
void dropUnusableStoredSurface(SceneState& scene) {
    if (scene.storedSurfacePath.empty()) return;
    const StoredSurfaceParse check = loadStoredSurface(scene);
    if (check.ok) return;
    std::fprintf(stderr, "%s\nThe stored surface is not used; the surface is computed from the grid.\n",
                 check.error.c_str());
    std::fflush(stderr);
    scene.storedSurfacePath.clear();
}

}  // namespace

void readXdGrid(SceneState& scene, std::string& path) {
    std::FILE* file = openGridFile(path);
    GridReadResult result = parseXdGridFile(file, path, currentOptions(scene));
    std::fclose(file);
    reportXdGrid(scene, result, path);
}

void readCubeGrid(SceneState& scene, std::string& path) {
    beginCube(scene);
    std::FILE* file = openGridFile(path);
    GridReadResult result = parseCubeFile(file, path, currentOptions(scene));
    std::fclose(file);
    reportCubeGrid(scene, result, path);
}

// Both files, open, with what is needed to report them once they are read.
struct GridLoading::Reading {
    std::FILE* isoFile = nullptr;
    std::FILE* mapFile = nullptr;
    GridFileFormat isoFormat = GridFileFormat::cube;
    GridFileFormat mapFormat = GridFileFormat::cube;
    // The paths as they were when the reading began: the thread reads these copies,
    // never the scene.
    std::string isoPath, mapPath;
    std::thread thread;
    GridPairResult pair;
    std::exception_ptr failure;  // what the reading threw (memory ran out)

    void read(const GridReadOptions& options, const IsoValuesRead& isoValuesRead) {
        try {
            // The IsoGrid's values are handed on while the MapGrid may still be read.
            pair = readGridPair({isoFile, isoPath, isoFormat}, {mapFile, mapPath, mapFormat}, options, isoValuesRead);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Waits for the reading and closes the files.
    void finish() {
        if (thread.joinable()) thread.join();
        if (isoFile) std::fclose(isoFile);
        if (mapFile) std::fclose(mapFile);
        isoFile = mapFile = nullptr;
    }
    ~Reading() { finish(); }
};

GridLoading::GridLoading() = default;
GridLoading::GridLoading(GridLoading&&) noexcept = default;
GridLoading& GridLoading::operator=(GridLoading&&) noexcept = default;
GridLoading::~GridLoading() = default;

bool GridLoading::underWay() const { return reading_ && reading_->thread.joinable(); }

namespace {

// Reads the grid file `path` names, in the format its first bytes (or, for a file that
// must be chosen in the dialog first, its name) show.
void readGridOf(SceneState& scene, std::string& path) {
    std::FILE* file = openWithoutDialog(path);
    GridFileFormat format = file ? gridFormatOfFile(path, file) : gridFormatOfPath(path);
    // A cube reader says it begins before it opens its file (and so before a dialog).
    bool cubeBegun = format == GridFileFormat::cube;
    if (cubeBegun) beginCube(scene);
    if (!file) {
        file = openGridFile(path);
        format = gridFormatOfFile(path, file);
        if (format == GridFileFormat::cube && !cubeBegun) beginCube(scene);
    }
    const GridReadOptions options = currentOptions(scene);
    GridReadResult result = readGridFile(format, file, path, options);
    std::fclose(file);
    if (options.requiredDims)
        refuseOtherPoints(result, path, GridPoints{scene.gridFirstPoint, scene.gridStep, scene.gridPeriodic},
                          scene.isoGridPath);
    reportGrid(scene, format, result, path);
}

}  // namespace

GridLoading beginLoadingGrids(SceneState& scene, GridLoading::IsoValuesRead isoValuesRead) {
    GridLoading loading;
    loading.isoValuesRead_ = std::move(isoValuesRead);
    dropUnusableStoredSurface(scene);
    if (scene.isoGridPath == scene.mapGridPath) {
        readGridOf(scene, scene.mapGridPath);
        return loading;
    }
    std::FILE* isoFile = openWithoutDialog(scene.isoGridPath);
    std::FILE* mapFile = isoFile ? openWithoutDialog(scene.mapGridPath) : nullptr;
    if (!mapFile) {
        // A file must be chosen in the dialog: one after the other, so that the
        // dialogs and what is printed between them come in their usual order.
        if (isoFile) std::fclose(isoFile);
        readGridOf(scene, scene.isoGridPath);
        readGridOf(scene, scene.mapGridPath);
        return loading;
    }
    // Both files are read at the same time; what is printed and kept is what reading
    // them one after the other gives, so the IsoGrid's lines come first and its
    // failure ends the run before anything of the MapGrid is said.
    auto reading = std::make_unique<GridLoading::Reading>();
    reading->isoFile = isoFile;
    reading->mapFile = mapFile;
    reading->isoPath = scene.isoGridPath;
    reading->mapPath = scene.mapGridPath;
    reading->isoFormat = gridFormatOfFile(scene.isoGridPath, isoFile);
    reading->mapFormat = gridFormatOfFile(scene.mapGridPath, mapFile);
    if (reading->isoFormat == GridFileFormat::cube) beginCube(scene);
    const GridReadOptions options = currentOptions(scene);
    GridLoading::Reading* r = reading.get();
    try {
        r->thread =
            std::thread([r, options, isoValuesRead = loading.isoValuesRead_] { r->read(options, isoValuesRead); });
    } catch (const std::system_error&) {
        r->read(options, loading.isoValuesRead_);  // no thread to be had: read here
    }
    loading.reading_ = std::move(reading);
    return loading;
}

// The second half without the stored surface's cell check.
void finishGridReading(SceneState& scene, GridLoading& loading, const std::function<void()>& beforeFailure) {
    std::unique_ptr<GridLoading::Reading> reading = std::move(loading.reading_);
    if (!reading) {
        // Read in the first half (or nothing begun): the values are the scene's now.
        if (loading.isoValuesRead_ && !scene.isoGridValues.empty() && scene.storedSurfacePath.empty())
            loading.isoValuesRead_(scene.isoGridValues.data(), scene.isoGridValues.size());
        loading.isoValuesRead_ = nullptr;
        return;
    }
    reading->finish();
    GridPairResult& pair = reading->pair;
    const bool fails = reading->failure || !pair.iso.ok() || !pair.map || !pair.map->ok();
    if (fails && beforeFailure) beforeFailure();
    if (reading->failure) std::rethrow_exception(reading->failure);
    reportGrid(scene, reading->isoFormat, pair.iso, scene.isoGridPath);
    if (pair.map) {
        if (reading->mapFormat == GridFileFormat::cube) beginCube(scene);
        reportGrid(scene, reading->mapFormat, *pair.map, scene.mapGridPath);
    }
    loading.isoValuesRead_ = nullptr;  // it ran on the reading thread
}

void finishLoadingGrids(SceneState& scene, GridLoading& loading, const std::function<void()>& beforeFailure) {
    GridLoading::IsoValuesRead isoValuesRead = loading.isoValuesRead_;
    finishGridReading(scene, loading, beforeFailure);
    // Whether the stored surface was built on these grids' cell shows only now that their
    // headers are read. One that was not cannot stand for them: the grids are read again,
    // values and all, so that the surface is computed as the message says.
    const std::string mismatch = storedSurfaceCellMismatch(scene);
    if (mismatch.empty()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s\nThe stored surface is not used; the surface is computed from the grid.\n",
                 mismatch.c_str());
    std::fflush(stderr);
    scene.storedSurfacePath.clear();
    scene.surfaces.storedSurface.reset();
    scene.surfaces.arrays.clear();
    scene.isoGridPending = 1;
    GridLoading again = beginLoadingGrids(scene, std::move(isoValuesRead));
    finishGridReading(scene, again, beforeFailure);
}

void loadGrids(SceneState& scene) {
    GridLoading loading = beginLoadingGrids(scene);
    finishLoadingGrids(scene, loading);
}

}  // namespace kelvor
