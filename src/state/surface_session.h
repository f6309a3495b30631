// The shown surface and what connects its build to the scene: the shared result
// arrays, the builder of the shown surface, the record of the last dispatch, and the
// dispatcher's steps that read the scene's grids, iso values and settings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "surface/colour_gradient.h"
#include "model/surface_arrays.h"
#include "platform/page_array.h"
#include "surface/cut_plane.h"
#include "surface/surface_build.h"
#include "surface/stored_surface.h"
#include "surface/surface_builder.h"

namespace kelvor {

struct SceneState;

// What the scene's surfaces keep between builds (the scene holds one, `scene.surfaces`).
struct SurfaceSession {
    // The shown surface's vertices and polygons, read by the drawing and by picking.
    SurfaceArrays arrays;
    // The builder of the shown surface (none before the first build).
    std::unique_ptr<SurfaceBuilder> current;
    SurfaceBuildRecord lastBuild;
    // The colour gradient every builder of the scene colours by.
    ColorGradient gradient;
    // The engine's working memory, kept from build to build so that a rebuild does not
    // map it anew.
    SurfaceScratch scratch;
    // The stored surface read at start-up, until the first dispatch takes it.
    std::optional<StoredSurfaceParse> storedSurface;
    // The colour range of the shown surface after its builder was released (key o):
    // the pictures stay, and what is made from them (the histogram) keeps its colours.
    std::optional<std::pair<float, float>> releasedRange;
    // The cut plane's builder and arrays of its own.
    CutPlane cutPlane;
    SurfaceArrays planeArrays;
    // A periodic grid's values with the first plane repeated after the last along each
    // axis, for the build at hand.
    PageArray<float> periodicIso, periodicMap;
    // How many files of this run could not be written (stored surface, range files,
    // statistics file, view state), each reported when it failed: a batch run that has
    // any ends with a non-zero status, an interactive one goes on.
    int failedWrites = 0;
};

// The builder of the scene's shown surface; nullptr before the first build.
SurfaceBuilder* currentSurfaceOrNull(const SceneState& scene);

// The scene's atoms for the surface analysis (A from the box centre), labelled as the
// molecule shows them.
std::vector<SurfaceAtom> sceneSurfaceAtoms(const SceneState& scene);

// The placement of the scene's surfaces in their true cell: empty for a box along x, y
// and z (and before a grid is read), where the engine's positions are the true ones.
// `repeatedPlanes`: for a build on the periodic grid with its first planes repeated.
std::optional<CellPlacement> sceneCellPlacement(const SceneState& scene, bool repeatedPlanes = false);
// The scene's grid as a stored surface records it: empty for a box along x, y and z that
// does not repeat (and before a grid is read).
std::optional<GridCell> sceneGridCell(const SceneState& scene);
// Why the stored surface loaded at start-up cannot stand for the grids the scene now
// holds ("<path>:<line>: ..."); empty when it can, or when none is loaded.
std::string storedSurfaceCellMismatch(const SceneState& scene);
// What one grid cell measures when the cell is skewed; empty for a box along x, y and z.
std::optional<CellShape> sceneCellShape(const SceneState& scene);

// The options of a build from SceneState (regularIterations, storeSurfacePath, units,
// box edges, aspect ratios, cube box centre; range files in the working directory).
SurfaceBuildOptions surfaceBuildOptionsFromScene(SceneState& scene);

// Reads the stored surface the settings name into surfaceArrays, once, before the grids
// (which a sound one replaces); beginSurfaceLists then takes it as loaded. Returns the
// parse: not ok (arrays empty, the error naming file and line) for a file that does
// not open or is not sound.
StoredSurfaceParse loadStoredSurface(SceneState& scene);

// Steps 1-4 of building the surface lists, on `scene` and `surfaceArrays`:
// 1. a stored surface (storedSurfacePath set and readable, and the file sound) is loaded
//    and the grids are released; a file that is not sound is refused with a message
//    naming the file and line, and the surface is computed instead;
// 2. the shared arrays are emptied and the previous currentSurface released and deleted;
// 3. a new currentSurface is initialised on the IsoGrid (MapGrid mapped) at isoLevel;
// 4. when isoValue2 differs from isoLevel, that first surface is built without drawing
//    and the builder is initialised again for isoValue2.
SurfaceListSource beginSurfaceLists(SceneState& scene, float isoLevel, int nx, int ny, int nz);

// Why a surface at `isoLevel` on a grid of nx x ny x nz points with values in
// [gridMin, gridMax] has no vertex (gridMin > gridMax: the range is not known), as the
// end of a sentence: "the iso value 1000 lies outside the grid's values [0, 5]".
std::string emptySurfaceReason(float isoLevel, int nx, int ny, int nz, float gridMin, float gridMax);

// Step 5's build: buildSurface on currentSurface with the scene's options and `draw`
// (call inside the open list of slot 3). Records volumes and statistics.
void buildCurrentSurface(SceneState& scene, const SurfaceDrawStep& draw);

// `draw` preceded by preparing the builder's colours from the scene's gradient: the
// gradient file is read when the colours are first needed, not by the colouring. The
// step refers to `draw`, which must outlive it.
SurfaceDrawStep colouringDrawStep(SceneState& scene, const SurfaceDrawStep& draw);

}  // namespace kelvor
