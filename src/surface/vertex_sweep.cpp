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
