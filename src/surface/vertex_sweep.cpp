// Pass 1, the vertex sweep.
// Reads: the input grid (isoData), the map grid (mapData, for the vertices' values), the
// iso level, and with the volume the inside bits it makes itself.
// Writes: per slab the crossed edges (Slab::crossed, Slab::found, Slab::points and the
// counts per column), then the shared vertex array (arrays->vertices[vertexBegin,
// vertexEnd)) and the edge slots (Workspace::slots, pointBits, wordStart); with the
// volume, the cells of the bracket that volume_bracket.cpp sums, and the volume report
// on `out`.
// Hands on: SweepResult (the slabs holding the crossed edges, whether the vertices lie
// apart); from it orderEdgesByVertex makes EdgesInVertexOrder (Workspace::edges).
#include "surface/engine_workspace.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kelvor {

using engine::kBlockWidth;
using engine::kLevelStride;
using engine::kMixedRow;
using engine::lowestBit;
using engine::outOfMemory;
using engine::verticesOutOfMemory;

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

// Asks for the cache lines of `count` floats from p. The passes read a block's row
// segments a few hundred bytes apart, a pattern the hardware does not prefetch across
// pages on its own.
inline void prefetchFloats(const float* p, int count) {
    for (int q = 0; q < count; q += 16) __builtin_prefetch(p + q);
    __builtin_prefetch(p + count - 1);
}

// Rows are prefetched this many rows ahead.
constexpr int kPrefetchRows = 4;

// The per-edge steps of the sweep are functions of their own for reading; left to
// itself the compiler calls them, which costs the sweep a few per cent.
#define KELVOR_SWEEP_INLINE inline __attribute__((always_inline))

}  // namespace

// The vertices of the points k0 <= k < slab.k1. Inside the slab the sweep runs in blocks
// of 64 points along x, and inside a block row by row in memory order (k outer, j inner),
// so that the grid is read as a stream: each row segment is turned into value - level
// once (two layers are kept), its crossings become three 64-bit masks, and every crossed
// edge gets its rank within its column (i, j) of this slab — a column sees its points in
// increasing k — and its vertex, computed while the rows are in cache. Edge slots are
// written only at points where a crossed edge starts; pointBits marks them.
// With the volume, the cells k0 <= k < k1 with an inside corner are collected likewise:
// their count of inside corners and mean map value, with their rank in their column.
//
// The steps: the slab's scratch is sized (prepareSweepScratch); per block, the first
// layer is read (startBlock); per layer, the next layer is read ahead and every row's
// crossings are found (sweepLayer, sweepRow), and each crossed edge gets its vertex
// (placeEdgeVertex); the block's volume cells are put in cell order at its end.
namespace {

// The vertex on the crossed edge along axis a from grid point `point`, at the fraction
// t of the way to the next point: its place (grid points at the centres of the
// counts[a] parts of the unit box), its normal from the two points' gradients (sign
// turns it away from the inside), its value from the map values at the two points.
// Returns whether it lies strictly between the two points (false for nan as well).
KELVOR_SWEEP_INLINE bool placeEdgeVertex(SurfaceVertex& vert, const int point[3], const int counts[3], int a, float t,
                                         const float gStart[3], const float gEnd[3], float sign, float mStart,
                                         float mEnd) {
    vert.position[0] = (static_cast<float>(point[0]) + 0.5f) / static_cast<float>(counts[0]);
    vert.position[1] = (static_cast<float>(point[1]) + 0.5f) / static_cast<float>(counts[1]);
    vert.position[2] = (static_cast<float>(point[2]) + 0.5f) / static_cast<float>(counts[2]);
    const float along = (static_cast<float>(point[a]) + t + 0.5f) / static_cast<float>(counts[a]);
    const bool between =
        along > vert.position[a] && along < (static_cast<float>(point[a] + 1) + 0.5f) / static_cast<float>(counts[a]);
    vert.position[a] = along;
    const float w0 = 1.0f - t;
    for (int c = 0; c < 3; ++c) vert.normal[c] = sign * (w0 * gStart[c] + t * gEnd[c]);
    normaliseVector(vert.normal);
    vert.value = w0 * mStart + t * mEnd;
    vert.orientation = 1;
    return between;
}

}  // namespace

struct SurfaceBuilder::SlabSweep {
    SlabSweep(SurfaceBuilder& builder, Slab& slab, bool withVolume)
        : builder(builder),
          slab(slab),
          withVolume(withVolume),
          NX(builder.nx),
          NY(builder.ny),
          NZ(builder.nz),
          sy(static_cast<std::size_t>(NX)),
          sz(static_cast<std::size_t>(NX) * NY),
          words(static_cast<std::size_t>(builder.wordsPerRow)),
          iso(builder.isoLevel),
          sign(builder.isoLevel > 0 ? -1.0f : 1.0f),
          v(builder.isoData),
          m(builder.mapData),
          kernel(*builder.kernels) {}

