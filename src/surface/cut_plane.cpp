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
    buildSurface(plane, options, draw);
    // The field goes now; the builder stays only for its colour range and legend.
    plane.release();
    plane.isoData = nullptr;
    if (plane.mapData == L) plane.mapData = nullptr;
    std::fputs("...cut-plane is done\n", out);
    std::fflush(out);
}

}  // namespace kelvor
