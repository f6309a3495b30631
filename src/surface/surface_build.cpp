// The build sequence of one surface and the computing half of the surface dispatcher
// (stored or computed surface, one or two iso values).
#include "surface/surface_build.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "platform/replace_file.h"

#include "surface/polygon_sort.h"
#include "surface/stored_surface.h"

namespace kelvor {

namespace {

// `passes` smoothing passes (at least one) and the orientation the last one leaves.
Orientation smooth(SurfaceBuilder& builder, SweepResult& sweep, int passes, std::FILE* out) {
    const EdgesInVertexOrder edges = builder.orderEdgesByVertex(sweep);
    Orientation orientation = builder.regularise(sweep, edges, out);
    for (int r = 1; r < passes; ++r) orientation = builder.regularise(sweep, edges, out);
    return orientation;
}

}  // namespace

void buildSurface(SurfaceBuilder& builder, const SurfaceBuildOptions& options, const SurfaceDrawStep& draw) {
    builder.failedWrites.clear();
    SurfaceArrays& arrays = *builder.arrays;
    // The volume report comes before the smoothing messages.
    SweepResult sweep = builder.sweepVertices(options.out);
    ValueScan scan;
    bool scanned = false;
    // Without smoothing, the walk for the polygons also gives the orientation signs. The
    // values are final once placed, and the scan for the colour range, a serial pass,
    // reads nothing the walk writes: it runs beside it (and goes unused when a range file
    // fixes the range).
    Orientation orientation = options.regularIterations > 0
                                  ? smooth(builder, sweep, options.regularIterations, options.out)
                                  : builder.orientByWalking(sweep, [&] {
                                        scan = scanValues(builder, arrays, options.range);
                                        scanned = true;
                                    });
    // A skewed or periodic cell: the engine's passes all run in the straightened box, and
    // only the finished surface is carried into the true cell, so that the value range,
    // the statistics, the stored file and the drawing all read true positions.
    const std::size_t polygonBegin = arrays.polygons.size();
    if (options.placement) {
        builder.polygonVertexTotal = 0;
        builder.assemblePolygons(sweep, std::move(orientation));
        options.placement->place(arrays, static_cast<std::size_t>(builder.vertexBegin),
                                 static_cast<std::size_t>(builder.vertexEnd), polygonBegin);
        sortPolygons(arrays, SortAxis::X, SortDirection::Ascending);
        // Polygons appended to an array that held some already (a second iso value) are
        // sorted with those, as assembleSortedPolygons does.
    }
    const int placedVertexTotal = builder.polygonVertexTotal;
    computeValueRange(builder, arrays, options.range, options.out, options.err, scanned ? &scan : nullptr);
    builder.polygonVertexTotal = 0;
    // The stored surface is made in memory and replaces the file whole at the end, so
    // that a failed write never leaves a short surface under its name.
    char* storedText = nullptr;
    std::size_t storedSize = 0;
    const bool storing = !builder.isCutPlane && !options.storeSurfacePath.empty();
    if (storing) {
        builder.outputFile = open_memstream(&storedText, &storedSize);
        if (builder.outputFile) writeStoredVertices(builder.outputFile, arrays);
    }
    if (options.placement)
        builder.polygonVertexTotal = placedVertexTotal;
    else
        builder.assembleSortedPolygons(sweep, std::move(orientation), SortAxis::X, SortDirection::Ascending);
    if (!options.keepScratch) builder.freeScratch();
    // The area-weighted statistics read the finished arrays, as the stored file and the
    // drawing step do, and change nothing: they are computed on a thread of their own
    // beside those two (the drawing makes the first depth order's buffers) and printed
    // after the summary line as before. They are taken from the arrays before any later
    // re-sort, so that the printed and stored figures agree to the last digit. (Where no
    // thread can be started, they are computed when asked for, after the drawing.)
    std::future<SurfaceDescriptors> descriptors;
    if (options.descriptors && !builder.isCutPlane) {
        SurfaceMolecule molecule;
        molecule.atoms = options.atoms;
        molecule.periods = options.atomPeriods;
        // The corner-weighted sum is the volume estimate the density figure rests on;
        // a surface that encloses nothing gives no density.
        const double volume = builder.volume.volumeCornerWeighted;
        // An open surface encloses more than the cells count: no density from it.
        if (std::isfinite(volume) && volume > 0 && !builder.volume.open()) molecule.enclosedVolume = volume;
        const auto compute = [&arrays, &options, molecule = std::move(molecule)] {
            return computeSurfaceDescriptors(
                arrays, {options.range.boxEdgeX, options.range.boxEdgeY, options.range.boxEdgeZ},
                options.range.legendUnitFactor, options.range.legendUnitLabel, options.analysis, molecule);
        };
        descriptors = std::async(std::launch::async | std::launch::deferred, compute);
    }
    if (builder.outputFile) {
        writeStoredPolygons(builder.outputFile, arrays);
        if (options.storedCell) writeStoredCell(builder.outputFile, *options.storedCell);
    }
    if (draw) draw(builder, arrays);
    std::fprintf(options.out, "OZI %d Verts%d Polys %d\n", static_cast<int>(arrays.vertices.size()),
                 builder.polygonVertexTotal, static_cast<int>(arrays.polygons.size()));
    std::fflush(options.out);
    if (descriptors.valid()) {
        *options.descriptors = descriptors.get();
        printSurfaceDescriptors(*options.descriptors, options.out);
    }
    if (storing) {
        std::optional<std::string> failure;
        if (!builder.outputFile) {
            failure = std::string("out of memory");
        } else {
            const bool made = std::ferror(builder.outputFile) == 0;
            const bool closed = std::fclose(builder.outputFile) == 0;
            builder.outputFile = nullptr;
            if (!made || !closed || !storedText)
                failure = std::string("out of memory");
            else
                failure = replaceFileWithText(options.storeSurfacePath, std::string_view(storedText, storedSize));
        }
        std::free(storedText);
        if (failure) {
            const std::string message =
                "Can not write the stored surface " + options.storeSurfacePath + ": " + *failure + ".";
            std::fprintf(options.err, "%s\n", message.c_str());
            std::fflush(options.err);
            builder.failedWrites.push_back(message);
        }
    }
}

}  // namespace kelvor
