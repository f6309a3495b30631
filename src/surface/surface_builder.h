// The isosurface engine: one SurfaceBuilder turns a scalar grid (values x fastest,
// v[i + nx*(j + ny*k)]) into vertices on the crossed grid edges, brackets the enclosed
// volume, smooths, orients and joins the vertices into polygons. Vertex positions are
// grid-fraction coordinates: grid point i of n lies at (i + 0.5) / n on its axis.
//
// Exactness: the vertices are numbered in the order of a sweep over the grid points with
// i outermost and k innermost (x, y, z edge of each point), polygons come in the order of
// the cells (i outermost, k innermost), and the single-precision volume sums are added in
// that cell order. Internally the passes run in memory order (x fastest) and restore these
// orders through per-column (i, j) counts and prefix sums, so the output is the same.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <cstdio>
#include <functional>
#include <vector>

#include "platform/page_array.h"
#include "platform/parallel.h"
#include "surface/polygon_sort.h"
#include "surface/surface_arrays.h"
#include "surface/value_statistics.h"

namespace kelvor {

// Whether the engine may use the processor's 512-bit vector instructions where it has
// them (default: yes). The results are the same either way; tests run both ways.
void allowWideVectors(bool allow);
// Whether the engine uses them now.
bool wideVectorsInUse();

// The vertex on the grid edge from a point to the next point along one axis: the index
// into the shared vertex array, or kNoVertex.
using EdgeSlot = std::int32_t;
inline constexpr EdgeSlot kNoVertex = -1;

// The slots of the three edges that start at one grid point (x, y, z), and where the
// point's first crossed edge stands in the sweep's order of all crossed edges (slab
// after slab, each in the order of its Slab::crossed); its others follow in axis order.
struct PointSlots {
    EdgeSlot axis[3];
    std::int32_t firstEdge;
};

// The twelve edges of cell (i, j, k) as (axis, di, dj, dk): 0 x(i,j,k), 1 y(i,j,k),
// 2 z(i,j,k), 3 x(i,j,k+1), 4 y(i,j,k+1), 5 z(i,j+1,k), 6 x(i,j+1,k), 7 y(i+1,j,k),
// 8 z(i+1,j,k), 9 x(i,j+1,k+1), 10 y(i+1,j,k+1), 11 z(i+1,j+1,k).
struct CellEdge {
    int axis, di, dj, dk;
};
extern const std::array<CellEdge, 12> cellEdges;

// For cell edge e and its two faces f = 0, 1: the face's four edges as (e, first
// neighbour, second neighbour, opposite edge). Leaving a face through the first neighbour
// or the opposite edge continues on that edge's face with the same index, through the
// second neighbour on its face with the other index.
extern const std::array<std::array<std::array<int, 4>, 2>, 12> cellFaceTable;

// The volume bracket of one isosurface build (A^3 when the box edges are in A; the
// populations in map units x A^3, electrons when the map is the density in e/A^3).
// All sums are single precision, added cell by cell in the order i, j, k (k innermost).
struct VolumeSums {
    float isoLevel = 0;
    float voxelVolume = 0;  // boxEdgeX * boxEdgeY * boxEdgeZ / (nx * ny * nz)
    float volumeLower = 0, volumeUpper = 0, volumeEstimate = 0, volumeCornerWeighted = 0;
    float lowerPopulation = 0, upperPopulation = 0;
};

// Prints the volume report ("Integration of the surface volume[A^3]: ...").
void printVolumeReport(const VolumeSums& v, std::FILE* out);

// Normalises v in place; a vector of length exactly zero stays as it is.
void normaliseVector(float v[3]);

class SurfaceBuilder {
public:
    SurfaceBuilder() = default;
    SurfaceBuilder(const SurfaceBuilder&) = delete;
    SurfaceBuilder& operator=(const SurfaceBuilder&) = delete;
    ~SurfaceBuilder();

