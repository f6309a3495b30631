// The isosurface engine: one SurfaceBuilder turns a scalar grid (values x fastest,
// v[i + nx*(j + ny*k)]) into vertices on the crossed grid edges, brackets the enclosed
// volume, smooths, orients and joins the vertices into polygons. Vertex positions are
// grid-fraction coordinates: grid point i of n lies at (i + 0.5) / n on its axis.
//
// In: one SurfaceInput (the grids, their dimensions, the iso level, the box edges and
// whether this is a cut plane) and the SurfaceArrays the surface is appended to.
// Out: the vertices and polygons in those arrays, the volume bracket (`volume`), and the
// vertex count of the polygons (`polygonVertexTotal`).
//
// Exactness: the vertices are numbered in the order of a sweep over the grid points with
// i outermost and k innermost (x, y, z edge of each point), polygons come in the order of
// the cells (i outermost, k innermost), and the single-precision volume sums are added in
// that cell order. Internally the passes run in memory order (x fastest), on any number
// of threads and with any table of vector kernels, and restore these orders through
// per-column (i, j) counts and prefix sums: the output is the same to the bit.
//
// Failure: when memory runs out the engine throws SurfaceOutOfMemory (a std::bad_alloc)
// to its caller, from whichever thread ran short; it never ends the process itself.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <string>

#include "surface/polygon_sort.h"
#include "model/surface_arrays.h"
#include "surface/value_statistics.h"
#include "model/surface_figures.h"

