// The fixed sequence that makes one surface from an initialised SurfaceBuilder
// (vertices and volume, smoothing or orientation, colour range and statistics, the
// stored-surface file, polygons, sorting, drawing, summary line) and the computing half
// of the surface dispatcher: stored or computed surface, the shared arrays emptied, the
// builder of the shown surface (`currentSurface`) created and, when a second iso value
// is set, the first surface built before the builder is prepared for the second.
// The OpenGL half (surface_lists_gl) compiles the display lists around these calls.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "surface/surface_arrays.h"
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
};

// On an initialised builder (computeGradients done): extractVertices; regularise
// regularIterations times, or orientVertices; computeValueRange; polygonVertexTotal = 0;
// the vertex part of the stored-surface file (isosurfaces with a path that opens);
// assemblePolygons; sort by centre x ascending; the polygon part of the file; `draw`;
// "OZI %d Verts%d Polys %d\n"; the file is closed.
void buildSurface(SurfaceBuilder& builder, const SurfaceBuildOptions& options, const SurfaceDrawStep& draw);

// The builder of the shown surface (none before the first build).
extern std::unique_ptr<SurfaceBuilder> currentSurface;
inline SurfaceBuilder* currentSurfaceOrNull() { return currentSurface.get(); }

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
extern SurfaceBuildRecord lastSurfaceBuild;

// Where the surface of a dispatch comes from.
enum class SurfaceListSource {
    Stored,    // loaded into surfaceArrays; currentSurface carries only the colour range
    Computed,  // currentSurface is initialised for the last iso value: call buildCurrentSurface
    Empty,     // nothing to show (no grid values and no usable stored file): arrays empty,
               // currentSurface carries a small default range
};

// The options of a build from SceneState (regularIterations, storeSurfacePath, units,
// box edges, aspect ratios, cube box centre; range files in the working directory).
SurfaceBuildOptions surfaceBuildOptionsFromScene();

// Steps 1-4 of building the surface lists, on `scene` and `surfaceArrays`:
// 1. a stored surface (storedSurfacePath set and readable, and the file sound) is loaded
//    and the grids are released; a file that is not sound is refused with a message
//    naming the file and line, and the surface is computed instead;
// 2. the shared arrays are emptied and the previous currentSurface released and deleted;
// 3. a new currentSurface is initialised on the IsoGrid (MapGrid mapped) at isoLevel;
// 4. when isoValue2 differs from isoLevel, that first surface is built without drawing
//    and the builder is initialised again for isoValue2.
SurfaceListSource beginSurfaceLists(float isoLevel, int nx, int ny, int nz);

// Step 5's build: buildSurface on currentSurface with the scene's options and `draw`
// (call inside the open list of slot 3). Records volumes and statistics.
void buildCurrentSurface(const SurfaceDrawStep& draw);

}  // namespace kelvor
