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

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor {

namespace {

// Scratch sets of finished builders, kept mapped so that the next build (usually a
// rebuild of the same grid at another iso value) touches no fresh pages.
// The pool is never destroyed: builders held by globals release into it while the
// process exits, after function-local statics would already be gone.
std::vector<std::unique_ptr<SurfaceBuilder::Workspace>>& workspacePool() {
    static auto* pool = new std::vector<std::unique_ptr<SurfaceBuilder::Workspace>>;
    return *pool;
}

[[noreturn]] void outOfMemory(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

// No room for more vertices; `count` is how many there were.
[[noreturn]] void verticesOutOfMemory(std::size_t count) {
    std::fprintf(stderr, "Less Memory(ort) %d!!\n", static_cast<int>(count));
    std::exit(1);
}

// The sweep handles blocks of this many points along x (one 64-bit word of crossing
// bits per row segment): the volume sums must be added in cell order (x slowest), so
// each block keeps the cell contributions of its x slices until the block is done.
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

void adviseHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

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
    wordsPerRow = (nx + 63) / 64;
    if (!w.pointBits.resize(static_cast<std::size_t>(ny) * nz * wordsPerRow) ||
        !w.wordStart.resize(static_cast<std::size_t>(ny) * nz * wordsPerRow) ||
        !w.columns.resize(static_cast<std::size_t>(nx) * ny))
        outOfMemory("Less Memory(X)!!\n");

    isoData = iso;
    mapData = map ? map : iso;
    isoLevel = level;
    gradientsReady = false;
    verticesApart = false;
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


namespace {

// Row segments of a block are held as value - isoLevel, kLevelStride floats apart: the
// block's points, the next point along x, and padding to whole groups of four.
constexpr int kLevelStride = kBlockWidth + 4;
// Points of a row segment whose gradients a block keeps: its own and the next block's first.
constexpr int kGradientStride = kBlockWidth + 1;

// Bit ii of the result: the edge from a[ii] to b[ii] is crossed, for ii < count (count <= 64).
inline std::uint64_t crossingBits(const float* a, const float* b, int count) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    int ii = 0;
    for (; ii + 4 <= count; ii += 4) {
        const __m128 qa = _mm_loadu_ps(a + ii), qb = _mm_loadu_ps(b + ii);
        const __m128 product = _mm_cmple_ps(_mm_mul_ps(qa, qb), zero);
        const __m128 below = _mm_or_ps(_mm_cmplt_ps(qa, zero), _mm_cmplt_ps(qb, zero));
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_and_ps(product, below))) << ii;
    }
    for (; ii < count; ++ii) bits |= static_cast<std::uint64_t>(edgeCrossed(a[ii], b[ii])) << ii;
#else
    for (int ii = 0; ii < count; ++ii) bits |= static_cast<std::uint64_t>(edgeCrossed(a[ii], b[ii])) << ii;
#endif
    return bits;
}

// Bit ii of the result: row[ii] is inside (strictly above the level), for ii < count (count <= 64).
inline std::uint64_t insideBits(const float* row, int count, float level) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128 levels = _mm_set1_ps(level);
    int ii = 0;
    for (; ii + 4 <= count; ii += 4)
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(row + ii), levels))) << ii;
    for (; ii < count; ++ii) bits |= static_cast<std::uint64_t>(row[ii] > level) << ii;
#else
    for (int ii = 0; ii < count; ++ii) bits |= static_cast<std::uint64_t>(row[ii] > level) << ii;
#endif
    return bits;
}

inline int lowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

// Asks for the cache lines of `count` floats from p. The passes read a block's row
// segments a few hundred bytes apart, a pattern the hardware does not prefetch across
// pages on its own.
inline void prefetchFloats(const float* p, int count) {
    for (int q = 0; q < count; q += 16) __builtin_prefetch(p + q);
    __builtin_prefetch(p + count - 1);
}

// Rows are prefetched this many rows ahead.
constexpr int kPrefetchRows = 4;

}  // namespace

int slabCountFor(int layers, int threads) {
    if (threads <= 1 || layers <= 1) return 1;
    // Every slab keeps a count per column (i, j): beyond one slab per thread, at most one
    // slab per four layers keeps those counts within about a byte per grid point.
    const int count = std::min(4 * threads, std::max(threads, layers / 4));
    return std::max(1, std::min(layers, count));
}

