// Surface builder: initialisation, the gradient estimate, the sweep that places the
// vertices on crossed grid edges and brackets the enclosed volume, and the scratch pool.
// Grid values are x fastest: v[i + nx*(j + ny*k)]; positions are grid-fraction coordinates.
#include "surface/surface_builder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace kelvor {

namespace {

// Scratch sets of finished builders, kept mapped so that the next build (usually a
// rebuild of the same grid at another iso value) touches no fresh pages.
std::vector<std::unique_ptr<SurfaceBuilder::Workspace>>& workspacePool() {
    static std::vector<std::unique_ptr<SurfaceBuilder::Workspace>> pool;
    return pool;
}

[[noreturn]] void outOfMemory(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

// The points of a row segment are handled in blocks of this many along x: the volume sums
// must be added in cell order (x slowest), so each block keeps one list of cell
// contributions per x slice, filled while the block is swept in the order j, k.
constexpr int kBlockWidth = 64;

// One end strictly below the level and the other at or above it (both exactly at the
// level is not a crossing). Written as the product test so that every float case,
// underflow included, is decided the same way everywhere in the program.
inline bool edgeCrossed(float q0, float q1) { return q0 * q1 <= 0.0f && (q0 < 0.0f || q1 < 0.0f); }

}  // namespace

void printVolumeReport(const VolumeSums& v, std::FILE* out) {
    std::fprintf(out,
                 "\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\nIntegration of the surface volume[A^3]:\n"
                 " %f < %5.0f(%.0f)  (??%f) < %f\n",
                 v.volumeLower, v.volumeEstimate, (v.volumeUpper - v.volumeLower) / 4, v.volumeCornerWeighted,
                 v.volumeUpper);
    std::fprintf(out,
                 "If the map grid is 'xd_rho.grd' this is the electron poulation \ninside the isofurface: %f+-%f "
                 "(Min=%f Max=%f)\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n",
                 (v.upperPopulation + v.lowerPopulation) / 2, (v.upperPopulation - v.lowerPopulation) / 2,
                 v.lowerPopulation, v.upperPopulation);
}

void normaliseVector(float v[3]) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return;
    float inverse = 1.0f / length;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
}

SurfaceBuilder::~SurfaceBuilder() { release(); }

void SurfaceBuilder::release() {
    if (!workspace) return;
    workspacePool().emplace_back(workspace);
    workspace = nullptr;
    gradientsReady = false;
}

void releaseSurfaceWorkspace() { workspacePool().clear(); }

void SurfaceBuilder::initialise(const float* iso, const float* map, float level, int nxIn, int nyIn, int nzIn,
                                float boxEdge, float boxEdgeY, float boxEdgeZ, SurfaceArrays& target) {
    if (boxEdge < 0) {
        isCutPlane = 1;
        boxEdge = -boxEdge;
    } else {
        isCutPlane = 0;
    }
    // A grid without points (or without values) is handled as an empty grid.
    if (!iso || nxIn <= 0 || nyIn <= 0 || nzIn <= 0) nxIn = nyIn = nzIn = 0;
    nx = nxIn;
    ny = nyIn;
    nz = nzIn;
    strideY = nx;
    strideZ = nx * ny;
    coloursPending = 1;
    arrays = &target;

    volume = VolumeSums{};
    volume.isoLevel = level;
    long long points = static_cast<long long>(nx) * ny * nz;
    // The true cell volume of the box (the edges may differ); for a cube this is edge^3/(nx ny nz).
    volume.voxelVolume = points > 0 ? boxEdge * boxEdgeY * boxEdgeZ / static_cast<float>(points) : 0.0f;

    valueMax = -1e38f;
    valueMin = 1e38f;
    statistics = ValueStatistics{};
    polygonVertexTotal = 0;

    if (!workspace) {
        auto& pool = workspacePool();
        if (!pool.empty()) {
            workspace = pool.back().release();
            pool.pop_back();
        } else {
            workspace = new (std::nothrow) Workspace;
            if (!workspace) outOfMemory("Less Memory(X)!!\n");
        }
    }
    Workspace& w = *workspace;
    std::size_t n = static_cast<std::size_t>(points);
    static const char* const edgeMessages[3] = {"Less Memory(X)!!\n", "Less Memory(Y)!!\n", "Less Memory(Z)!!\n"};
    for (int a = 0; a < 3; ++a)
        if (!w.edges[a].resize(n)) outOfMemory(edgeMessages[a]);
    if (!w.rows.resize(static_cast<std::size_t>(ny) * nz) || !w.columns.resize(static_cast<std::size_t>(nx) * ny))
        outOfMemory("Less Memory(X)!!\n");

    isoData = iso;
    mapData = map ? map : iso;
    isoLevel = level;
    gradientsReady = false;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
}

