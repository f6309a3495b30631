// The fixed sequence that makes one surface from an initialised SurfaceBuilder
// (vertices and volume, smoothing or orientation, colour range and statistics, the
// stored-surface file, polygons, sorting, drawing, summary line) and the computing half
// of the surface dispatcher: stored or computed surface, the shared arrays emptied, the
// builder of the shown surface (`currentSurface`) created and, when a second iso value
// is set, the first surface built before the builder is prepared for the second.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/grid_geometry.h"
#include "model/surface_arrays.h"
#include "surface/surface_builder.h"
#include "surface/surface_descriptors.h"
#include "surface/value_statistics.h"

namespace kelvor {

// The drawing step of a build: emits the polygons of the shared arrays (in their
// current order) with the builder's colours. An empty function draws nothing.
using SurfaceDrawStep = std::function<void(SurfaceBuilder&, const SurfaceArrays&)>;

// Everything buildSurface reads besides the builder (from SceneState in the program).
struct SurfaceBuildOptions {
    int regularIterations = 0;
    std::string storeSurfacePath;  // empty: no stored-surface file
    ValueRangeOptions range;
    std::FILE* out = stdout;  // progress, reports, summary line
    std::FILE* err = stderr;  // range-file messages
    // When set, isosurface builds also compute the area-weighted statistics over all
    // polygons in the arrays, print them after the summary line and store them here.
    SurfaceDescriptors* descriptors = nullptr;
    // The analysis choices and the molecule's atoms (A from the box centre) for those
    // statistics; the enclosed volume is taken from the build itself.
    SurfaceAnalysisOptions analysis;
    std::vector<SurfaceAtom> atoms;
    // Set for a periodic grid: the per-atom table counts the atoms' periodic images.
    std::optional<CellPeriods> atomPeriods;
    // Set for a grid whose cell is no box along x, y and z (or that was built with its
    // first planes repeated): the engine builds in the straightened box, and the finished
    // polygons are placed in the true cell before anything reads their positions.
    std::optional<CellPlacement> placement;
    // The cell recorded at the end of the stored-surface file: set with the placement (a
    // box along x, y and z that does not repeat records none, so its files keep the form
    // they always had).
    std::optional<GridCell> storedCell;
    // False for a run that builds once (a batch run): the engine's scratch is freed as
    // soon as the polygons are assembled, so that the stored file, the statistics and the
    // drawing's buffers do not add to it at the peak. A rebuild keeps and reuses it.
    bool keepScratch = true;
};

// On an initialised builder: sweepVertices; regularise
// regularIterations times, or orientByWalking; computeValueRange; polygonVertexTotal = 0;
// the vertex part of the stored-surface file (isosurfaces with a path that opens);
// assembleSortedPolygons by centre x ascending (then the scratch is freed unless
// keepScratch); the polygon part of the file; `draw`;
// "OZI %d Verts%d Polys %d\n"; the file is closed. With a placement the polygons are
// assembled first, placed in the true cell and sorted again by centre x, and the rest
// follows in the same order.
void buildSurface(SurfaceBuilder& builder, const SurfaceBuildOptions& options, const SurfaceDrawStep& draw);

// What the last dispatch produced, for the statistics output: one volume report per
// isosurface built (first and second iso value, in build order), the statistics of
// the last build, and whether the surface was loaded from a stored file.
struct SurfaceBuildRecord {
    std::vector<VolumeSums> volumes;
    ValueStatistics statistics;
    RangeSource rangeSource = RangeSource::Values;
    bool loadedFromFile = false;
    std::string storedSurfacePath;
    SurfaceDescriptors descriptors;  // of the last isosurface build
    bool hasDescriptors = false;
};

// Where the surface of a dispatch comes from.
enum class SurfaceListSource {
    Stored,    // loaded into surfaceArrays; currentSurface carries only the colour range
    Computed,  // currentSurface is initialised for the last iso value: call buildCurrentSurface
    Empty,     // nothing to show (no grid values and no usable stored file): arrays empty,
               // currentSurface carries a small default range
};

}  // namespace kelvor
