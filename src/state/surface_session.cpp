// The dispatcher's scene-reading steps: stored or computed surface, one or two iso
// values, the options of a build taken from the settings.
#include "state/surface_session.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <optional>

#include "state/output_guard.h"
#include "state/scene_state.h"
#include "state/scene_stats.h"
#include "state/settings.h"
#include "surface/stored_surface.h"

namespace kelvor {

// Lends the pointer and leaves ownership with the scene. It is null while the scene holds no
// builder, and beginSurfaceLists replaces the builder, so a pointer taken before that call must
// not be used after it.
SurfaceBuilder* currentSurfaceOrNull(const SceneState& scene) { return scene.surfaces.current.get(); }

std::vector<SurfaceAtom> sceneSurfaceAtoms(const SceneState& scene) {
    // A negative atomCount is raised to 0 before the cast, which would otherwise turn it into a
    // huge unsigned number. The shortest array then sets the limit, so no index below runs past an
    // end: 12 atoms with 10 labels give 10 entries.
    const std::size_t count = std::min({static_cast<std::size_t>(std::max(scene.atomCount, 0)),
                                        scene.atomElement.size(), scene.atomLabel.size(), scene.atomPosition.size()});
    std::vector<SurfaceAtom> atoms;
    atoms.reserve(count);
    // Labelled as the molecule shows them: the element symbol, then the label.
    for (std::size_t i = 0; i < count; ++i)
        atoms.push_back(surfaceAtomFromUnitBox(scene.atomElement[i], scene.atomElement[i] + scene.atomLabel[i],
                                               scene.atomPosition[i], scene.boxEdgeX));
    return atoms;
}

namespace {

// True when each of the three step vectors has a length above zero. The comparison is written
// negated so that a NaN component counts as unknown too.
bool stepsKnown(const SceneState& scene) {
    for (const Vec3& v : scene.gridStep)
        if (!(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0)) return false;
    return true;
}

}  // namespace

std::optional<CellPlacement> sceneCellPlacement(const SceneState& scene, bool repeatedPlanes) {
    if (!stepsKnown(scene)) return std::nullopt;
    return CellPlacement::of(scene.gridStep, {scene.gridNx, scene.gridNy, scene.gridNz}, repeatedPlanes);
}

std::optional<GridCell> sceneGridCell(const SceneState& scene) {
    // A cell is given for skewed steps or for a periodic grid. Steps along the axes without
    // periodicity give none, just as unknown steps do.
    if (!stepsKnown(scene) || (stepsAlongAxes(scene.gridStep) && !scene.gridPeriodic)) return std::nullopt;
    return GridCell{scene.gridStep, {scene.gridNx, scene.gridNy, scene.gridNz}, scene.gridPeriodic};
}

// An empty result means either that the cells agree or that there is nothing to compare: no path,
// no parse held by the scene, or a failed load. beginSurfaceLists takes the held parse away, so
// this has an answer only between loadStoredSurface and the next dispatch.
std::string storedSurfaceCellMismatch(const SceneState& scene) {
    if (scene.storedSurfacePath.empty() || !scene.surfaces.storedSurface || !scene.surfaces.storedSurface->ok)
        return std::string();
    return storedCellMismatch(*scene.surfaces.storedSurface, scene.storedSurfacePath, sceneGridCell(scene));
}

std::optional<CellShape> sceneCellShape(const SceneState& scene) {
    // The same condition as in sceneGridCell, and the two should change together. A periodic grid
    // with known steps passes it, which initialiseFromScene relies on when it tests the cell
    // before building periodically.
    if (!stepsKnown(scene) || (stepsAlongAxes(scene.gridStep) && !scene.gridPeriodic)) return std::nullopt;
    return CellShape{gridCellVolume(scene.gridStep), gridCellFaceAreas(scene.gridStep)};
}

// The scene is not const because the options carry a pointer into its lastBuild, where the build
// puts the descriptors. The options must therefore not outlive the scene.
SurfaceBuildOptions surfaceBuildOptionsFromScene(SceneState& scene) {
    SurfaceBuildOptions o;
    o.regularIterations = scene.regularIterations;
    o.storeSurfacePath = scene.storeSurfacePath;
    o.range.legendUnitFactor = scene.legendUnitFactor;
    o.range.legendUnitLabel = scene.legendUnitLabel;
    o.range.boxEdgeXf = scene.boxEdgeXf;
    o.range.boxEdgeX = scene.boxEdgeX;
    o.range.boxEdgeY = scene.boxEdgeY;
    o.range.boxEdgeZ = scene.boxEdgeZ;
    o.range.aspectXY = scene.aspectXY;
    o.range.aspectXZ = scene.aspectXZ;
    o.range.cubeBoxCentre = scene.cubeBoxCentre;
    // Without a shared range the fixed limits stay untouched and the range is left to the build.
    if (scene.sharedRange) {
        o.range.fixedRange = true;
        o.range.fixedMin = scene.sharedRange->first;
        o.range.fixedMax = scene.sharedRange->second;
    }
    o.range.symmetricAboutZero = isDivergingColourMap(scene.surfaces.gradient.colourMap);
    o.descriptors = &scene.surfaces.lastBuild.descriptors;
    o.analysis.extremaMergeDistance = scene.analysis.extremaMergeDistance;
    o.analysis.polarThresholdKcal = scene.analysis.polarThresholdKcal;
    o.analysis.histogramBinWidth = scene.analysis.histogramBinWidth;
    o.atoms = sceneSurfaceAtoms(scene);
    // Atom periods are set for a periodic grid with usable steps; otherwise the member keeps its
    // default.
    if (scene.gridPeriodic && stepsKnown(scene))
        o.atomPeriods = CellPeriods::of(cellOutlineOf(scene.gridStep, {scene.gridNx, scene.gridNy, scene.gridNz}, true).edge);
    o.placement = sceneCellPlacement(scene, scene.gridPeriodic);
    // Placement exists whenever the steps are known, but the stored cell can still be empty here:
    // sceneGridCell gives none for a plain grid along the axes.
    if (o.placement) o.storedCell = sceneGridCell(scene);
    // A batch run builds its surface once (a cut plane it draws maps its own anew).
    o.keepScratch = !scene.batchMode;
    return o;
}

namespace {

void recordBuild(SceneState& scene, const SurfaceBuilder& builder) {
    // A cut plane encloses nothing, so it adds no volume and does not claim descriptors. With two
    // iso values the list ends up with two volumes, in build order, while the statistics below are
    // those of the last build.
    if (!builder.isCutPlane) {
        scene.surfaces.lastBuild.volumes.push_back(builder.volume);
        scene.surfaces.lastBuild.hasDescriptors = true;
    }
    // Added up over builds: resetting lastBuild at the next dispatch does not clear this count.
    scene.surfaces.failedWrites += static_cast<int>(builder.failedWrites.size());
    scene.surfaces.lastBuild.statistics = builder.statistics;
    scene.surfaces.lastBuild.rangeSource = builder.statistics.computed ? RangeSource::Values : RangeSource::RangeFile;
}

// A loaded surface carries its values, so it gets the statistics, the descriptors
// (without a volume: the file holds none) and the statistics file like a computed one.
void reportStoredSurface(SceneState& scene) {
    const SurfaceBuildOptions options = surfaceBuildOptionsFromScene(scene);
    // The scan gets an untouched builder instead of the current one, which already carries the
    // range applied from the file. Only the statistics of the scan are kept.
    const SurfaceBuilder fresh;
    scene.surfaces.lastBuild.statistics = scanValues(fresh, scene.surfaces.arrays, options.range).statistics;
    scene.surfaces.lastBuild.rangeSource = RangeSource::Values;
    printValueStatistics(scene.surfaces.lastBuild.statistics, options.range.legendUnitLabel, stdout);
    SurfaceMolecule molecule;
    molecule.atoms = options.atoms;
    molecule.periods = options.atomPeriods;
    scene.surfaces.lastBuild.descriptors = computeSurfaceDescriptors(
        scene.surfaces.arrays, {options.range.boxEdgeX, options.range.boxEdgeY, options.range.boxEdgeZ},
        options.range.legendUnitFactor, options.range.legendUnitLabel, options.analysis, molecule);
    printSurfaceDescriptors(scene.surfaces.lastBuild.descriptors, stdout);
    scene.surfaces.lastBuild.hasDescriptors = true;
    // Comes last because the writer is handed the scene, whose statistics, range source and
    // descriptors must be filled by then.
    writeSceneStatsJson(scene, scene.surfaces.lastBuild.descriptors);
}

// The options of a build that may store its surface: a stored-surface file that is
// one of the run's inputs is refused (and the build goes on without storing).
SurfaceBuildOptions storingBuildOptions(SceneState& scene) {
    SurfaceBuildOptions options = surfaceBuildOptionsFromScene(scene);
    if (const std::string clash = outputIsAnInput(scene, options.storeSurfacePath); !clash.empty()) {
        const std::string message = "Can not write the stored surface " + options.storeSurfacePath + ": " + clash + ".";
        std::fprintf(stderr, "%s\n", message.c_str());
        // The refusal counts as a failed write, although no write was tried.
        ++scene.surfaces.failedWrites;
        // Clears the path in this copy of the options only. The scene keeps its path, so the check
        // is made again for the next build.
        options.storeSurfacePath.clear();
    }
    return options;
}

// Gives the scene a fresh builder, after releasing what the old one holds. Until
// initialiseFromScene fills it, there is no grid behind it for buildCurrentSurface to work on.
void replaceCurrentSurface(SceneState& scene) {
    scene.surfaces.releasedRange.reset();
    if (scene.surfaces.current) scene.surfaces.current->release();
    scene.surfaces.current = std::make_unique<SurfaceBuilder>();
}

// `values` (nx*ny*nz, x fastest) with the first plane repeated after the last along each
// axis, into `out`: the cells between the last and the first points become the grid's.
bool repeatFirstPlanes(const float* values, int nx, int ny, int nz, PageArray<float>& out) {
    // Widened before adding and multiplying, so that large grids do not overflow int. A 2 x 2 x 2
    // grid of 8 values becomes 3 x 3 x 3 with 27.
    const std::size_t px = static_cast<std::size_t>(nx) + 1, py = static_cast<std::size_t>(ny) + 1;
    if (!out.resize(px * py * (static_cast<std::size_t>(nz) + 1))) return false;
    float* dst = out.data();
    // Both loops run one step past the last plane, and the remainders below bring that step back
    // to plane 0. The dimensions must be above zero, or the remainder is undefined.
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j) {
            // Source rows are nx values long. With ny = 2, j = 0, 1, 2 reads rows 0, 1, 0.
            const float* row = values + static_cast<std::size_t>(nx) * (static_cast<std::size_t>(j % ny) +
                                                                         static_cast<std::size_t>(ny) * (k % nz));
            // Target rows are px = nx + 1 values long, so source and target offsets differ from
            // the second row on.
            float* to = dst + px * (static_cast<std::size_t>(j) + py * static_cast<std::size_t>(k));
            std::copy(row, row + nx, to);
            // Closes the row along x: 10 20 30 is stored as 10 20 30 10.
            to[nx] = row[0];
        }
    return true;
}

// The periodic copy of `values` in `copy`, made anew for every build (a pass over the
// grid, small beside the build; the memory stays from build to build).
const float* periodicCopy(const float* values, int nx, int ny, int nz, PageArray<float>& copy) {
    // Turns a failed resize into an exception, so callers can use the returned pointer without a
    // test.
    if (!repeatFirstPlanes(values, nx, ny, nz, copy)) throw std::bad_alloc();
    return copy.data();
}

// Expects positive dimensions and at least nx*ny*nz IsoGrid values, which beginSurfaceLists checks
// first. The input holds bare pointers to the scene's grids or to the periodic copies, so these
// must stay in place until the build is done.
void initialiseFromScene(SceneState& scene, SurfaceBuilder& builder, float isoLevel, int nx, int ny, int nz) {
    // The cast on the first factor makes the whole product std::size_t; 2000 x 2000 x 2000 points
    // would not fit in an int.
    const std::size_t points = static_cast<std::size_t>(nx) * ny * nz;
    // The map grid must cover the same points; a shorter one is not used.
    const float* map = scene.mapGridValues.size() >= points && !scene.mapGridValues.empty()
                           ? scene.mapGridValues.data()
                           : nullptr;
    // A scene without any map values is coloured by the IsoGrid without a message; only a map that
    // is present but too short is reported.
    if (!scene.mapGridValues.empty() && !map)
        std::fprintf(stderr, "The MapGrid holds fewer values than the grid has points: the surface is coloured by the IsoGrid.\n");
    SurfaceInput input{scene.isoGridValues.data(), map, isoLevel, nx, ny, nz, {scene.boxEdgeX, scene.boxEdgeY, scene.boxEdgeZ}};
    input.cell = sceneCellShape(scene);
    if (scene.gridPeriodic && input.cell) {
        // Built on one more point along each axis, so that the surface is closed across
        // the cell's faces and covers exactly one cell; placed back by the build.
        SurfaceSession& s = scene.surfaces;
        // The copy lives in the session and is refilled by each call, so an earlier build that
        // reads it must be finished before the next initialisation.
        input.isoData = periodicCopy(scene.isoGridValues.data(), nx, ny, nz, s.periodicIso);
        if (map) input.mapData = periodicCopy(map, nx, ny, nz, s.periodicMap);
        input.nx = nx + 1;
        input.ny = ny + 1;
        input.nz = nz + 1;
        // The edges grow with the point count so that the spacing stays the same: an edge of 10
        // with 4 points becomes 12.5 with 5, and both give 2.5 per point.
        input.boxEdges = {scene.boxEdgeX * (nx + 1) / nx, scene.boxEdgeY * (ny + 1) / ny, scene.boxEdgeZ * (nz + 1) / nz};
        input.periodic = true;
    }
    builder.initialise(input, scene.surfaces.arrays, scene.surfaces.scratch);
}

}  // namespace

