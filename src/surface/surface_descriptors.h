// Area-weighted descriptors of the mapped values over a surface (the GIPF set:
// VS, VS+, VS-, PI, sigma^2 +/-/tot, nu) and the local extrema of the mapped value.
// Input positions are grid-fraction coordinates; areas come out in A^2 and positions
// in A relative to the box centre, each axis scaled by its own box edge.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "surface/surface_arrays.h"

namespace kelvor {

inline constexpr double kKcalPerMolPerHartree = 627.5095;
inline constexpr double kKcalPerMolPerElectronPerAngstrom = 332.0637;
inline constexpr int kDescriptorExtremaListLength = 5;

// kcal/mol per shown unit when the shown values are an electrostatic potential in a
// unit we can convert: "e/bohr" (atomic units) or "e/Ang", each only with factor 1.
// Any other label or factor gives no conversion.
std::optional<double> kcalPerMolPerUnit(std::string_view unitLabel, double unitFactor);

// The GIPF figures over triangles, each triangle weighted by its area. Values are in
// shown units (unit factor applied), variances in shown units squared, areas in A^2.
// A quantity whose defining area is zero (no surface, no positive or no negative part,
// zero total variance for nu) is 0.
struct AreaWeightedStatistics {
    int triangleCount = 0;
    double area = 0, areaPositive = 0, areaNegative = 0;
    double meanValue = 0;     // VS
    double positiveMean = 0;  // VS+
    double negativeMean = 0;  // VS-
    double averageDeviation = 0;  // PI, mean |V - VS|
    double sigma2Plus = 0;    // about VS+
    double sigma2Minus = 0;   // about VS-
    double sigma2Total = 0;
    double balance = 0;       // nu = sigma2Plus * sigma2Minus / sigma2Total^2
    double balanceTimesSigma2Total = 0;
};

// Plain averages over vertices, with sigma^2 +/- about VS+/VS- (the literature's
// convention; the program's original statistics block centres them on the overall mean).
struct VertexOwnMeanStatistics {
    int vertexCount = 0, positiveCount = 0, negativeCount = 0;
    double meanValue = 0, positiveMean = 0, negativeMean = 0;
    double sigma2Plus = 0, sigma2Minus = 0, sigma2Total = 0, balance = 0;
};

struct SurfaceExtremum {
    int vertexIndex = -1;
    double value = 0;                    // shown units
    std::array<double, 3> position{};    // A, box-centred
};

struct SurfaceDescriptors {
    std::string unitLabel;
    double unitFactor = 1.0;
    std::optional<double> kcalPerUnit;  // set only for the convertible ESP units
    std::array<double, 3> boxEdges{};   // A
    int vertexCount = 0;
    int polygonCount = 0;
    int skippedPolygonCount = 0;  // fewer than 3 or more than 12 vertices, or an index out of range
    AreaWeightedStatistics areaWeighted;
    VertexOwnMeanStatistics vertexOwnMeans;
    int localMinimumCount = 0, localMaximumCount = 0;
    std::vector<SurfaceExtremum> deepestMinima;   // lowest first, at most kDescriptorExtremaListLength
    std::vector<SurfaceExtremum> highestMaxima;   // highest first
};

// A point in grid-fraction coordinates turned into A relative to the box centre:
// (p - 0.5) * edge on each axis with that axis's edge.
std::array<double, 3> gridFractionToAngstrom(const float position[3], const std::array<double, 3>& boxEdges);

// Computes every descriptor from the vertices and polygons of `arrays`.
// Polygons are split as they are drawn: a triangle as it is, a quad into (0,1,2) and
// (0,2,3), any other polygon into a fan around the mean of its vertices whose value is
// the mean of the polygon's values. A triangle's value is the mean of its corners; its
// sign (of the mapped value before the unit factor, as in the original statistics)
// puts its area into the positive or negative part; exactly 0 goes into neither.
// A vertex is a local minimum (maximum) when its value is strictly lower (higher) than
// that of every other vertex it shares a polygon with; a vertex in no polygon is neither.
// Polygons the drawing would reject (count outside 3..12) or that name a vertex outside
// the array are skipped and counted. Cost: one pass over the polygons, one over the
// vertices, O(vertices) extra memory; no per-vertex allocation.
SurfaceDescriptors computeSurfaceDescriptors(const SurfaceArrays& arrays, const std::array<double, 3>& boxEdges,
                                             double unitFactor, std::string_view unitLabel,
                                             int extremaListLength = kDescriptorExtremaListLength);

// Prints the block titled "Area-weighted surface statistics" in the console style of
// the statistics report; flushes `out`.
void printSurfaceDescriptors(const SurfaceDescriptors& d, std::FILE* out = stdout);

}  // namespace kelvor