void SurfaceBuilder::computeGradients() { gradientsReady = true; }

namespace {

// The 26-neighbour estimate at an interior point p (index into v): for each axis the sum
// of d * (neighbour - centre) over the 18 neighbours with component d != 0 along it,
// taken in the order di, dj, dk = -1..1 (dk fastest), times 1/26.
inline void interiorGradient(const float* v, std::size_t p, std::size_t sy, std::size_t sz, float g[3]) {
    const float c = v[p];
    float gx = 0.0f, gy = 0.0f, gz = 0.0f;
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
            for (int dk = -1; dk <= 1; ++dk) {
                if (di == 0 && dj == 0 && dk == 0) continue;
                const float d = v[p + di + dj * static_cast<std::ptrdiff_t>(sy) + dk * static_cast<std::ptrdiff_t>(sz)] - c;
                if (di != 0) gx += di < 0 ? -d : d;
                if (dj != 0) gy += dj < 0 ? -d : d;
                if (dk != 0) gz += dk < 0 ? -d : d;
            }
    constexpr float kOver26 = 1.0f / 26.0f;
    g[0] = kOver26 * gx;
    g[1] = kOver26 * gy;
    g[2] = kOver26 * gz;
}

}  // namespace

void SurfaceBuilder::gradientAt(int i, int j, int k, float g[3]) const {
    if (nx < 3 || ny < 3 || nz < 3) {
        g[0] = g[1] = g[2] = 0.0f;
        return;
    }
    i = std::clamp(i, 1, nx - 2);
    j = std::clamp(j, 1, ny - 2);
    k = std::clamp(k, 1, nz - 2);
    std::size_t p = static_cast<std::size_t>(i) + static_cast<std::size_t>(strideY) * j +
                    static_cast<std::size_t>(strideZ) * k;
    interiorGradient(isoData, p, static_cast<std::size_t>(strideY), static_cast<std::size_t>(strideZ), g);
}

EdgeSlot SurfaceBuilder::edgeSlot(int axis, int i, int j, int k) const {
    if (i < 0 || j < 0 || k < 0 || i >= nx || j >= ny || k >= nz || !workspace) return kNoVertex;
    const RowRange& r = workspace->rows[static_cast<std::size_t>(j) + static_cast<std::size_t>(ny) * k];
    if (i < r.lo || i > r.hi) return kNoVertex;
    return workspace->edges[axis][static_cast<std::size_t>(i) + static_cast<std::size_t>(strideY) * j +
                                  static_cast<std::size_t>(strideZ) * k];
}

