// Area-weighted descriptors of the mapped values over a surface (the GIPF set:
// VS, VS+, VS-, PI, sigma^2 +/-/tot, nu, and MPI, polar areas, skewness, an area
// histogram), the local extrema of the mapped value, the surface split among the atoms,
// and the molecular mass and density.
// Input positions are grid-fraction coordinates; areas come out in A^2 and positions
// in A relative to the box centre, each axis scaled by its own box edge.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/grid_geometry.h"
#include "model/surface_arrays.h"
#include "model/surface_figures.h"

namespace kelvor {

inline constexpr int kDescriptorExtremaListLength = 5;
// The most bins an area histogram gets; a finer width asked for is widened to fit.
inline constexpr int kMaxHistogramBins = 10000;

// The choices a user can make about the analysis; the defaults are what the program uses.
struct SurfaceAnalysisOptions {
    int extremaListLength = kDescriptorExtremaListLength;
    // Extrema of one kind closer than this (A) are one extremum, the more extreme kept.
    // A molecule on a grid's mirror plane puts the two halves of one minimum or maximum
    // on the two vertex layers beside the plane, some tenths of an A apart (0.42 A for
    // phenol's oxygen minimum), and flat regions sampled by the grid give shallow twins
    // about half an A from the true extremum; distinct extrema of real molecules (the
    // lone pairs of one oxygen, neighbouring hydrogens) lie 1.5 A and more apart on the
    // usual surfaces. 0 turns merging off.
    double extremaMergeDistance = 0.8;
    // |V| at or below this (kcal/mol) is nonpolar surface, above it polar.
    double polarThresholdKcal = 10.0;
    // Width of the histogram bins in shown units; 0 or less: 2 kcal/mol when the values
    // convert to kcal/mol, otherwise a round width giving about 40 bins over the range.
    double histogramBinWidth = 0.0;
};

// An atom as the analysis needs it: position in A from the box centre, the frame of the
// surface figures. The program's unit-box atom positions u turn into it as
// (u - 0.5) * boxEdgeX on all three axes (see surfaceAtomFromUnitBox).
struct SurfaceAtom {
    std::string element;  // element symbol as the grid file gives it ("C", "Cl", "J" for iodine)
    std::string label;    // as the molecule shows it, printed as given
    BoxCartesian position{};  // Angstrom from the box centre: no unit-box or grid-fraction array fits here
};

SurfaceAtom surfaceAtomFromUnitBox(std::string element, std::string label, const std::array<float, 3>& unitBox,
                                   double boxEdgeX);

// What the molecule adds to the analysis of its surface; both parts optional.
struct SurfaceMolecule {
    std::vector<SurfaceAtom> atoms;           // empty: no per-atom table, no mass
    std::optional<double> enclosedVolume;     // A^3, the corner-weighted volume of the surface
    // Set for a periodic grid: a triangle goes to the atom whose nearest periodic image
    // is nearest, so a surface cut by a cell face stays with the atom across it.
    std::optional<CellPeriods> periods;
};

// kcal/mol per shown unit when the shown values are an electrostatic potential in a
// unit we can convert: "e/bohr" (atomic units) or "e/Ang", each only with factor 1.
// Any other label or factor gives no conversion.
std::optional<double> kcalPerMolPerUnit(std::string_view unitLabel, double unitFactor);

// A point in grid-fraction coordinates turned into A relative to the box centre:
// (p - 0.5) * edge on each axis with that axis's edge.
std::array<double, 3> gridFractionToAngstrom(const float position[3], const std::array<double, 3>& boxEdges);

// Computes every descriptor from the vertices and polygons of `arrays`.
// Polygons are split as they are drawn: a triangle as it is, a quad into (0,1,2) and
// (0,2,3), any other polygon into a fan around the mean of its vertices whose value is
// the mean of the polygon's values. A triangle's value is the mean of its corners; its
// sign (of the mapped value before the unit factor, as in the original statistics)
// puts its area into the positive or negative part; exactly 0 goes into neither.
// Local extrema: vertices joined by a shared polygon and carrying exactly the same value
// form one set; a set is a local maximum (minimum) when every vertex outside it that
// shares a polygon with one of its vertices is strictly lower (higher), and there is at
// least one such vertex. A set stands for one extremum, placed at its vertex nearest the
// set's centroid (ties: the lower index). Then, per kind, extrema closer than the merge
// distance are one: from the most extreme down, an extremum within the distance of one
// already kept is dropped. The counts are those left after merging.
// Polygons the drawing would reject (count outside 3..12) or that name a vertex outside
// the array are skipped and counted. Cost: one pass over the polygons, one over the
// vertices, O(vertices) extra memory; no per-vertex allocation.
SurfaceDescriptors computeSurfaceDescriptors(const SurfaceArrays& arrays, const std::array<double, 3>& boxEdges,
                                             double unitFactor, std::string_view unitLabel,
                                             const SurfaceAnalysisOptions& options,
                                             const SurfaceMolecule& molecule = {});
// The same with the default options and a list length of its own.
SurfaceDescriptors computeSurfaceDescriptors(const SurfaceArrays& arrays, const std::array<double, 3>& boxEdges,
                                             double unitFactor, std::string_view unitLabel,
                                             int extremaListLength = kDescriptorExtremaListLength);

// Standard atomic weight (g/mol) of an element symbol as the element table reads it
// ("J" is iodine); nullopt for a symbol that names no element.
std::optional<double> atomicMass(std::string_view elementSymbol);

// Prints the block titled "Area-weighted surface statistics" in the console style of
// the statistics report, then the further descriptors and, when atoms were given, the
// per-atom table; flushes `out`.
void printSurfaceDescriptors(const SurfaceDescriptors& d, std::FILE* out = stdout);

}  // namespace kelvor