    SurfaceBuilder& builder;
    Slab& slab;
    const bool withVolume;
    const int NX, NY, NZ;
    const std::size_t sy, sz;  // grid steps along y and z
    const std::size_t words;   // of pointBits per row
    const float iso;
    const float sign;  // normals point away from the inside
    const float* const v;
    const float* const m;
    const engine::SweepKernels& kernel;

    // The block at hand: points i0 <= i < i0 + width.
    int i0 = 0, width = 0;
    int taken = 0;            // points read per row segment: the block's, and the next block's first
    std::size_t word = 0;     // of pointBits
    std::uint64_t xMask = 0;  // points whose x edge lies in the grid; also the block's cells
    float* layers[2] = {};    // value - level of the rows of layers k & 1
    bool apart = true;        // no vertex so far sits on a grid point

    void startBlock(int first);
    void fillLayer(int k, float* layer);
    void gradient(int k, int pi, int pj, int dk, float g[3]);
    // What the rows of layer k read and write, found once per layer.
    struct Layer {
        int k;
        bool hasZ;
        const float* cur;   // value - level of layer k's rows
        const float* next;  // and of layer k + 1's
        const std::uint8_t* classHere;
        const std::uint8_t* classNext;
        const std::uint64_t* insideLo;  // with the volume: inside bits of layers k and k + 1
        const std::uint64_t* insideHi;
        std::uint64_t* pointBits;  // of row (0, k)
        std::int32_t* wordStart;   // likewise
        std::int32_t* columns;
    };
    void sweepLayer(int k);
    void sweepRow(const Layer& layer, int j);
};

void SurfaceBuilder::sweepSlab(Slab& slab, bool withVolume) {
    prepareSweepScratch(slab, withVolume);
    SlabSweep sweep(*this, slab, withVolume);
    for (int i0 = 0; i0 < nx; i0 += kBlockWidth) {
        sweep.startBlock(i0);
        for (int k = slab.k0; k < slab.k1; ++k) sweep.sweepLayer(k);
        if (withVolume) orderBlockCells(slab, i0, sweep.xMask);
    }
    slab.verticesApart = sweep.apart;
}

// Sizes the slab's scratch for the sweep and empties what the sweep fills.
void SurfaceBuilder::prepareSweepScratch(Slab& slab, bool withVolume) {
    const int NX = nx, NY = ny;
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
}

// Takes up the block of points first <= i < first + 64 (fewer at the grid's end) and
// reads the slab's first layer of it.
void SurfaceBuilder::SlabSweep::startBlock(int first) {
    i0 = first;
    const int i1 = std::min(NX, i0 + kBlockWidth);
    width = i1 - i0;
    const bool hasRight = i1 < NX;  // the segment's x edges reach the next block
    taken = width + (hasRight ? 1 : 0);
    word = static_cast<std::size_t>(i0 >> 6);
    const std::uint64_t widthMask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    // Cells of the block: one per point but the grid's last along x.
    xMask = hasRight ? widthMask : widthMask >> 1;
    layers[0] = slab.levels.data();
    layers[1] = slab.levels.data() + static_cast<std::size_t>(NY) * kLevelStride;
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
}

// Turns the block's row segments of layer k into value - level, with each row's class
// (wholly above, wholly below or mixed) and, with the volume, its inside bits, and asks
// for the rows the next steps will read.
KELVOR_SWEEP_INLINE void SurfaceBuilder::SlabSweep::fillLayer(int k, float* layer) {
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
}

// The gradient at point i0 + pi of row (pj, layer k + dk), dk 0 or 1, computed once
// per layer in hand.
KELVOR_SWEEP_INLINE void SurfaceBuilder::SlabSweep::gradient(int k, int pi, int pj, int dk, float g[3]) {
    const int layer = (k + dk) & 1;
    std::uint64_t& known = slab.gradientKnown[(static_cast<std::size_t>(layer) * NY + pj) * 2 + (pi >> 6)];
    float* kept = slab.gradients.data() + ((static_cast<std::size_t>(layer) * NY + pj) * kGradientStride + pi) * 3;
    const std::uint64_t bit = std::uint64_t{1} << (pi & 63);
    if (!(known & bit)) {
        builder.gradientAt(i0 + pi, pj, k + dk, kept);
        known |= bit;
    }
    g[0] = kept[0];
    g[1] = kept[1];
    g[2] = kept[2];
}