    // Prepares a build of the isosurface of `isoData` at `isoLevel` (nx*ny*nz floats, x
    // fastest), mapping `mapData` (or isoData when null) onto it, appending to `arrays`.
    // A negative boxEdge marks a cut-plane builder (no volume, no stored file, "P" range
    // files). The three box edges give the cell volume; the one-edge form takes a cube.
    // Ends the process with status 1 when memory is exhausted. Scratch memory of an
    // earlier build is reused.
    void initialise(const float* isoData, const float* mapData, float isoLevel, int nx, int ny, int nz, float boxEdge,
                    float boxEdgeY, float boxEdgeZ, SurfaceArrays& arrays);
    void initialise(const float* isoData, const float* mapData, float isoLevel, int nx, int ny, int nz, float boxEdge,
                    SurfaceArrays& arrays) {
        initialise(isoData, mapData, isoLevel, nx, ny, nz, boxEdge, boxEdge < 0 ? -boxEdge : boxEdge,
                   boxEdge < 0 ? -boxEdge : boxEdge, arrays);
    }

    // Makes the gradient estimate available. The gradient is only ever read at the ends
    // of crossed edges, so it is evaluated there (gradientAt) instead of being stored for
    // every grid point; this call only checks the order of operations.
    void computeGradients();

    // The 26-neighbour gradient estimate at grid point (i, j, k): for interior points
    // (1 <= i <= nx-2, likewise j, k) g = (1/26) * sum of d * (neighbour - centre) over
    // the 18 neighbours with a nonzero component d along each axis. A point on one face
    // of the box takes the gradient of its interior neighbour; a point on a box edge or
    // corner takes that of the nearest point that has one (the same interior point: every
    // coordinate clamped into 1..n-2). Grids with fewer than three points along an axis
    // have no interior point: the gradient is zero everywhere.
    void gradientAt(int i, int j, int k, float g[3]) const;

    // Appends this surface's vertices to the shared array, fills the edge slots and, for
    // isosurfaces, sums and prints (on `out`) the volume bracket.
    void extractVertices(std::FILE* out = stdout);

    // Sets the orientation sign (+1/-1) of every vertex this builder made. `alongside`,
    // when given, runs once on one of the worker threads meanwhile; it may read the
    // vertices but not their orientation.
    void orientVertices(const std::function<void()>& alongside = {});
    // Sets the orientation signs as orientVertices does, by walking the cells for the
    // polygons now: the walk pairs the vertices across the cell faces anyway. The polygon
    // assembly that follows uses this walk, so nothing may move the vertices in between.
    // `alongside` as for orientVertices.
    void orientByWalking(const std::function<void()>& alongside = {});

    // One smoothing pass over this builder's vertices (prints "Regularizing polygons.\n"
    // on `out`), then orientVertices. When the working copy cannot be allocated the pass
    // is skipped with a message on stderr (the vertices stay as they are).
    void regularise(std::FILE* out = stdout);

    // Appends the polygons of all cells (cell order i, j, k with k innermost) and adds
    // their vertex counts to polygonVertexTotal. A cell whose crossed edges form one
    // cycle of twelve gives one 12-vertex polygon.
    void assemblePolygons();

    // assemblePolygons, then sortPolygons over the whole shared array, with the same
    // result. When the array starts empty (one surface) the polygons go from the walk
    // straight to their sorted places, without a second copy of them all.
    void assembleSortedPolygons(SortAxis axis, SortDirection direction);

    // Frees the edge slots and scratch arrays (they go back to a process-wide pool, so
    // that the next build finds its pages mapped; releaseSurfaceWorkspace frees them).
    void release();

    // The slot of `axis` (0 x, 1 y, 2 z) at grid point (i, j, k); kNoVertex for points
    // outside the grid. Valid after extractVertices.
    EdgeSlot edgeSlot(int axis, int i, int j, int k) const;
    // Whether any of the three edges that start at (i, j, k) carries a vertex (inside the grid).
    bool pointHasVertex(int i, int j, int k) const { return pointIndex(i, j, k) >= 0; }
    // The index in the workspace's slots of point (i, j, k), or -1 when no crossed edge
    // starts there (or the point is outside the grid).
    std::ptrdiff_t pointIndex(int i, int j, int k) const;

    // The exit a walk takes from a face whose edges are e[0..3] (a row of cellFaceTable):
    // with four crossed edges the pairing of smaller summed squared distance (2 when
    // d(e0,e2) + d(e1,e3) < d(e0,e1) + d(e3,e2), else 1); otherwise the first crossed of
    // e1, e2, e3, or 0.
    int chooseFaceExit(const EdgeSlot e[4]) const;
    // The vertex the face joins to e[0]'s: the vertex at chooseFaceExit's position.
    EdgeSlot neighbourAcrossFace(const EdgeSlot e[4]) const;
    // Joins `n` walked slots into one polygon (merging coincident neighbours, which moves
    // the shared vertex records) and appends it when at least 3 vertices remain.
    void finishPolygon(int n, const EdgeSlot* list);