// Cuts the z layers into slabs for the worker threads.
void SurfaceBuilder::planSlabs(int layers) {
    Workspace& w = *workspace;
    const int count = slabCountFor(layers, workerThreadCount());
    if (w.slabs.size() < static_cast<std::size_t>(count)) w.slabs.resize(static_cast<std::size_t>(count));
    w.slabCount = count;
    for (int s = 0; s < count; ++s) {
        Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        slab.k0 = static_cast<int>(static_cast<long long>(layers) * s / count);
        slab.k1 = static_cast<int>(static_cast<long long>(layers) * (s + 1) / count);
    }
}

long long SurfaceBuilder::numberSlabColumns(int columnsI, int columnsJ, long long first) {
    Workspace& w = *workspace;
    const std::size_t sy = static_cast<std::size_t>(nx);
    long long next = first;
    for (int i = 0; i < columnsI; ++i)
        for (int j = 0; j < columnsJ; ++j)
            for (int s = 0; s < w.slabCount; ++s) {
                std::int32_t& c = w.slabs[static_cast<std::size_t>(s)].columns[static_cast<std::size_t>(i) + sy * j];
                const long long count = c;
                c = static_cast<std::int32_t>(std::min<long long>(next, INT_MAX));
                next += count;
            }
    return next;
}

