// The engine's scratch; only the engine's own files include this. The scratch of a build
// lives in one Workspace (owned by a SurfaceScratch), cut into slabs of z layers that the
// passes run on separate threads. The results the passes hand to each other are in
// surface_builder.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/page_array.h"
#include "platform/parallel.h"
#include "surface/surface_builder.h"
#include "surface/sweep_kernels.h"

namespace kelvor {

namespace engine {

// Out of memory for scratch, or for more vertices (`count` is how many there were).
[[noreturn]] inline void outOfMemory() { throw SurfaceOutOfMemory(scratchOutOfMemoryMessage()); }
[[noreturn]] inline void verticesOutOfMemory(std::size_t count) {
    throw SurfaceOutOfMemory(verticesOutOfMemoryMessage(static_cast<int>(count)));
}

inline int lowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

}  // namespace engine

// The slots of the three edges that start at one grid point (x, y, z), and where the
// point's first crossed edge stands in the sweep's order of all crossed edges (slab
// after slab, each in the order of its Slab::crossed); its others follow in axis order.
struct PointSlots {
    EdgeSlot axis[3];
    std::int32_t firstEdge;
};

// Where each vertex of this builder comes from, in the order of the sweep (blocks of
// 64 points along x, rows in memory order inside a block), with the gradient at the
// edge's start point, where the orientation pass reads it.
struct engine::CrossedEdge {
    std::int32_t i, j, k, axis;
    std::int32_t vertex;
    float gradient[3];
};

// A growable page-backed list (capacity kept between builds; huge pages when large).
template <class T>
struct SurfaceBuilder::PageVector {
    PageArray<T> store;
    std::size_t count = 0;
    void clear() { count = 0; }
    // Returns false when memory is exhausted (contents kept).
    bool reserve(std::size_t n) {
        if (n <= store.size()) return true;
        std::size_t cap = store.size() ? store.size() : 1024;
        while (cap < n) cap *= 2;
        PageArray<T> bigger;
        if (!bigger.resize(cap)) return false;
        for (std::size_t q = 0; q < count; ++q) bigger[q] = store[q];
        store = std::move(bigger);
        return true;
    }
    bool push_back(const T& v) {
        if (count == store.size() && !reserve(count + 1)) return false;
        store[count++] = v;
        return true;
    }
    T& operator[](std::size_t q) { return store[q]; }
    const T& operator[](std::size_t q) const { return store[q]; }
    std::size_t size() const { return count; }
    // Appends n elements left for the caller to fill; false when memory is exhausted.
    bool extend(std::size_t n) { return extend(n, n); }
    // The same, with room for `room` (at least n) elements from the old end, which the
    // caller may write or read beyond the n appended ones.
    bool extend(std::size_t n, std::size_t room) {
        if (!reserve(count + room)) return false;
        count += n;
        return true;
    }
};

// The sweep and the polygon walk cut the grid into slabs of whole z layers that run on
// separate threads; each slab keeps its own counts per column (i, j), and a column's
// entries of slab s come before those of slab s + 1, which is the order of k.
struct SurfaceBuilder::Slab {
    int k0 = 0, k1 = 0;                       // points k0 <= k < k1 (cells likewise)
    PageArray<std::int32_t> columns;          // nx * ny: counts, then first indices
    PageVector<CrossedEdge> crossed;          // one per vertex of this slab, sweep order
    PageVector<SurfaceVertex> found;          // the vertices in the order of `crossed`
    PageVector<PointSlots> points;            // slots of this slab's points that start a crossed edge
    long long pointBase = 0;                  // where they go in Workspace::slots
    long long crossedBase = 0;                // where `crossed` starts in the sweep's order of all slabs
    PageArray<float> levels;                  // value - isoLevel of two layers of a block's row segments
    PageArray<std::uint8_t> rowClasses;       // and whether each segment lies wholly on one side
    PageArray<float> gradients;               // gradients of two layers of a block's row segments
    PageArray<std::uint64_t> gradientKnown;   // which of them are computed, two words per row
    // The volume bracket's cells with an inside corner, found by the sweep in memory
    // order, are kept in the order of their cells (i, j, k) for the serial sum: each
    // block's are put in that order when the block is done, while they are in cache.
    PageArray<std::uint64_t> insideRows;      // inside bits of two layers of a block's row segments, two words per row
    PageArray<std::int32_t> blockColumns;     // the block's count of such cells per column (ii, j), at ii + 64 j
    PageArray<std::int32_t> cellColumns;      // nx * ny: this slab's count per column (i, j), at j + ny i
    PageArray<std::uint64_t> blockActive;     // per row (j, k) of the block at hand: its cells with an inside corner
    PageArray<std::int32_t> blockRowStart;    // and the index of the first of them in blockMeans
    PageVector<float> blockMeans;             // the block's cells in sweep order: mean map value
    PageVector<std::uint8_t> blockCounts;     // and count of inside corners
    PageArray<std::int32_t> blockStarts;      // next place of each column (ii, j) of the block
    PageVector<float> cellMeans;              // this slab's cells in cell order
    PageVector<std::uint8_t> cellCounts;
    // This slab's polygons in memory order, packed: each record is the leading part
    // of a SurfacePolygon (centre, count and `count` vertex indices), about half of a
    // full record, which has room for thirteen.
    PageVector<std::int32_t> polygons;
    PageVector<std::int32_t> polygonColumns;  // the column of each of them
    long long polygonVertices = 0;
    bool verticesApart = true;                // no vertex of this slab sits on a grid point
    bool wouldMerge = false;                  // a polygon would merge coincident vertices
};

// Scratch of one build, kept by a SurfaceScratch from build to build.
struct engine::Workspace {
    using Slab = SurfaceBuilder::Slab;
    template <class T>
    using PageVector = SurfaceBuilder::PageVector<T>;
    // The x, y and z slots of the grid points where a crossed edge starts, and only of
    // those: a word of pointBits marks them among 64 points of a row, and wordStart
    // gives the index of the word's first marked point here (the others follow in
    // the order of x). Twelve bytes for every grid point would be most of a build's
    // memory, for slots that are nearly all empty.
    PageArray<PointSlots> slots;
    PageArray<std::uint64_t> pointBits;       // per row (j, k): wordsPerRow words, bit i: a crossed edge starts at i
    PageArray<std::int32_t> wordStart;        // per word of pointBits: index in slots of its first marked point
    PageArray<std::int32_t> columns;          // nx * ny: counts, then first indices (serial passes)
    std::vector<Slab> slabs;                  // as many as the pass at hand cut the grid into
    // The crossed edges of this builder in the order of their vertices (EdgesInVertexOrder).
    PageArray<CrossedEdge> edges;
    PageVector<std::int64_t> activeCells;       // exact path: the cells with crossed edges
    PageArray<SurfaceVertex> vertexCopy;        // regularisation working copy
    PageArray<std::uint64_t> sortItems, sortBuffer;  // polygons sorted on their way out of the slabs
    PolygonSortScratch polygonSort;             // sorting the shared array, where they cannot be
    // Per crossed edge, in the sweep's order, the vertices its four faces join its
    // vertex to, as orientByWalking's walk notes them: +b, -b, +c, -c (b, c the axes
    // after the edge's in cyclic order), kNoVertex where the walk made no note.
    PageArray<std::int32_t> faceNotes;
    // The orientation signs of the builder's vertices (at vertex - vertexBegin), a
    // compact copy for choosing the windings of the polygons.
    PageArray<std::int8_t> signs;
};


// How far ahead forEachCrossedEdge asks for the rows, slots and vertices around an edge.
inline constexpr std::size_t kNeighbourRowsAhead = 32, kNeighbourSlotsAhead = 16, kNeighbourVerticesAhead = 6;

template <class F>
void SurfaceBuilder::forEachCrossedEdge(const EdgesInVertexOrder& edges, F&& f, const std::function<void()>& alongside) {
    const CrossedEdge* const e = edges.edges;
    runInPieces(edges.count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
            // Neighbouring vertices along x, y or z lie in other rows of the slot tables,
            // far apart in memory: their rows are fetched well ahead, and once those have
            // arrived, the slots they point to.
            if (n + kNeighbourRowsAhead < end)
                prefetchNeighbourRows(e[n + kNeighbourRowsAhead]);
            if (n + kNeighbourSlotsAhead < end)
                prefetchNeighbourSlots(e[n + kNeighbourSlotsAhead]);
            if (n + kNeighbourVerticesAhead < end)
                prefetchNeighbourVertices(e[n + kNeighbourVerticesAhead]);
            f(e[n]);
        }
    }, alongside);
}

