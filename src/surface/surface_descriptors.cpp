// Area-weighted surface descriptors and local extrema over the shared vertex/polygon
// arrays. Grid-fraction positions in, A^2 and box-centred A out; sums in double.
#include "surface/surface_descriptors.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>

#include "model/element_table.h"

namespace kelvor {

namespace {

// This bound also sizes the corner[] and value[] arrays on the stack in computeSurfaceDescriptors,
// so a polygon's count must be tested against it before its corners are copied. A polygon of 13
// vertices is counted as skipped.
constexpr int kMaxDrawnPolygonVertices = 12;  // the drawing rejects larger polygons
// 1 g/mol in 1 A^3 is 1 / (6.02214076e23 * 1e-24) g/cm^3.
constexpr double kGramPerCubicCentimetrePerDaltonPerCubicAngstrom = 1.0 / 0.602214076;

// Standard atomic weights (g/mol) by atomic number - 1, H to Mt; elements without a
// stable isotope take the mass number of their longest-lived one.
constexpr std::array<double, kElementCount> kAtomicMasses = {
    1.008,   4.0026,  6.94,    9.0122,  10.81,   12.011,  14.007,  15.999,  18.998,  20.180,  // H-Ne
    22.990,  24.305,  26.982,  28.085,  30.974,  32.06,   35.45,   39.948,  39.098,  40.078,  // Na-Ca
    44.956,  47.867,  50.942,  51.996,  54.938,  55.845,  58.933,  58.693,  63.546,  65.38,   // Sc-Zn
    69.723,  72.630,  74.922,  78.971,  79.904,  83.798,  85.468,  87.62,   88.906,  91.224,  // Ga-Zr
    92.906,  95.95,   98.0,    101.07,  102.91,  106.42,  107.87,  112.41,  114.82,  118.71,  // Nb-Sn
    121.76,  127.60,  126.90,  131.29,  132.91,  137.33,  138.91,  140.12,  140.91,  144.24,  // Sb-Nd
    145.0,   150.36,  151.96,  157.25,  158.93,  162.50,  164.93,  167.26,  168.93,  173.05,  // Pm-Yb
    174.97,  178.49,  180.95,  183.84,  186.21,  190.23,  192.22,  195.08,  196.97,  200.59,  // Lu-Hg
    204.38,  207.2,   208.98,  209.0,   210.0,   222.0,   223.0,   226.0,   227.0,   232.04,  // Tl-Th
    231.04,  238.03,  237.0,   244.0,   243.0,   247.0,   247.0,   251.0,   252.0,   257.0,   // Pa-Fm
    258.0,   259.0,   266.0,   267.0,   268.0,   269.0,   270.0,   277.0,   278.0};          // Md-Mt

// A vertex in grid-fraction coordinates taken to Angstrom from the box centre.
BoxCartesian toAngstrom(const float p[3], const std::array<double, 3>& edges) {
    // Fraction 0.5 is the box centre and maps to 0. With an edge of 8 A, fraction 0.75 gives (0.75
    // - 0.5) * 8 = 2 A. The floats are widened before the subtraction, so no single-precision
    // rounding is added here.
    return {{(double(p[0]) - 0.5) * edges[0], (double(p[1]) - 0.5) * edges[1], (double(p[2]) - 0.5) * edges[2]}};
}

// Half the length of the cross product of the two edges leaving a. The winding of the corners does
// not matter, and a triangle folded to a line gives 0 and stays in the sums without weight.
double triangleArea(const BoxCartesian& a, const BoxCartesian& b, const BoxCartesian& c) {
    const double ux = b.r[0] - a.r[0], uy = b.r[1] - a.r[1], uz = b.r[2] - a.r[2];
    const double vx = c.r[0] - a.r[0], vy = c.r[1] - a.r[1], vz = c.r[2] - a.r[2];
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

bool isFiniteVertex(const SurfaceVertex& v) {
    return std::isfinite(v.value) && std::isfinite(v.position[0]) && std::isfinite(v.position[1]) &&
           std::isfinite(v.position[2]);
}

// One triangle of the split surface: area in A^2, value unscaled (the mapped value).
struct WeightedTriangle {
    // The weight of this triangle in both passes. Areas that are not finite are dropped before
    // they get here.
    double area;
    // The mean of the corner values, before the unit factor. Signs are tested on this raw value,
    // and triangleSpread multiplies it by the factor when it needs the shown value.
    double value;
};

// The comparison is false for zero and for NaN alike, so an empty class (no positive area, no
// negative vertices) reports a mean or variance of 0 instead of NaN.
double ratioOrZero(double numerator, double denominator) { return denominator > 0 ? numerator / denominator : 0.0; }

// The product of the two shares of the total: 0 when one side has no spread, at most 0.25 when
// both are equal. For 3 and 1 it gives 3 / 16 = 0.1875.
double balanceOf(double sigma2Plus, double sigma2Minus) {
    const double total = sigma2Plus + sigma2Minus;
    return total > 0 ? sigma2Plus * sigma2Minus / (total * total) : 0.0;
}

}  // namespace

// Only the two exact labels with an unscaled value have a conversion. An empty result has wide
// effects: no polar split, a histogram width taken from the value range instead of 2 kcal/mol, and
// no kcal/mol figures in the printed report.
std::optional<double> kcalPerMolPerUnit(std::string_view unitLabel, double unitFactor) {
    if (unitFactor != 1.0) return std::nullopt;
    if (unitLabel == "e/bohr") return kKcalPerMolPerHartree;
    if (unitLabel == "e/Ang") return kKcalPerMolPerElectronPerAngstrom;
    return std::nullopt;
}

// The table is read only after the index has passed the range test, so an unknown symbol gives an
// empty result. molecularMassOf relies on that to tell unknown elements from known ones.
std::optional<double> atomicMass(std::string_view elementSymbol) {
    std::string symbol(elementSymbol);
    const int index = elementIndex(symbol);
    if (index < 0 || index >= kElementCount) return std::nullopt;
    return kAtomicMasses[std::size_t(index)];
}

// Gives callers outside this namespace the same mapping the triangles use, so extremum positions
// and triangle corners share one frame.
std::array<double, 3> gridFractionToAngstrom(const float position[3], const std::array<double, 3>& boxEdges) {
    return toAngstrom(position, boxEdges).r;
}

namespace {

// Sets of vertices joined by polygons and carrying the same value (plateaus).
struct EqualValueSets {
    // A union-find forest: parent[i] == i marks a root, and size is kept up to date only at roots.
    // Look up find(i) before reading size.
    std::vector<int> parent, size;
    // Stays false while every set is a single vertex, which lets the centroid pass over the
    // vertices be skipped altogether.
    bool joined = false;
    explicit EqualValueSets(std::size_t n) : parent(n), size(n, 1) {
        for (std::size_t i = 0; i < n; ++i) parent[i] = int(i);
    }
    // Each step hangs i on its grandparent, so lookups also shorten the paths. For the chain 3 ->
    // 2 -> 1 -> 0, find(3) sets parent[3] to 1, moves to 1, finds 0 there, and leaves 3 -> 1 -> 0.
    int find(int i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    // The smaller tree goes under the larger one, which keeps the paths short. A later join can
    // make today's root an ordinary member, so anything stored by root has to wait until the last
    // join is done.
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        joined = true;
        if (size[a] < size[b]) std::swap(a, b);
        parent[b] = a;
        size[a] += size[b];
    }
};

// Bits that are collected per vertex and then per plateau. Exactly one bit marks an extremum; both
// together (3) mean a slope or saddle, and 0 means that no neighbour with a different value was
// seen.
constexpr std::uint8_t kHasHigherNeighbour = 1, kHasLowerNeighbour = 2;

// Left squared, since callers only compare it with other squares or with the square of a limit.
double distanceSquared(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// From the most extreme down, keeps an extremum only when none kept so far lies within
// `distance`. A hash of cells `distance` wide keeps this linear for noisy surfaces.
std::vector<SurfaceExtremum> mergeClose(std::vector<SurfaceExtremum> sorted, double distance) {
    // Zero, negative and NaN distances switch merging off. The list has to arrive most extreme
    // first, because an earlier entry wins over any later one close to it; the result keeps that
    // order.
    if (!(distance > 0) || sorted.size() < 2) return sorted;
    std::vector<SurfaceExtremum> kept;
    // Each cell lists indices into `kept`, not pointers, because `kept` reallocates as it grows.
    std::unordered_map<std::uint64_t, std::vector<int>> cells;
    // Cells at least as wide as the distance find every close pair among neighbours;
    // a floor on the width keeps the cell numbers in range for any distance.
    const double cell = std::max(distance, 1e-6);
    // floor and not truncation, or the cells on both sides of zero would become one: with a width
    // of 0.5, x = -0.3 belongs to cell -1, while truncation would give 0. The clamp comes before
    // the cast so that the value fits the integer.
    auto cellOf = [&](double x) { return std::int64_t(std::clamp(std::floor(x / cell), -1e15, 1e15)); };
    auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        // Packs the low 21 bits of each cell number into 63 bits. Cells whose numbers differ by a
        // multiple of 2^21 share a key, which costs some extra distance tests but no wrong merge,
        // as the true positions decide.
        return (std::uint64_t(x) & 0x1FFFFF) | ((std::uint64_t(y) & 0x1FFFFF) << 21) |
               ((std::uint64_t(z) & 0x1FFFFF) << 42);
    };
    const double limit = distance * distance;
    for (const SurfaceExtremum& e : sorted) {
        const std::int64_t cx = cellOf(e.position[0]), cy = cellOf(e.position[1]), cz = cellOf(e.position[2]);
        bool close = false;
        // Two points closer than one cell width differ by at most one cell per axis, so these 27
        // cells hold every candidate. The tests on `close` end all three loops at the first hit.
        for (std::int64_t dx = -1; dx <= 1 && !close; ++dx)
            for (std::int64_t dy = -1; dy <= 1 && !close; ++dy)
                for (std::int64_t dz = -1; dz <= 1 && !close; ++dz) {
                    auto it = cells.find(key(cx + dx, cy + dy, cz + dz));
                    if (it == cells.end()) continue;
                    for (int k : it->second)
                        if (distanceSquared(kept[k].position, e.position) < limit) {
                            close = true;
                            break;
                        }
                }
        // A dropped extremum is not entered in the hash, so it suppresses nothing itself. With
        // distance 1 and ranked points at x = 0, 0.8 and 1.6, the second falls to the first, but
        // the third stays because it is 1.6 away from the only one kept.
        if (close) continue;
        // The size before push_back is the index that e is about to get, so this line has to stay
        // ahead of the next one.
        cells[key(cx, cy, cz)].push_back(int(kept.size()));
        kept.push_back(e);
    }
    return kept;
}

// 1, 2 or 5 times a power of ten, the nearest to x on a logarithmic scale.
double roundWidth(double x) {
    // A zero, negative, NaN or infinite x has no usable logarithm, so the width falls back to 1.
    if (!(x > 0) || !std::isfinite(x)) return 1.0;
    // The largest power of ten not above x. The loop then tries 2, 5 and 10 times it; 10 is in the
    // list so that a value such as 8 can round up into the next decade. For x = 0.0375 the decade
    // is 0.01 and the nearest step is 5, giving 0.05.
    const double decade = std::pow(10.0, std::floor(std::log10(x)));
    double best = decade;
    for (double step : {2.0, 5.0, 10.0})
        if (std::fabs(std::log(step * decade / x)) < std::fabs(std::log(best / x))) best = step * decade;
    return best;
}

// The third central moment over the 3/2 power of the second, which has no unit: m2 = 4 and m3 = 8
// give 8 / 8 = 1. Both moments must already be divided by their area. Without spread the result is
// 0.
double skewnessOf(double m2, double m3) { return m2 > 0 ? m3 / std::pow(m2, 1.5) : 0.0; }

}  // namespace

// One edge length scales all three components, unlike toAngstrom, which takes each axis's own
// edge. With boxEdgeX = 8, a component of 0.75 becomes 2 A on whichever axis it stands. The
// strings are moved into the atom.
SurfaceAtom surfaceAtomFromUnitBox(std::string element, std::string label, const std::array<float, 3>& unitBox,
                                   double boxEdgeX) {
    SurfaceAtom a;
    a.element = std::move(element);
    a.label = std::move(label);
    for (int k = 0; k < 3; ++k) a.position.r[k] = (double(unitBox[k]) - 0.5) * boxEdgeX;
    return a;
}

// Shorthand for callers that only choose the list length; the other analysis options keep their
// defaults.
SurfaceDescriptors computeSurfaceDescriptors(const SurfaceArrays& arrays, const std::array<double, 3>& boxEdges,
                                             double unitFactor, std::string_view unitLabel, int extremaListLength) {
    SurfaceAnalysisOptions options;
    options.extremaListLength = extremaListLength;
    return computeSurfaceDescriptors(arrays, boxEdges, unitFactor, unitLabel, options);
}

namespace {

// The plain vertex averages VS, VS+ and VS- (first vertex pass).
void vertexMeans(VertexOwnMeanStatistics& vs, const SurfaceVertexList& vertices, double f) {
    double totalSum = 0, positiveSum = 0, negativeSum = 0;
    for (const SurfaceVertex& v : vertices) {
        // A single NaN or infinity would spoil the sums, so such a vertex enters neither the
        // counts nor the means. The second vertex pass skips the same vertices, which keeps its
        // divisors matched.
        if (!std::isfinite(v.value)) continue;
        const double shown = double(v.value) * f;
        ++vs.vertexCount;
        totalSum += shown;
        // The sign comes from the raw value, so a negative unit factor cannot swap the classes. A
        // value of exactly 0 counts in the overall mean only: for 2, 0 and -1 with factor 1 the
        // means are 1/3, 2 and -1.
        if (v.value > 0) {
            ++vs.positiveCount;
            positiveSum += shown;
        } else if (v.value < 0) {
            ++vs.negativeCount;
            negativeSum += shown;
        }
    }
    vs.meanValue = ratioOrZero(totalSum, vs.vertexCount);
    vs.positiveMean = ratioOrZero(positiveSum, vs.positiveCount);
    vs.negativeMean = ratioOrZero(negativeSum, vs.negativeCount);
}

// The bins of the area histogram over the triangle values [lowestValue, highestValue]
// (shown units): the option's width, or 2 kcal/mol, or a round width giving about 40 bins;
// doubled until the bins fit.
void prepareHistogramBins(AreaHistogram& h, double lowestValue, double highestValue, const SurfaceAnalysisOptions& options,
                          const std::optional<double>& kcalPerUnit) {
    // The ends arrive multiplied by the unit factor, and a negative factor swaps them; ordering
    // them again keeps the bin count positive.
    const double lowShown = std::min(lowestValue, highestValue);
    const double highShown = std::max(lowestValue, highestValue);
    // With a non-finite end the histogram stays empty, which triangleSpread and the printing both
    // test for.
    if (std::isfinite(lowShown) && std::isfinite(highShown)) {
        double width = options.histogramBinWidth;
        // A width that is not positive and finite means that none was requested, and one is
        // derived from the units or from the values.
        if (!(width > 0) || !std::isfinite(width)) {
            if (kcalPerUnit) {
                // Converts 2 kcal/mol into shown units: if one unit were 100 kcal/mol, the width
                // would be 0.02.
                width = 2.0 / *kcalPerUnit;
            } else {
                const double span = highShown - lowShown;
                // When all triangles carry the same value the span is 0 and its magnitude sets the
                // scale. If that is 0 too, the scale is 1, and roundWidth(0.025) gives a width of
                // 0.02.
                const double scale = span > 0 ? span : std::max(std::fabs(lowShown), std::fabs(highShown));
                width = roundWidth((scale > 0 ? scale : 1.0) / 40);
            }
        }
        // Recorded before any doubling, so that the report can tell a widened histogram from one
        // with the width asked for.
        h.requestedBinWidth = width;
        // Counts the bins touched from the lowest to the highest value, both included. For -0.7 to
        // 1.2 with width 0.5 the bin numbers run from -2 to 2, so there are 5 bins covering -1.0
        // to 1.5.
        auto binCount = [&](double w) { return std::floor(highShown / w) - std::floor(lowShown / w) + 1; };
        // Bin numbers must also stay exact in a double and fit the integer.
        auto fits = [&](double w) {
            return binCount(w) <= kMaxHistogramBins && std::max(std::fabs(lowShown), std::fabs(highShown)) / w < 1e15;
        };
        while (!fits(width)) width *= 2;
        h.binWidth = width;
        // Bins are numbered from zero outwards, bin n starting at n * width; that is what makes 0
        // an edge and keeps values of opposite sign out of a shared bin.
        h.firstBin = (long long)std::floor(lowShown / width);
        h.areas.assign(std::size_t(binCount(width)), 0.0);
    }
}

// Second triangle pass, about the means of the first: Π, σ²±, the polarity descriptors,
// the histogram's areas and the per-atom variances.
void triangleSpread(SurfaceDescriptors& d, const std::vector<WeightedTriangle>& triangles,
                    const std::vector<int>& triangleAtom, const SurfaceAnalysisOptions& options) {
    // The means in d.areaWeighted and d.atoms must be final and in shown units before this runs,
    // since every deviation below is taken from them. The per-atom variance fields must still be
    // 0, as they serve as running sums.
    const double f = d.unitFactor;
    AreaWeightedStatistics& aw = d.areaWeighted;
    AreaHistogram& h = d.histogram;
    PolarityDescriptors& pol = d.polarity;
    const double polarThreshold = options.polarThresholdKcal;
    pol.hasPolarSplit = d.kcalPerUnit.has_value();
    pol.polarThresholdKcal = polarThreshold;
    double deviationSum = 0, positiveSquares = 0, negativeSquares = 0;
    double absoluteSum = 0, m2 = 0, m3 = 0, positiveCubes = 0, negativeCubes = 0;
    // A product instead of a division per triangle; the clamp below keeps a value that
    // rounds across the last edge in its bin, and the sign of 0-edged bins is exact.
    const double inverseBinWidth = h.binWidth > 0 ? 1.0 / h.binWidth : 0.0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const WeightedTriangle& tri = triangles[t];
        const double shown = tri.value * f;
        deviationSum += tri.area * std::fabs(shown - aw.meanValue);
        // Positive and negative triangles are measured about their own means, which differ from
        // the overall mean used for the skewness of the whole surface. Triangles with value 0
        // enter neither side.
        if (tri.value > 0) {
            const double e = shown - aw.positiveMean;
            positiveSquares += tri.area * e * e;
            positiveCubes += tri.area * e * e * e;
        } else if (tri.value < 0) {
            const double e = shown - aw.negativeMean;
            negativeSquares += tri.area * e * e;
            negativeCubes += tri.area * e * e * e;
        }
        absoluteSum += tri.area * std::fabs(shown);
        const double e = shown - aw.meanValue;
        m2 += tri.area * e * e;
        m3 += tri.area * e * e * e;
        // The threshold is in kcal/mol, so the split exists only when the unit converts. A value
        // exactly at the threshold counts as nonpolar.
        if (pol.hasPolarSplit) {
            if (std::fabs(shown * *d.kcalPerUnit) <= polarThreshold)
                pol.nonpolarArea += tri.area;
            else
                pol.polarArea += tri.area;
        }
        if (!h.areas.empty()) {
            // With width 0.5 and firstBin -2, a shown value of -0.3 gives floor(-0.6) = -1, hence
            // index 1, the bin from -0.5 to 0.
            const double bin = std::floor(shown * inverseBinWidth) - double(h.firstBin);
            // The negative case is settled before the cast, because converting a negative double
            // to an unsigned type is undefined.
            const std::size_t k = bin < 0 ? 0 : std::min(std::size_t(bin), h.areas.size() - 1);
            h.areas[k] += tri.area;
        }
        // triangleAtom is either empty or parallel to `triangles`, so the same index t serves
        // both.
        if (!triangleAtom.empty()) {
            AtomSurfaceStatistics& s = d.atoms[triangleAtom[t]];
            const double ea = shown - s.meanValue;
            // Only a sum at this point; the loop at the end of the function divides it by the
            // atom's area.
            s.variance += tri.area * ea * ea;
        }
    }
    aw.averageDeviation = ratioOrZero(deviationSum, aw.area);
    aw.sigma2Plus = ratioOrZero(positiveSquares, aw.areaPositive);
    aw.sigma2Minus = ratioOrZero(negativeSquares, aw.areaNegative);
    // The total is the sum of the two one-sided variances, not the variance about the overall
    // mean; that one is m2 and goes only into the skewness.
    aw.sigma2Total = aw.sigma2Plus + aw.sigma2Minus;
    aw.balance = balanceOf(aw.sigma2Plus, aw.sigma2Minus);
    aw.balanceTimesSigma2Total = aw.balance * aw.sigma2Total;
    pol.mpi = ratioOrZero(absoluteSum, aw.area);
    pol.nonpolarPercent = 100 * ratioOrZero(pol.nonpolarArea, aw.area);
    pol.polarPercent = 100 * ratioOrZero(pol.polarArea, aw.area);
    pol.skewness = skewnessOf(ratioOrZero(m2, aw.area), ratioOrZero(m3, aw.area));
    // sigma2Plus is already divided by the positive area, so only the cubes still need dividing.
    // The negative side works the same way.
    pol.skewnessPositive = skewnessOf(aw.sigma2Plus, ratioOrZero(positiveCubes, aw.areaPositive));
    pol.skewnessNegative = skewnessOf(aw.sigma2Minus, ratioOrZero(negativeCubes, aw.areaNegative));
    for (AtomSurfaceStatistics& s : d.atoms) s.variance = ratioOrZero(s.variance, s.area);
}

// The vertex variances about VS+/VS- and the local extrema: sets of equal neighbouring
// values whose other neighbours all lie on one side, merged by distance.
void vertexSpreadAndExtrema(SurfaceDescriptors& d, const SurfaceVertexList& vertices,
                            const std::vector<std::uint8_t>& neighbourFlags, EqualValueSets& plateaus,
                            const SurfaceAnalysisOptions& options) {
    const double f = d.unitFactor;
    const std::array<double, 3>& boxEdges = d.boxEdges;
    const int vertexTotal = int(vertices.size());
    VertexOwnMeanStatistics& vs = d.vertexOwnMeans;
    double vertexPositiveSquares = 0, vertexNegativeSquares = 0;
    // Indexed by the root of each plateau; entries of other members stay 0 and are not consulted.
    // It is filled only now, when all joins are done and the roots are settled.
    std::vector<std::uint8_t> setFlags(vertices.size(), 0);
    for (int i = 0; i < vertexTotal; ++i) {
        const SurfaceVertex& v = vertices[i];
        if (!std::isfinite(v.value)) continue;
        const double shown = double(v.value) * f;
        if (v.value > 0) {
            const double e = shown - vs.positiveMean;
            vertexPositiveSquares += e * e;
        } else if (v.value < 0) {
            const double e = shown - vs.negativeMean;
            vertexNegativeSquares += e * e;
        }
        // A plateau inherits what any of its members saw. If one member has only higher neighbours
        // and another only lower ones, the set ends with both bits and is no extremum.
        setFlags[plateaus.find(i)] |= neighbourFlags[i];
    }
    vs.sigma2Plus = ratioOrZero(vertexPositiveSquares, vs.positiveCount);
    vs.sigma2Minus = ratioOrZero(vertexNegativeSquares, vs.negativeCount);
    vs.sigma2Total = vs.sigma2Plus + vs.sigma2Minus;
    vs.balance = balanceOf(vs.sigma2Plus, vs.sigma2Minus);

    // A set with neighbours on one side only is an extremum. A set of one is placed at
    // its vertex; a larger one at its vertex nearest the centroid, found in two passes
    // over the (rare) members of larger extremal sets.
    auto isExtremal = [&](int root) {
        // Testing for equality with a single bit also rejects 0, so isolated vertices and a
        // surface of one constant value yield no extrema.
        const std::uint8_t s = setFlags[root];
        return s == kHasHigherNeighbour || s == kHasLowerNeighbour;
    };
    // First gathers the sum and count of a plateau's positions, then remembers the member closest
    // to their mean. The infinite start lets the first member examined take the place.
    struct Centroid {
        double sum[3] = {0, 0, 0};
        int count = 0;
        double bestDistance = std::numeric_limits<double>::infinity();
        int best = -1;
    };
    std::unordered_map<int, Centroid> largeSets;
    // Testing `joined` in the loop condition skips the whole pass when no two neighbours were
    // equal, the usual case for noisy values.
    for (int i = 0; i < vertexTotal && plateaus.joined; ++i) {
        const int root = plateaus.find(i);
        if (plateaus.size[root] < 2 || !std::isfinite(vertices[i].value) || !isExtremal(root)) continue;
        Centroid& c = largeSets[root];
        const auto p = gridFractionToAngstrom(vertices[i].position, boxEdges);
        for (int k = 0; k < 3; ++k) c.sum[k] += p[k];
        ++c.count;
    }
    for (int i = 0; i < vertexTotal; ++i) {
        if (largeSets.empty()) break;
        const int root = plateaus.find(i);
        auto it = largeSets.find(root);
        if (it == largeSets.end() || !std::isfinite(vertices[i].value)) continue;
        Centroid& c = it->second;
        const std::array<double, 3> centre{c.sum[0] / c.count, c.sum[1] / c.count, c.sum[2] / c.count};
        const double r2 = distanceSquared(gridFractionToAngstrom(vertices[i].position, boxEdges), centre);
        // The strict comparison leaves a tie with the lowest vertex index, so the chosen vertex
        // does not depend on the order of the joins.
        if (r2 < c.bestDistance) {
            c.bestDistance = r2;
            c.best = i;
        }
    }
    std::vector<SurfaceExtremum> minima, maxima;
    for (int i = 0; i < vertexTotal; ++i) {
        const SurfaceVertex& v = vertices[i];
        if (!std::isfinite(v.value)) continue;
        const int root = plateaus.find(i);
        if (!isExtremal(root)) continue;
        // A plateau is reported once, at its chosen member. The entry exists already, because the
        // first centroid pass added one for each extremal set of two or more under the same
        // conditions.
        if (plateaus.size[root] >= 2 && largeSets[root].best != i) continue;
        const SurfaceExtremum e{i, double(v.value) * f, gridFractionToAngstrom(v.position, boxEdges)};
        (setFlags[root] == kHasLowerNeighbour ? maxima : minima).push_back(e);
    }
    // Builds the comparison for either direction: less puts the deepest minimum first, greater the
    // highest maximum. Equal values fall back to the vertex index, so the order, and with it the
    // outcome of the merging, is the same on every run.
    auto ranks = [](auto better) {
        return [better](const SurfaceExtremum& a, const SurfaceExtremum& b) {
            // A unit factor that is not finite can make some values NaN: they go last,
            // so that the order stays a strict one.
            if (std::isnan(a.value) != std::isnan(b.value)) return !std::isnan(a.value);
            if (better(a.value, b.value)) return true;
            if (better(b.value, a.value)) return false;
            return a.vertexIndex < b.vertexIndex;
        };
    };
    std::sort(minima.begin(), minima.end(), ranks(std::less<double>()));
    std::sort(maxima.begin(), maxima.end(), ranks(std::greater<double>()));
    // Has to follow the sort, since mergeClose lets the earlier entry of a close pair survive.
    minima = mergeClose(std::move(minima), d.extremaMergeDistance);
    maxima = mergeClose(std::move(maxima), d.extremaMergeDistance);
    // Counted after merging but before the lists are cut, so the report can state 40 minima while
    // listing only the first few.
    d.localMinimumCount = int(minima.size());
    d.localMaximumCount = int(maxima.size());
    // A negative length is raised to 0 before the cast; otherwise it would turn into a huge
    // unsigned number and leave the lists uncut.
    const std::size_t listLength = std::size_t(std::max(0, options.extremaListLength));
    if (minima.size() > listLength) minima.resize(listLength);
    if (maxima.size() > listLength) maxima.resize(listLength);
    d.deepestMinima = std::move(minima);
    d.highestMaxima = std::move(maxima);
}

// The mass of the atoms (standard atomic weights) and M/V over the enclosed volume.
MolecularMass molecularMassOf(const SurfaceMolecule& molecule) {
    // Each unknown symbol is listed once, however many atoms carry it, and a single one withholds
    // the density, because the sum then lacks some atoms. Two H and one O give 18.015 g/mol; in 30
    // A^3 that is 18.015 * 1.6605 / 30 = 0.997 g/cm^3.
    MolecularMass mm;
    for (const SurfaceAtom& a : molecule.atoms) {
        if (const auto m = atomicMass(a.element)) {
            mm.mass += *m;
        } else if (std::find(mm.unknownElements.begin(), mm.unknownElements.end(), a.element) ==
                   mm.unknownElements.end()) {
            mm.unknownElements.push_back(a.element);
        }
    }
    mm.known = mm.unknownElements.empty();
    mm.volume = molecule.enclosedVolume;
    if (mm.known && mm.volume && std::isfinite(*mm.volume) && *mm.volume > 0)
        mm.density = mm.mass * kGramPerCubicCentimetrePerDaltonPerCubicAngstrom / *mm.volume;
    return mm;
}

}  // namespace

// The order of the passes matters: vertex means, then the polygon pass that builds triangles,
// flags and plateaus, then the area means, and only then the spreads that are taken about those
// means. The input arrays are only read.
SurfaceDescriptors computeSurfaceDescriptors(const SurfaceArrays& arrays, const std::array<double, 3>& boxEdges,
                                             double unitFactor, std::string_view unitLabel,
                                             const SurfaceAnalysisOptions& options, const SurfaceMolecule& molecule) {
    SurfaceDescriptors d;
    d.unitLabel = std::string(unitLabel);
    d.unitFactor = unitFactor;
    d.kcalPerUnit = kcalPerMolPerUnit(unitLabel, unitFactor);
    d.boxEdges = boxEdges;
    // Negative and non-finite distances become 0, which mergeClose takes as no merging and the
    // report leaves unmentioned.
    d.extremaMergeDistance = std::isfinite(options.extremaMergeDistance) ? std::max(0.0, options.extremaMergeDistance) : 0.0;
    const auto& vertices = arrays.vertices;
    const auto& polygons = arrays.polygons;
    d.vertexCount = int(vertices.size());
    d.polygonCount = int(polygons.size());
    const double f = unitFactor;

    // Atoms with a usable position; the table keeps every atom given, in order.
    d.atoms.resize(molecule.atoms.size());
    // Indices into molecule.atoms and d.atoms alike. An atom without a finite position keeps its
    // row in the table but can receive no triangles.
    std::vector<int> placedAtoms;
    for (std::size_t a = 0; a < molecule.atoms.size(); ++a) {
        d.atoms[a].element = molecule.atoms[a].element;
        d.atoms[a].label = molecule.atoms[a].label;
        const Vec3& p = molecule.atoms[a].position.r;
        if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) placedAtoms.push_back(int(a));
    }
    // A linear scan per triangle, so its cost grows with triangles times atoms. The first of
    // several equally near atoms wins. With no placed atoms it returns -1, which is why
    // addTriangle leaves before calling it in that case.
    auto nearestAtom = [&](const BoxCartesian& c) {
        int best = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (int a : placedAtoms) {
            const Vec3& p = molecule.atoms[a].position.r;
            // This d is the difference vector and hides the descriptors d inside the loop. In a
            // periodic cell it is replaced by its nearest image, so a triangle near one face can
            // belong to an atom near the opposite face.
            Vec3 d{c.r[0] - p[0], c.r[1] - p[1], c.r[2] - p[2]};
            if (molecule.periods) d = molecule.periods->nearestImage(d);
            const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (r2 < bestDistance) {
                bestDistance = r2;
                best = a;
            }
        }
        return best;
    };

