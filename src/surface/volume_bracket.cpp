// Pass 2, the volume bracket, run by the sweep.
// Reads: the inside bits of the sweep's rows and the map grid (mapData).
// Writes: per slab the cells with an inside corner in the order of their cells (their
// count of inside corners, mean map value and count per column), then the sums of
// VolumeSums: exact cell counts, and the map means added cell by cell in the order
// i, j, k in double precision.
#include "surface/engine_workspace.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>
#include <cstdio>
#include <string>

namespace kelvor {

using engine::kBlockWidth;
using engine::lowestBit;
using engine::outOfMemory;

std::array<double, 6> insideFaceAreas(const float* iso, int nx, int ny, int nz, float level,
                                      const std::array<double, 3>& cellFaceAreas) {
    std::array<double, 6> area{};
    if (!iso || nx < 2 || ny < 2 || nz < 2) return area;
    const std::size_t sy = static_cast<std::size_t>(nx), sz = sy * static_cast<std::size_t>(ny);
    // Face `axis` at index `at`: the other two axes run over its cells.
    for (int axis = 0; axis < 3; ++axis) {
        const int u = axis == 0 ? 1 : 0, w = axis == 2 ? 1 : 2;
        const int n[3] = {nx, ny, nz};
        const double cellArea = cellFaceAreas[static_cast<std::size_t>(axis)];
        for (int side = 0; side < 2; ++side) {
            const int at = side == 0 ? 0 : n[axis] - 1;
            long long corners = 0;
            for (int b = 0; b + 1 < n[w]; ++b)
                for (int a = 0; a + 1 < n[u]; ++a)
                    for (int c = 0; c < 4; ++c) {
                        int p[3];
                        p[axis] = at;
                        p[u] = a + (c & 1);
                        p[w] = b + (c >> 1);
                        corners += iso[static_cast<std::size_t>(p[0]) + sy * p[1] + sz * p[2]] > level;
                    }
            area[static_cast<std::size_t>(2 * axis + side)] = static_cast<double>(corners) * cellArea / 4;
        }
    }
    return area;
}

void printVolumeReport(const VolumeSums& v, std::FILE* out) {
    // A negative map (the potential) makes the touching cells' population the smaller
    // one: the bracket is printed lowest first either way.
    const double populationMin = std::min(v.lowerPopulation, v.upperPopulation);
    const double populationMax = std::max(v.lowerPopulation, v.upperPopulation);
    std::fprintf(out,
                 "\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\nIntegration of the surface volume[A^3]:\n"
                 " %f < %5.0f(%.0f)  (??%f) < %f\n",
                 v.volumeLower, v.volumeEstimate, (v.volumeUpper - v.volumeLower) / 4, v.volumeCornerWeighted,
                 v.volumeUpper);
    std::fprintf(out,
                 "If the map grid is 'xd_rho.grd' this is the electron poulation \ninside the isofurface: %f+-%f "
                 "(Min=%f Max=%f)\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n",
                 (v.upperPopulation + v.lowerPopulation) / 2, (populationMax - populationMin) / 2, populationMin,
                 populationMax);
    if (v.periodic)
        std::fprintf(out, "The grid is periodic: the surface is closed across the cell's faces, and its area, volume "
                          "and statistics are those of one cell\n");
    if (v.open()) {
        static const char* const faces[6] = {"x first", "x last", "y first", "y last", "z first", "z last"};
        std::string where;
        for (int f = 0; f < 6; ++f)
            if (v.openFaceArea[static_cast<std::size_t>(f)] > 0) {
                char part[96];
                std::snprintf(part, sizeof part, "%s%s %.3f A^2", where.empty() ? "" : ", ", faces[f],
                              v.openFaceArea[static_cast<std::size_t>(f)]);
                where += part;
            }
        std::fprintf(out,
                     "Warning: the surface touches the grid's boundary and is open there (inside on the box faces: "
                     "%s); the volume and the population are lower bounds, and no density is given\n",
                     where.c_str());
    }
}


// The cells of row (j, k) of a block with at least one inside corner, appended to the
// block's cells in sweep order with their count of inside corners and the mean of their
// eight map values; each is counted in its column (i, j). a, b, c, d are the inside
// bits of the corner rows (j, k), (j + 1, k), (j, k + 1), (j + 1, k + 1), two words
// each (points i0 .. i0 + 63, i0 + 64). Returns the cells found, a bit each.
std::uint64_t SurfaceBuilder::collectVolumeCells(Slab& slab, int i0, int j, int k, std::uint64_t cellMask,
                                                 const std::uint64_t* a, const std::uint64_t* b,
                                                 const std::uint64_t* c, const std::uint64_t* d) {
    const std::uint64_t any = a[0] | b[0] | c[0] | d[0];
    const std::uint64_t anyRight = a[1] | b[1] | c[1] | d[1];
    const std::uint64_t found = (any | (any >> 1) | (anyRight << 63)) & cellMask;
    if (!found) return 0;
    const std::size_t sy = static_cast<std::size_t>(nx);
    const std::size_t sz = sy * static_cast<std::size_t>(ny);
    // Bits ii + 1 of the corner rows, at bit ii: the corners of cell ii on its far side.
    const std::uint64_t corner[8] = {a[0], (a[0] >> 1) | (a[1] << 63), b[0], (b[0] >> 1) | (b[1] << 63),
                                     c[0], (c[0] >> 1) | (c[1] << 63), d[0], (d[0] >> 1) | (d[1] << 63)};
    // The inside-corner counts of all 64 cells at once, as four bit planes.
    auto fullAdd = [](std::uint64_t x, std::uint64_t y, std::uint64_t z, std::uint64_t& carry) {
        carry = (x & y) | (z & (x ^ y));
        return x ^ y ^ z;
    };
    std::uint64_t c1, c2, c3, t1, u2, v4;
    const std::uint64_t s1 = fullAdd(corner[0], corner[1], corner[2], c1);
    const std::uint64_t s2 = fullAdd(corner[3], corner[4], corner[5], c2);
    const std::uint64_t s3 = corner[6] ^ corner[7];
    c3 = corner[6] & corner[7];
    std::uint64_t planes[4];
    planes[0] = fullAdd(s1, s2, s3, t1);
    const std::uint64_t u = fullAdd(c1, c2, c3, v4);
    planes[1] = u ^ t1;
    u2 = u & t1;
    planes[2] = v4 ^ u2;
    planes[3] = v4 & u2;

    const float* const mb = mapData + sy * j + sz * k + i0;
    std::int32_t* const columns = slab.blockColumns.data() + static_cast<std::size_t>(kBlockWidth) * j;
    const std::size_t first = slab.blockMeans.size();
    const std::size_t n = static_cast<std::size_t>(__builtin_popcountll(found));
    const std::size_t room = std::max(n, kernels->cellRoom);
    if (!slab.blockMeans.extend(n, room) || !slab.blockCounts.extend(n, room)) outOfMemory();
    // Points of the row segment that may be read: the block's and the next block's first.
    const int readable = std::min(nx - i0, kBlockWidth + 1);
    kernels->collectCells(mb, sy, sz, readable, found, planes, slab.blockMeans.store.data() + first,
                          slab.blockCounts.store.data() + first, columns);
    return found;
}

// Moves the block's cells from sweep order (k, j, i) to the order of their cells
// (i, j, k) at the end of the slab's list, and keeps the block's counts per column in
// that order too, for the serial sum.
void SurfaceBuilder::orderBlockCells(Slab& slab, int i0, std::uint64_t cellMask) {
    const std::size_t total = slab.blockMeans.size();
    const int NY = ny;
    const std::size_t base = slab.cellMeans.size();
    if (base + total > INT_MAX || !slab.cellMeans.extend(total) || !slab.cellCounts.extend(total))
        outOfMemory();
    std::int32_t* const starts = slab.blockStarts.data();
    const std::int32_t* const blockColumns = slab.blockColumns.data();
    std::int32_t next = static_cast<std::int32_t>(base);
    for (std::uint64_t left = cellMask; left; left &= left - 1) {
        const int ii = lowestBit(left);
        std::int32_t* const counts = slab.cellColumns.data() + static_cast<std::size_t>(i0 + ii) * NY;
        for (int j = 0; j + 1 < NY; ++j) {
            const std::int32_t n = blockColumns[ii + static_cast<std::size_t>(kBlockWidth) * j];
            counts[j] = n;
            starts[static_cast<std::size_t>(ii) * NY + j] = next;
            next += n;
        }
    }
    if (!total) return;
    float* const means = slab.cellMeans.store.data();
    std::uint8_t* const counts = slab.cellCounts.store.data();
    const float* const foundMeans = slab.blockMeans.store.data();
    const std::uint8_t* const foundCounts = slab.blockCounts.store.data();
    const std::uint64_t* const active = slab.blockActive.data();
    const std::int32_t* const rowStart = slab.blockRowStart.data();
    const int layers = std::min(slab.k1, nz - 1) - slab.k0;
    kernels->orderCells(layers, NY - 1, NY, active, rowStart, foundMeans, foundCounts, starts, means, counts);
}

namespace {

// The running sums of the volume bracket: cell counts and the sums of the cells' means.
struct VolumeRunning {
    long long inside = 0, touching = 0, corners = 0;
    double lowerMeans = 0, upperMeans = 0;
};

// One slab's cells with an inside corner, in cell order: their count of inside corners and
// mean map value, and how many each column (i, j) has, at j + ny i.
struct SlabCells {
    const std::uint8_t* counts;
    const float* means;
    const std::int32_t* columns;
};

// Adds the cells in the order i, j, k (k innermost): column after column, and inside a
// column slab after slab. The volumes are counts; the means go into two double sums. A
// cell not wholly inside adds 0 to the lower sum, which leaves it as it is: it starts at
// +0 and a sum can only become -0 from two -0, so adding +0 is exact. Two chains of
// floating-point additions set the pace, so the sums stay in registers for the whole
// pass; packing them into vectors (which GCC's straight-line vectoriser does) only
// lengthens each chain by its shuffles. (That option also keeps GCC from inlining the
// function, hence the whole pass lives here.)
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
VolumeRunning addColumns(const SlabCells* slabs, int slabCount, int nx, int ny) {
    long long inside = 0, touching = 0, corners = 0;
    double lowerMeans = 0, upperMeans = 0;
    std::vector<std::size_t> cursor(static_cast<std::size_t>(slabCount), 0);
    const std::size_t sx = static_cast<std::size_t>(ny);
    for (int i = 0; i + 1 < nx; ++i)
        for (int j = 0; j + 1 < ny; ++j)
            for (int s = 0; s < slabCount; ++s) {
                const SlabCells& slab = slabs[s];
                const std::size_t n = static_cast<std::size_t>(slab.columns[static_cast<std::size_t>(j) + sx * i]);
                std::size_t& at = cursor[static_cast<std::size_t>(s)];
                const std::uint8_t* counts = slab.counts + at;
                const float* means = slab.means + at;
                at += n;
                touching += static_cast<long long>(n);
                for (std::size_t q = 0; q < n; ++q) {
                    const int count = counts[q];
                    const double mean = means[q];
                    // All ones for a cell wholly inside (count 8), else zero: a mask and
                    // not a branch, which the cells at the surface would mispredict.
                    const std::uint64_t full = 0u - static_cast<std::uint64_t>(count >> 3);
                    inside += count >> 3;
                    lowerMeans += std::bit_cast<double>(std::bit_cast<std::uint64_t>(mean) & full);
                    upperMeans += mean;
                    corners += count;
                }
            }
    return {inside, touching, corners, lowerMeans, upperMeans};
}

}  // namespace

// The volume bracket, added cell by cell in the order i, j, k (k innermost): every slab
// holds its cells with an inside corner in that order, so the sum takes each column's
// cells slab after slab, and the result is the same for any number of slabs.
void SurfaceBuilder::sumVolume(int slabCount, VolumeSums& sums) {
    const Workspace& w = *workspace;
    std::vector<SlabCells> slabs;
    for (int s = 0; s < slabCount; ++s) {
        const Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        slabs.push_back({slab.cellCounts.store.data(), slab.cellMeans.store.data(), slab.cellColumns.data()});
    }
    const VolumeRunning running = addColumns(slabs.data(), slabCount, nx, ny);
    const double vv = sums.voxelVolume;
    sums.cellsInside = running.inside;
    sums.cellsTouching = running.touching;
    sums.insideCorners = running.corners;
    sums.volumeLower = static_cast<double>(running.inside) * vv;
    sums.volumeUpper = static_cast<double>(running.touching) * vv;
    sums.volumeCornerWeighted = static_cast<double>(running.corners) * vv / 8;
    sums.lowerPopulation = running.lowerMeans * vv;
    sums.upperPopulation = running.upperMeans * vv;
}

}  // namespace kelvor