// The grid point of edge e moved by (da, db, dc) along the edge's axis and the next two
// axes in cyclic order.
inline void neighbourPoint(const SurfaceBuilder::CrossedEdge& e, int da, int db, int dc, int q[3]) {
    const int a = e.axis;
    q[0] = e.i;
    q[1] = e.j;
    q[2] = e.k;
    q[a] += da;
    q[(a + 1) % 3] += db;
    q[(a + 2) % 3] += dc;
}

inline void SurfaceBuilder::prefetchNeighbourRows(const CrossedEdge& e) const {
    const Workspace& w = *workspace;
    const std::size_t words = static_cast<std::size_t>(wordsPerRow);
    const std::size_t word = static_cast<std::size_t>(e.i >> 6);
    // The rows (j, k) of the edge's start and of its neighbours across the four faces.
    const int moves[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& move : moves) {
        int q[3];
        neighbourPoint(e, 0, move[0], move[1], q);
        if (static_cast<unsigned>(q[1]) >= static_cast<unsigned>(ny) || static_cast<unsigned>(q[2]) >= static_cast<unsigned>(nz))
            continue;
        const std::size_t at = (static_cast<std::size_t>(q[1]) + static_cast<std::size_t>(ny) * q[2]) * words + word;
        __builtin_prefetch(w.pointBits.data() + at);
        __builtin_prefetch(w.wordStart.data() + at);
    }
}