    // The colour range of a builder that only colours (a loaded stored surface).
    void setValueRange(float lower, float upper) {
        valueMin = lower;
        valueMax = upper;
    }

    // Fields (the object is plain data with operations).
    std::FILE* outputFile = nullptr;  // stored-surface file while a build writes it
    const float* isoData = nullptr;
    const float* mapData = nullptr;
    float isoLevel = 0;
    int polygonVertexTotal = 0;
    int strideY = 0, strideZ = 0;
    int nx = 0, ny = 0, nz = 0;
    VolumeSums volume;
    int isCutPlane = 0;
    float valueMax = -1e38f, valueMin = 1e38f;
    int coloursPending = 1;
    ValueStatistics statistics;
    SurfaceArrays* arrays = nullptr;  // set by initialise
    // Vertices of this builder: arrays->vertices[vertexBegin, vertexEnd).
    int vertexBegin = 0, vertexEnd = 0;

    // Where each vertex of this builder comes from, in the order of the sweep (blocks of
    // 64 points along x, rows in memory order inside a block), with the gradient at the
    // edge's start point, where the orientation pass reads it.
    struct CrossedEdge {
        std::int32_t i, j, k, axis;
        std::int32_t vertex;
        float gradient[3];
    };

    // A growable page-backed list (capacity kept between builds; huge pages when large).
    template <class T>
    struct PageVector {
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
    struct Slab {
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

    // Scratch of one build, reused through a process-wide pool.
    struct Workspace {
        // The x, y and z slots of the grid points where a crossed edge starts, and only of
        // those: a word of pointBits marks them among 64 points of a row, and wordStart
        // gives the index of the word's first marked point here (the others follow in
        // the order of x). Twelve bytes for every grid point would be most of a build's
        // memory, for slots that are nearly all empty.
        PageArray<PointSlots> slots;
        PageArray<std::uint64_t> pointBits;       // per row (j, k): wordsPerRow words, bit i: a crossed edge starts at i
        PageArray<std::int32_t> wordStart;        // per word of pointBits: index in slots of its first marked point
        PageArray<std::int32_t> columns;          // nx * ny: counts, then first indices (serial passes)
        std::vector<Slab> slabs;                  // slabCount of them are in use by the pass at hand
        int slabCount = 0;
        // The crossed edges of this builder in the order of their vertices, for the passes
        // that go vertex by vertex (orientVertices, regularise); filled when one first needs them.
        PageArray<CrossedEdge> edges;
        PageVector<std::int64_t> activeCells;       // exact path: the cells with crossed edges
        PageArray<SurfaceVertex> vertexCopy;        // regularisation working copy
        PageArray<std::uint64_t> sortItems, sortBuffer;  // polygons sorted on their way out of the slabs
        // Per crossed edge, in the sweep's order, the vertices its four faces join its
        // vertex to, as orientByWalking's walk notes them: +b, -b, +c, -c (b, c the axes
        // after the edge's in cyclic order), kNoVertex where the walk made no note.
        PageArray<std::int32_t> faceNotes;
        // The orientation signs of the builder's vertices (at vertex - vertexBegin), a
        // compact copy for choosing the windings of the polygons.
        PageArray<std::int8_t> signs;
    };

    Workspace* workspace = nullptr;
    bool gradientsReady = false;
    int wordsPerRow = 0;  // 64-bit words per row of pointBits
    int sweepSlabCount = 0;  // slabs of the sweep, whose `crossed` lists stay until the next sweep

    // Vertices still lie exactly on their grid edges (no smoothing pass has moved them),
    // and none sits exactly on a grid point: then no two vertices of a cell coincide and
    // the polygon walk needs no merge check.
    bool verticesApart = false;
    // The walk in hand notes the face pairings for orientByWalking; the cells are walked
    // (by orientByWalking) and the assembly that follows uses that walk.
    bool notingFaces = false, cellsWalked = false;
    // Workspace::signs holds the signs of the last orientation.
    bool signsKept = false;
    // Workspace::edges holds this sweep's crossed edges.
    bool edgesInVertexOrder = false;

