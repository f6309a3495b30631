// The cut plane: its coefficients from three atoms and its build as the isosurface of
// the linear field a*i/nx + b*j/ny + c*k/nz on the grid (grid-fraction coordinates).
#include "surface/cut_plane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/page_array.h"
#include "platform/parallel.h"

namespace kelvor {

void fillPlaneField(float* field, float a, float b, float c, int nx, int ny, int nz) {
    const float ax = a / static_cast<float>(nx), by = b / static_cast<float>(ny), cz = c / static_cast<float>(nz);
    const std::size_t rows = static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    // Writing the field is most of the plane's own cost (tens of megabytes on a large
    // grid, first touched here): the rows are shared out. Each value is computed as
    // in a single pass, left to right in single precision, so the field is the same.
    runInPieces(rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t row = begin; row < end; ++row) {
            const int j = static_cast<int>(row % static_cast<std::size_t>(ny));
            const int k = static_cast<int>(row / static_cast<std::size_t>(ny));
            float* out = field + static_cast<std::size_t>(nx) * row;
            const float jk = static_cast<float>(j) * by;
            const float kz = static_cast<float>(k) * cz;
            for (int i = 0; i < nx; ++i) out[i] = static_cast<float>(i) * ax + jk + kz;
        }
    });
}

bool useLogScale(SurfaceBuilder& builder, const SurfaceArrays& arrays, std::FILE* out) {
    const float hi = builder.valueMax;
    if (!(hi > 0.0f) || !std::isfinite(hi)) {
        std::fputs("The cut plane has no positive value: its colours stay on a linear scale.\n", out);
        builder.colourScale = ColourScale::Linear;
        return false;
    }
    float smallest = INFINITY, least = INFINITY;
    std::size_t notPositive = 0;
    for (const SurfaceVertex& v : arrays.vertices) {
        least = std::min(least, v.value);
        if (v.value > 0.0f)
            smallest = std::min(smallest, v.value);
        else
            ++notPositive;  // NaN too: it has no decade either
    }
    // A bottom found from the values has been lowered by 0.0001, which is nothing on a
    // linear scale but decades on a log one near zero: the values' own smallest is used.
    const bool bottomFromValues = builder.valueMin == least - 0.0001f;
    float lo = builder.valueMin > 0.0f && !bottomFromValues ? builder.valueMin : smallest;
    const float floor = static_cast<float>(hi / std::pow(10.0, kLogScaleDecades));
    if (!std::isfinite(lo))
        lo = floor;
    else if (lo < hi)
        lo = std::max(lo, floor);
    // lo above hi: a range file with the larger number first, which reverses the scale.
    builder.valueMin = lo;
    builder.colourScale = ColourScale::Log;
    std::fprintf(out, "Cut-plane colours on a logarithmic scale from %g to %g\n", lo, hi);
    if (notPositive)
        std::fprintf(out, "%zu of the cut plane's %zu vertices are zero or negative: they take the colour of the low end.\n",
                     notPositive, arrays.vertices.size());
    return true;
}

void computeCutPlane(float a, float b, float c, int nx, int ny, int nz, double distance, const CutPlaneInputs& inputs,
                     const SurfaceDrawStep& draw, SurfaceArrays& arrays, CutPlane& cutPlane) {
    std::FILE* out = inputs.build.out;
    std::fputs("\nCalculating cut-plane...\n", out);
    std::fflush(out);
    if (!inputs.isoGridValues || nx <= 0 || ny <= 0 || nz <= 0) {
        std::fputs("No grid values: the cut plane is not computed.\n", inputs.build.err);
        return;
    }
    const std::size_t points = static_cast<std::size_t>(nx) * ny * nz;
    PageArray<float> field;
    if (!field.resize(points)) throw std::bad_alloc();
    fillPlaneField(field.data(), a, b, c, nx, ny, nz);
    const float* L = field.data();
    if (cutPlane.planeSurface) cutPlane.planeSurface->release();
    cutPlane.planeSurface = std::make_unique<SurfaceBuilder>();
    SurfaceBuilder& plane = *cutPlane.planeSurface;
    const float* map = inputs.cutPlaneUsesIsoGrid ? inputs.isoGridValues : inputs.mapGridValues;
    const float isoLevel = static_cast<float>((static_cast<double>(a) + b + c) / 2.0 + distance);
    plane.initialise({L, map, isoLevel, nx, ny, nz, {std::fabs(inputs.boxEdgeXf), std::fabs(inputs.boxEdgeXf), std::fabs(inputs.boxEdgeXf)},
                      SurfaceKind::CutPlane},
                     arrays);
    SurfaceBuildOptions options = inputs.build;
    options.storeSurfacePath.clear();
    if (inputs.scale == ColourScale::Log) {
        buildSurface(plane, options, [&](SurfaceBuilder& builder, const SurfaceArrays& built) {
            useLogScale(builder, built, out);
            if (draw) draw(builder, built);
        });
    } else {
        buildSurface(plane, options, draw);
    }
    // The field goes now; the builder stays only for its colour range and legend.
    plane.release();
    plane.isoData = nullptr;
    if (plane.mapData == L) plane.mapData = nullptr;
    std::fputs("...cut-plane is done\n", out);
    std::fflush(out);
}

}  // namespace kelvor
