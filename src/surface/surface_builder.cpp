// Surface builder: initialisation, the gradient estimate, the sweep that places the
// vertices on crossed grid edges and brackets the enclosed volume, and the scratch pool.
// Grid values are x fastest: v[i + nx*(j + ny*k)]; positions are grid-fraction coordinates.
#include "surface/engine_workspace.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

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

[[noreturn]] void outOfMemory() { throw SurfaceOutOfMemory(scratchOutOfMemoryMessage()); }

// No room for more vertices; `count` is how many there were.
[[noreturn]] void verticesOutOfMemory(std::size_t count) {
    throw SurfaceOutOfMemory(verticesOutOfMemoryMessage(static_cast<int>(count)));
}

using engine::kBlockWidth;
using engine::kLevelStride;
using engine::kMixedRow;

}  // namespace

std::string scratchOutOfMemoryMessage() { return "Less Memory(X)!!\n"; }

std::string verticesOutOfMemoryMessage(long long count) {
    return "Less Memory(ort) " + std::to_string(count) + "!!\n";
}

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
}

void releaseSurfaceWorkspace() { workspacePool().clear(); }

EdgeSlot SurfaceBuilder::edgeSlot(int axis, int i, int j, int k) const { return slotAt(axis, i, j, k); }

bool SurfaceBuilder::pointHasVertex(int i, int j, int k) const { return findPoint(i, j, k) >= 0; }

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

void SurfaceBuilder::initialise(const SurfaceInput& input, SurfaceArrays& target) {
    isCutPlane = input.kind == SurfaceKind::CutPlane;
    kernels = input.kernels == VectorKernels::Scalar ? &engine::scalarKernels() : &engine::bestKernels();
    // A grid without points (or without values) is handled as an empty grid.
    const bool empty = !input.isoData || input.nx <= 0 || input.ny <= 0 || input.nz <= 0;
    nx = empty ? 0 : input.nx;
    ny = empty ? 0 : input.ny;
    nz = empty ? 0 : input.nz;
    strideY = nx;
    strideZ = nx * ny;
    coloursPending = 1;
    arrays = &target;

    volume = VolumeSums{};
    volume.isoLevel = input.isoLevel;
    long long points = static_cast<long long>(nx) * ny * nz;
    // The true cell volume of the box (the edges may differ); for a cube this is edge^3/(nx ny nz).
    volume.voxelVolume = points > 0 ? input.boxEdges[0] * input.boxEdges[1] * input.boxEdges[2] / static_cast<float>(points)
                                    : 0.0f;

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
            if (!workspace) outOfMemory();
        }
    }
    Workspace& w = *workspace;
    wordsPerRow = (nx + 63) / 64;
    if (!w.pointBits.resize(static_cast<std::size_t>(ny) * nz * wordsPerRow) ||
        !w.wordStart.resize(static_cast<std::size_t>(ny) * nz * wordsPerRow) ||
        !w.columns.resize(static_cast<std::size_t>(nx) * ny))
        outOfMemory();

    isoData = input.isoData;
    mapData = input.mapData ? input.mapData : input.isoData;
    isoLevel = input.isoLevel;
    pass = PassState{};
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
}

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