StoredSurfaceParse loadStoredSurface(SceneState& scene) {
    // The surface itself goes into the session's shared arrays, replacing what a former build left
    // to be used there; the parse result stays with the scene.
    scene.surfaces.storedSurface = readStoredSurface(scene.storedSurfacePath, scene.surfaces.arrays);
    return *scene.surfaces.storedSurface;
}

// Returns with one of three states. Stored: the surface is complete and reported. Empty: a builder
// with a token range and no grid. Computed: the builder is initialised but its surface is not yet
// built, which is left to buildCurrentSurface; with two different iso values the first surface has
// already been built here and the second is the one waiting.
SurfaceListSource beginSurfaceLists(SceneState& scene, float isoLevel, int nx, int ny, int nz) {
    // Cleared once per dispatch and not per build, so that both surfaces of a run with two iso
    // values are recorded together.
    scene.surfaces.lastBuild = SurfaceBuildRecord{};
    // The stored surface loaded at start-up is taken once; a later dispatch reads it again.
    std::optional<StoredSurfaceParse> loaded = std::exchange(scene.surfaces.storedSurface, std::nullopt);
    if (!scene.storedSurfacePath.empty()) {
        if (!loaded) {
            // A file that does not open leaves `loaded` empty, and the surface is then computed
            // without a message. One that opens but cannot be used is reported below.
            if (std::FILE* probe = std::fopen(scene.storedSurfacePath.c_str(), "r")) {
                std::fclose(probe);
                loaded = loadStoredSurface(scene);
                // loadStoredSurface also leaves its result in the scene. Dropping it makes the
                // next dispatch read the file again; `loaded` is a copy and stays valid.
                scene.surfaces.storedSurface.reset();
            }
        }
        // The file may have been written anew since start-up: its cell is checked again.
        if (loaded && loaded->ok) {
            const std::string mismatch = storedCellMismatch(*loaded, scene.storedSurfacePath, sceneGridCell(scene));
            if (!mismatch.empty()) {
                // A foreign cell is treated as a failed load, so the message and the fall back to
                // the grid below serve both cases.
                loaded->ok = false;
                loaded->error = mismatch;
                scene.surfaces.arrays.clear();
            }
        }
        if (loaded && loaded->ok) {
            replaceCurrentSurface(scene);
            const SurfaceBuildOptions options = surfaceBuildOptionsFromScene(scene);
            // The range goes onto the builder before its colours are prepared, the same order as
            // in the empty case further down.
            applyStoredSurfaceRange(*scene.surfaces.current, *loaded, std::string(), &options.range);
            prepareBuilderColours(scene.surfaces.gradient, *scene.surfaces.current);
            // A loaded surface replaces the grids for the rest of the run.
            scene.mapGridValues.reset();
            scene.isoGridValues.reset();
            // Set before the report, because the statistics file is written from the scene.
            scene.surfaces.lastBuild.loadedFromFile = true;
            scene.surfaces.lastBuild.storedSurfacePath = scene.storedSurfacePath;
            reportStoredSurface(scene);
            return SurfaceListSource::Stored;
        }
        if (loaded)
            std::fprintf(stderr, "%s\nThe stored surface is not used; the surface is computed from the grid.\n",
                         loaded->error.c_str());
    }
    scene.surfaces.arrays.clear();
    replaceCurrentSurface(scene);
    // Zero or negative dimensions give 0 points instead of wrapping round in the unsigned product.
    const std::size_t points = nx > 0 && ny > 0 && nz > 0 ? static_cast<std::size_t>(nx) * ny * nz : 0;
    // Too few values end here, before any pointer to them is handed to a builder. More values than
    // points are accepted.
    if (points == 0 || scene.isoGridValues.size() < points) {
        std::fprintf(stderr, "No IsoGrid values for a %d x %d x %d grid: there is no surface to compute.\n", nx, ny, nz);
        // A narrow range around zero, so that the colours are prepared from limits that differ.
        scene.surfaces.current->setValueRange(-0.0001f, 0.0001f);
        prepareBuilderColours(scene.surfaces.gradient, *scene.surfaces.current);
        return SurfaceListSource::Empty;
    }
    initialiseFromScene(scene, *scene.surfaces.current, isoLevel, nx, ny, nz);
    // NaN compares unequal, so a failed comparison builds the second surface too.
    if (!(scene.isoValue2 == isoLevel)) {
        // The first surface is built with an empty draw step; the caller's step is used in
        // buildCurrentSurface.
        buildSurface(*scene.surfaces.current, storingBuildOptions(scene), SurfaceDrawStep());
        // Must come before the release, since it reads the volume, statistics and failed writes
        // from the builder.
        recordBuild(scene, *scene.surfaces.current);
        scene.surfaces.current->release();
        initialiseFromScene(scene, *scene.surfaces.current, scene.isoValue2, nx, ny, nz);
    }
    return SurfaceListSource::Computed;
}