// The sweep. Vertices are numbered in the order of grid points with i outermost and k
// innermost (x, y, z edge per point); the volume sums are added cell by cell in the same
// order. Both orders are restored from a sweep in blocks of kBlockWidth points along x:
//  1. each block is swept row by row in the order j, k (k inner), so that every column
//     (i, j) sees its points in increasing k; a crossed edge gets its rank within its
//     column, and its vertex is computed at once while the rows are in cache;
//     each x slice of the block collects the volume contributions of its cells in (j, k)
//     order, and after the block the slices are added up slice by slice;
//  2. a prefix sum over the columns in the order i, j gives every column its first index;
//  3. the vertices are moved to their indices and the edge slots get the final index.
// Edge slots are written only inside each row's range of crossed points; lookups outside
// it answer "no vertex", so rows without crossings cost nothing.
void SurfaceBuilder::extractVertices(std::FILE* out) {
    Workspace& w = *workspace;
    const int NX = nx, NY = ny, NZ = nz;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
    w.crossed.clear();
    w.found.clear();
    for (std::size_t r = 0; r < w.rows.size(); ++r) w.rows[r] = RowRange{0, -1};
    std::fill(w.columns.begin(), w.columns.end(), 0);

    const bool doVolume = !isCutPlane;
    const float iso = isoLevel;
    const float vv = volume.voxelVolume;
    const float s = isoLevel > 0 ? -1.0f : 1.0f;
    float volumeLower = 0, volumeUpper = 0, volumeCorner = 0, lowerPopulation = 0, upperPopulation = 0;

    if (NX > 0) {
        const std::size_t sy = static_cast<std::size_t>(NX);
        const std::size_t sz = static_cast<std::size_t>(NX) * NY;
        const int B = std::min(NX, kBlockWidth);
        const std::size_t cellsPerSlice =
            NY > 1 && NZ > 1 ? static_cast<std::size_t>(NY - 1) * static_cast<std::size_t>(NZ - 1) : 0;
        if (!w.masks.resize(static_cast<std::size_t>(B) + 1)) outOfMemory("Less Memory(X)!!\n");
        for (auto& a : w.inside)
            if (!a.resize(static_cast<std::size_t>(B) + 1)) outOfMemory("Less Memory(X)!!\n");
        if (doVolume) {
            if (!w.cellMean.resize(cellsPerSlice * B) || !w.cellCount.resize(cellsPerSlice * B) ||
                !w.cellFill.resize(static_cast<std::size_t>(B)))
                outOfMemory("Less Memory(X)!!\n");
        }
        std::uint8_t* mask = w.masks.data();
        EdgeSlot* const xE = w.edges[0].data();
        EdgeSlot* const yE = w.edges[1].data();
        EdgeSlot* const zE = w.edges[2].data();
        std::int32_t* const columns = w.columns.data();
        const float* const v = isoData;
        const float* const m = mapData;

        float gStart[3];
        for (int i0 = 0; i0 < NX; i0 += B) {
            const int i1 = std::min(NX, i0 + B);
            const int width = i1 - i0;
            const int cellEnd = std::min(i1, NX - 1);  // cells i0 .. cellEnd-1
            if (doVolume)
                for (int s2 = 0; s2 < width; ++s2) w.cellFill[s2] = 0;
            for (int j = 0; j < NY; ++j) {
                for (int k = 0; k < NZ; ++k) {
                    const std::size_t rowBase = sy * j + sz * k;
                    const float* r00 = v + rowBase;
                    const bool hasY = j + 1 < NY, hasZ = k + 1 < NZ;
                    // Crossing bits of the segment: 1 x edge, 2 y edge, 4 z edge.
                    bool any = false;
                    for (int i = i0; i < i1; ++i) {
                        const float q0 = r00[i] - iso;
                        std::uint8_t bits = 0;
                        if (i + 1 < NX && edgeCrossed(q0, r00[i + 1] - iso)) bits |= 1;
                        if (hasY && edgeCrossed(q0, r00[i + sy] - iso)) bits |= 2;
                        if (hasZ && edgeCrossed(q0, r00[i + sz] - iso)) bits |= 4;
                        mask[i - i0] = bits;
                        any |= bits != 0;
                    }
                    if (any) {
                        int first = 0, last = width - 1;
                        while (!mask[first]) ++first;
                        while (!mask[last]) --last;
                        RowRange& row = w.rows[static_cast<std::size_t>(j) + static_cast<std::size_t>(NY) * k];
                        int from = i0 + first;
                        if (row.hi < row.lo) {
                            row.lo = from;
                        } else {
                            for (int i = row.hi + 1; i < from; ++i) xE[rowBase + i] = yE[rowBase + i] = zE[rowBase + i] = kNoVertex;
                        }
                        row.hi = i0 + last;
                        for (int i = from; i <= i0 + last; ++i) {
                            const std::uint8_t bits = mask[i - i0];
                            const std::size_t p = rowBase + i;
                            if (!bits) {
                                xE[p] = yE[p] = zE[p] = kNoVertex;
                                continue;
                            }
                            std::int32_t& column = columns[static_cast<std::size_t>(i) + sy * j];
                            gradientAt(i, j, k, gStart);
                            const float q0 = v[p] - iso;
                            EdgeSlot* const slots[3] = {xE, yE, zE};
                            const std::size_t steps[3] = {1, sy, sz};
                            for (int a = 0; a < 3; ++a) {
                                if (!(bits & (1 << a))) {
                                    slots[a][p] = kNoVertex;
                                    continue;
                                }
                                const std::size_t p1 = p + steps[a];
                                const float q1 = v[p1] - iso;
                                const float t = q0 / (q0 - q1);
                                SurfaceVertex vert;
                                vert.position[0] = (static_cast<float>(i) + 0.5f) / static_cast<float>(NX);
                                vert.position[1] = (static_cast<float>(j) + 0.5f) / static_cast<float>(NY);
                                vert.position[2] = (static_cast<float>(k) + 0.5f) / static_cast<float>(NZ);
                                const int coordinate[3] = {i, j, k};
                                const int counts[3] = {NX, NY, NZ};
                                vert.position[a] =
                                    (static_cast<float>(coordinate[a]) + t + 0.5f) / static_cast<float>(counts[a]);
                                float gEnd[3];
                                gradientAt(i + (a == 0), j + (a == 1), k + (a == 2), gEnd);
                                const float w0 = 1.0f - t;
                                for (int c = 0; c < 3; ++c) vert.normal[c] = s * (w0 * gStart[c] + t * gEnd[c]);
                                normaliseVector(vert.normal);
                                vert.value = w0 * m[p] + t * m[p1];
                                vert.orientation = 1;
                                CrossedEdge e{i, j, k, a, column, {gStart[0], gStart[1], gStart[2]}};
                                ++column;
                                slots[a][p] = e.vertex;  // rank within the column for now
                                if (!w.crossed.push_back(e) || !w.found.push_back(vert)) {
                                    std::fprintf(stderr, "Less Memory(ort) %d!!\n", static_cast<int>(arrays->vertices.size()));
                                    std::exit(1);
                                }
                            }
                        }
                    }
                    // Volume contributions of the cells (i0..cellEnd-1, j, k).
                    if (doVolume && hasY && hasZ && cellEnd > i0) {
                        const float* rows4[4] = {r00, r00 + sy, r00 + sz, r00 + sy + sz};
                        // Inside: strictly above the level.
                        int insideTotal = 0;
                        for (int r = 0; r < 4; ++r) {
                            std::uint8_t* in = w.inside[r].data();
                            const float* row = rows4[r];
                            for (int i = i0; i <= cellEnd; ++i) {
                                in[i - i0] = row[i] > iso;
                                insideTotal += in[i - i0];
                            }
                        }
                        if (insideTotal) {
                            const std::uint8_t *in0 = w.inside[0].data(), *in1 = w.inside[1].data(),
                                               *in2 = w.inside[2].data(), *in3 = w.inside[3].data();
                            const float* mb = m + rowBase;
                            for (int i = i0; i < cellEnd; ++i) {
                                const int q = i - i0;
                                const int count = in0[q] + in0[q + 1] + in1[q] + in1[q + 1] + in2[q] + in2[q + 1] +
                                                  in3[q] + in3[q + 1];
                                if (!count) continue;
                                // Mean of the eight map values, corners (a, b, c) with c fastest.
                                float sum = mb[i];
                                sum += mb[i + sz];
                                sum += mb[i + sy];
                                sum += mb[i + sy + sz];
                                sum += mb[i + 1];
                                sum += mb[i + 1 + sz];
                                sum += mb[i + 1 + sy];
                                sum += mb[i + 1 + sy + sz];
                                const std::size_t slot = cellsPerSlice * q + static_cast<std::size_t>(w.cellFill[q]++);
                                w.cellMean[slot] = sum / 8.0f;
                                w.cellCount[slot] = static_cast<std::uint8_t>(count);
                            }
                        }
                    }
                }
            }
            // The block's cells in cell order: slice by slice, each in (j, k) order.
            if (doVolume) {
                for (int q = 0; q < cellEnd - i0; ++q) {
                    const float* means = w.cellMean.data() + cellsPerSlice * q;
                    const std::uint8_t* counts = w.cellCount.data() + cellsPerSlice * q;
                    const int n = w.cellFill[q];
                    for (int c = 0; c < n; ++c) {
                        const float population = vv * means[c];
                        if (counts[c] == 8) {
                            volumeLower += vv;
                            lowerPopulation += population;
                        }
                        volumeUpper += vv;
                        upperPopulation += population;
                        volumeCorner += vv * static_cast<float>(counts[c]) * 0.125f;
                    }
                }
            }
        }

        // First vertex index of every column, columns in the order i, j.
        long long next = vertexBegin;
        for (int i = 0; i < NX; ++i)
            for (int j = 0; j < NY; ++j) {
                std::int32_t& c = columns[static_cast<std::size_t>(i) + sy * j];
                const long long count = c;
                c = static_cast<std::int32_t>(std::min<long long>(next, INT_MAX));
                next += count;
            }
        if (next > INT_MAX) {
            std::fprintf(stderr, "Less Memory(ort) %d!!\n", static_cast<int>(arrays->vertices.size()));
            std::exit(1);
        }
        try {
            arrays->vertices.resize(static_cast<std::size_t>(next));
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "Less Memory(ort) %d!!\n", static_cast<int>(arrays->vertices.size()));
            std::exit(1);
        }
        SurfaceVertex* const dst = arrays->vertices.data();
        for (std::size_t n = 0; n < w.crossed.size(); ++n) {
            CrossedEdge& e = w.crossed[n];
            const std::size_t p = static_cast<std::size_t>(e.i) + sy * e.j + sz * e.k;
            e.vertex += columns[static_cast<std::size_t>(e.i) + sy * e.j];
            w.edges[e.axis][p] = e.vertex;
            dst[e.vertex] = w.found[n];
        }
        vertexEnd = static_cast<int>(next);
    }

    if (doVolume) {
        volume.volumeLower = volumeLower;
        volume.volumeUpper = volumeUpper;
        volume.volumeCornerWeighted = volumeCorner;
        volume.lowerPopulation = lowerPopulation;
        volume.upperPopulation = upperPopulation;
        volume.volumeEstimate = (volumeLower + volumeUpper) / 2;
        printVolumeReport(volume, out);
    }
}

}  // namespace kelvor