// Points of a row segment whose gradients a block keeps: its own and the next block's first.
constexpr int kGradientStride = kBlockWidth + 1;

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
    const std::size_t slabs = static_cast<std::size_t>(w.slabCount);
    const std::size_t width = static_cast<std::size_t>(std::max(columnsI, 0));
    std::vector<std::int32_t*> count(slabs);
    for (std::size_t s = 0; s < slabs; ++s) count[s] = w.slabs[s].columns.data();
    // The numbering runs i outermost but the counts lie j outermost: walking them in the
    // numbering's order would fetch a new line of every slab's array for each count. So
    // the columns' totals per i come first, in memory order, and give each i its first
    // index; then every row j takes its indices from the running index of each i.
    std::vector<long long> running(width, 0);
    for (int j = 0; j < columnsJ; ++j)
        for (std::size_t s = 0; s < slabs; ++s) {
            const std::int32_t* row = count[s] + sy * static_cast<std::size_t>(j);
            for (std::size_t i = 0; i < width; ++i) running[i] += row[i];
        }
    long long next = first;
    for (std::size_t i = 0; i < width; ++i) {
        const long long total = running[i];
        running[i] = next;
        next += total;
    }
    for (int j = 0; j < columnsJ; ++j)
        for (std::size_t i = 0; i < width; ++i) {
            long long at = running[i];
            for (std::size_t s = 0; s < slabs; ++s) {
                std::int32_t& c = count[s][i + sy * static_cast<std::size_t>(j)];
                const long long n = c;
                c = static_cast<std::int32_t>(std::min<long long>(at, INT_MAX));
                at += n;
            }
            running[i] = at;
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
// With the volume, the cells k0 <= k < k1 with an inside corner are collected likewise:
// their count of inside corners and mean map value, with their rank in their column.
void SurfaceBuilder::sweepSlab(Slab& slab, bool withVolume) {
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
        !slab.gradientKnown.resize(2 * static_cast<std::size_t>(NY) * 2) ||
        !slab.rowClasses.resize(2 * static_cast<std::size_t>(NY)))
        outOfMemory();
    std::fill(slab.columns.begin(), slab.columns.end(), 0);
    slab.cellMeans.clear();
    slab.cellCounts.clear();
    if (withVolume) {
        if (!slab.cellColumns.resize(static_cast<std::size_t>(NX) * NY) ||
            !slab.blockColumns.resize(static_cast<std::size_t>(kBlockWidth) * NY) ||
            !slab.insideRows.resize(2 * static_cast<std::size_t>(NY) * 2) ||
            !slab.blockActive.resize(static_cast<std::size_t>(NY) * static_cast<std::size_t>(slab.k1 - slab.k0)) ||
            !slab.blockRowStart.resize(static_cast<std::size_t>(NY) * static_cast<std::size_t>(slab.k1 - slab.k0)) ||
            !slab.blockStarts.resize(static_cast<std::size_t>(kBlockWidth) * NY))
            outOfMemory();
    }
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
        // Cells of the block: one per point but the grid's last along x.
        const std::uint64_t cellMask = xMask;
        float* layers[2] = {slab.levels.data(), slab.levels.data() + static_cast<std::size_t>(NY) * kLevelStride};
        const engine::SweepKernels& kernel = *kernels;
        auto fillLayer = [&](int k, float* layer) {
            // Inside bits of the layer: points i0 .. i0 + 63 in the first word, i0 + 64 in the second.
            std::uint64_t* inside = withVolume ? slab.insideRows.data() + static_cast<std::size_t>(k & 1) * NY * 2 : nullptr;
            std::uint8_t* classes = slab.rowClasses.data() + static_cast<std::size_t>(k & 1) * NY;
            const std::uint8_t* classesBelow = slab.rowClasses.data() + static_cast<std::size_t>((k + 1) & 1) * NY;
            const std::uint64_t* insideBelow = slab.insideRows.data() + static_cast<std::size_t>((k + 1) & 1) * NY * 2;
            for (int j = 0; j < NY; ++j) {
                const float* row = v + sy * j + sz * k + i0;
                if (j + kPrefetchRows < NY) prefetchFloats(row + kPrefetchRows * sy, taken);
                float* q = layer + static_cast<std::size_t>(j) * kLevelStride;
                classes[j] = kernel.fillRow(row, iso, q, taken, inside ? inside + 2 * j : nullptr);
                // Vertices on z edges that end in this row read gradients here, which
                // reach a layer further up that the sweep has not read yet.
                if (k + 1 < NZ && (classes[j] == kMixedRow || classes[j] != classesBelow[j]))
                    for (int dj = std::max(0, j - 1); dj <= std::min(NY - 1, j + 1); ++dj)
                        prefetchFloats(v + sy * dj + sz * (k + 1) + i0, taken);
                if (inside) {
                    // The cells around a row with an inside point read its map values
                    // once the layer is done: they are asked for now, as the map is
                    // otherwise read only there and its rows would arrive one by one.
                    if (inside[2 * j] | inside[2 * j + 1] | insideBelow[2 * j] | insideBelow[2 * j + 1])
                        prefetchFloats(m + sy * j + sz * k + i0, taken);
                }
            }
        };
        // The layer below the slab's first counts as wholly outside for the prefetch.
        if (withVolume) {
            std::fill(slab.insideRows.begin(), slab.insideRows.end(), 0);
            std::fill(slab.blockColumns.begin(), slab.blockColumns.end(), 0);
        }
        std::fill(slab.rowClasses.begin(), slab.rowClasses.end(), kMixedRow);
        if (slab.k0 < slab.k1) fillLayer(slab.k0, layers[slab.k0 & 1]);
        slab.blockMeans.clear();
        slab.blockCounts.clear();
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
            const std::uint8_t* classHere = slab.rowClasses.data() + static_cast<std::size_t>(k & 1) * NY;
            const std::uint8_t* classNext = slab.rowClasses.data() + static_cast<std::size_t>((k + 1) & 1) * NY;
            const std::uint64_t* insideLo =
                withVolume ? slab.insideRows.data() + static_cast<std::size_t>(k & 1) * NY * 2 : nullptr;
            const std::uint64_t* insideHi =
                withVolume ? slab.insideRows.data() + static_cast<std::size_t>((k + 1) & 1) * NY * 2 : nullptr;
            for (int j = 0; j < NY; ++j) {
                const float* q0 = cur + static_cast<std::size_t>(j) * kLevelStride;
                const bool hasY = j + 1 < NY;
                // The layer after next is read in one quick pass when this one is done;
                // asked for here, its rows arrive while this layer's crossings are worked.
                if (k + 2 < NZ) prefetchFloats(v + sy * j + sz * (k + 2) + i0, taken);
                if (withVolume) {
                    const std::size_t row = static_cast<std::size_t>(k - slab.k0) * NY + j;
                    slab.blockRowStart[row] = static_cast<std::int32_t>(slab.blockMeans.size());
                    slab.blockActive[row] = hasY && hasZ ? collectVolumeCells(slab, i0, j, k, cellMask, insideLo + 2 * j,
                                                                              insideLo + 2 * j + 2, insideHi + 2 * j,
                                                                              insideHi + 2 * j + 2)
                                                         : 0;
                }
                const float* qy = q0 + kLevelStride;
                const float* qz = next + static_cast<std::size_t>(j) * kLevelStride;
                const std::uint8_t rowClass = classHere[j];
                const bool uniform = rowClass != kMixedRow && (!hasY || classHere[j + 1] == rowClass) &&
                                     (!hasZ || classNext[j] == rowClass);
                auto crossings = [&](const float* a, const float* b) { return kernel.crossings(a, b, width); };
                const std::uint64_t xBits = uniform ? 0 : crossings(q0, q0 + 1) & xMask;
                const std::uint64_t yBits = uniform || !hasY ? 0 : crossings(q0, qy);
                const std::uint64_t zBits = uniform || !hasZ ? 0 : crossings(q0, qz);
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
                    if (!slab.points.push_back(PointSlots{{kNoVertex, kNoVertex, kNoVertex},
                                                          static_cast<std::int32_t>(slab.crossed.size())}))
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
                        // Both records are written in place: built on the stack, a record
                        // is stored in pieces and then read whole to be copied, which the
                        // processor cannot forward from the pieces.
                        if (!slab.crossed.extend(1) || !slab.found.extend(1))
                            verticesOutOfMemory(arrays->vertices.size() + slab.found.size());
                        SurfaceVertex& vert = slab.found[slab.found.size() - 1];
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
                        slab.crossed[slab.crossed.size() - 1] = CrossedEdge{i, j, k, a, column, {gStart[0], gStart[1], gStart[2]}};
                        ++column;
                    }
                }
            }
        }
        if (withVolume) orderBlockCells(slab, i0, cellMask);
    }
    slab.verticesApart = apart;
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