    // Vertex means first: the variances about VS+/VS- need them.
    VertexOwnMeanStatistics& vs = d.vertexOwnMeans;
    vertexMeans(vs, vertices, f);

    // One pass over the polygons: split into drawn triangles, and for every vertex whether
    // a vertex it shares a polygon with is higher or lower, joining equal neighbours.
    std::vector<std::uint8_t> neighbourFlags(vertices.size(), 0);
    EqualValueSets plateaus(vertices.size());
    std::vector<WeightedTriangle> triangles;
    std::vector<int> triangleAtom;
    {
        // An upper bound, so that the lists do not reallocate: a triangle gives 1, a quadrilateral
        // 2, and a larger polygon one fan triangle per edge, such as 6 for a hexagon. Polygons
        // rejected later are still counted here.
        std::size_t triangleBound = 0;
        for (const SurfacePolygon& p : polygons) {
            if (p.count < 3 || p.count > kMaxDrawnPolygonVertices) continue;
            triangleBound += p.count == 3 ? 1 : p.count == 4 ? 2 : std::size_t(p.count);
        }
        triangles.reserve(triangleBound);
        if (!placedAtoms.empty()) triangleAtom.reserve(triangleBound);
    }
    AreaWeightedStatistics& aw = d.areaWeighted;
    double weightedSum = 0, positiveWeightedSum = 0, negativeWeightedSum = 0;
    // Starting from opposite infinities lets the first triangle set both ends.
    double lowestTriangle = std::numeric_limits<double>::infinity(), highestTriangle = -lowestTriangle;
    // `cornerVertex` names the polygon vertices among the corners (-1: a fan centre), for
    // the per-atom extremes.
    auto addTriangle = [&](const BoxCartesian& a, const BoxCartesian& b, const BoxCartesian& c, double value,
                           const std::array<int, 3>& cornerVertex) {
        const double area = triangleArea(a, b, c);
        // Leaves before anything is stored, so the triangle list, the atom list and the area sums
        // stay in step.
        if (!std::isfinite(area)) return;
        triangles.push_back({area, value});
        aw.area += area;
        weightedSum += area * value;
        if (value > 0) {
            aw.areaPositive += area;
            positiveWeightedSum += area * value;
        } else if (value < 0) {
            aw.areaNegative += area;
            negativeWeightedSum += area * value;
        }
        lowestTriangle = std::min(lowestTriangle, value);
        highestTriangle = std::max(highestTriangle, value);
        if (placedAtoms.empty()) return;
        const int atom = nearestAtom(
            {{(a.r[0] + b.r[0] + c.r[0]) / 3, (a.r[1] + b.r[1] + c.r[1]) / 3, (a.r[2] + b.r[2] + c.r[2]) / 3}});
        // One entry for each one added to `triangles`, since triangleSpread pairs the two lists by
        // index.
        triangleAtom.push_back(atom);
        AtomSurfaceStatistics& s = d.atoms[atom];
        ++s.triangleCount;
        s.area += area;
        s.meanValue += area * value;  // sums for now, divided below
        if (value > 0) {
            s.areaPositive += area;
            s.positiveMean += area * value;
        } else if (value < 0) {
            s.areaNegative += area;
            s.negativeMean += area * value;
        }
        // The extremes come from the polygon's own vertices, not from triangle means. A vertex
        // shared by triangles of different atoms can therefore be the minimum or maximum of more
        // than one atom.
        for (int vi : cornerVertex) {
            if (vi < 0) continue;
            const SurfaceVertex& v = vertices[vi];
            const double shown = double(v.value) * f;
            if (!s.hasValues || shown < s.minValue) {
                s.minValue = shown;
                s.minPosition = gridFractionToAngstrom(v.position, boxEdges);
            }
            if (!s.hasValues || shown > s.maxValue) {
                s.maxValue = shown;
                s.maxPosition = gridFractionToAngstrom(v.position, boxEdges);
            }
            // Set only after both tests, so that the first corner initialises the minimum and the
            // maximum. Setting it between them would compare the first maximum with a default
            // value.
            s.hasValues = true;
        }
    };
    const int vertexTotal = int(vertices.size());
    for (const SurfacePolygon& p : polygons) {
        const int n = p.count;
        // The count is tested first, because it bounds the loop, and each index before the vertex
        // it selects is read. A polygon with one bad corner is left out as a whole, from the areas
        // as well as from the neighbour flags.
        bool usable = n >= 3 && n <= kMaxDrawnPolygonVertices;
        for (int k = 0; usable && k < n; ++k) {
            const int vi = p.vertices[k];
            usable = vi >= 0 && vi < vertexTotal && isFiniteVertex(vertices[vi]);
        }
        if (!usable) {
            ++d.skippedPolygonCount;
            continue;
        }
        BoxCartesian corner[kMaxDrawnPolygonVertices];
        double value[kMaxDrawnPolygonVertices];
        const int* id = p.vertices;
        for (int k = 0; k < n; ++k) {
            const SurfaceVertex& v = vertices[id[k]];
            corner[k] = toAngstrom(v.position, boxEdges);
            value[k] = v.value;
        }
        if (n == 3) {
            addTriangle(corner[0], corner[1], corner[2], (value[0] + value[1] + value[2]) / 3.0, {id[0], id[1], id[2]});
        } else if (n == 4) {
            // Split along the diagonal from corner 0 to corner 2. Each half carries the mean of
            // its own three corners, so the halves can differ in value and even in sign.
            addTriangle(corner[0], corner[1], corner[2], (value[0] + value[1] + value[2]) / 3.0, {id[0], id[1], id[2]});
            addTriangle(corner[0], corner[2], corner[3], (value[0] + value[2] + value[3]) / 3.0, {id[0], id[2], id[3]});
        } else {
            // Five or more corners are fanned about their mean point, which also handles polygons
            // that are not flat. Corner values 1, 1, 1, 1, 6 give a centre value of 2, and the
            // triangle between a 1 and the 6 gets (2 + 1 + 6) / 3 = 3.
            BoxCartesian centre{{0, 0, 0}};
            double centreValue = 0;
            for (int k = 0; k < n; ++k) {
                for (int c = 0; c < 3; ++c) centre.r[c] += corner[k].r[c];
                centreValue += value[k];
            }
            for (int c = 0; c < 3; ++c) centre.r[c] = centre.r[c] / n;
            centreValue /= n;
            for (int k = 0; k < n; ++k) {
                // Wraps from the last corner to the first, which closes the fan.
                const int next = k + 1 == n ? 0 : k + 1;
                addTriangle(centre, corner[k], corner[next], (centreValue + value[k] + value[next]) / 3.0,
                            {-1, id[k], id[next]});
            }
        }
        // Polygons hold at most 12 vertices, so the pairwise scan is cheap; comparing
        // indices keeps a vertex listed twice from counting as its own neighbour.
        // value[] holds the floats exactly, so the comparisons are the float ones.
        for (int k = 0; k < n; ++k) {
            // Starts from what earlier polygons left, since a vertex usually belongs to several
            // and the flags must add up over all of them.
            std::uint8_t flags = neighbourFlags[id[k]];
            for (int m = 0; m < n; ++m) {
                // Without branches on the comparisons, which random values mispredict;
                // equal values are rare and join their sets.
                const bool other = id[m] != id[k];
                flags |= std::uint8_t((other & (value[m] > value[k])) * kHasHigherNeighbour |
                                      (other & (value[m] < value[k])) * kHasLowerNeighbour);
                // Requiring m < k handles each equal pair once. In a triangle with values 1, 2, 2
                // the first vertex gets the higher bit, while the other two get the lower bit and
                // are joined; alone, they would form one maximum.
                if (value[m] == value[k] && m < k && other) plateaus.join(id[k], id[m]);
            }
            neighbourFlags[id[k]] = flags;
        }
    }
    aw.triangleCount = int(triangles.size());
    // The sums were built from raw values, so the unit factor is applied once, here. The histogram
    // ends below are scaled in the same way.
    aw.meanValue = ratioOrZero(weightedSum, aw.area) * f;
    aw.positiveMean = ratioOrZero(positiveWeightedSum, aw.areaPositive) * f;
    aw.negativeMean = ratioOrZero(negativeWeightedSum, aw.areaNegative) * f;
    // Turns the per-atom sums into means in shown units, which the variances in triangleSpread
    // rely on. An atom that got no triangle has area 0 and ends with means of 0.
    for (AtomSurfaceStatistics& s : d.atoms) {
        s.meanValue = ratioOrZero(s.meanValue, s.area) * f;
        s.positiveMean = ratioOrZero(s.positiveMean, s.areaPositive) * f;
        s.negativeMean = ratioOrZero(s.negativeMean, s.areaNegative) * f;
    }