// The cases are tested from the most specific cause down. With values from 0 to 0.5, an iso value
// of 0.6 is reported as outside, 0.5 as the highest value, and 0.2 falls through to the last text.
// A minimum above the maximum, or a NaN limit, skips both range cases, so no meaningless limits
// are printed.
std::string emptySurfaceReason(float isoLevel, int nx, int ny, int nz, float gridMin, float gridMax) {
    char text[256];
    if (nx < 2 || ny < 2 || nz < 2) {
        std::snprintf(text, sizeof text, "the grid has %d x %d x %d points; a surface needs at least 2 along each axis",
                      nx, ny, nz);
    } else if (gridMin <= gridMax && !(isoLevel >= gridMin && isoLevel <= gridMax)) {
        std::snprintf(text, sizeof text, "the iso value %g lies outside the grid's values [%g, %g]",
                      static_cast<double>(isoLevel), static_cast<double>(gridMin), static_cast<double>(gridMax));
    } else if (gridMin <= gridMax && (isoLevel == gridMin || isoLevel == gridMax)) {
        std::snprintf(text, sizeof text, "the iso value %g is the grid's %s value, which no grid edge crosses",
                      static_cast<double>(isoLevel), isoLevel == gridMin ? "lowest" : "highest");
    } else {
        std::snprintf(text, sizeof text, "no edge between neighbouring grid points crosses the iso value %g",
                      static_cast<double>(isoLevel));
    }
    return text;
}