// The five running sums of the volume bracket.
struct VolumeRunning {
    float lower = 0, upper = 0, corner = 0, lowerPopulation = 0, upperPopulation = 0;
};

// One slab's cells with an inside corner, in cell order: their count of inside corners and
// mean map value, and how many each column (i, j) has, at j + ny i.
struct SlabCells {
    const std::uint8_t* counts;
    const float* means;
    const std::int32_t* columns;
};

// Adds the cells in the order i, j, k (k innermost): column after column, and inside a
// column slab after slab. A cell not wholly inside adds 0 to the lower sums, which leaves
// them as they are: they start at +0 and a sum can only become -0 from two -0, so adding
// +0 is exact. Five independent chains of additions set the pace, so the sums stay in
// registers for the whole pass; packing them into vectors (which GCC's straight-line
// vectoriser does) only lengthens each chain by its shuffles. (That option also keeps GCC
// from inlining the function, hence the whole pass lives here.)
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
VolumeRunning addColumns(const SlabCells* slabs, int slabCount, int nx, int ny, float vv) {
    float cornerShare[9];
    for (int c = 0; c <= 8; ++c) cornerShare[c] = vv * static_cast<float>(c) * 0.125f;
    float lower = 0, upper = 0, corner = 0, lowerPopulation = 0, upperPopulation = 0;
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
                for (std::size_t q = 0; q < n; ++q) {
                    const int count = counts[q];
                    const float population = vv * means[q];
                    // All ones for a cell wholly inside (count 8), else zero: a mask and
                    // not a branch, which the cells at the surface would mispredict.
                    const std::uint32_t full = 0u - static_cast<std::uint32_t>(count >> 3);
                    lower += std::bit_cast<float>(std::bit_cast<std::uint32_t>(vv) & full);
                    lowerPopulation += std::bit_cast<float>(std::bit_cast<std::uint32_t>(population) & full);
                    upper += vv;
                    upperPopulation += population;
                    corner += cornerShare[count];
                }
            }
    return {lower, upper, corner, lowerPopulation, upperPopulation};
}

}  // namespace