    // The area histogram, on bins that have 0 as an edge.
    AreaHistogram& h = d.histogram;
    // Without a triangle the two extremes are still infinite, and the histogram is left empty.
    if (!triangles.empty()) prepareHistogramBins(h, lowestTriangle * f, highestTriangle * f, options, d.kcalPerUnit);

    // Deviations about the means just found, from the compact triangle list.
    triangleSpread(d, triangles, triangleAtom, options);

    // Second vertex pass: variances about VS+/VS- and which plateaus are extrema.
    vertexSpreadAndExtrema(d, vertices, neighbourFlags, plateaus, options);

    if (!molecule.atoms.empty()) d.molecularMass = molecularMassOf(molecule);
    return d;
}

namespace {

void printFurtherDescriptors(const SurfaceDescriptors& d, std::FILE* out) {
    const char* u = d.unitLabel.c_str();
    const PolarityDescriptors& p = d.polarity;
    std::fprintf(out, "Further surface descriptors (area-weighted over the triangles)\n");
    std::fprintf(out, " MPI = %.6g %s", p.mpi, u);
    if (d.kcalPerUnit)
        std::fprintf(out, " = %.4f kcal/mol = %.4f eV", p.mpi * *d.kcalPerUnit,
                     p.mpi * *d.kcalPerUnit / kKcalPerMolPerElectronVolt);
    std::fprintf(out, "\n");
    // The split is printed only when the unit converts to kcal/mol; otherwise its areas were not
    // summed.
    if (p.hasPolarSplit)
        std::fprintf(out, " Nonpolar area (|V| <= %g kcal/mol) = %.4f A^2 (%.2f %%), polar area = %.4f A^2 (%.2f %%)\n",
                     p.polarThresholdKcal, p.nonpolarArea, p.nonpolarPercent, p.polarArea, p.polarPercent);
    std::fprintf(out, " Skewness total = %.6g, positive = %.6g, negative = %.6g\n", p.skewness, p.skewnessPositive,
                 p.skewnessNegative);
    const AreaHistogram& h = d.histogram;
    if (!h.areas.empty()) {
        std::fprintf(out, " Area histogram: %zu bins of %.6g %s from %.6g to %.6g %s", h.areas.size(), h.binWidth, u,
                     h.binLower(0), h.binUpper(h.areas.size() - 1), u);
        // An exact comparison is enough: the width is either the requested one unchanged or that
        // one doubled at least once.
        if (h.binWidth != h.requestedBinWidth) std::fprintf(out, " (widened from %.6g)", h.requestedBinWidth);
        std::fprintf(out, "\n");
    }
    if (d.extremaMergeDistance > 0)
        std::fprintf(out, " Extrema of one kind closer than %.3f A are counted once\n", d.extremaMergeDistance);
    if (d.molecularMass) {
        const MolecularMass& m = *d.molecularMass;
        if (!m.known) {
            std::fprintf(out, " Molecular mass unknown: no atomic mass for");
            for (const std::string& e : m.unknownElements) std::fprintf(out, " '%s'", e.c_str());
            std::fprintf(out, "\n");
        } else {
            std::fprintf(out, " Molecular mass = %.4f g/mol", m.mass);
            // The density is set only when a finite, positive volume is present, so the volume can
            // be dereferenced along with it.
            if (m.density)
                std::fprintf(out, ", density M/V = %.4f g/cm^3 (V = %.4f A^3, corner-weighted)", *m.density, *m.volume);
            std::fprintf(out, "\n");
        }
    }
    std::fprintf(out, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
}

void printAtomTable(const SurfaceDescriptors& d, std::FILE* out) {
    if (d.atoms.empty()) return;
    const char* u = d.unitLabel.c_str();
    std::fprintf(out, "Surface by atom (each triangle to the atom nearest its centre; areas in A^2, values in %s)\n", u);
    std::fprintf(out, " %-12s %9s %9s %9s %11s %11s %11s %11s %11s %11s\n", "atom", "area", "area+", "area-", "min",
                 "max", "mean", "mean+", "mean-", "variance");
    for (const AtomSurfaceStatistics& a : d.atoms) {
        std::fprintf(out, " %-12s %9.4f %9.4f %9.4f", a.label.c_str(), a.area, a.areaPositive, a.areaNegative);
        // An atom without triangles gets a dash in the column of the minimum, because its zero
        // extremes and means would read like measured values. The list of positions below leaves
        // it out.
        if (a.hasValues)
            std::fprintf(out, " %11.6g %11.6g %11.6g %11.6g %11.6g %11.6g\n", a.minValue, a.maxValue, a.meanValue,
                         a.positiveMean, a.negativeMean, a.variance);
        else
            std::fprintf(out, " %11s\n", "-");
    }
    std::fprintf(out, " Positions of the per-atom min and max (x y z in A from the box centre):\n");
    for (const AtomSurfaceStatistics& a : d.atoms) {
        if (!a.hasValues) continue;
        std::fprintf(out, " %-12s min @ %9.5f %9.5f %9.5f  max @ %9.5f %9.5f %9.5f\n", a.label.c_str(),
                     a.minPosition[0], a.minPosition[1], a.minPosition[2], a.maxPosition[0], a.maxPosition[1],
                     a.maxPosition[2]);
    }
    std::fprintf(out, "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
}

}  // namespace

void printSurfaceDescriptors(const SurfaceDescriptors& d, std::FILE* out) {
    const char* u = d.unitLabel.c_str();
    const AreaWeightedStatistics& a = d.areaWeighted;
    const VertexOwnMeanStatistics& v = d.vertexOwnMeans;
    const char* rule = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~";
    std::fprintf(out, "\n%s\nArea-weighted surface statistics (GIPF; sigma square +/- about VS+/VS-)\n", rule);
    std::fprintf(out, " Surface area = %.4f A^2 (positive %.4f A^2, negative %.4f A^2)\n", a.area, a.areaPositive,
                 a.areaNegative);
    std::fprintf(out, " %d triangles from %d polygons", a.triangleCount, d.polygonCount);
    if (d.skippedPolygonCount > 0) std::fprintf(out, " (%d unusable polygons skipped)", d.skippedPolygonCount);
    std::fprintf(out, "\n");
    std::fprintf(out, " VS = %.6g %s\n VS+= %.6g %s\n VS-= %.6g %s\n PI = %.6g %s\n", a.meanValue, u, a.positiveMean, u,
                 a.negativeMean, u, a.averageDeviation, u);
    std::fprintf(out,
                 " sigma square + = %.6g (%s)^2\n sigma square - = %.6g (%s)^2\n sigma square total = %.6g (%s)^2\n"
                 " nu = %.6g\n nu * sigma square total = %.6g (%s)^2\n",
                 a.sigma2Plus, u, a.sigma2Minus, u, a.sigma2Total, u, a.balance, a.balanceTimesSigma2Total, u);
    if (d.kcalPerUnit) {
        // Variances are in squared units and need the factor twice; the means and the average
        // deviation take it once.
        const double k = *d.kcalPerUnit, k2 = k * k;
        std::fprintf(out, " In kcal/mol (1 %s = %.4f kcal/mol):\n", u, k);
        std::fprintf(out, " VS = %.4f  VS+= %.4f  VS-= %.4f  PI = %.4f kcal/mol\n", a.meanValue * k, a.positiveMean * k,
                     a.negativeMean * k, a.averageDeviation * k);
        std::fprintf(out,
                     " sigma square + = %.4f  sigma square - = %.4f  sigma square total = %.4f (kcal/mol)^2\n"
                     " nu * sigma square total = %.4f (kcal/mol)^2\n",
                     a.sigma2Plus * k2, a.sigma2Minus * k2, a.sigma2Total * k2, a.balanceTimesSigma2Total * k2);
    }
    std::fprintf(out, "Vertex averages (not area-weighted; sigma square +/- about VS+/VS-):\n");
    std::fprintf(out, " VS+= %.6g %s  VS-= %.6g %s\n", v.positiveMean, u, v.negativeMean, u);
    std::fprintf(out, " sigma square + = %.6g  sigma square - = %.6g  sigma square total = %.6g (%s)^2  nu = %.6g\n",
                 v.sigma2Plus, v.sigma2Minus, v.sigma2Total, u, v.balance);
    std::fprintf(out, "Local minima %d, local maxima %d of the surface values\n", d.localMinimumCount,
                 d.localMaximumCount);
    // An empty list prints no heading, so a list length of 0 removes both sections while the
    // counts above still appear.
    auto printList = [&](const char* title, const std::vector<SurfaceExtremum>& list) {
        if (list.empty()) return;
        std::fprintf(out, " %s (value @ x y z in A from the box centre):\n", title);
        for (const SurfaceExtremum& e : list) {
            std::fprintf(out, "  %.6g %s", e.value, u);
            if (d.kcalPerUnit) std::fprintf(out, " (%.4f kcal/mol)", e.value * *d.kcalPerUnit);
            std::fprintf(out, " @ %9.5f %9.5f %9.5f\n", e.position[0], e.position[1], e.position[2]);
        }
    };
    printList("Deepest minima", d.deepestMinima);
    printList("Highest maxima", d.highestMaxima);
    std::fprintf(out, "%s\n", rule);
    printFurtherDescriptors(d, out);
    printAtomTable(d, out);
    // Pushes the whole report out of the stream's buffer, including the parts written by the two
    // helpers.
    std::fflush(out);
}

}  // namespace kelvor
