// The surface engine's build, pass by pass (each in its own file, which opens with what
// it reads and writes), and the results each hands to the next:
//
//   1. vertex sweep (vertex_sweep.cpp): the grid, slab by slab of z layers on the worker
//      threads, into a vertex on every crossed grid edge, numbered in the order of the
//      grid points (i outermost); the edge slots that the later passes look vertices up
//      in. -> SweepResult
//   2. volume bracket (volume_bracket.cpp): beside the sweep, the cells with an inside
//      corner, summed in cell order into the volume and population bracket.
//   3. smoothing (regularisation.cpp), as often as asked: every vertex towards its
//      neighbours, vertex by vertex (EdgesInVertexOrder, made once from the
//      SweepResult); each pass ends with the orientation and marks the sweep's vertices
//      as moved. -> Orientation
//   4. orientation (orientation.cpp): the sign of every vertex, which chooses the
//      windings; from the faces around its edge (EdgesInVertexOrder), or from the notes
//      of the polygon walk (CellWalk), which the Orientation then carries. -> Orientation
//   5. polygon walk (polygon_walk.cpp): the cells, slab by slab, each closing one polygon
//      per piece of surface, packed per slab. -> CellWalk
//   6. polygon placement and sort (polygon_placement.cpp): the packed polygons of the
//      CellWalk to their places in cell order, or straight to their places in a depth
//      order, wound as the Orientation says.
//
// This file: the input, the scratch, the cutting into slabs and their numbering, and the
// plain sequence for callers that run the passes one call at a time.
// The vector kernels of passes 1 and 2 are in sweep_kernels*.cpp behind one table.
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
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace kelvor {

using engine::outOfMemory;

std::string scratchOutOfMemoryMessage() { return "Less Memory(X)!!\n"; }

std::string verticesOutOfMemoryMessage(long long count) {
    return "Less Memory(ort) " + std::to_string(count) + "!!\n";
}

void normaliseVector(float v[3]) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return;
    float inverse = 1.0f / length;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
}

SurfaceScratch::SurfaceScratch() = default;
SurfaceScratch::~SurfaceScratch() = default;
SurfaceScratch::SurfaceScratch(SurfaceScratch&&) noexcept = default;
SurfaceScratch& SurfaceScratch::operator=(SurfaceScratch&&) noexcept = default;

void SurfaceScratch::release() { workspace.reset(); }

SurfaceBuilder::~SurfaceBuilder() = default;

void SurfaceBuilder::release() {
    workspace = nullptr;
    scratchInUse = nullptr;
    ownScratch.release();
}

void SurfaceBuilder::freeScratch() {
    workspace = nullptr;
    if (scratchInUse) scratchInUse->release();
    scratchInUse = nullptr;
}

EdgeSlot SurfaceBuilder::edgeSlot(const SweepResult&, int axis, int i, int j, int k) const {
    return slotAt(axis, i, j, k);
}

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
    initialise(input, target, ownScratch);
}

void SurfaceBuilder::initialise(const SurfaceInput& input, SurfaceArrays& target, SurfaceScratch& scratch) {
    isCutPlane = input.kind == SurfaceKind::CutPlane;
    periodicCell = input.periodic;
    kernels = input.kernels == VectorKernels::Scalar ? &engine::scalarKernels() : &engine::bestKernels();
    // A grid without points (or without values) is handled as an empty grid, and so is
    // one with fewer than 2 points along an axis: it has no cell, so vertices on its
    // edges would belong to no polygon, and statistics over them would describe no surface.
    const bool empty = !input.isoData || input.nx < 2 || input.ny < 2 || input.nz < 2;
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
    volume.voxelVolume = points > 0 ? input.boxEdges[0] * input.boxEdges[1] * input.boxEdges[2] / static_cast<double>(points)
                                    : 0.0;
    if (points > 0) volume.cellEdges = {input.boxEdges[0] / nx, input.boxEdges[1] / ny, input.boxEdges[2] / nz};
    const std::array<double, 3>& e = volume.cellEdges;
    volume.cellFaceAreas = {e[1] * e[2], e[0] * e[2], e[0] * e[1]};
    if (input.cell && points > 0) {
        volume.voxelVolume = input.cell->cellVolume;
        volume.cellFaceAreas = input.cell->faceAreas;
    }

    valueMax = -1e38f;
    valueMin = 1e38f;
    statistics = ValueStatistics{};
    polygonVertexTotal = 0;

    // The builder's own scratch goes when it builds in a borrowed one.
    if (&scratch != &ownScratch) ownScratch.release();
    if (!scratch.workspace) {
        scratch.workspace.reset(new (std::nothrow) Workspace);
        if (!scratch.workspace) outOfMemory();
    }
    workspace = scratch.workspace.get();
    scratchInUse = &scratch;
    Workspace& w = *workspace;
    wordsPerRow = (nx + 63) / 64;
    if (!w.pointBits.resize(static_cast<std::size_t>(ny) * nz * wordsPerRow) ||
        !w.wordStart.resize(static_cast<std::size_t>(ny) * nz * wordsPerRow) ||
        !w.columns.resize(static_cast<std::size_t>(nx) * ny))
        outOfMemory();

    isoData = input.isoData;
    mapData = input.mapData ? input.mapData : input.isoData;
    isoLevel = input.isoLevel;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
}

int slabCountFor(int layers, int threads) {
    if (threads <= 1 || layers <= 1) return 1;
    // Every slab keeps a count per column (i, j): beyond one slab per thread, at most one
    // slab per four layers keeps those counts within about a byte per grid point.
    const int count = std::min(4 * threads, std::max(threads, layers / 4));
    return std::max(1, std::min(layers, count));
}

// Cuts the z layers into slabs for the worker threads; returns how many.
int SurfaceBuilder::planSlabs(int layers) {
    Workspace& w = *workspace;
    const int count = slabCountFor(layers, workerThreadCount());
    if (w.slabs.size() < static_cast<std::size_t>(count)) w.slabs.resize(static_cast<std::size_t>(count));
    for (int s = 0; s < count; ++s) {
        Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        slab.k0 = static_cast<int>(static_cast<long long>(layers) * s / count);
        slab.k1 = static_cast<int>(static_cast<long long>(layers) * (s + 1) / count);
    }
    return count;
}

long long SurfaceBuilder::numberSlabColumns(int slabCount, int columnsI, int columnsJ, long long first) {
    Workspace& w = *workspace;
    const std::size_t sy = static_cast<std::size_t>(nx);
    const std::size_t slabs = static_cast<std::size_t>(slabCount);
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

}  // namespace kelvor