// The volume bracket, added cell by cell in the order i, j, k (k innermost) in single
// precision, as the sums must be: every slab holds its cells with an inside corner in
// that order, so the sum takes each column's cells slab after slab.
void SurfaceBuilder::sumVolume(VolumeSums& sums) {
    const Workspace& w = *workspace;
    std::vector<SlabCells> slabs;
    for (int s = 0; s < w.slabCount; ++s) {
        const Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        slabs.push_back({slab.cellCounts.store.data(), slab.cellMeans.store.data(), slab.cellColumns.data()});
    }
    const VolumeRunning running = addColumns(slabs.data(), w.slabCount, nx, ny, sums.voxelVolume);
    sums.volumeLower = running.lower;
    sums.volumeUpper = running.upper;
    sums.volumeCornerWeighted = running.corner;
    sums.lowerPopulation = running.lowerPopulation;
    sums.upperPopulation = running.upperPopulation;
}

// Vertices are numbered in the order of grid points with i outermost and k innermost
// (x, y, z edge of each point). The slabs of z layers are swept on the worker threads,
// each also collecting its cells of the volume bracket; then a prefix sum over the
// columns in the order i, j — and inside a column over the slabs — gives every column's
// vertices of each slab their first index, and the vertices are moved to their places
// while the volume's one serial sum in cell order runs beside them.
void SurfaceBuilder::extractVertices(std::FILE* out) {
    Workspace& w = *workspace;
    const int NX = nx, NY = ny, NZ = nz;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
    pass.signsKept = pass.cellsWalked = pass.edgesInVertexOrder = false;
    const bool doVolume = !isCutPlane;
    VolumeSums sums = volume;
    pass.verticesApart = true;

    if (NX > 0) {
        planSlabs(NZ);
        const bool withVolume = doVolume && NX > 1 && NY > 1 && NZ > 1;
        runTasks(w.slabCount, workerThreadCount(),
                 [&](int s) { sweepSlab(w.slabs[static_cast<std::size_t>(s)], withVolume); });
        for (int s = 0; s < w.slabCount; ++s)
            if (!w.slabs[static_cast<std::size_t>(s)].verticesApart) pass.verticesApart = false;

        const std::size_t sy = static_cast<std::size_t>(NX);
        const std::size_t words = static_cast<std::size_t>(wordsPerRow);
        // The volume's serial sum needs only the sweep's cells: it starts at once, beside
        // the numbering of the vertices, and the placing of the vertices follows the
        // numbering on the other threads (a task that finds the numbering unfinished
        // waits for it; tasks are handed out in order, so it is under way). Should the
        // numbering run out of memory, the waiting tasks give up and the failure goes
        // back to the caller.
        enum : int { kNumbering, kNumbered, kNumberingFailed };
        long long nextIndex = 0;
        std::atomic<int> numbering{kNumbering};
        auto numberVertices = [&] {
            nextIndex = numberSlabColumns(NX, NY, vertexBegin);
            if (nextIndex > INT_MAX) verticesOutOfMemory(arrays->vertices.size());
            try {
                if (!reserveForFill(arrays->vertices, static_cast<std::size_t>(nextIndex))) throw std::bad_alloc();
                arrays->vertices.resize(static_cast<std::size_t>(nextIndex));
            } catch (const std::bad_alloc&) {
                verticesOutOfMemory(arrays->vertices.size());
            }
            // The slabs' points follow each other in the slot array, and their crossed
            // edges in the sweep's order.
            long long points = 0, crossed = 0;
            for (int s = 0; s < w.slabCount; ++s) {
                Slab& slab = w.slabs[static_cast<std::size_t>(s)];
                slab.pointBase = points;
                slab.crossedBase = crossed;
                points += static_cast<long long>(slab.points.size());
                crossed += static_cast<long long>(slab.crossed.size());
            }
            if (points > INT_MAX || !w.slots.resize(static_cast<std::size_t>(points))) outOfMemory();
        };
        pass.sweepSlabCount = w.slabCount;
        const int volumeTasks = withVolume ? 1 : 0;
        runTasks(volumeTasks + 1 + w.slabCount, workerThreadCount(), [&](int task) {
            if (task < volumeTasks) {
                sumVolume(sums);
                return;
            }
            if (task == volumeTasks) {
                try {
                    numberVertices();
                } catch (...) {
                    numbering.store(kNumberingFailed, std::memory_order_release);
                    throw;
                }
                numbering.store(kNumbered, std::memory_order_release);
                return;
            }
            int state;
            while ((state = numbering.load(std::memory_order_acquire)) == kNumbering) spinPause();
            if (state == kNumberingFailed) return;
            SurfaceVertex* const dst = arrays->vertices.data();
            Slab& slab = w.slabs[static_cast<std::size_t>(task - volumeTasks - 1)];
            const std::int32_t base = static_cast<std::int32_t>(slab.pointBase);
            const std::size_t firstWord = static_cast<std::size_t>(slab.k0) * NY * words;
            const std::size_t endWord = static_cast<std::size_t>(slab.k1) * NY * words;
            for (std::size_t q = firstWord; q < endWord; ++q) w.wordStart[q] += base;
            // The points and their crossed edges come in the same order: each point's
            // edges run up to the next point's first.
            const std::size_t pointCount = slab.points.size(), edgeCount = slab.crossed.size();
            const std::int32_t edgeBase = static_cast<std::int32_t>(slab.crossedBase);
            PointSlots* const out = w.slots.data() + base;
            std::size_t n = 0;
            for (std::size_t q = 0; q < pointCount; ++q) {
                PointSlots point = slab.points[q];
                const std::size_t edgesEnd =
                    q + 1 < pointCount ? static_cast<std::size_t>(slab.points[q + 1].firstEdge) : edgeCount;
                point.firstEdge += edgeBase;
                for (; n < edgesEnd; ++n) {
                    CrossedEdge& e = slab.crossed[n];
                    e.vertex += slab.columns[static_cast<std::size_t>(e.i) + sy * e.j];
                    point.axis[e.axis] = e.vertex;
                    dst[e.vertex] = slab.found[n];
                }
                out[q] = point;
            }
        });
        vertexEnd = static_cast<int>(nextIndex);
    } else {
        w.slabCount = 0;
        pass.sweepSlabCount = 0;
    }

    if (doVolume) {
        volume = sums;
        volume.volumeEstimate = (volume.volumeLower + volume.volumeUpper) / 2;
        printVolumeReport(volume, out);
    }
}

// The sweep's lists hold every crossed edge with its vertex's final number, in the order
// of the sweep; the passes that go vertex by vertex want them in the order of the
// vertices, which the build without smoothing never asks for.
void SurfaceBuilder::orderEdgesByVertex() {
    if (pass.edgesInVertexOrder || !workspace) return;
    Workspace& w = *workspace;
    if (!w.edges.resize(static_cast<std::size_t>(vertexEnd - vertexBegin))) outOfMemory();
    runTasks(pass.sweepSlabCount, workerThreadCount(), [&](int s) {
        const Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        for (std::size_t n = 0; n < slab.crossed.size(); ++n) {
            const CrossedEdge& e = slab.crossed[n];
            w.edges[static_cast<std::size_t>(e.vertex - vertexBegin)] = e;
        }
    });
    pass.edgesInVertexOrder = true;
}


}  // namespace kelvor
