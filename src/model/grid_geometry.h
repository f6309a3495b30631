// The true cell of a grid: its three step vectors (Cartesian Angstrom, the file's
// frame) and the map from the engine's straightened box, whose axes run along x, y and
// z with the lengths of the true ones, to the true parallelepiped. Frames are types:
// `GridFraction` (the engine's grid-fraction coordinates, point i of n at (i + 0.5)/n)
// and `BoxCartesian` (Angstrom from the box centre) do not convert into each other
// except through a `CellPlacement`.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/surface_arrays.h"
#include "model/unit_cell.h"

namespace kelvor {

using StepVectors = std::array<Vec3, 3>;  // step[a]: one grid step along axis a (Angstrom)

// Grid-fraction coordinates of the straightened box (unitless, 0..1 over the box).
struct GridFraction {
    std::array<double, 3> f{};
};

// Angstrom from the centre of the box, in the file's Cartesian frame.
struct BoxCartesian {
    Vec3 r{};
};

// Whether each step lies along its own Cartesian axis, pointing its way: such a box is
// drawn and measured as the engine builds it, with no transform at all. Off-axis parts
// below 1e-12 of the step (rounding in a file written from angles of 90 degrees) count
// as none.
bool stepsAlongAxes(const StepVectors& step);

// |det| of the steps: the volume of one grid cell (A^3).
double gridCellVolume(const StepVectors& step);
// The area of one cell face across each axis (A^2): |step[b] x step[c]|.
std::array<double, 3> gridCellFaceAreas(const StepVectors& step);

// The grid a surface was built on, as far as its geometry goes: the steps, the point
// counts and whether the values repeat with the cell. A stored surface records it, so that
// a reload can tell whether the grids it is loaded with are the same cell.
struct GridCell {
    StepVectors step{};
    std::array<int, 3> points{};
    bool periodic = false;
};

// Whether the steps agree to `relative` of the longest step of either (files give steps to
// 6 to 12 digits, and bohr and Angstrom forms of one cell differ in the last of them).
bool sameSteps(const StepVectors& a, const StepVectors& b, double relative);
// Same point counts, same periodicity, steps within 1e-5 of the longest.
bool sameGridCell(const GridCell& a, const GridCell& b);

// Where a grid's points lie: point (i, j, k) at firstPoint + i step[0] + j step[1] +
// k step[2] (Angstrom, the file's frame), repeating with the cell when periodic.
struct GridPoints {
    Vec3 firstPoint{};
    StepVectors step{};
    bool periodic = false;
};

// Whether a grid is the plain box every format had before cells: steps along the axes (or
// not known) and no repetition. Such grids keep their looser comparison by box edges.
bool plainBox(const GridPoints& grid);

// How the points of `other` differ from those of `grid` ("the steps differ: ...", "the
// first points differ: ...", "... repeats with its cell, ... does not"); empty when they
// are the same: steps within 1e-4 of the longest step, first points within 1e-2 of the
// shortest step (files write both to 6 digits or more, in bohr or Angstrom).
std::string gridPointsDifference(const GridPoints& grid, const GridPoints& other);

// The cell of one build as the engine needs it: what one cell of the grid measures.
struct CellShape {
    double cellVolume = 0;                // A^3
    std::array<double, 3> faceAreas{};    // A^2, across x, y, z
};

// Takes positions and normals of the straightened box to the true cell. The straightened
// box has the edges n[a] * |step[a]|; a build on a periodic grid runs on one more point
// along each axis (the first plane repeated after the last), and its fractions are taken
// back to the cell's own by the factor (n + 1) / n.
class CellPlacement {
public:
    // Empty when nothing needs doing: steps along the axes and no repeated plane.
    static std::optional<CellPlacement> of(const StepVectors& step, const std::array<int, 3>& points, bool padded);

    BoxCartesian toCartesian(const GridFraction& p) const;
    GridFraction toFraction(const BoxCartesian& r) const;

    // Moves the vertices [vertexBegin, vertexEnd) into the true cell (positions through
    // the axis directions, normals through the inverse transpose of the steps, made unit
    // again), recomputes the centres of the polygons from `polygonBegin` on, and reverses
    // their windings when the steps are left-handed, so that a polygon still turns
    // counter-clockwise about its normal. Linear in the vertices and polygons.
    void place(SurfaceArrays& arrays, std::size_t vertexBegin, std::size_t vertexEnd, std::size_t polygonBegin) const;

    bool leftHanded() const { return mirrored_; }
    const std::array<double, 3>& edges() const { return edges_; }

private:
    std::array<double, 3> edges_{};        // n * |step|
    std::array<double, 3> fractionScale_{1, 1, 1};
    Mat3 direction_{};                     // columns: the unit step directions
    Mat3 inverseDirection_{};
    Mat3 normalMap_{};                     // (steps)^-T
    bool mirrored_ = false;
};

// The cell drawn around a grid, in BoxCartesian Angstrom: a corner and the three cell
// edges n[a] * step[a]. A periodic grid's cell is the crystal's: it begins at the first
// grid point, so that repeated cells meet where the values repeat. Another grid's box
// begins half a step before its first point, as the points sit at (i + 0.5) / n of it.
struct CellOutline {
    BoxCartesian corner;
    StepVectors edge{};
};
CellOutline cellOutlineOf(const StepVectors& step, const std::array<int, 3>& points, bool periodic);

// The twelve edges of the cell, each as its two end points.
std::array<std::array<Vec3, 2>, 12> cellEdgeLines(const CellOutline& cell);

// A block of repeat[0] x repeat[1] x repeat[2] cells, the first being the grid's own.
using CellRepeat = std::array<int, 3>;
inline constexpr int kMaxCellRepeat = 10;

// The translation of every cell of the block (Angstrom), the grid's own (zero) first.
std::vector<Vec3> cellCopyOffsets(const CellOutline& cell, const CellRepeat& repeat);
// The shift that puts the block's centre where the grid's own cell has its centre, so
// that the block turns about its middle.
Vec3 cellBlockCentring(const CellOutline& cell, const CellRepeat& repeat);
// The largest distance from the box centre to a corner of the block moved by
// cellBlockCentring: the extent a view must hold to show all of it.
double cellBlockReach(const CellOutline& cell, const CellRepeat& repeat);

// The edges of a periodic grid's cell (n[a] * step[a]), for what must see a point's
// nearest periodic image: a surface point near one face belongs to the atom just across
// it, whose position the file gives inside the cell.
class CellPeriods {
public:
    // From the cell's edge vectors (a `CellOutline`'s); empty for a cell that spans no volume.
    static std::optional<CellPeriods> of(const StepVectors& cellEdges);

    // The difference d moved by whole cell edges to its nearest image, by rounding its
    // fractional parts (the usual nearest-image rule). In a strongly sheared cell the
    // rounded image can be longer than the nearest one.
    Vec3 nearestImage(const Vec3& d) const;

private:
    Mat3 edges_{};         // columns: the cell's edge vectors (A)
    Mat3 toFraction_{};    // edges_^-1
};

}  // namespace kelvor