namespace kelvor {

// An isosurface of the density, or the plane of a cut (no volume, no stored file, "P"
// range files).
enum class SurfaceKind { Isosurface, CutPlane };

// Which table of vector kernels the sweep uses: the widest this processor has, or plain
// C++ (the results are the same either way).
enum class VectorKernels { Best, Scalar };

// Everything one build reads.
struct SurfaceInput {
    const float* isoData = nullptr;  // nx*ny*nz values, x fastest; null is an empty grid
    const float* mapData = nullptr;  // the values mapped onto the surface; null: isoData
    float isoLevel = 0;
    int nx = 0, ny = 0, nz = 0;
    std::array<float, 3> boxEdges{};  // the box's edges (A), which give the cell volume
    SurfaceKind kind = SurfaceKind::Isosurface;
    VectorKernels kernels = VectorKernels::Best;
};

// Memory ran out during a build. what() is the program's message for it (with its line
// end), which the caller prints on stderr before it ends the program with status 1.
class SurfaceOutOfMemory : public std::bad_alloc {
public:
    explicit SurfaceOutOfMemory(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The messages of SurfaceOutOfMemory: scratch memory, the vertices (`count` of them when it
// ran out), the polygons.
std::string scratchOutOfMemoryMessage();             // "Less Memory(X)!!\n"
std::string verticesOutOfMemoryMessage(long long count);  // "Less Memory(ort) <count>!!\n"
std::string polygonsOutOfMemoryMessage();            // "Less Memory (Polygons)!!\n"

// The vertex on the grid edge from a point to the next point along one axis: the index
// into the shared vertex array, or kNoVertex.
using EdgeSlot = std::int32_t;
inline constexpr EdgeSlot kNoVertex = -1;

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

// Prints the volume report ("Integration of the surface volume[A^3]: ...").
void printVolumeReport(const VolumeSums& v, std::FILE* out);

// Normalises v in place; a vector of length exactly zero stays as it is.
void normaliseVector(float v[3]);

namespace engine {
struct SweepKernels;
}

class SurfaceBuilder {
public:
    SurfaceBuilder() = default;
    SurfaceBuilder(const SurfaceBuilder&) = delete;
    SurfaceBuilder& operator=(const SurfaceBuilder&) = delete;
    ~SurfaceBuilder();

    // Prepares a build of `input`, appending to `arrays`. Scratch memory of an earlier
    // build is reused.
    void initialise(const SurfaceInput& input, SurfaceArrays& arrays);

    // The build's passes, in this order (each needs the ones before it):
    //   extractVertices   the vertex sweep and, for isosurfaces, the volume bracket
    //   regularise x n    smoothing passes, each ending with orientVertices
    //   orientVertices or orientByWalking   the orientation sign of every vertex
    //   assemblePolygons or assembleSortedPolygons   the polygon walk and placement
    // surface_build.cpp runs them for the program (buildSurface).

    // Kept for the order of the build's steps; the gradient is evaluated where the
    // passes need it (gradientAt).
    void computeGradients() {}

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
    void extractVertices(std::FILE* out);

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
    void regularise(std::FILE* out);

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
    bool pointHasVertex(int i, int j, int k) const;

    // The exit a walk takes from a face whose edges are e[0..3] (a row of cellFaceTable):
    // with four crossed edges the pairing of smaller summed squared distance (2 when
    // d(e0,e2) + d(e1,e3) < d(e0,e1) + d(e3,e2), else 1); otherwise the first crossed of
    // e1, e2, e3, or 0.
    int chooseFaceExit(const EdgeSlot e[4]) const;
    // The vertex the face joins to e[0]'s: the vertex at chooseFaceExit's position.
    EdgeSlot neighbourAcrossFace(const EdgeSlot e[4]) const;

    // The colour range of a builder that only colours (a loaded stored surface).
    void setValueRange(float lower, float upper) {
        valueMin = lower;
        valueMax = upper;
    }

    // What the build and the colouring read and write (the object is plain data with
    // operations).
    std::FILE* outputFile = nullptr;  // stored-surface file while a build writes it
    const float* isoData = nullptr;
    const float* mapData = nullptr;
    float isoLevel = 0;
    int polygonVertexTotal = 0;
    int nx = 0, ny = 0, nz = 0;
    VolumeSums volume;
    bool isCutPlane = false;
    float valueMax = -1e38f, valueMin = 1e38f;
    int coloursPending = 1;
    ValueStatistics statistics;
    SurfaceArrays* arrays = nullptr;
    // Vertices of this builder: arrays->vertices[vertexBegin, vertexEnd).
    int vertexBegin = 0, vertexEnd = 0;

    // The engine's own types and scratch (surface/engine_workspace.h).
    struct CrossedEdge;
    template <class T>
    struct PageVector;
    struct Slab;
    struct Workspace;

private:
    // Where the passes stand: what the last one left for the next.
    struct PassState {
        // Vertices still lie exactly on their grid edges (no smoothing pass has moved
        // them), and none sits exactly on a grid point: then no two vertices of a cell
        // coincide and the polygon walk needs no merge check.
        bool verticesApart = false;
        // The walk in hand notes the face pairings for orientByWalking; the cells are walked
        // (by orientByWalking) and the assembly that follows uses that walk.
        bool notingFaces = false, cellsWalked = false;
        // Workspace::signs holds the signs of the last orientation.
        bool signsKept = false;
        // Workspace::edges holds this sweep's crossed edges.
        bool edgesInVertexOrder = false;
        // Slabs of the sweep, whose `crossed` lists stay until the next sweep.
        int sweepSlabCount = 0;
    };

    Workspace* workspace = nullptr;
    const engine::SweepKernels* kernels = nullptr;
    int strideY = 0, strideZ = 0;
    int wordsPerRow = 0;  // 64-bit words per row of pointBits
    PassState pass;

    // Internal parts of the passes (defined beside the pass that uses them).
    std::ptrdiff_t findPoint(int i, int j, int k) const;
    EdgeSlot slotAt(int axis, int i, int j, int k) const;
    void planSlabs(int layers);
    long long numberSlabColumns(int columnsI, int columnsJ, long long first);
    void finishPolygon(int n, const EdgeSlot* list);
    void walkSlab(Slab& slab, bool checkMerges);
    long long walkSlabs();
    void placeSlabPolygons(long long next);
    void sweepSlab(Slab& slab, bool withVolume);
    std::uint64_t collectVolumeCells(Slab& slab, int i0, int j, int k, std::uint64_t cellMask,
                                     const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c,
                                     const std::uint64_t* d);
    void orderBlockCells(Slab& slab, int i0, std::uint64_t cellMask);
    void sumVolume(VolumeSums& sums);
    void assembleInCellOrder();
    float orientationValue(const CrossedEdge& e) const;
    void orientFromNotes();
    std::int8_t* keepSigns();
    // The signs the last orientation kept (at vertex - vertexBegin), or null.
    const std::int8_t* keptSigns() const;
    bool walkCells(bool noteFaces, const std::function<void()>& alongside);
    void orderEdgesByVertex();
    template <class F>
    void forEachCrossedEdge(F&& f, const std::function<void()>& alongside = {});
    void prefetchNeighbourRows(const CrossedEdge& e) const;
    void prefetchNeighbourSlots(const CrossedEdge& e) const;
    void prefetchNeighbourVertices(const CrossedEdge& e) const;
};

// Unmaps the pooled scratch memory (for the key that frees memory).
void releaseSurfaceWorkspace();

}  // namespace kelvor
