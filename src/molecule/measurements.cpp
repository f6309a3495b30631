// Distance, angle and torsion of picked atoms, and the surface point nearest an atom.
#include "molecule/measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/text_format.h"

namespace kelvor {

namespace {

// Turns picked atoms into the text lines shown to the user. measurementLines reads the history,
// newest pick first, looks up the positions and hands them to distanceAngstrom, bondAngleDegrees
// and torsionDegrees; the last two build vectors and end in angleBetweenDegrees. The code holds no
// state of its own, so the newest atom has to be pushed into the PickHistory before the lines are
// asked for. The surface search stands apart: nearestSurfaceVertex returns a point and
// nearestSurfaceLine formats it.
constexpr double kDegreesPerRadian = 180.0 / 3.141592653589793;

// The result points from b to a. Widening to double before subtracting keeps small differences
// between close positions from being rounded to float again.
std::array<double, 3> difference(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return {static_cast<double>(a[0]) - b[0], static_cast<double>(a[1]) - b[1], static_cast<double>(a[2]) - b[2]};
}

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::string degreesText(const std::optional<double>& angle) {
    return (angle ? format("%f", *angle) : std::string("undefined")) + " Degree";
}

}  // namespace

// The shortest of the three arrays counts, so an index below size() is valid in each of them. The
// int limit keeps the cast from overflowing.
int MeasuredAtoms::size() const {
    return static_cast<int>(std::min({elements.size(), labels.size(), positions.size(),
                                      static_cast<std::size_t>(std::numeric_limits<int>::max())}));
}

std::string MeasuredAtoms::name(int atom) const {
    if (atom < 0 || atom >= size()) return "?" + std::to_string(atom);
    return elements[atom] + labels[atom];
}

// Shifts from the oldest end; the reverse order would copy the new atom into every place. Pushing
// 9 onto {7, 4, 2, -1} gives {9, 7, 4, 2}. A repeated atom is stored too, and measurementLines
// decides which lines it rules out.
void PickHistory::push(int atom) {
    atoms[3] = atoms[2];
    atoms[2] = atoms[1];
    atoms[1] = atoms[0];
    atoms[0] = atom;
}

double distanceAngstrom(const std::array<float, 3>& a, const std::array<float, 3>& b, double boxEdgeX) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) {
        const double d = static_cast<double>(a[k]) * boxEdgeX - static_cast<double>(b[k]) * boxEdgeX;
        sum += d * d;
    }
    return std::sqrt(sum);
}

std::optional<double> angleBetweenDegrees(const std::array<double, 3>& u, const std::array<double, 3>& v) {
    const double lengths = std::sqrt(dot(u, u)) * std::sqrt(dot(v, v));
    // Written as a negation so that NaN is refused along with zero; both would otherwise reach the
    // division below.
    if (!(lengths > 0) || !std::isfinite(lengths)) return std::nullopt;
    // Rounding can put the cosine of parallel vectors just outside [-1, 1], where
    // arccos has no value; A-B-A and a planar trans chain are exactly such cases.
    const double cosine = std::clamp(dot(u, v) / lengths, -1.0, 1.0);
    return std::acos(cosine) * kDegreesPerRadian;
}

std::optional<double> bondAngleDegrees(const std::array<float, 3>& a, const std::array<float, 3>& vertex,
                                       const std::array<float, 3>& b) {
    // Both arms run towards the vertex instead of away from it, which leaves the angle between
    // them unchanged.
    return angleBetweenDegrees(difference(vertex, a), difference(vertex, b));
}

std::optional<double> torsionDegrees(const std::array<float, 3>& p3, const std::array<float, 3>& p2,
                                     const std::array<float, 3>& p1, const std::array<float, 3>& p0) {
    // The bond vectors follow the chain from the oldest pick to the newest, and the torsion is the
    // angle between the normals of the planes (b1, b2) and (b2, b3). For p3 (0,1,0), p2 (0,0,0),
    // p1 (1,0,0), p0 (1,1,0) both normals are (0,0,1), giving 0; with p0 at (1,-1,0) the second
    // flips to (0,0,-1), giving 180.
    const auto b1 = difference(p2, p3), b2 = difference(p1, p2), b3 = difference(p0, p1);
    return angleBetweenDegrees(cross(b1, b2), cross(b2, b3));
}