// The vertices of the points k0 <= k < slab.k1. Inside the slab the sweep runs in blocks
// of 64 points along x, and inside a block row by row in memory order (k outer, j inner),
// so that the grid is read as a stream: each row segment is turned into value - level
// once (two layers are kept), its crossings become three 64-bit masks, and every crossed
// edge gets its rank within its column (i, j) of this slab — a column sees its points in
// increasing k — and its vertex, computed while the rows are in cache. Edge slots are
// written only at points where a crossed edge starts; pointBits marks them.
void SurfaceBuilder::sweepSlab(Slab& slab) {
    Workspace& w = *workspace;
    const int NX = nx, NY = ny, NZ = nz;
    const std::size_t sy = static_cast<std::size_t>(NX);
    const std::size_t sz = static_cast<std::size_t>(NX) * NY;
    const std::size_t words = static_cast<std::size_t>(wordsPerRow);
    const float iso = isoLevel;
    const float s = isoLevel > 0 ? -1.0f : 1.0f;
    slab.crossed.clear();
    slab.found.clear();
    slab.points.clear();
    if (!slab.columns.resize(static_cast<std::size_t>(NX) * NY) ||
        !slab.levels.resize(2 * static_cast<std::size_t>(NY) * kLevelStride) ||
        !slab.gradients.resize(2 * static_cast<std::size_t>(NY) * kGradientStride * 3) ||
        !slab.gradientKnown.resize(2 * static_cast<std::size_t>(NY) * 2))
        outOfMemory("Less Memory(X)!!\n");
    std::fill(slab.columns.begin(), slab.columns.end(), 0);
    std::uint64_t* const pointBits = w.pointBits.data();
    std::int32_t* const wordStart = w.wordStart.data();
    std::int32_t* const columns = slab.columns.data();
    const float* const v = isoData;
    const float* const m = mapData;
    const int counts[3] = {NX, NY, NZ};
    bool apart = true;

    for (int i0 = 0; i0 < NX; i0 += kBlockWidth) {
        const int i1 = std::min(NX, i0 + kBlockWidth);
        const int width = i1 - i0;
        const bool hasRight = i1 < NX;  // the segment's x edges reach the next block
        const int taken = width + (hasRight ? 1 : 0);
        const std::size_t word = static_cast<std::size_t>(i0 >> 6);
        const std::uint64_t widthMask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
        const std::uint64_t xMask = hasRight ? widthMask : widthMask >> 1;
        float* layers[2] = {slab.levels.data(), slab.levels.data() + static_cast<std::size_t>(NY) * kLevelStride};
        auto fillLayer = [&](int k, float* layer) {
            for (int j = 0; j < NY; ++j) {
                const float* row = v + sy * j + sz * k + i0;
                if (j + kPrefetchRows < NY) prefetchFloats(row + kPrefetchRows * sy, taken);
                float* q = layer + static_cast<std::size_t>(j) * kLevelStride;
                for (int ii = 0; ii < taken; ++ii) q[ii] = row[ii] - iso;
                for (int ii = taken; ii < kLevelStride; ++ii) q[ii] = 0.0f;
            }
        };
        if (slab.k0 < slab.k1) fillLayer(slab.k0, layers[slab.k0 & 1]);
        // A point's gradient is needed by up to six crossed edges (as their start or end):
        // it is kept for the two layers in hand, per row (kGradientStride points: the
        // block's and the next one), with a bit that says it has been computed.
        std::fill(slab.gradientKnown.begin(), slab.gradientKnown.end(), 0);
        for (int k = slab.k0; k < slab.k1; ++k) {
            const float* cur = layers[k & 1];
            float* next = layers[(k + 1) & 1];
            const bool hasZ = k + 1 < NZ;
            if (hasZ) fillLayer(k + 1, next);
            if (k > slab.k0)
                std::fill(slab.gradientKnown.begin() + static_cast<std::ptrdiff_t>(((k + 1) & 1) * 2 * NY),
                          slab.gradientKnown.begin() + static_cast<std::ptrdiff_t>((((k + 1) & 1) + 1) * 2 * NY), 0);
            // The gradient at point i0 + pi of row (pj, layer k + dk), dk 0 or 1.
            auto gradient = [&](int pi, int pj, int dk, float g[3]) {
                const int layer = (k + dk) & 1;
                std::uint64_t& known = slab.gradientKnown[(static_cast<std::size_t>(layer) * NY + pj) * 2 + (pi >> 6)];
                float* kept = slab.gradients.data() +
                              ((static_cast<std::size_t>(layer) * NY + pj) * kGradientStride + pi) * 3;
                const std::uint64_t bit = std::uint64_t{1} << (pi & 63);
                if (!(known & bit)) {
                    gradientAt(i0 + pi, pj, k + dk, kept);
                    known |= bit;
                }
                g[0] = kept[0];
                g[1] = kept[1];
                g[2] = kept[2];
            };
            for (int j = 0; j < NY; ++j) {
                const float* q0 = cur + static_cast<std::size_t>(j) * kLevelStride;
                const bool hasY = j + 1 < NY;
                const float* qy = q0 + kLevelStride;
                const float* qz = next + static_cast<std::size_t>(j) * kLevelStride;
                const std::uint64_t xBits = crossingBits(q0, q0 + 1, width) & xMask;
                const std::uint64_t yBits = hasY ? crossingBits(q0, qy, width) : 0;
                const std::uint64_t zBits = hasZ ? crossingBits(q0, qz, width) : 0;
                const std::uint64_t any = xBits | yBits | zBits;
                const std::size_t rowIndex = static_cast<std::size_t>(j) + static_cast<std::size_t>(NY) * k;
                pointBits[rowIndex * words + word] = any;
                // Slab-local for now; the slab's base is added when the slabs are joined.
                wordStart[rowIndex * words + word] = static_cast<std::int32_t>(slab.points.size());
                const std::size_t rowBase = sy * j + sz * k;
                for (std::uint64_t left = any; left; left &= left - 1) {
                    const int ii = lowestBit(left);
                    const int i = i0 + ii;
                    const std::size_t p = rowBase + i;
                    // The crossed edges' slots are filled in when the vertices get their numbers.
                    if (!slab.points.push_back(PointSlots{{kNoVertex, kNoVertex, kNoVertex}}))
                        verticesOutOfMemory(arrays->vertices.size() + slab.found.size());
                    std::int32_t& column = columns[static_cast<std::size_t>(i) + sy * j];
                    float gStart[3];
                    gradient(ii, j, 0, gStart);
                    const float q0v = q0[ii];
                    const float* const ends[3] = {q0 + 1, qy, qz};
                    const std::uint64_t axisBits[3] = {xBits, yBits, zBits};
                    const std::size_t steps[3] = {1, sy, sz};
                    const int coordinate[3] = {i, j, k};
                    for (int a = 0; a < 3; ++a) {
                        if (!((axisBits[a] >> ii) & 1u)) continue;
                        const std::size_t p1 = p + steps[a];
                        const float t = q0v / (q0v - ends[a][ii]);
                        SurfaceVertex vert;
                        vert.position[0] = (static_cast<float>(i) + 0.5f) / static_cast<float>(NX);
                        vert.position[1] = (static_cast<float>(j) + 0.5f) / static_cast<float>(NY);
                        vert.position[2] = (static_cast<float>(k) + 0.5f) / static_cast<float>(NZ);
                        const float along =
                            (static_cast<float>(coordinate[a]) + t + 0.5f) / static_cast<float>(counts[a]);
                        // Strictly between the edge's two grid points (false for nan as well).
                        apart = apart && along > vert.position[a] &&
                                along < (static_cast<float>(coordinate[a] + 1) + 0.5f) / static_cast<float>(counts[a]);
                        vert.position[a] = along;
                        float gEnd[3];
                        gradient(ii + (a == 0), j + (a == 1), a == 2, gEnd);
                        const float w0 = 1.0f - t;
                        for (int c = 0; c < 3; ++c) vert.normal[c] = s * (w0 * gStart[c] + t * gEnd[c]);
                        normaliseVector(vert.normal);
                        vert.value = w0 * m[p] + t * m[p1];
                        vert.orientation = 1;
                        const CrossedEdge e{i, j, k, a, column, {gStart[0], gStart[1], gStart[2]}};
                        ++column;
                        if (!slab.crossed.push_back(e) || !slab.found.push_back(vert))
                            verticesOutOfMemory(arrays->vertices.size() + slab.found.size());
                    }
                }
            }
        }
    }
    slab.verticesApart = apart;
}

