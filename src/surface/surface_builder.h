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
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "surface/polygon_sort.h"
#include "model/surface_arrays.h"
#include "surface/value_statistics.h"
#include "model/surface_figures.h"
#include "model/grid_geometry.h"
#include "model/scene_types.h"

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
    std::array<double, 3> boxEdges{};  // the box's edges (A), which give the cell volume
    SurfaceKind kind = SurfaceKind::Isosurface;
    VectorKernels kernels = VectorKernels::Best;
    // A cell that is no box along x, y and z (or a periodic build): what one grid cell
    // truly measures, in place of the products of boxEdges / n.
    std::optional<CellShape> cell = std::nullopt;
    // The grid repeats with its cell and was handed over with its first planes repeated
    // after the last: the surface is closed across the cell's faces, none of which is open.
    bool periodic = false;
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
// The area of each box face (x first, x last, y first, y last, z first, z last) whose
// points lie inside (value above `level`), corner-weighted over the face's cells, each of
// cellFaceAreas[axis across the face]; nonzero where the surface is cut open by the box.
// Grid v[i + nx*(j + ny*k)].
std::array<double, 6> insideFaceAreas(const float* iso, int nx, int ny, int nz, float level,
                                      const std::array<double, 3>& cellFaceAreas);

// Normalises v in place; a vector of length exactly zero stays as it is.
void normaliseVector(float v[3]);

namespace engine {
struct SweepKernels;
struct CrossedEdge;
struct Workspace;
}  // namespace engine

class SurfaceBuilder;

// The passes hand their results to each other as the values below: a pass takes the
// results it builds on, so it cannot run before them, and what one pass leaves for the
// next travels with the value instead of in a mode of the builder. The values belong to
// the build they came from (until the next initialise) and are only made by the passes.

// What the vertex sweep leaves: the crossed edges of every slab of z layers (the later
// passes read them from the scratch), and whether the vertices still lie strictly
// inside their grid edges, where no two vertices of a cell can coincide and the polygon
// walk needs no merge check. Smoothing moves the vertices (it takes the sweep to say so).
class SweepResult {
public:
    SweepResult(SweepResult&&) noexcept = default;
    SweepResult& operator=(SweepResult&&) noexcept = default;
    SweepResult(const SweepResult&) = delete;
    SweepResult& operator=(const SweepResult&) = delete;
    // Whether every vertex lies strictly inside its grid edge, as the sweep placed it.
    bool verticesApart() const { return sweptApart && smoothingPasses == 0; }

private:
    friend class SurfaceBuilder;
    SweepResult() = default;
    int slabCount = 0;         // slabs whose lists hold the sweep's crossed edges
    bool sweptApart = false;   // no vertex on a grid point when swept
    int smoothingPasses = 0;   // smoothing passes that moved the vertices since
};

// The sweep's crossed edges in the order of their vertices, for the passes that go vertex
// by vertex (smoothing, the orientation from the faces); a build without smoothing never
// makes it.
class EdgesInVertexOrder {
public:
    EdgesInVertexOrder(EdgesInVertexOrder&&) noexcept = default;
    EdgesInVertexOrder(const EdgesInVertexOrder&) = delete;
    EdgesInVertexOrder& operator=(const EdgesInVertexOrder&) = delete;

private:
    friend class SurfaceBuilder;
    EdgesInVertexOrder() = default;
    const engine::CrossedEdge* edges = nullptr;  // one per vertex, at vertex - vertexBegin
    std::size_t count = 0;
};

// The cells walked into polygons, packed per slab (kept in the scratch until the assembly
// places them), with the face pairings noted on the way when the orientation asked for them.
class CellWalk {
public:
    CellWalk(CellWalk&&) noexcept = default;
    CellWalk& operator=(CellWalk&&) noexcept = default;
    CellWalk(const CellWalk&) = delete;
    CellWalk& operator=(const CellWalk&) = delete;

private:
    friend class SurfaceBuilder;
    CellWalk() = default;
    int slabCount = 0;                       // slabs of cell layers walked
    const std::int32_t* faceNotes = nullptr;  // four per crossed edge in the sweep's order, or null
    int smoothingPasses = 0;                 // of the sweep when walked: a later pass moved the vertices
};