MeasurementLines measurementLines(const MeasuredAtoms& atoms, const PickHistory& history, double boxEdgeX) {
    MeasurementLines lines;
    const auto& h = history.atoms;
    const int count = atoms.size();
    auto known = [&](int a) { return a >= 0 && a < count; };
    lines.picked = "You clicked on atom:" + atoms.name(h[0]) + "\n";
    // After the first click h[1] is still -1, so only the picked line is filled.
    if (!known(h[0]) || !known(h[1])) return lines;
    const auto& p = atoms.positions;
    lines.distance = format("%s-%s=%f Angstroem\n", atoms.name(h[0]).c_str(), atoms.name(h[1]).c_str(),
                            distanceAngstrom(p[h[0]], p[h[1]], boxEdgeX));
    // Neighbours in the chain must differ, but h[2] may equal h[0]: going back to the first atom
    // prints an angle of 0.
    if (known(h[2]) && h[2] != h[1] && h[0] != h[1]) {
        lines.angle = format("%s-%s-%s=%s\n", atoms.name(h[2]).c_str(), atoms.name(h[1]).c_str(),
                             atoms.name(h[0]).c_str(), degreesText(bondAngleDegrees(p[h[2]], p[h[1]], p[h[0]])).c_str());
    }
    // Again only neighbours are compared. With h[3] equal to h[1] the first two bond vectors lie
    // on one line, their normal vanishes and the line reads "undefined".
    if (known(h[2]) && known(h[3]) && h[3] != h[2] && h[1] != h[2] && h[0] != h[1]) {
        lines.torsion = format("%s-%s-%s-%s=%s\n", atoms.name(h[3]).c_str(), atoms.name(h[2]).c_str(),
                               atoms.name(h[1]).c_str(), atoms.name(h[0]).c_str(),
                               degreesText(torsionDegrees(p[h[3]], p[h[2]], p[h[1]], p[h[0]])).c_str());
    }
    return lines;
}

std::string bondClickedText(const std::string& bondName) { return "You clicked on bond: " + bondName + " \n"; }

std::optional<NearestSurfacePoint> nearestSurfaceVertex(std::span<const SurfaceVertex> vertices,
                                                        const std::array<float, 3>& atomUnitBox,
                                                        const std::array<double, 3>& boxEdges) {
    // Both sides in Angstrom from the box centre: unit-box coordinates scale every axis
    // by the x edge, grid fractions each axis by its own edge.
    const double atom[3] = {(atomUnitBox[0] - 0.5) * boxEdges[0], (atomUnitBox[1] - 0.5) * boxEdges[0],
                            (atomUnitBox[2] - 0.5) * boxEdges[0]};
    std::optional<NearestSurfacePoint> best;
    double bestSquare = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        double square = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = (vertices[i].position[k] - 0.5) * boxEdges[k] - atom[k];
            square += d * d;
        }
        // The strict comparison keeps the first of several equally near vertices and passes over a
        // NaN distance. Squares are enough for ranking, so the root is taken once after the loop.
        if (square < bestSquare) {
            bestSquare = square;
            best = NearestSurfacePoint{static_cast<int>(i), 0, vertices[i].value};
        }
    }
    if (best) best->distance = std::sqrt(bestSquare);
    return best;
}

std::string nearestSurfaceLine(const NearestSurfacePoint& point, double unitFactor, const std::string& unitLabel,
                               std::optional<double> kcalPerUnit) {
    // The kcal/mol factor applies to the converted value, not the stored one: a stored 0.5 with
    // unitFactor 2 and kcalPerUnit 10 prints value 1 and 10.0000 kcal/mol.
    const double shown = static_cast<double>(point.value) * unitFactor;
    std::string line = format("Nearest surface point: %f Angstroem, value %.6g", point.distance, shown);
    if (!unitLabel.empty()) line += " " + unitLabel;
    if (kcalPerUnit) line += format(" (%.4f kcal/mol)", shown * *kcalPerUnit);
    return line + "\n";
}

}  // namespace kelvor