void buildCurrentSurface(SceneState& scene, const SurfaceDrawStep& draw) {
    // Does nothing after a stored or empty result, where the builder was not initialised with a
    // grid.
    if (!scene.surfaces.current || !scene.surfaces.current->isoData) return;
    buildSurface(*scene.surfaces.current, storingBuildOptions(scene), colouringDrawStep(scene, draw));
    recordBuild(scene, *scene.surfaces.current);
    // A cut plane may have no vertices without a message. The reason is given with the scene's own
    // grid size, not the size enlarged by one point per axis that a periodic build uses.
    if (scene.surfaces.arrays.vertices.empty() && !scene.surfaces.current->isCutPlane)
        std::fprintf(stderr, "The surface has no vertex: %s.\n",
                     emptySurfaceReason(scene.surfaces.current->volume.isoLevel, scene.gridNx, scene.gridNy, scene.gridNz,
                                        scene.isoGridMin, scene.isoGridMax)
                         .c_str());
}

// The returned step refers to `scene` and `draw` without copying them, so both must outlive it.
// buildCurrentSurface uses it within a single call, which keeps to this.
SurfaceDrawStep colouringDrawStep(SceneState& scene, const SurfaceDrawStep& draw) {
    return [&scene, &draw](SurfaceBuilder& builder, const SurfaceArrays& arrays) {
        // Colours are prepared when the build calls the step, so they are ready before the
        // caller's drawing runs. An empty `draw` is allowed and leaves just the colouring.
        prepareBuilderColours(scene.surfaces.gradient, builder);
        if (draw) draw(builder, arrays);
    };
}

}  // namespace kelvor