namespace {

// The five running sums of the volume bracket.
struct VolumeRunning {
    float lower = 0, upper = 0, corner = 0, lowerPopulation = 0, upperPopulation = 0;
};

// Adds n consecutive cells (in cell order) with their inside-corner counts and mean map
// values. A cell not wholly inside adds 0 to the lower sums, which leaves them as they
// are: they start at +0 and a sum can only become -0 from two -0, so adding +0 is exact.
// Five independent chains of additions set the pace; packing them into vectors (which
// GCC's straight-line vectoriser does) only lengthens each chain by its shuffles.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
void addCells(VolumeRunning& r, const std::uint8_t* counts, const float* means, int n, float vv,
              const float* cornerShare) {
    float lower = r.lower, upper = r.upper, corner = r.corner, lowerPopulation = r.lowerPopulation,
          upperPopulation = r.upperPopulation;
    for (int q = 0; q < n; ++q) {
        const int count = counts[q];
        if (!count) continue;
        const float population = vv * means[q];
        const bool full = count == 8;
        lower += full ? vv : 0.0f;
        lowerPopulation += full ? population : 0.0f;
        upper += vv;
        upperPopulation += population;
        corner += cornerShare[count];
    }
    r.lower = lower;
    r.upper = upper;
    r.corner = corner;
    r.lowerPopulation = lowerPopulation;
    r.upperPopulation = upperPopulation;
}

}  // namespace