// The orientation signs of the vertices, which choose the windings of the polygons: set
// in the vertices, and (when there was room) in a compact copy the placement reads. An
// orientation made by walking the cells carries that walk for the assembly.
class Orientation {
public:
    Orientation(Orientation&&) noexcept = default;
    Orientation& operator=(Orientation&&) noexcept = default;
    Orientation(const Orientation&) = delete;
    Orientation& operator=(const Orientation&) = delete;

private:
    friend class SurfaceBuilder;
    Orientation() = default;
    const std::int8_t* signs = nullptr;  // at vertex - vertexBegin, or null: read the vertices
    std::optional<CellWalk> walk;
};

// Scratch memory of builds (edge slots, per-slab lists, sort keys). A builder uses one of
// its own unless it is handed one: whoever builds surface after surface keeps one and
// hands it to each builder, so that the next build (usually the same grid at another iso
// value) finds its pages mapped instead of faulting them in anew. One build at a time.
class SurfaceScratch {
public:
    SurfaceScratch();
    ~SurfaceScratch();
    SurfaceScratch(SurfaceScratch&&) noexcept;
    SurfaceScratch& operator=(SurfaceScratch&&) noexcept;
    // Gives the memory back to the system (for the key that frees memory); a later build
    // maps it anew.
    void release();

private:
    friend class SurfaceBuilder;
    std::unique_ptr<engine::Workspace> workspace;
};

class SurfaceBuilder {
public:
    SurfaceBuilder() = default;
    SurfaceBuilder(const SurfaceBuilder&) = delete;
    SurfaceBuilder& operator=(const SurfaceBuilder&) = delete;
    ~SurfaceBuilder();

    // Prepares a build of `input`, appending to `arrays`, in `scratch` (kept until
    // release() or the next initialise; it must outlive them), or in the builder's own
    // scratch. Results of an earlier build must not be handed to the passes of this one.
    void initialise(const SurfaceInput& input, SurfaceArrays& arrays);
    void initialise(const SurfaceInput& input, SurfaceArrays& arrays, SurfaceScratch& scratch);

    // The build's passes; each takes the results of the passes it needs:
    //   sweepVertices                        -> SweepResult (and the volume bracket)
    //   orderEdgesByVertex(sweep)            -> EdgesInVertexOrder (smoothed builds)
    //   regularise(sweep, edges) x n         -> Orientation
    //   or orientByWalking(sweep)            -> Orientation carrying the walk
    //   or orientVertices(sweep, edges)      -> Orientation
    //   assemblePolygons(sweep, orientation) or assembleSortedPolygons(...)
    // surface_build.cpp runs them for the program (buildSurface). The gradient is
    // evaluated where the passes need it (gradientAt), not ahead for the whole grid.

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
    SweepResult sweepVertices(std::FILE* out);

    // The sweep's crossed edges in the order of their vertices.
    EdgesInVertexOrder orderEdgesByVertex(const SweepResult& sweep);

    // Sets the orientation sign (+1/-1) of every vertex this builder made, from the faces
    // around each vertex's edge. `alongside`, when given, runs once on one of the worker
    // threads meanwhile; it may read the vertices but not their orientation.
    Orientation orientVertices(const SweepResult& sweep, const EdgesInVertexOrder& edges,
                               const std::function<void()>& alongside = {});
    // Sets the orientation signs as orientVertices does, by walking the cells for the
    // polygons now: the walk pairs the vertices across the cell faces anyway, and the
    // orientation carries the walk to the assembly. `alongside` as for orientVertices.
    Orientation orientByWalking(const SweepResult& sweep, const std::function<void()>& alongside = {});

    // One smoothing pass over this builder's vertices (prints "Regularizing polygons.\n"
    // on `out`), then orientVertices; the sweep learns that its vertices moved, so that a
    // walk made before is not used. When the working copy cannot be allocated the pass is
    // skipped with a message on stderr (the vertices stay as they are).
    Orientation regularise(SweepResult& sweep, const EdgesInVertexOrder& edges, std::FILE* out);

    // Appends the polygons of all cells (cell order i, j, k with k innermost) and adds
    // their vertex counts to polygonVertexTotal. A cell whose crossed edges form one
    // cycle of twelve gives one 12-vertex polygon. Uses the orientation's walk when it
    // carries one that still fits the vertices.
    void assemblePolygons(const SweepResult& sweep, Orientation&& orientation);

