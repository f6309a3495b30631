// Area-weighted surface descriptors and local extrema over the shared vertex/polygon
// arrays. Grid-fraction positions in, A^2 and box-centred A out; sums in double.
#include "surface/surface_descriptors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvor {

namespace {

constexpr int kMaxDrawnPolygonVertices = 12;  // the drawing rejects larger polygons

struct Vec3 {
    double x, y, z;
};

Vec3 toAngstrom(const float p[3], const std::array<double, 3>& edges) {
    return {(double(p[0]) - 0.5) * edges[0], (double(p[1]) - 0.5) * edges[1], (double(p[2]) - 0.5) * edges[2]};
}

double triangleArea(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

bool isFiniteVertex(const SurfaceVertex& v) {
    return std::isfinite(v.value) && std::isfinite(v.position[0]) && std::isfinite(v.position[1]) &&
           std::isfinite(v.position[2]);
}

// One triangle of the split surface: area in A^2, value unscaled (the mapped value).
struct WeightedTriangle {
    double area;
    double value;
};

double ratioOrZero(double numerator, double denominator) { return denominator > 0 ? numerator / denominator : 0.0; }

double balanceOf(double sigma2Plus, double sigma2Minus) {
    const double total = sigma2Plus + sigma2Minus;
    return total > 0 ? sigma2Plus * sigma2Minus / (total * total) : 0.0;
}

// Keeps the `limit` best entries in order; `better(a, b)` is true when a ranks before b.
// Ties in value go to the lower vertex index, so the lists do not depend on sort details.
template <typename Better>
void offerExtremum(std::vector<SurfaceExtremum>& list, std::size_t limit, const SurfaceExtremum& e, Better better) {
    if (limit == 0) return;
    auto ranksBefore = [&](const SurfaceExtremum& a, const SurfaceExtremum& b) {
        if (better(a.value, b.value)) return true;
        if (better(b.value, a.value)) return false;
        return a.vertexIndex < b.vertexIndex;
    };
    if (list.size() == limit && !ranksBefore(e, list.back())) return;
    auto at = std::upper_bound(list.begin(), list.end(), e, ranksBefore);
    list.insert(at, e);
    if (list.size() > limit) list.pop_back();
}

}  // namespace

std::optional<double> kcalPerMolPerUnit(std::string_view unitLabel, double unitFactor) {
    if (unitFactor != 1.0) return std::nullopt;
    if (unitLabel == "e/bohr") return kKcalPerMolPerHartree;
    if (unitLabel == "e/Ang") return kKcalPerMolPerElectronPerAngstrom;
    return std::nullopt;
}

std::array<double, 3> gridFractionToAngstrom(const float position[3], const std::array<double, 3>& boxEdges) {
    const Vec3 p = toAngstrom(position, boxEdges);
    return {p.x, p.y, p.z};
}

SurfaceDescriptors computeSurfaceDescriptors(const SurfaceArrays& arrays, const std::array<double, 3>& boxEdges,
                                             double unitFactor, std::string_view unitLabel, int extremaListLength) {
    SurfaceDescriptors d;
    d.unitLabel = std::string(unitLabel);
    d.unitFactor = unitFactor;
    d.kcalPerUnit = kcalPerMolPerUnit(unitLabel, unitFactor);
    d.boxEdges = boxEdges;
    const auto& vertices = arrays.vertices;
    const auto& polygons = arrays.polygons;
    d.vertexCount = int(vertices.size());
    d.polygonCount = int(polygons.size());
    const double f = unitFactor;

    // Vertex means first: the variances about VS+/VS- need them.
    VertexOwnMeanStatistics& vs = d.vertexOwnMeans;
    double totalSum = 0, positiveSum = 0, negativeSum = 0;
    for (const SurfaceVertex& v : vertices) {
        if (!std::isfinite(v.value)) continue;
        const double shown = double(v.value) * f;
        ++vs.vertexCount;
        totalSum += shown;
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

    // One pass over the polygons: split into drawn triangles, and for every vertex the
    // lowest and highest value among the other vertices of its polygons.
    constexpr float kNone = std::numeric_limits<float>::infinity();
    std::vector<float> neighbourMin(vertices.size(), kNone);
    std::vector<float> neighbourMax(vertices.size(), -kNone);
    std::vector<WeightedTriangle> triangles;
    {
        std::size_t triangleBound = 0;
        for (const SurfacePolygon& p : polygons) {
            if (p.count < 3 || p.count > kMaxDrawnPolygonVertices) continue;
            triangleBound += p.count == 3 ? 1 : p.count == 4 ? 2 : std::size_t(p.count);
        }
        triangles.reserve(triangleBound);
    }
    AreaWeightedStatistics& aw = d.areaWeighted;
    double weightedSum = 0, positiveWeightedSum = 0, negativeWeightedSum = 0;
    auto addTriangle = [&](const Vec3& a, const Vec3& b, const Vec3& c, double value) {
        const double area = triangleArea(a, b, c);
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
    };
    const int vertexTotal = int(vertices.size());
    for (const SurfacePolygon& p : polygons) {
        const int n = p.count;
        bool usable = n >= 3 && n <= kMaxDrawnPolygonVertices;
        for (int k = 0; usable && k < n; ++k) {
            const int vi = p.vertices[k];
            usable = vi >= 0 && vi < vertexTotal && isFiniteVertex(vertices[vi]);
        }
        if (!usable) {
            ++d.skippedPolygonCount;
            continue;
        }
        Vec3 corner[kMaxDrawnPolygonVertices];
        double value[kMaxDrawnPolygonVertices];
        for (int k = 0; k < n; ++k) {
            const SurfaceVertex& v = vertices[p.vertices[k]];
            corner[k] = toAngstrom(v.position, boxEdges);
            value[k] = v.value;
        }
        if (n == 3) {
            addTriangle(corner[0], corner[1], corner[2], (value[0] + value[1] + value[2]) / 3.0);
        } else if (n == 4) {
            addTriangle(corner[0], corner[1], corner[2], (value[0] + value[1] + value[2]) / 3.0);
            addTriangle(corner[0], corner[2], corner[3], (value[0] + value[2] + value[3]) / 3.0);
        } else {
            Vec3 centre{0, 0, 0};
            double centreValue = 0;
            for (int k = 0; k < n; ++k) {
                centre.x += corner[k].x;
                centre.y += corner[k].y;
                centre.z += corner[k].z;
                centreValue += value[k];
            }
            centre = {centre.x / n, centre.y / n, centre.z / n};
            centreValue /= n;
            for (int k = 0; k < n; ++k) {
                const int next = k + 1 == n ? 0 : k + 1;
                addTriangle(centre, corner[k], corner[next], (centreValue + value[k] + value[next]) / 3.0);
            }
        }
        // Polygons hold at most 12 vertices, so the pairwise scan is cheap; comparing
        // indices keeps a vertex listed twice from counting as its own neighbour.
        for (int k = 0; k < n; ++k) {
            const int vk = p.vertices[k];
            float lo = neighbourMin[vk], hi = neighbourMax[vk];
            for (int m = 0; m < n; ++m) {
                if (p.vertices[m] == vk) continue;
                // value[] holds the floats exactly, so the comparison is the float one.
                lo = std::min(lo, static_cast<float>(value[m]));
                hi = std::max(hi, static_cast<float>(value[m]));
            }
            neighbourMin[vk] = lo;
            neighbourMax[vk] = hi;
        }
    }
    aw.triangleCount = int(triangles.size());
    aw.meanValue = ratioOrZero(weightedSum, aw.area) * f;
    aw.positiveMean = ratioOrZero(positiveWeightedSum, aw.areaPositive) * f;
    aw.negativeMean = ratioOrZero(negativeWeightedSum, aw.areaNegative) * f;

    // Deviations about the means just found, from the compact triangle list.
    double deviationSum = 0, positiveSquares = 0, negativeSquares = 0;
    for (const WeightedTriangle& t : triangles) {
        const double shown = t.value * f;
        deviationSum += t.area * std::fabs(shown - aw.meanValue);
        if (t.value > 0) {
            const double e = shown - aw.positiveMean;
            positiveSquares += t.area * e * e;
        } else if (t.value < 0) {
            const double e = shown - aw.negativeMean;
            negativeSquares += t.area * e * e;
        }
    }
    aw.averageDeviation = ratioOrZero(deviationSum, aw.area);
    aw.sigma2Plus = ratioOrZero(positiveSquares, aw.areaPositive);
    aw.sigma2Minus = ratioOrZero(negativeSquares, aw.areaNegative);
    aw.sigma2Total = aw.sigma2Plus + aw.sigma2Minus;
    aw.balance = balanceOf(aw.sigma2Plus, aw.sigma2Minus);
    aw.balanceTimesSigma2Total = aw.balance * aw.sigma2Total;

    // Second vertex pass: variances about VS+/VS- and the local extrema.
    const std::size_t listLength = std::size_t(std::max(0, extremaListLength));
    double vertexPositiveSquares = 0, vertexNegativeSquares = 0;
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
        // A vertex in no polygon keeps the bounds +inf / -inf and is neither.
        const bool hasNeighbour = neighbourMin[i] <= neighbourMax[i];
        if (!hasNeighbour) continue;
        if (v.value < neighbourMin[i]) {
            ++d.localMinimumCount;
            offerExtremum(d.deepestMinima, listLength, {i, shown, gridFractionToAngstrom(v.position, boxEdges)},
                          [](double a, double b) { return a < b; });
        } else if (v.value > neighbourMax[i]) {
            ++d.localMaximumCount;
            offerExtremum(d.highestMaxima, listLength, {i, shown, gridFractionToAngstrom(v.position, boxEdges)},
                          [](double a, double b) { return a > b; });
        }
    }
    vs.sigma2Plus = ratioOrZero(vertexPositiveSquares, vs.positiveCount);
    vs.sigma2Minus = ratioOrZero(vertexNegativeSquares, vs.negativeCount);
    vs.sigma2Total = vs.sigma2Plus + vs.sigma2Minus;
    vs.balance = balanceOf(vs.sigma2Plus, vs.sigma2Minus);
    return d;
}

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
    std::fflush(out);
}

}  // namespace kelvor