// The volume bracket, added cell by cell in the order i, j, k (k innermost) in single
// precision, as the sums must be. The grid is read in blocks of 64 cells along x; every
// x slice of the block keeps the inside-corner count and the mean map value of its
// cells, stored by (j, k), and after the block they are added up slice by slice in the
// order j, k. Inside means a value strictly above the level.
void SurfaceBuilder::sumVolume(VolumeSums& sums) {
    Workspace& w = *workspace;
    const int NX = nx, NY = ny, NZ = nz;
    if (NX < 2 || NY < 2 || NZ < 2) return;
    const std::size_t sy = static_cast<std::size_t>(NX);
    const std::size_t sz = static_cast<std::size_t>(NX) * NY;
    const std::size_t cellRows = static_cast<std::size_t>(NY - 1) * static_cast<std::size_t>(NZ - 1);
    if (!w.cellCount.resize(cellRows * kBlockWidth) || !w.cellMean.resize(cellRows * kBlockWidth) ||
        !w.firstCell.resize(static_cast<std::size_t>(NY - 1) * kBlockWidth) ||
        !w.lastCell.resize(static_cast<std::size_t>(NY - 1) * kBlockWidth) ||
        !w.insideLayers.resize(4 * static_cast<std::size_t>(NZ)))
        outOfMemory("Less Memory(X)!!\n");
    const float iso = isoLevel;
    const float vv = sums.voxelVolume;
    float cornerShare[9];
    for (int c = 0; c <= 8; ++c) cornerShare[c] = vv * static_cast<float>(c) * 0.125f;
    VolumeRunning running;
    const float* const v = isoData;
    const float* const m = mapData;

    for (int i0 = 0; i0 + 1 < NX; i0 += kBlockWidth) {
        const int cells = std::min(NX - 1 - i0, kBlockWidth);
        const int points = cells + 1;  // up to 65: the last one is kept in a second word
        const std::uint64_t cellMask = cells == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << cells) - 1;
        std::fill(w.firstCell.begin(), w.firstCell.end(), INT_MAX);
        std::fill(w.lastCell.begin(), w.lastCell.end(), -1);
        // Inside bits of the rows (j, k) of one j for every k: two words per row, bits of
        // points i0 .. i0 + 63 and of point i0 + 64. The block is read j by j, and for each
        // j along k, so that every x slice's cells come in the order they are stored and
        // summed; the rows along k are far apart, so they are prefetched.
        std::uint64_t* columnsOfRows[2] = {w.insideLayers.data(),
                                           w.insideLayers.data() + 2 * static_cast<std::size_t>(NZ)};
        auto fillColumn = [&](int j, std::uint64_t* column) {
            const float* base = v + sy * j + i0;
            const int n = std::min(points, 64);
            for (int k = 0; k < NZ; ++k) {
                const float* row = base + sz * k;
                if (k + kPrefetchRows < NZ) prefetchFloats(row + kPrefetchRows * sz, points);
                column[2 * k] = insideBits(row, n, iso);
                column[2 * k + 1] = points > 64 && row[64] > iso ? 1u : 0u;
            }
        };
        fillColumn(0, columnsOfRows[0]);
        for (int j = 0; j + 1 < NY; ++j) {
            const std::uint64_t* lo = columnsOfRows[j & 1];
            std::uint64_t* hi = columnsOfRows[(j + 1) & 1];
            fillColumn(j + 1, hi);
            for (int k = 0; k + 1 < NZ; ++k) {
                // Corner rows (j, k), (j + 1, k), (j, k + 1), (j + 1, k + 1).
                const std::uint64_t a = lo[2 * k], b = hi[2 * k], c = lo[2 * k + 2], d = hi[2 * k + 2];
                const std::uint64_t aRight = lo[2 * k + 1], bRight = hi[2 * k + 1], cRight = lo[2 * k + 3],
                                    dRight = hi[2 * k + 3];
                const std::uint64_t any = a | b | c | d;
                const std::uint64_t anyRight = aRight | bRight | cRight | dRight;
                std::uint64_t active = (any | (any >> 1) | (anyRight << 63)) & cellMask;
                if (!active) continue;
                // Bits ii and ii + 1 of a, b, c, d: the corners of cell ii.
                const std::uint64_t a1 = (a >> 1) | (aRight << 63), b1 = (b >> 1) | (bRight << 63),
                                    c1 = (c >> 1) | (cRight << 63), d1 = (d >> 1) | (dRight << 63);
                const float* mb = m + sy * j + sz * k + i0;
                if (k + kPrefetchRows + 1 < NZ) {
                    prefetchFloats(mb + (kPrefetchRows + 1) * sz, points);
                    prefetchFloats(mb + (kPrefetchRows + 1) * sz + sy, points);
                }
                const std::size_t cellRow = static_cast<std::size_t>(j) * (NZ - 1) + k;
                for (; active; active &= active - 1) {
                    const int ii = lowestBit(active);
                    const int count = static_cast<int>(((a >> ii) & 1u) + ((a1 >> ii) & 1u) + ((b >> ii) & 1u) +
                                                       ((b1 >> ii) & 1u) + ((c >> ii) & 1u) + ((c1 >> ii) & 1u) +
                                                       ((d >> ii) & 1u) + ((d1 >> ii) & 1u));
                    // Mean of the eight map values, corners (a, b, c) with c fastest.
                    float sum = mb[ii];
                    sum += mb[ii + sz];
                    sum += mb[ii + sy];
                    sum += mb[ii + sy + sz];
                    sum += mb[ii + 1];
                    sum += mb[ii + 1 + sz];
                    sum += mb[ii + 1 + sy];
                    sum += mb[ii + 1 + sy + sz];
                    const std::size_t range = static_cast<std::size_t>(ii) * (NY - 1) + j;
                    std::uint8_t* sliceCounts = w.cellCount.data() + cellRows * ii;
                    std::int32_t& first = w.firstCell[range];
                    std::int32_t& last = w.lastCell[range];
                    if (last < 0) {
                        first = k;
                    } else {
                        for (int gap = last + 1; gap < k; ++gap) sliceCounts[static_cast<std::size_t>(j) * (NZ - 1) + gap] = 0;
                    }
                    last = k;
                    sliceCounts[cellRow] = static_cast<std::uint8_t>(count);
                    w.cellMean[cellRows * ii + cellRow] = sum / 8.0f;
                }
            }
        }
        // The block's cells in cell order: slice by slice, each in the order j, k.
        for (int ii = 0; ii < cells; ++ii) {
            const std::uint8_t* sliceCounts = w.cellCount.data() + cellRows * ii;
            const float* sliceMeans = w.cellMean.data() + cellRows * ii;
            for (int j = 0; j + 1 < NY; ++j) {
                const std::size_t range = static_cast<std::size_t>(ii) * (NY - 1) + j;
                const int last = w.lastCell[range];
                const int first = w.firstCell[range];
                if (first > last) continue;
                const std::size_t c = static_cast<std::size_t>(j) * (NZ - 1) + first;
                addCells(running, sliceCounts + c, sliceMeans + c, last - first + 1, vv, cornerShare);
            }
        }
    }
    sums.volumeLower = running.lower;
    sums.volumeUpper = running.upper;
    sums.volumeCornerWeighted = running.corner;
    sums.lowerPopulation = running.lowerPopulation;
    sums.upperPopulation = running.upperPopulation;
}