inline void SurfaceBuilder::prefetchNeighbourVertices(const CrossedEdge& e) const {
    const SurfaceVertex* v = arrays->vertices.data();
    const int a = e.axis, b = (a + 1) % 3, c = (a + 2) % 3;
    auto vertexOf = [&](int axis, int da, int db, int dc) {
        int q[3];
        neighbourPoint(e, da, db, dc, q);
        const EdgeSlot slot = slotAt(axis, q[0], q[1], q[2]);
        if (slot != kNoVertex) __builtin_prefetch(v + slot);
    };
    // The other three edges of each of the four faces around the edge.
    vertexOf(b, 0, 0, 0);
    vertexOf(b, 1, 0, 0);
    vertexOf(a, 0, 1, 0);
    vertexOf(b, 0, -1, 0);
    vertexOf(b, 1, -1, 0);
    vertexOf(a, 0, -1, 0);
    vertexOf(c, 0, 0, 0);
    vertexOf(c, 1, 0, 0);
    vertexOf(a, 0, 0, 1);
    vertexOf(c, 0, 0, -1);
    vertexOf(c, 1, 0, -1);
    vertexOf(a, 0, 0, -1);
}

inline void SurfaceBuilder::prefetchNeighbourSlots(const CrossedEdge& e) const {
    const Workspace& w = *workspace;
    auto slotOf = [&](int da, int db, int dc) {
        int q[3];
        neighbourPoint(e, da, db, dc, q);
        const std::ptrdiff_t at = findPoint(q[0], q[1], q[2]);
        if (at >= 0) __builtin_prefetch(w.slots.data() + at);
    };
    slotOf(1, 0, 0);
    slotOf(0, 1, 0);
    slotOf(0, -1, 0);
    slotOf(1, -1, 0);
    slotOf(0, 0, 1);
    slotOf(0, 0, -1);
    slotOf(1, 0, -1);
}

inline std::ptrdiff_t SurfaceBuilder::findPoint(int i, int j, int k) const {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(nx) || static_cast<unsigned>(j) >= static_cast<unsigned>(ny) ||
        static_cast<unsigned>(k) >= static_cast<unsigned>(nz) || !workspace)
        return -1;
    const std::size_t word = (static_cast<std::size_t>(j) + static_cast<std::size_t>(ny) * static_cast<std::size_t>(k)) *
                                 static_cast<std::size_t>(wordsPerRow) +
                             static_cast<std::size_t>(i >> 6);
    const std::uint64_t bits = workspace->pointBits[word];
    const int bit = i & 63;
    if (!((bits >> bit) & 1u)) return -1;
    return workspace->wordStart[word] + __builtin_popcountll(bits & ((std::uint64_t{1} << bit) - 1));
}

inline EdgeSlot SurfaceBuilder::slotAt(int axis, int i, int j, int k) const {
    const std::ptrdiff_t q = findPoint(i, j, k);
    return q < 0 ? kNoVertex : workspace->slots[static_cast<std::size_t>(q)].axis[axis];
}

// How many slabs of z layers a pass over `layers` layers uses on `threads` threads: a
// few per thread, so that a slab holding much of the surface does not leave the other
// threads idle, but not so many that their per-column counts outweigh the grid.
int slabCountFor(int layers, int threads);

// Asks the kernel to back [p, p + bytes) with huge pages where whole ones fit (a page
// fault costs as much for 4 KiB as for 2 MiB). Harmless where that is not available.
void adviseHugePages(void* p, std::size_t bytes);

// Makes room for n elements in a vector whose memory the engine fills right after: the
// capacity grows by half at least, and fresh blocks are advised to use huge pages.
// Returns false when memory is exhausted.
template <class T, class A>
bool reserveForFill(std::vector<T, A>& v, std::size_t n) {
    if (n <= v.capacity()) return true;
    try {
        v.reserve(std::max(n, v.capacity() + v.capacity() / 2));
    } catch (const std::bad_alloc&) {
        return false;
    }
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
    return true;
}

}  // namespace kelvor