    // Parts of the operations above.
    // Cuts `layers` z layers (of points or of cells) into the slabs of the pass at hand.
    void planSlabs(int layers);
    // Turns the in-use slabs' counts per column (their array `counts`) into first
    // indices, numbering from `first` through the columns i < columnsI, j < columnsJ in
    // the order i, j and inside each column slab by slab. Returns the index after the last.
    long long numberSlabColumns(int columnsI, int columnsJ, long long first,
                                PageArray<std::int32_t> Slab::*counts = &Slab::columns);
    void walkSlab(Slab& slab, bool checkMerges);
    // Walks the slabs on the worker threads and numbers their polygons' places in cell
    // order; returns -1 when some polygon merges vertices, after appending all polygons
    // in cell order instead, else the index after the last place.
    long long walkSlabs();
    // Copies the walked slabs' polygons to their places; `next` is walkSlabs' result.
    void placeSlabPolygons(long long next);
    void sweepSlab(Slab& slab, bool withVolume);
    // `wide`: with the 512-bit kernel (only where the processor has it).
    std::uint64_t collectVolumeCells(Slab& slab, int i0, int j, int k, std::uint64_t cellMask, bool wide,
                                     const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c,
                                     const std::uint64_t* d);
    // `wide` as for collectVolumeCells, which must have collected the block the same way.
    void orderBlockCells(Slab& slab, int i0, std::uint64_t cellMask, bool wide);
    void sumVolume(VolumeSums& sums);
    void assembleInCellOrder();
    float orientationValue(const CrossedEdge& e) const;
    void orientFromNotes();
    // Sizes Workspace::signs for an orientation pass that fills it; null (and signsKept
    // false) when there is no room.
    std::int8_t* keepSigns();
    // Walks the slabs' cells on the worker threads (noting the face pairings when
    // `noteFaces`), `alongside` beside them; false when some polygon would merge vertices.
    bool walkCells(bool noteFaces, const std::function<void()>& alongside);
    // Fills Workspace::edges from the sweep's lists, once per sweep.
    void orderEdgesByVertex();
    // f(edge) for every crossed edge of this builder, in the order of their vertices (so
    // that neighbouring vertices are near in memory), in pieces on the worker threads.
    template <class F>
    void forEachCrossedEdge(F&& f, const std::function<void()>& alongside = {});
    static constexpr std::size_t kNeighbourRowsAhead = 32, kNeighbourSlotsAhead = 16, kNeighbourVerticesAhead = 6;
    void prefetchNeighbourRows(const CrossedEdge& e) const;
    void prefetchNeighbourSlots(const CrossedEdge& e) const;
    void prefetchNeighbourVertices(const CrossedEdge& e) const;
};

template <class F>
void SurfaceBuilder::forEachCrossedEdge(F&& f, const std::function<void()>& alongside) {
    if (!workspace) {
        if (alongside) alongside();
        return;
    }
    orderEdgesByVertex();
    const Workspace& w = *workspace;
    runInPieces(static_cast<std::size_t>(vertexEnd - vertexBegin), [&](std::size_t begin, std::size_t end) {
        for (std::size_t n = begin; n < end; ++n) {
            // Neighbouring vertices along x, y or z lie in other rows of the slot tables,
            // far apart in memory: their rows are fetched well ahead, and once those have
            // arrived, the slots they point to.
            if (n + kNeighbourRowsAhead < end)
                prefetchNeighbourRows(w.edges[n + kNeighbourRowsAhead]);
            if (n + kNeighbourSlotsAhead < end)
                prefetchNeighbourSlots(w.edges[n + kNeighbourSlotsAhead]);
            if (n + kNeighbourVerticesAhead < end)
                prefetchNeighbourVertices(w.edges[n + kNeighbourVerticesAhead]);
            f(w.edges[n]);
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
        const EdgeSlot slot = edgeSlot(axis, q[0], q[1], q[2]);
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
        const std::ptrdiff_t at = pointIndex(q[0], q[1], q[2]);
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

inline std::ptrdiff_t SurfaceBuilder::pointIndex(int i, int j, int k) const {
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

inline EdgeSlot SurfaceBuilder::edgeSlot(int axis, int i, int j, int k) const {
    const std::ptrdiff_t q = pointIndex(i, j, k);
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

// Unmaps the pooled scratch memory (for the key that frees memory).
void releaseSurfaceWorkspace();

}  // namespace kelvor
