// Measurements of picked atoms: the distance, angle and torsion lines of the
// "Object clicked" box, the history of the last four picks they are measured on, and
// the surface point nearest a picked atom with its mapped value.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

#include "model/surface_arrays.h"

namespace kelvor {

// The atoms as parallel arrays (element symbol, label, unit-box position); only the
// atoms present in all three are used.
struct MeasuredAtoms {
    std::span<const std::string> elements;
    std::span<const std::string> labels;
    std::span<const std::array<float, 3>> positions;

    int size() const;
    // "C1": element directly followed by label; "?<index>" for an index not in the list.
    std::string name(int atom) const;
};

// Atom indices of the last four picked atoms, newest first; -1 marks no pick yet, so a
// measurement starts with its first clicked atom (no distance to atom 0).
struct PickHistory {
    std::array<int, 4> atoms{-1, -1, -1, -1};
    void push(int atom);
    // A new measurement: the picks before it are forgotten.
    void clear() { atoms = {-1, -1, -1, -1}; }
};

// Distance in Angstrom between two unit-box positions (box edge boxEdgeX on all axes).
double distanceAngstrom(const std::array<float, 3>& a, const std::array<float, 3>& b, double boxEdgeX);

// Angle in degrees between two vectors, in 0..180; none when either has zero length.
std::optional<double> angleBetweenDegrees(const std::array<double, 3>& u, const std::array<double, 3>& v);

// Angle at `vertex` between the arms to `a` and `b`, in degrees.
std::optional<double> bondAngleDegrees(const std::array<float, 3>& a, const std::array<float, 3>& vertex,
                                       const std::array<float, 3>& b);

// Unsigned torsion angle of the chain p3-p2-p1-p0 in degrees (0 cis, 180 trans); none
// when three consecutive atoms are collinear or two coincide.
std::optional<double> torsionDegrees(const std::array<float, 3>& p3, const std::array<float, 3>& p2,
                                     const std::array<float, 3>& p1, const std::array<float, 3>& p0);

// The four lines of the box for the history after the newest pick was pushed:
// "You clicked on atom:C1\n", "C1-C2=1.234567 Angstroem\n", the angle line
// "C3-C2-C1=109.500000 Degree\n" (empty when h2 = h1 or h0 = h1) and the torsion line
// (empty when h3 = h2, h1 = h2 or h0 = h1). An angle whose vectors have zero length
// is printed as "undefined" in place of the number. History entries outside the atom
// list give no measurement lines.
struct MeasurementLines {
    std::string picked, distance, angle, torsion;
    std::string text() const { return picked + distance + angle + torsion; }
};
MeasurementLines measurementLines(const MeasuredAtoms& atoms, const PickHistory& history, double boxEdgeX);

// Title of the box the lines are shown in.
inline constexpr const char* kObjectClickedTitle = "Object clicked";

// The text of a picked bond: "You clicked on bond: <name> \n".
std::string bondClickedText(const std::string& bondName);

// The surface vertex nearest an atom. Vertices are in grid-fraction coordinates, the
// atom in unit-box coordinates; distances in Angstrom with each grid axis scaled by its
// own box edge.
struct NearestSurfacePoint {
    int vertexIndex = -1;
    double distance = 0;  // Angstrom
    float value = 0;      // mapped value as stored (before the unit factor)
};
// None when there are no vertices. Boxes: {boxEdgeX, boxEdgeY, boxEdgeZ} in Angstrom.
std::optional<NearestSurfacePoint> nearestSurfaceVertex(std::span<const SurfaceVertex> vertices,
                                                        const std::array<float, 3>& atomUnitBox,
                                                        const std::array<double, 3>& boxEdges);

// The line the box adds for the nearest surface point:
// "Nearest surface point: 1.234567 Angstroem, value -0.012345 e/Ang (-4.0993 kcal/mol)\n"
// with the value times unitFactor in the shown unit, and the kcal/mol figure only when
// kcalPerUnit is given.
std::string nearestSurfaceLine(const NearestSurfacePoint& point, double unitFactor, const std::string& unitLabel,
                               std::optional<double> kcalPerUnit);

}  // namespace kelvor