// Row j of layer k: with the volume its cells with an inside corner; the crossed x, y
// and z edges starting at its points as masks, marked in pointBits, a slot record for
// each point where one starts and a vertex for each crossed edge.
KELVOR_SWEEP_INLINE void SurfaceBuilder::SlabSweep::sweepRow(const Layer& layer, int j) {
    const int k = layer.k;
    const bool hasY = j + 1 < NY;
    const bool hasZ = layer.hasZ;
    const float* q0 = layer.cur + static_cast<std::size_t>(j) * kLevelStride;
    // The layer after next is read in one quick pass when this one is done;
    // asked for here, its rows arrive while this layer's crossings are worked.
    if (k + 2 < NZ) prefetchFloats(v + sy * j + sz * (k + 2) + i0, taken);
    if (withVolume) {
        const std::uint64_t* insideLo = layer.insideLo;
        const std::uint64_t* insideHi = layer.insideHi;
        const std::size_t row = static_cast<std::size_t>(k - slab.k0) * NY + j;
        slab.blockRowStart[row] = static_cast<std::int32_t>(slab.blockMeans.size());
        slab.blockActive[row] =
            hasY && hasZ ? builder.collectVolumeCells(slab, i0, j, k, xMask, insideLo + 2 * j, insideLo + 2 * j + 2,
                                                      insideHi + 2 * j, insideHi + 2 * j + 2)
                         : 0;
    }
    const float* qy = q0 + kLevelStride;
    const float* qz = layer.next + static_cast<std::size_t>(j) * kLevelStride;
    const std::uint8_t rowClass = layer.classHere[j];
    const bool uniform = rowClass != kMixedRow && (!hasY || layer.classHere[j + 1] == rowClass) &&
                         (!hasZ || layer.classNext[j] == rowClass);
    const int n = width;
    auto crossings = [&](const float* a, const float* b) { return kernel.crossings(a, b, n); };
    const std::uint64_t xBits = uniform ? 0 : crossings(q0, q0 + 1) & xMask;
    const std::uint64_t yBits = uniform || !hasY ? 0 : crossings(q0, qy);
    const std::uint64_t zBits = uniform || !hasZ ? 0 : crossings(q0, qz);
    const std::uint64_t any = xBits | yBits | zBits;
    layer.pointBits[static_cast<std::size_t>(j) * words + word] = any;
    // Slab-local for now; the slab's base is added when the slabs are joined.
    layer.wordStart[static_cast<std::size_t>(j) * words + word] = static_cast<std::int32_t>(slab.points.size());
    std::int32_t* const columns = layer.columns;
    const float* const ends[3] = {q0 + 1, qy, qz};
    const std::uint64_t axisBits[3] = {xBits, yBits, zBits};
    const std::size_t steps[3] = {1, sy, sz};
    const int counts[3] = {NX, NY, NZ};
    const std::size_t rowBase = sy * j + sz * k;
    bool rowApart = true;
    for (std::uint64_t left = any; left; left &= left - 1) {
        const int ii = lowestBit(left);
        const int i = i0 + ii;
        const std::size_t p = rowBase + i;
        // The crossed edges' slots are filled in when the vertices get their numbers.
        if (!slab.points.push_back(
                PointSlots{{kNoVertex, kNoVertex, kNoVertex}, static_cast<std::int32_t>(slab.crossed.size())}))
            verticesOutOfMemory(builder.arrays->vertices.size() + slab.found.size());
        std::int32_t& column = columns[static_cast<std::size_t>(i) + sy * j];
        float gStart[3];
        gradient(k, ii, j, 0, gStart);
        const float q0v = q0[ii];
        const int point[3] = {i, j, k};
        for (int a = 0; a < 3; ++a) {
            if (!((axisBits[a] >> ii) & 1u)) continue;
            // Both records are written in place: built on the stack, a record
            // is stored in pieces and then read whole to be copied, which the
            // processor cannot forward from the pieces.
            if (!slab.crossed.extend(1) || !slab.found.extend(1))
                verticesOutOfMemory(builder.arrays->vertices.size() + slab.found.size());
            const float t = q0v / (q0v - ends[a][ii]);
            float gEnd[3];
            gradient(k, ii + (a == 0), j + (a == 1), a == 2, gEnd);
            rowApart &= placeEdgeVertex(slab.found[slab.found.size() - 1], point, counts, a, t, gStart, gEnd, sign,
                                        m[p], m[p + steps[a]]);
            slab.crossed[slab.crossed.size() - 1] = CrossedEdge{i, j, k, a, column, {gStart[0], gStart[1], gStart[2]}};
            ++column;
        }
    }
    apart = apart && rowApart;
}