// Vertices are numbered in the order of grid points with i outermost and k innermost
// (x, y, z edge of each point). The slabs of z layers are swept on the worker threads
// (the volume bracket, one serial sum in cell order, runs beside them as a task of its
// own); then a prefix sum over the columns in the order i, j — and inside a column over
// the slabs — gives every column's vertices of each slab their first index, and the
// vertices are moved to their places.
void SurfaceBuilder::extractVertices(std::FILE* out) {
    Workspace& w = *workspace;
    const int NX = nx, NY = ny, NZ = nz;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
    const bool doVolume = !isCutPlane;
    VolumeSums sums = volume;
    verticesApart = true;

    if (NX > 0) {
        planSlabs(NZ);
        const int volumeTasks = doVolume ? 1 : 0;
        runTasks(w.slabCount + volumeTasks, workerThreadCount(), [&](int task) {
            if (task < volumeTasks)
                sumVolume(sums);
            else
                sweepSlab(w.slabs[static_cast<std::size_t>(task - volumeTasks)]);
        });
        for (int s = 0; s < w.slabCount; ++s)
            if (!w.slabs[static_cast<std::size_t>(s)].verticesApart) verticesApart = false;

        const std::size_t sy = static_cast<std::size_t>(NX);
        const long long nextIndex = numberSlabColumns(NX, NY, vertexBegin);
        if (nextIndex > INT_MAX) verticesOutOfMemory(arrays->vertices.size());
        try {
            if (!reserveForFill(arrays->vertices, static_cast<std::size_t>(nextIndex))) throw std::bad_alloc();
            arrays->vertices.resize(static_cast<std::size_t>(nextIndex));
        } catch (const std::bad_alloc&) {
            verticesOutOfMemory(arrays->vertices.size());
        }
        // The slabs' points follow each other in the slot array.
        long long points = 0;
        for (int s = 0; s < w.slabCount; ++s) {
            Slab& slab = w.slabs[static_cast<std::size_t>(s)];
            slab.pointBase = points;
            points += static_cast<long long>(slab.points.size());
        }
        if (points > INT_MAX || !w.slots.resize(static_cast<std::size_t>(points)) ||
            !w.edges.resize(static_cast<std::size_t>(nextIndex - vertexBegin)))
            outOfMemory("Less Memory(X)!!\n");
        SurfaceVertex* const dst = arrays->vertices.data();
        const std::size_t words = static_cast<std::size_t>(wordsPerRow);
        runTasks(w.slabCount, workerThreadCount(), [&](int s) {
            Slab& slab = w.slabs[static_cast<std::size_t>(s)];
            const std::int32_t base = static_cast<std::int32_t>(slab.pointBase);
            const std::size_t firstWord = static_cast<std::size_t>(slab.k0) * NY * words;
            const std::size_t endWord = static_cast<std::size_t>(slab.k1) * NY * words;
            for (std::size_t q = firstWord; q < endWord; ++q) w.wordStart[q] += base;
            std::copy(slab.points.store.data(), slab.points.store.data() + slab.points.size(), w.slots.data() + base);
            for (std::size_t n = 0; n < slab.crossed.size(); ++n) {
                CrossedEdge& e = slab.crossed[n];
                e.vertex += slab.columns[static_cast<std::size_t>(e.i) + sy * e.j];
                w.slots[static_cast<std::size_t>(pointIndex(e.i, e.j, e.k))].axis[e.axis] = e.vertex;
                dst[e.vertex] = slab.found[n];
                w.edges[static_cast<std::size_t>(e.vertex - vertexBegin)] = e;
            }
        });
        vertexEnd = static_cast<int>(nextIndex);
    } else {
        w.slabCount = 0;
    }

    if (doVolume) {
        volume = sums;
        volume.volumeEstimate = (volume.volumeLower + volume.volumeUpper) / 2;
        printVolumeReport(volume, out);
    }
}

}  // namespace kelvor