    // assemblePolygons, then sortPolygons over the whole shared array, with the same
    // result. When the array starts empty (one surface) the polygons go from the walk
    // straight to their sorted places, without a second copy of them all.
    void assembleSortedPolygons(const SweepResult& sweep, Orientation&& orientation, SortAxis axis,
                                SortDirection direction);

    // Lets go of the scratch: the builder's own is freed, a borrowed one stays with its owner.
    void release();
    // Frees the scratch of the build at hand, borrowed or own, once its polygons are
    // assembled: what follows reads only the arrays. For runs that build once.
    void freeScratch();

    // The slot of `axis` (0 x, 1 y, 2 z) at grid point (i, j, k); kNoVertex for points
    // outside the grid.
    EdgeSlot edgeSlot(const SweepResult& sweep, int axis, int i, int j, int k) const;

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
    std::FILE* outputFile = nullptr;  // stored-surface text (in memory) while a build makes it
    // Files of the last build that could not be written (stored surface, range file),
    // each as the message already printed; the caller decides what a failure costs.
    std::vector<std::string> failedWrites;
    const float* isoData = nullptr;
    const float* mapData = nullptr;
    float isoLevel = 0;
    int polygonVertexTotal = 0;
    int nx = 0, ny = 0, nz = 0;
    VolumeSums volume;
    bool isCutPlane = false;
    bool periodicCell = false;  // see SurfaceInput::periodic
    float valueMax = -1e38f, valueMin = 1e38f;
    // Log: valueMin and valueMax are positive and the colours go by decades between them.
    ColourScale colourScale = ColourScale::Linear;
    int coloursPending = 1;
    ValueStatistics statistics;
    SurfaceArrays* arrays = nullptr;
    // Vertices of this builder: arrays->vertices[vertexBegin, vertexEnd).
    int vertexBegin = 0, vertexEnd = 0;

    // The engine's own types and scratch (surface/engine_workspace.h).
    using CrossedEdge = engine::CrossedEdge;
    using Workspace = engine::Workspace;
    struct Slab;
    template <class T>
    struct PageVector;

private:
    Workspace* workspace = nullptr;  // the scratch of the build at hand: own or borrowed
    SurfaceScratch* scratchInUse = nullptr;  // and its owner
    SurfaceScratch ownScratch;
    const engine::SweepKernels* kernels = nullptr;
    int strideY = 0, strideZ = 0;
    int wordsPerRow = 0;  // 64-bit words per row of pointBits

    // Internal parts of the passes (defined beside the pass that uses them).
    std::ptrdiff_t findPoint(int i, int j, int k) const;
    EdgeSlot slotAt(int axis, int i, int j, int k) const;
    int planSlabs(int layers);
    long long numberSlabColumns(int slabCount, int columnsI, int columnsJ, long long first);
    void walkSlab(Slab& slab, bool checkMerges, std::int32_t* faceNotes);
    std::optional<CellWalk> walkCells(const SweepResult& sweep, std::int32_t* faceNotes,
                                      const std::function<void()>& alongside);
    std::optional<CellWalk> walkFor(const SweepResult& sweep, Orientation& orientation);
    long long numberWalkedPolygons(const CellWalk& walk);
    void placeSlabPolygons(const CellWalk& walk, const Orientation& orientation, long long next);
    struct SlabSweep;
    void sweepSlab(Slab& slab, bool withVolume);
    void prepareSweepScratch(Slab& slab, bool withVolume);
    std::uint64_t collectVolumeCells(Slab& slab, int i0, int j, int k, std::uint64_t cellMask,
                                     const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c,
                                     const std::uint64_t* d);
    void orderBlockCells(Slab& slab, int i0, std::uint64_t cellMask);
    void sumVolume(int slabCount, VolumeSums& sums);
    void assembleInCellOrder();
    float orientationValue(const CrossedEdge& e) const;
    Orientation orientFromNotes(const SweepResult& sweep, const CellWalk& walk);
    std::int8_t* keepSigns();
    template <class F>
    void forEachCrossedEdge(const EdgesInVertexOrder& edges, F&& f, const std::function<void()>& alongside = {});
    void prefetchNeighbourRows(const CrossedEdge& e) const;
    void prefetchNeighbourSlots(const CrossedEdge& e) const;
    void prefetchNeighbourVertices(const CrossedEdge& e) const;
};

}  // namespace kelvor