// The crossings of layer k, row by row, with the next layer read ahead.
void SurfaceBuilder::SlabSweep::sweepLayer(int k) {
    float* next = layers[(k + 1) & 1];
    if (k + 1 < NZ) fillLayer(k + 1, next);
    if (k > slab.k0)
        std::fill(slab.gradientKnown.begin() + static_cast<std::ptrdiff_t>(((k + 1) & 1) * 2 * NY),
                  slab.gradientKnown.begin() + static_cast<std::ptrdiff_t>((((k + 1) & 1) + 1) * 2 * NY), 0);
    const std::size_t firstRow = static_cast<std::size_t>(NY) * k;
    const Layer layer{k,
                      k + 1 < NZ,
                      layers[k & 1],
                      next,
                      slab.rowClasses.data() + static_cast<std::size_t>(k & 1) * NY,
                      slab.rowClasses.data() + static_cast<std::size_t>((k + 1) & 1) * NY,
                      withVolume ? slab.insideRows.data() + static_cast<std::size_t>(k & 1) * NY * 2 : nullptr,
                      withVolume ? slab.insideRows.data() + static_cast<std::size_t>((k + 1) & 1) * NY * 2 : nullptr,
                      builder.workspace->pointBits.data() + firstRow * words,
                      builder.workspace->wordStart.data() + firstRow * words,
                      slab.columns.data()};
    for (int j = 0; j < NY; ++j) sweepRow(layer, j);
}

// Vertices are numbered in the order of grid points with i outermost and k innermost
// (x, y, z edge of each point). The slabs of z layers are swept on the worker threads,
// each also collecting its cells of the volume bracket; then a prefix sum over the
// columns in the order i, j — and inside a column over the slabs — gives every column's
// vertices of each slab their first index, and the vertices are moved to their places
// while the volume's one serial sum in cell order runs beside them.
SweepResult SurfaceBuilder::sweepVertices(std::FILE* out) {
    Workspace& w = *workspace;
    const int NX = nx, NY = ny, NZ = nz;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
    const bool doVolume = !isCutPlane;
    VolumeSums sums = volume;
    SweepResult sweep;
    sweep.sweptApart = true;

    if (NX > 0) {
        const int slabCount = planSlabs(NZ);
        sweep.slabCount = slabCount;
        const bool withVolume = doVolume && NX > 1 && NY > 1 && NZ > 1;
        runTasks(slabCount, workerThreadCount(),
                 [&](int s) { sweepSlab(w.slabs[static_cast<std::size_t>(s)], withVolume); });
        for (int s = 0; s < slabCount; ++s)
            if (!w.slabs[static_cast<std::size_t>(s)].verticesApart) sweep.sweptApart = false;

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
            nextIndex = numberSlabColumns(slabCount, NX, NY, vertexBegin);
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
            for (int s = 0; s < slabCount; ++s) {
                Slab& slab = w.slabs[static_cast<std::size_t>(s)];
                slab.pointBase = points;
                slab.crossedBase = crossed;
                points += static_cast<long long>(slab.points.size());
                crossed += static_cast<long long>(slab.crossed.size());
            }
            if (points > INT_MAX || !w.slots.resize(static_cast<std::size_t>(points))) outOfMemory();
        };
        const int volumeTasks = withVolume ? 1 : 0;
        runTasks(volumeTasks + 1 + slabCount, workerThreadCount(), [&](int task) {
            if (task < volumeTasks) {
                sumVolume(slabCount, sums);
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
    }

    if (doVolume) {
        volume = sums;
        volume.volumeEstimate = (volume.volumeLower + volume.volumeUpper) / 2;
        volume.periodic = periodicCell;
        // A periodic grid's box faces are the cell's: the surface goes on in the next cell.
        if (!periodicCell) volume.openFaceArea = insideFaceAreas(isoData, nx, ny, nz, isoLevel, volume.cellFaceAreas);
        printVolumeReport(volume, out);
    }
    return sweep;
}

// The sweep's lists hold every crossed edge with its vertex's final number, in the order
// of the sweep; the passes that go vertex by vertex want them in the order of the
// vertices, which the build without smoothing never asks for.
EdgesInVertexOrder SurfaceBuilder::orderEdgesByVertex(const SweepResult& sweep) {
    Workspace& w = *workspace;
    EdgesInVertexOrder ordered;
    ordered.count = static_cast<std::size_t>(vertexEnd - vertexBegin);
    if (!w.edges.resize(ordered.count)) outOfMemory();
    ordered.edges = w.edges.data();
    runTasks(sweep.slabCount, workerThreadCount(), [&](int s) {
        const Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        for (std::size_t n = 0; n < slab.crossed.size(); ++n) {
            const CrossedEdge& e = slab.crossed[n];
            w.edges[static_cast<std::size_t>(e.vertex - vertexBegin)] = e;
        }
    });
    return ordered;
}


}  // namespace kelvor
