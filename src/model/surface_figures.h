// The figures a surface build produces, as plain values: the volume bracket, the vertex
// statistics and the area-weighted descriptors. The engine and the statistics fill them;
// the statistics file and the pictures read them. Values in shown units (unit factor
// applied), areas in A^2, positions in A from the box centre unless said otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// Energy units of the mapped potential: 1 hartree, 1 e/A and 1 eV in kcal/mol.
inline constexpr double kKcalPerMolPerHartree = 627.5095;
inline constexpr double kKcalPerMolPerElectronPerAngstrom = 332.0637;
inline constexpr double kKcalPerMolPerElectronVolt = 23.060548;

// The volume bracket of one isosurface build (A^3 when the box edges are in A; the
// populations in map units x A^3, electrons when the map is the density in e/A^3).
// The volumes are exact cell counts times the cell volume, so the bracket holds the
// exact count on any grid; the populations are double sums of the cells' mean map
// values, added cell by cell in the order i, j, k (k innermost), times the cell volume.
struct VolumeSums {
    float isoLevel = 0;
    double voxelVolume = 0;  // boxEdgeX * boxEdgeY * boxEdgeZ / (nx * ny * nz); |det| of the steps for a skewed cell
    long long cellsInside = 0;    // cells with all eight corners inside
    long long cellsTouching = 0;  // cells with at least one corner inside
    long long insideCorners = 0;  // inside corners over the touching cells
    double volumeLower = 0, volumeUpper = 0, volumeEstimate = 0, volumeCornerWeighted = 0;
    double lowerPopulation = 0, upperPopulation = 0;
    std::array<double, 3> cellEdges{};  // one grid step along x, y, z (A)
    // The area of one cell face across x, y, z (A^2): cellEdges' products for a box, the
    // parallelograms of the steps for a skewed cell.
    std::array<double, 3> cellFaceAreas{};
    // Where the inside reaches the box faces (x first, x last, y first, ...): the area of
    // the face that lies inside (A^2, corner-weighted over the face's cells). A surface
    // cut open there encloses more than the bracket counts.
    std::array<double, 6> openFaceArea{};
    // Built over one cell of a periodic grid (closed across its faces): the figures are
    // those of one cell.
    bool periodic = false;
    bool open() const {
        for (double a : openFaceArea)
            if (a > 0) return true;
        return false;
    }
};

// The figures of the statistics block, in shown units (value x legendUnitFactor),
// as printed. Plain averages over vertices; the deviations are taken from the overall
// mean. A quantity whose count is zero is 0 (VS+ without positive vertices, nu when
// sigma square total is 0, everything when there is no vertex).
struct ValueStatistics {
    bool computed = false;         // false: range read from a file, a cut plane, or not yet run
    int vertexCount = 0;           // N (all vertices in the shared arrays)
    int positiveCount = 0, negativeCount = 0;
    bool hasExtremes = false;      // false when N = 0
    int minIndex = 0, maxIndex = 0;
    double minValue = 0, maxValue = 0;  // shown units
    std::array<float, 3> minPosition{}, maxPosition{};   // grid-fraction coordinates
    std::array<double, 3> minPositionXd{}, maxPositionXd{};      // A from the box centre, per-axis edges
    std::array<double, 3> minPositionCube{}, maxPositionCube{};  // bohr, cube frame
    double mean = 0;               // V-bar, not printed
    double positiveMean = 0;       // VS+
    double negativeMean = 0;       // VS-
    double averageDeviation = 0;   // PI
    double sigma2Plus = 0, sigma2Minus = 0, sigma2Total = 0;
    double balance = 0;            // nu
};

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

// Further area-weighted figures of the whole surface (triangle values as above).
struct PolarityDescriptors {
    double mpi = 0;               // (1/A) sum A_i |V_i|, shown units
    bool hasPolarSplit = false;   // only when the values convert to kcal/mol
    double polarThresholdKcal = 0;
    double nonpolarArea = 0, polarArea = 0;        // A^2
    double nonpolarPercent = 0, polarPercent = 0;  // of the whole area
    // Area-weighted skewness m3 / m2^1.5 about the mean of the part; 0 when m2 is 0.
    double skewness = 0, skewnessPositive = 0, skewnessNegative = 0;
};

// Surface area in value bins (shown units): bin k covers
// [(firstBin + k) * binWidth, (firstBin + k + 1) * binWidth), so 0 is always a bin edge
// and no bin mixes positive and negative values. A triangle of value exactly 0 lies in
// the bin starting at 0. The areas add up to the surface area.
struct AreaHistogram {
    double binWidth = 0;
    double requestedBinWidth = 0;  // differs from binWidth when too fine for kMaxHistogramBins
    long long firstBin = 0;
    std::vector<double> areas;  // A^2
    double binLower(std::size_t k) const { return double(firstBin + (long long)k) * binWidth; }
    double binUpper(std::size_t k) const { return double(firstBin + (long long)k + 1) * binWidth; }
};

// The part of the surface nearest to one atom (each triangle goes to the atom nearest
// its centre). Values in shown units; means and variance area-weighted, the variance
// about the atom's own mean. Min and max are over the vertices of the atom's triangles.
struct AtomSurfaceStatistics {
    std::string element, label;
    int triangleCount = 0;
    double area = 0, areaPositive = 0, areaNegative = 0;
    bool hasValues = false;  // false: no triangle is nearest to this atom
    double minValue = 0, maxValue = 0;
    std::array<double, 3> minPosition{}, maxPosition{};  // A from the box centre
    double meanValue = 0, positiveMean = 0, negativeMean = 0, variance = 0;
};

struct MolecularMass {
    bool known = false;               // every atom's element has a tabulated mass
    double mass = 0;                  // g/mol, of the atoms whose mass is known
    std::vector<std::string> unknownElements;  // symbols that gave no mass, each once
    std::optional<double> volume;     // A^3
    std::optional<double> density;    // g/cm^3, M / V; only when known and V > 0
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
    std::vector<SurfaceExtremum> deepestMinima;   // lowest first, at most the list length asked for
    std::vector<SurfaceExtremum> highestMaxima;   // highest first
    double extremaMergeDistance = 0;              // A, as used
    PolarityDescriptors polarity;
    AreaHistogram histogram;
    std::vector<AtomSurfaceStatistics> atoms;     // one per atom given, in their order
    std::optional<MolecularMass> molecularMass;   // set when atoms were given
};

}  // namespace kelvor
