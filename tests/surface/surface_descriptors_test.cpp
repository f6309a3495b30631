// Area-weighted descriptors and local extrema on surfaces with known answers, hand-made
// (written in A around the box centre, stored in grid-fraction coordinates) or built by
// the engine from analytic fields.
#include "surface/surface_descriptors.h"

#include "surface/surface_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

// Box edges that differ per axis, so a wrong axis scale changes every area; powers of
// two keep the hand-made corners exact in grid-fraction floats.
const std::array<double, 3> kEdges{8.0, 16.0, 32.0};

struct Mesh {
    std::array<double, 3> edges = kEdges;
    SurfaceArrays arrays;

    int vertex(double x, double y, double z, float value) {
        SurfaceVertex v{};
        const double a[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) v.position[k] = float(a[k] / edges[k] + 0.5);
        v.value = value;
        v.orientation = 1;
        arrays.vertices.push_back(v);
        return int(arrays.vertices.size()) - 1;
    }
    void polygon(const std::vector<int>& ids) {
        SurfacePolygon p{};
        p.count = int(ids.size());
        for (std::size_t k = 0; k < ids.size() && k < std::size_t(kMaxPolygonVertices); ++k) {
            p.vertices[k] = ids[k];
            if (ids[k] < 0 || ids[k] >= int(arrays.vertices.size())) continue;  // broken on purpose
            const SurfaceVertex& v = arrays.vertices[ids[k]];
            for (int c = 0; c < 3; ++c) p.centre[c] += v.position[c] / float(ids.size());
        }
        arrays.polygons.push_back(p);
    }
    SurfaceDescriptors compute(double factor = 1.0, const char* label = "e/Ang") const {
        return computeSurfaceDescriptors(arrays, edges, factor, label);
    }
};

// How each face of the cube is cut into polygons; every split must give the same figures.
enum class FaceSplit { Quad, TwoTriangles, PentagonFan };

// Unit cube centred in the box, each face with its own four corners and one value.
Mesh unitCube(const std::array<float, 6>& faceValue, FaceSplit split) {
    Mesh m;
    // Corners of each face in order around it; the cube spans -0.5..0.5 A.
    const double s = 0.5;
    const double faces[6][4][3] = {
        {{s, -s, -s}, {s, s, -s}, {s, s, s}, {s, -s, s}},      {{-s, -s, -s}, {-s, -s, s}, {-s, s, s}, {-s, s, -s}},
        {{-s, s, -s}, {-s, s, s}, {s, s, s}, {s, s, -s}},      {{-s, -s, -s}, {s, -s, -s}, {s, -s, s}, {-s, -s, s}},
        {{-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}},      {{-s, -s, -s}, {-s, s, -s}, {s, s, -s}, {s, -s, -s}}};
    for (int f = 0; f < 6; ++f) {
        int id[5];
        for (int k = 0; k < 4; ++k) id[k] = m.vertex(faces[f][k][0], faces[f][k][1], faces[f][k][2], faceValue[f]);
        switch (split) {
            case FaceSplit::Quad: m.polygon({id[0], id[1], id[2], id[3]}); break;
            case FaceSplit::TwoTriangles:
                m.polygon({id[0], id[1], id[2]});
                m.polygon({id[0], id[2], id[3]});
                break;
            case FaceSplit::PentagonFan: {
                // An extra corner in the middle of one side keeps the face flat and whole.
                const double mid[3] = {(faces[f][0][0] + faces[f][1][0]) / 2, (faces[f][0][1] + faces[f][1][1]) / 2,
                                       (faces[f][0][2] + faces[f][1][2]) / 2};
                id[4] = m.vertex(mid[0], mid[1], mid[2], faceValue[f]);
                m.polygon({id[0], id[4], id[1], id[2], id[3]});
                break;
            }
        }
    }
    return m;
}

TEST(AreaWeightedStatistics, UnitCubeFacesGiveHandComputedFigures) {
    // Faces +1 +2 +3 -1 -2 -4: VS = -1/6, VS+ = 2, VS- = -7/3, sigma2+ = 2/3 about VS+,
    // sigma2- = 14/9 about VS-, PI = 13/6, nu = 0.21.
    const std::array<float, 6> values{1, 2, 3, -1, -2, -4};
    struct Case {
        FaceSplit split;
        double factor;
        int triangles;
    };
    const Case cases[] = {{FaceSplit::Quad, 1.0, 12},   {FaceSplit::TwoTriangles, 1.0, 12},
                          {FaceSplit::PentagonFan, 1.0, 30}, {FaceSplit::Quad, 2.0, 12},
                          {FaceSplit::Quad, -1.0, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "split " << int(c.split) << " factor " << c.factor);
        const SurfaceDescriptors d = unitCube(values, c.split).compute(c.factor);
        const AreaWeightedStatistics& a = d.areaWeighted;
        const double f = c.factor, f2 = f * f;
        auto near = [](double got, double want) { EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))); };
        EXPECT_EQ(a.triangleCount, c.triangles);
        near(a.area, 6.0);
        // The sign split follows the mapped value itself, as the vertex counts do.
        near(a.areaPositive, 3.0);
        near(a.areaNegative, 3.0);
        near(a.meanValue, -1.0 / 6 * f);
        near(a.positiveMean, 2.0 * f);
        near(a.negativeMean, -7.0 / 3 * f);
        near(a.averageDeviation, 13.0 / 6 * std::fabs(f));
        near(a.sigma2Plus, 2.0 / 3 * f2);
        near(a.sigma2Minus, 14.0 / 9 * f2);
        near(a.sigma2Total, (2.0 / 3 + 14.0 / 9) * f2);
        near(a.balance, 0.21);
        near(a.balanceTimesSigma2Total, 0.21 * (2.0 / 3 + 14.0 / 9) * f2);
        // Every vertex sees only equal values on its own face: no strict extremum.
        EXPECT_EQ(d.localMinimumCount, 0);
        EXPECT_EQ(d.localMaximumCount, 0);
    }
}

TEST(VertexOwnMeanStatistics, VariancesAreTakenAboutTheirOwnSignMeans) {
    // Vertex values 1 1 1 1 2 2 2 2 3 3 3 3 on the positive faces: VS+ = 2, sigma2+ = 2/3
    // (about VS+; about the overall mean it would be much larger).
    const SurfaceDescriptors d = unitCube({1, 2, 3, -1, -2, -4}, FaceSplit::Quad).compute();
    const VertexOwnMeanStatistics& v = d.vertexOwnMeans;
    EXPECT_EQ(v.vertexCount, 24);
    EXPECT_EQ(v.positiveCount, 12);
    EXPECT_EQ(v.negativeCount, 12);
    EXPECT_NEAR(v.meanValue, -1.0 / 6, 1e-12);
    EXPECT_NEAR(v.positiveMean, 2.0, 1e-12);
    EXPECT_NEAR(v.negativeMean, -7.0 / 3, 1e-12);
    EXPECT_NEAR(v.sigma2Plus, 2.0 / 3, 1e-12);
    EXPECT_NEAR(v.sigma2Minus, 14.0 / 9, 1e-12);
    EXPECT_NEAR(v.balance, 0.21, 1e-12);
}

TEST(AreaWeightedStatistics, FlatSheetCoversTheBoxCrossSection) {
    // A sheet at x = const spanning the whole box face, as quads of uneven size.
    Mesh m;
    const std::vector<double> ys{-8, -5, -1, 3, 8}, zs{-16, -9, 0, 2, 16};
    std::vector<std::vector<int>> id(ys.size(), std::vector<int>(zs.size()));
    for (std::size_t a = 0; a < ys.size(); ++a)
        for (std::size_t b = 0; b < zs.size(); ++b) id[a][b] = m.vertex(1.25, ys[a], zs[b], 0.5f);
    for (std::size_t a = 0; a + 1 < ys.size(); ++a)
        for (std::size_t b = 0; b + 1 < zs.size(); ++b) m.polygon({id[a][b], id[a + 1][b], id[a + 1][b + 1], id[a][b + 1]});
    const SurfaceDescriptors d = m.compute();
    EXPECT_NEAR(d.areaWeighted.area, kEdges[1] * kEdges[2], kEdges[1] * kEdges[2] * 1e-6);
    EXPECT_NEAR(d.areaWeighted.areaPositive, kEdges[1] * kEdges[2], kEdges[1] * kEdges[2] * 1e-6);
    EXPECT_EQ(d.areaWeighted.areaNegative, 0.0);
    EXPECT_NEAR(d.areaWeighted.meanValue, 0.5, 1e-7);
    // No negative part: its figures are a defined 0, and nu with them.
    EXPECT_EQ(d.areaWeighted.negativeMean, 0.0);
    EXPECT_EQ(d.areaWeighted.sigma2Minus, 0.0);
    EXPECT_EQ(d.areaWeighted.balance, 0.0);
    EXPECT_EQ(d.vertexOwnMeans.negativeMean, 0.0);
}

// Icosahedron subdivided `levels` times and pushed onto a sphere of radius r, with
// vertices shared between triangles; value = the coordinate along `axis` / r.
Mesh icosphere(double r, int levels, const std::array<double, 3>& axis) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    std::vector<std::array<double, 3>> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                                            {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<int, 3>> tri = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                           {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                           {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                           {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    auto unit = [](std::array<double, 3> a) {
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        return std::array<double, 3>{a[0] / l, a[1] / l, a[2] / l};
    };
    for (auto& q : p) q = unit(q);
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            const auto key = std::minmax(a, b);
            auto it = middle.find(key);
            if (it != middle.end()) return it->second;
            p.push_back(unit({p[a][0] + p[b][0], p[a][1] + p[b][1], p[a][2] + p[b][2]}));
            return middle[key] = int(p.size()) - 1;
        };
        std::vector<std::array<int, 3>> next;
        for (const auto& f : tri) {
            const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        tri = std::move(next);
    }
    Mesh m;
    const auto u = unit(axis);
    for (const auto& q : p) m.vertex(r * q[0], r * q[1], r * q[2], float(q[0] * u[0] + q[1] * u[1] + q[2] * u[2]));
    for (const auto& f : tri) m.polygon({f[0], f[1], f[2]});
    return m;
}

TEST(AreaWeightedStatistics, SphereAreaAndHemisphereMoments) {
    const double r = 3.0;
    const SurfaceDescriptors d = icosphere(r, 4, {0.3, -0.2, 1.0}).compute();
    const AreaWeightedStatistics& a = d.areaWeighted;
    const double sphere = 4 * std::numbers::pi * r * r;
    EXPECT_NEAR(a.area, sphere, 0.01 * sphere);
    EXPECT_LT(a.area, sphere);  // an inscribed polyhedron has less area
    EXPECT_NEAR(a.areaPositive, a.areaNegative, 0.01 * sphere);
    // value = cos(theta): VS = 0, VS+ = 1/2, sigma2+ = 1/3 - 1/4 = 1/12, nu = 1/4.
    EXPECT_NEAR(a.meanValue, 0.0, 0.005);
    EXPECT_NEAR(a.positiveMean, 0.5, 0.01);
    EXPECT_NEAR(a.negativeMean, -0.5, 0.01);
    EXPECT_NEAR(a.sigma2Plus, 1.0 / 12, 0.003);
    EXPECT_NEAR(a.sigma2Minus, 1.0 / 12, 0.003);
    EXPECT_NEAR(a.balance, 0.25, 0.001);
    EXPECT_NEAR(a.averageDeviation, 0.5, 0.01);
}

// The engine's isosurface of `iso` at `level` on an n[0] x n[1] x n[2] grid over a box
// of `edges` (A), with `map` mapped onto it; both fields take A from the box centre.
SurfaceArrays engineSurface(const std::function<float(double, double, double)>& iso,
                            const std::function<float(double, double, double)>& map, float level,
                            const std::array<int, 3>& n, const std::array<double, 3>& edges) {
    std::vector<float> isoValues, mapValues;
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i) {
                const double x = ((i + 0.5) / n[0] - 0.5) * edges[0], y = ((j + 0.5) / n[1] - 0.5) * edges[1],
                             z = ((k + 0.5) / n[2] - 0.5) * edges[2];
                isoValues.push_back(iso(x, y, z));
                mapValues.push_back(map(x, y, z));
            }
    SurfaceArrays arrays;
    SurfaceBuilder builder;
    builder.initialise({isoValues.data(), mapValues.data(), level, n[0], n[1], n[2],
                        {float(edges[0]), float(edges[1]), float(edges[2])}},
                       arrays);
    std::FILE* sink = std::fopen("/dev/null", "w");
    const SweepResult sweep = builder.sweepVertices(sink);
    std::fclose(sink);
    builder.assemblePolygons(sweep, builder.orientVertices(sweep, builder.orderEdgesByVertex(sweep)));
    builder.release();
    return arrays;
}

TEST(AreaWeightedStatistics, EngineSphereFromDistanceField) {
    // r - |p| on a 0.125 A grid, boxes of different edges per axis; value z / r mapped.
    const double r = 3.0;
    const std::array<double, 3> edges{8.0, 9.0, 10.0};
    const SurfaceArrays arrays = engineSurface([&](double x, double y, double z) { return float(r - std::sqrt(x * x + y * y + z * z)); },
                                               [&](double, double, double z) { return float(z / r); }, 0.0f, {64, 72, 80}, edges);
    ASSERT_GT(arrays.polygons.size(), 1000u);
    const SurfaceDescriptors d = computeSurfaceDescriptors(arrays, edges, 1.0, "e/Ang");
    const double sphere = 4 * std::numbers::pi * r * r;
    EXPECT_EQ(d.skippedPolygonCount, 0);
    EXPECT_NEAR(d.areaWeighted.area, sphere, 0.01 * sphere);
    EXPECT_NEAR(d.areaWeighted.areaPositive, sphere / 2, 0.01 * sphere);
    EXPECT_NEAR(d.areaWeighted.positiveMean, 0.5, 0.01);
    EXPECT_NEAR(d.areaWeighted.negativeMean, -0.5, 0.01);
    EXPECT_NEAR(d.areaWeighted.sigma2Plus, 1.0 / 12, 0.003);
    EXPECT_NEAR(d.areaWeighted.balance, 0.25, 0.002);
}

TEST(AreaWeightedStatistics, EngineFlatSheetSpansTheGridPoints) {
    // f = x crosses the level between grid planes: a sheet at x = const across the box.
    // Grid points sit at cell centres, so the sheet spans (n - 1)/n of each edge.
    const std::array<double, 3> edges{4.0, 5.0, 6.0};
    const std::array<int, 3> n{8, 10, 12};
    const SurfaceArrays arrays = engineSurface([](double x, double, double) { return float(x); },
                                               [](double, double y, double) { return float(y); }, 0.3f, n, edges);
    const SurfaceDescriptors d = computeSurfaceDescriptors(arrays, edges, 1.0, "e/Ang");
    const double span = (n[1] - 1.0) / n[1] * edges[1] * (n[2] - 1.0) / n[2] * edges[2];
    EXPECT_NEAR(d.areaWeighted.area, span, span * 1e-6);
    EXPECT_NEAR(d.areaWeighted.meanValue, 0.0, 1e-6);  // y is symmetric about the centre
    EXPECT_NEAR(d.areaWeighted.areaPositive, span / 2, span * 1e-6);
}

TEST(LocalExtrema, LinearValueOnSphereHasOneMinimumAndOneMaximum) {
    // The icosahedron vertex (0, 1, t) is the top of the field; its antipode the bottom.
    const double t = (1 + std::sqrt(5.0)) / 2, r = 2.0;
    const SurfaceDescriptors d = icosphere(r, 3, {0, 1, t}).compute(1.0, "e/bohr");
    ASSERT_EQ(d.localMinimumCount, 1);
    ASSERT_EQ(d.localMaximumCount, 1);
    ASSERT_EQ(d.deepestMinima.size(), 1u);
    ASSERT_EQ(d.highestMaxima.size(), 1u);
    const double l = std::sqrt(1 + t * t);
    const SurfaceExtremum& hi = d.highestMaxima[0];
    const SurfaceExtremum& lo = d.deepestMinima[0];
    EXPECT_NEAR(hi.value, 1.0, 1e-6);
    EXPECT_NEAR(lo.value, -1.0, 1e-6);
    // Positions come back in A from the box centre, per-axis edges undone.
    const double expected[3] = {0, r / l, r * t / l};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(hi.position[k], expected[k], 1e-5 * kEdges[k]);
        EXPECT_NEAR(lo.position[k], -expected[k], 1e-5 * kEdges[k]);
    }
}

TEST(LocalExtrema, ListsHoldTheDeepestAndHighestInOrder) {
    // A 9 x 9 sheet of quads at 0 with seven separated dips and one peak: plateaus of
    // equal values are not extrema, the dips are, and only the five deepest are listed.
    Mesh m;
    int id[9][9];
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b) id[a][b] = m.vertex(a - 4.0, b - 4.0, 0.0, 0.0f);
    const int dips[7][2] = {{1, 1}, {1, 4}, {1, 7}, {4, 1}, {7, 1}, {7, 4}, {7, 7}};
    for (int k = 0; k < 7; ++k) m.arrays.vertices[id[dips[k][0]][dips[k][1]]].value = -float(k + 1);
    m.arrays.vertices[id[4][4]].value = 2.5f;
    for (int a = 0; a < 8; ++a)
        for (int b = 0; b < 8; ++b) m.polygon({id[a][b], id[a + 1][b], id[a + 1][b + 1], id[a][b + 1]});
    const SurfaceDescriptors d = m.compute();
    EXPECT_EQ(d.localMinimumCount, 7);
    EXPECT_EQ(d.localMaximumCount, 1);
    ASSERT_EQ(d.deepestMinima.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        const int dip = 6 - k;  // values -7, -6, ..., -3
        EXPECT_EQ(d.deepestMinima[k].value, -double(dip + 1));
        EXPECT_NEAR(d.deepestMinima[k].position[0], dips[dip][0] - 4.0, 1e-5);
        EXPECT_NEAR(d.deepestMinima[k].position[1], dips[dip][1] - 4.0, 1e-5);
        EXPECT_EQ(d.deepestMinima[k].vertexIndex, id[dips[dip][0]][dips[dip][1]]);
    }
    ASSERT_EQ(d.highestMaxima.size(), 1u);
    EXPECT_EQ(d.highestMaxima[0].value, 2.5);
    // Shorter lists on request; a vertex in no polygon is never an extremum.
    m.vertex(0, 0, 1, -100.0f);
    const SurfaceDescriptors shortList = computeSurfaceDescriptors(m.arrays, m.edges, 1.0, "e/Ang", 2);
    EXPECT_EQ(shortList.localMinimumCount, 7);
    ASSERT_EQ(shortList.deepestMinima.size(), 2u);
    EXPECT_EQ(shortList.deepestMinima[0].value, -7.0);
}

TEST(PolygonSplit, QuadAndFanAreSplitAsTheyAreDrawn) {
    // Quad (0,0) (4,0) (1,1) (0,1): the first diagonal 0-2 gives triangles of area 2 and
    // 0.5 with values (1-5+1)/3 < 0 and (1+1+5)/3 > 0. The other diagonal would make
    // both positive.
    {
        Mesh m;
        const int a = m.vertex(0, 0, 0, 1), b = m.vertex(4, 0, 0, -5), c = m.vertex(1, 1, 0, 1), e = m.vertex(0, 1, 0, 5);
        m.polygon({a, b, c, e});
        const SurfaceDescriptors d = m.compute();
        EXPECT_NEAR(d.areaWeighted.area, 2.5, 1e-5);
        EXPECT_NEAR(d.areaWeighted.areaNegative, 2.0, 1e-5);
        EXPECT_NEAR(d.areaWeighted.areaPositive, 0.5, 1e-5);
        EXPECT_NEAR(d.areaWeighted.negativeMean, -1.0, 1e-6);
        EXPECT_NEAR(d.areaWeighted.positiveMean, 7.0 / 3, 1e-6);
    }
    // Regular pentagon with values 4 -3 -3 -3 6 around its mean point (value 0.2): the
    // five equal fan triangles have values 0.4, -1.93, -1.93, 1.07, 3.4, so 3/5 of the
    // area is positive. A fan around vertex 0 would split it differently.
    {
        Mesh m;
        const float values[5] = {4, -3, -3, -3, 6};
        std::vector<int> ids;
        for (int k = 0; k < 5; ++k) {
            const double phi = 2 * std::numbers::pi * k / 5;
            ids.push_back(m.vertex(std::cos(phi), std::sin(phi), 0.0, values[k]));
        }
        m.polygon(ids);
        const SurfaceDescriptors d = m.compute();
        const double area = 2.5 * std::sin(2 * std::numbers::pi / 5);
        EXPECT_EQ(d.areaWeighted.triangleCount, 5);
        EXPECT_NEAR(d.areaWeighted.area, area, 1e-5);
        EXPECT_NEAR(d.areaWeighted.areaPositive, 0.6 * area, 1e-5);
        EXPECT_NEAR(d.areaWeighted.areaNegative, 0.4 * area, 1e-5);
        const double c = 0.2;
        EXPECT_NEAR(d.areaWeighted.positiveMean, ((c + 4 - 3) + (c - 3 + 6) + (c + 6 + 4)) / 9, 1e-5);
        EXPECT_NEAR(d.areaWeighted.negativeMean, (c - 6) / 3, 1e-5);
    }
}

TEST(SurfaceDescriptors, DegenerateAndBrokenInputGiveFiniteFigures) {
    struct Case {
        const char* name;
        Mesh mesh;
        int skipped;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", Mesh{}, 0});
    {
        Mesh m;  // every corner at one point
        const int a = m.vertex(1, 1, 1, 1), b = m.vertex(1, 1, 1, -2), c = m.vertex(1, 1, 1, 3);
        m.polygon({a, b, c});
        m.polygon({a, b, c, a});
        cases.push_back({"zero area", std::move(m), 0});
    }
    {
        Mesh m;  // polygons the drawing rejects or that point outside the vertex array
        const int a = m.vertex(0, 0, 0, 1), b = m.vertex(1, 0, 0, 1), c = m.vertex(0, 1, 0, std::nanf(""));
        m.polygon({a, b});
        m.polygon({a, b, 7});
        m.polygon({a, b, -1});
        m.polygon({a, b, c});
        SurfacePolygon big{};
        big.count = 14;
        m.arrays.polygons.push_back(big);
        cases.push_back({"unusable", std::move(m), 5});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurfaceDescriptors d = c.mesh.compute();
        EXPECT_EQ(d.skippedPolygonCount, c.skipped);
        const AreaWeightedStatistics& a = d.areaWeighted;
        for (double x : {a.area, a.meanValue, a.positiveMean, a.negativeMean, a.averageDeviation, a.sigma2Plus,
                         a.sigma2Minus, a.sigma2Total, a.balance, a.balanceTimesSigma2Total,
                         d.vertexOwnMeans.meanValue, d.vertexOwnMeans.sigma2Plus, d.vertexOwnMeans.balance})
            EXPECT_TRUE(std::isfinite(x));
        EXPECT_EQ(a.area, 0.0);
        EXPECT_EQ(a.meanValue, 0.0);
        EXPECT_EQ(d.localMinimumCount + d.localMaximumCount, c.skipped == 0 && c.mesh.arrays.polygons.size() ? 2 : 0);
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        printSurfaceDescriptors(d, out);
        std::fclose(out);
        EXPECT_EQ(std::string(text).find("nan"), std::string::npos) << text;
        std::free(text);
    }
}

TEST(SurfaceDescriptors, ExtremeSettingsAndValuesEndWithBoundedResults) {
    // Huge values with a tiny bin width, a tiny merge distance, and a unit factor that is
    // not a number: each finishes with a histogram of at most the bin limit and no crash.
    struct Case {
        const char* name;
        float scale;
        double factor, binWidth, mergeDistance;
        bool histogram;
    };
    const Case cases[] = {{"huge values, fine bins", 1e30f, 1.0, 1e-12, 0.8, true},
                          {"tiny merge distance", 1.0f, 1.0, 0.0, 1e-300, true},
                          {"factor not a number", 1.0f, std::nan(""), 0.0, 0.8, false},
                          {"infinite factor", 1.0f, HUGE_VAL, 0.0, 0.8, false},
                          {"width not a number", 1.0f, 1.0, std::nan(""), 0.8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m = icosphere(1.0, 2, {0, 0, 1});
        for (SurfaceVertex& v : m.arrays.vertices) v.value *= c.scale;
        SurfaceAnalysisOptions o;
        o.histogramBinWidth = c.binWidth;
        o.extremaMergeDistance = c.mergeDistance;
        const SurfaceDescriptors d = computeSurfaceDescriptors(m.arrays, m.edges, c.factor, "e/Ang", o);
        EXPECT_EQ(d.histogram.areas.empty(), !c.histogram);
        EXPECT_LE(d.histogram.areas.size(), std::size_t(kMaxHistogramBins));
        if (c.histogram) {
            double sum = 0;
            for (double x : d.histogram.areas) sum += x;
            EXPECT_NEAR(sum, d.areaWeighted.area, 1e-9 * d.areaWeighted.area);
        }
        // The extrema are found on the values themselves, whatever the factor.
        EXPECT_EQ(d.localMaximumCount, 1);
        EXPECT_EQ(d.localMinimumCount, 1);
    }
}

TEST(UnitConversion, KcalPerMolOnlyForTheTwoPotentialUnitsWithFactorOne) {
    struct Case {
        const char* label;
        double factor;
        double expected;  // 0: no conversion
    };
    const Case cases[] = {{"e/bohr", 1.0, 627.5095}, {"e/Ang", 1.0, 332.0637}, {"e/bohr", 627.5095, 0},
                          {"e/Ang", 0.5, 0},         {"kcal/mol", 1.0, 0},     {"e/Ang^3", 1.0, 0},
                          {"E/BOHR", 1.0, 0},        {"", 1.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " x " << c.factor);
        const auto k = kcalPerMolPerUnit(c.label, c.factor);
        if (c.expected == 0) {
            EXPECT_FALSE(k.has_value());
        } else {
            ASSERT_TRUE(k.has_value());
            EXPECT_EQ(*k, c.expected);
        }
    }
}

std::string printed(const SurfaceDescriptors& d) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printSurfaceDescriptors(d, out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

TEST(PrintSurfaceDescriptors, ShowsFiguresAndKcalOnlyForPotentials) {
    const Mesh cube = unitCube({1, 2, 3, -1, -2, -4}, FaceSplit::Quad);
    const std::string au = printed(cube.compute(1.0, "e/bohr"));
    EXPECT_NE(au.find("Area-weighted surface statistics"), std::string::npos);
    EXPECT_NE(au.find(" Surface area = 6.0000 A^2 (positive 3.0000 A^2, negative 3.0000 A^2)"), std::string::npos);
    EXPECT_NE(au.find(" VS+= 2 e/bohr"), std::string::npos);
    EXPECT_NE(au.find(" nu = 0.21\n"), std::string::npos);
    EXPECT_NE(au.find("1 e/bohr = 627.5095 kcal/mol"), std::string::npos);
    EXPECT_NE(au.find("VS+= 1255.0"), std::string::npos);
    const std::string other = printed(cube.compute(1.0, "e/Ang^3"));
    EXPECT_EQ(other.find("kcal/mol"), std::string::npos);
    EXPECT_NE(other.find(" sigma square + = 0.666667 (e/Ang^3)^2"), std::string::npos);
}

// A square sheet of quads in the z = 0 plane, `n` x `n` vertices `spacing` A apart,
// centred on the box centre, every value 0 until a case sets some.
struct Sheet {
    Mesh mesh;
    std::vector<std::vector<int>> id;
    Sheet(int n, double spacing) : id(n, std::vector<int>(n)) {
        const double half = (n - 1) * spacing / 2;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) id[a][b] = mesh.vertex(a * spacing - half, b * spacing - half, 0.0, 0.0f);
        for (int a = 0; a + 1 < n; ++a)
            for (int b = 0; b + 1 < n; ++b) mesh.polygon({id[a][b], id[a + 1][b], id[a + 1][b + 1], id[a][b + 1]});
    }
    void set(int a, int b, float value) { mesh.arrays.vertices[id[a][b]].value = value; }
    SurfaceDescriptors compute(double mergeDistance) const {
        SurfaceAnalysisOptions o;
        o.extremaMergeDistance = mergeDistance;
        return computeSurfaceDescriptors(mesh.arrays, mesh.edges, 1.0, "e/Ang", o);
    }
};

TEST(LocalExtrema, EqualNeighboursFormOneExtremumOnlyWhenEverythingAroundIsOnOneSide) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 2>> raised;  // vertices set to 1
        std::vector<std::array<int, 2>> higher;  // vertices set to 2
        int maxima;
    };
    const Case cases[] = {
        {"one vertex", {{3, 3}}, {}, 1},
        {"two equal neighbours", {{3, 3}, {3, 4}}, {}, 1},
        {"two equal across a quad's diagonal", {{3, 3}, {4, 4}}, {}, 1},
        {"plateau of five", {{3, 3}, {3, 4}, {4, 3}, {2, 3}, {3, 2}}, {}, 1},
        {"plateau bordered by one higher vertex", {{3, 3}, {3, 4}}, {{3, 5}}, 1},  // the higher one is the maximum
        {"two equal apart", {{1, 1}, {5, 5}}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet sheet(7, 1.0);
        for (auto [a, b] : c.raised) sheet.set(a, b, 1.0f);
        for (auto [a, b] : c.higher) sheet.set(a, b, 2.0f);
        const SurfaceDescriptors d = sheet.compute(0.0);
        EXPECT_EQ(d.localMaximumCount, c.maxima);
        ASSERT_EQ(d.highestMaxima.size(), std::size_t(c.maxima));
        EXPECT_EQ(d.highestMaxima[0].value, c.higher.empty() ? 1.0 : 2.0);
        // The 0 floor around them is one set with only higher vertices beside it: one
        // minimum, however large.
        EXPECT_EQ(d.localMinimumCount, 1);
    }
}

TEST(LocalExtrema, PlateauIsPlacedAtItsVertexNearestTheCentroid) {
    Sheet sheet(7, 1.0);
    for (int b = 2; b <= 4; ++b) sheet.set(3, b, -1.0f);  // a row of three
    const SurfaceDescriptors d = sheet.compute(0.0);
    ASSERT_EQ(d.localMinimumCount, 1);
    EXPECT_EQ(d.deepestMinima[0].vertexIndex, sheet.id[3][3]);
    EXPECT_NEAR(d.deepestMinima[0].position[0], 0.0, 1e-6);
    EXPECT_NEAR(d.deepestMinima[0].position[1], 0.0, 1e-6);
    // A surface of one value has no extremum at all.
    const SurfaceDescriptors flat = Sheet(4, 1.0).compute(0.0);
    EXPECT_EQ(flat.localMinimumCount + flat.localMaximumCount, 0);
}

TEST(LocalExtrema, CloseExtremaOfOneKindMergeKeepingTheMoreExtreme) {
    // Dips of -1 and -2 two vertices (0.4 A) apart, a peak 0.4 A from the deeper dip.
    struct Case {
        double distance;
        int minima;
    };
    const Case cases[] = {{0.0, 2}, {0.3, 2}, {0.5, 1}, {5.0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        Sheet sheet(9, 0.2);
        sheet.set(2, 4, -1.0f);
        sheet.set(4, 4, -2.0f);
        sheet.set(6, 4, 3.0f);
        const SurfaceDescriptors d = sheet.compute(c.distance);
        EXPECT_EQ(d.localMinimumCount, c.minima);
        ASSERT_EQ(d.deepestMinima.size(), std::size_t(c.minima));
        EXPECT_EQ(d.deepestMinima[0].value, -2.0);
        EXPECT_EQ(d.deepestMinima[0].vertexIndex, sheet.id[4][4]);
        EXPECT_EQ(d.localMaximumCount, 1);  // a maximum never merges with a minimum
        EXPECT_DOUBLE_EQ(d.extremaMergeDistance, c.distance);
    }
    // The default merges the two halves of a mirrored minimum but not extrema 1 A apart.
    EXPECT_GT(SurfaceAnalysisOptions{}.extremaMergeDistance, 0.42);
    EXPECT_LT(SurfaceAnalysisOptions{}.extremaMergeDistance, 1.0);
}

TEST(LocalExtrema, MirrorSymmetricGridKeepsItsMaximumAndMinimum) {
    // A sphere on a grid symmetric about z = 0 with no grid plane on it: the largest value
    // of V = x lies on the mirror plane, between two vertex layers that carry it equally.
    const double r = 2.0;
    const int n = 24;
    const std::array<double, 3> edges{6.0, 6.0, 6.0};
    auto mirrored = [&](int k) {
        // Exactly opposite coordinates for mirror-image grid planes.
        const int low = std::min(k, n - 1 - k);
        const double z = ((low + 0.5) / n - 0.5) * edges[2];
        return k == low ? z : -z;
    };
    std::vector<float> iso, map;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = ((i + 0.5) / n - 0.5) * edges[0] + 0.01, y = ((j + 0.5) / n - 0.5) * edges[1] + 0.013;
                const double z = mirrored(k);
                iso.push_back(float(r - std::sqrt(x * x + y * y + z * z)));
                map.push_back(float(x + 0.1 * y));
            }
    SurfaceArrays arrays;
    SurfaceBuilder builder;
    builder.initialise({iso.data(), map.data(), 0.0f, n, n, n, {float(edges[0]), float(edges[1]), float(edges[2])}}, arrays);
    std::FILE* sink = std::fopen("/dev/null", "w");
    const SweepResult sweep = builder.sweepVertices(sink);
    std::fclose(sink);
    builder.assemblePolygons(sweep, builder.orientVertices(sweep, builder.orderEdgesByVertex(sweep)));
    builder.release();
    float top = -1e30f, bottom = 1e30f;
    for (const SurfaceVertex& v : arrays.vertices) {
        top = std::max(top, v.value);
        bottom = std::min(bottom, v.value);
    }
    // The fixture must show the fault: the top value sits on at least two vertices.
    int topCount = 0;
    for (const SurfaceVertex& v : arrays.vertices) topCount += v.value == top;
    ASSERT_GE(topCount, 2);
    SurfaceAnalysisOptions noMerge;
    noMerge.extremaMergeDistance = 0;
    for (const SurfaceAnalysisOptions& o : {SurfaceAnalysisOptions{}, noMerge}) {
        SCOPED_TRACE(o.extremaMergeDistance);
        const SurfaceDescriptors d = computeSurfaceDescriptors(arrays, edges, 1.0, "e/Ang", o);
        ASSERT_GE(d.localMaximumCount, 1);
        ASSERT_GE(d.localMinimumCount, 1);
        EXPECT_EQ(d.highestMaxima[0].value, double(top));
        EXPECT_EQ(d.deepestMinima[0].value, double(bottom));
        EXPECT_NEAR(d.highestMaxima[0].position[2], 0.0, edges[2] / n);
    }
    // Merged, the smooth field has one maximum and one minimum.
    const SurfaceDescriptors merged = computeSurfaceDescriptors(arrays, edges, 1.0, "e/Ang", SurfaceAnalysisOptions{});
    EXPECT_EQ(merged.localMaximumCount, 1);
    EXPECT_EQ(merged.localMinimumCount, 1);
}

// `amplitude` x the linear field of icosphere().
Mesh scaledIcosphere(double r, double amplitude, const std::array<double, 3>& centre = {0, 0, 0}) {
    Mesh m = icosphere(r, 4, {0, 0, 1});
    for (SurfaceVertex& v : m.arrays.vertices) {
        v.value = float(v.value * amplitude);
        for (int k = 0; k < 3; ++k) v.position[k] += float(centre[k] / m.edges[k]);
    }
    return m;
}

TEST(PolarityDescriptors, SphereWithALinearFieldMatchesTheIntegrals) {
    // V = a cos(theta) on a sphere: area is uniform in cos(theta), so MPI = a/2 and the
    // nonpolar fraction is the threshold over a (both in kcal/mol), as long as it is < 1.
    const double a = 0.05;  // e/bohr: 31.4 kcal/mol at the poles
    const Mesh m = scaledIcosphere(2.0, a);
    struct Case {
        double threshold;
        double nonpolarFraction;
    };
    const Case cases[] = {{10.0, 10.0 / (a * kKcalPerMolPerHartree)}, {20.0, 20.0 / (a * kKcalPerMolPerHartree)},
                          {40.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        SurfaceAnalysisOptions o;
        o.polarThresholdKcal = c.threshold;
        const SurfaceDescriptors d = computeSurfaceDescriptors(m.arrays, m.edges, 1.0, "e/bohr", o);
        const PolarityDescriptors& p = d.polarity;
        const double area = d.areaWeighted.area;
        EXPECT_NEAR(p.mpi, a / 2, 0.01 * a);
        ASSERT_TRUE(p.hasPolarSplit);
        EXPECT_NEAR(p.nonpolarArea, c.nonpolarFraction * area, 0.01 * area);
        EXPECT_NEAR(p.nonpolarArea + p.polarArea, area, 1e-9 * area);
        EXPECT_NEAR(p.nonpolarPercent + p.polarPercent, 100.0, 1e-9);
        EXPECT_NEAR(p.nonpolarPercent, 100 * c.nonpolarFraction, 1.0);
        // Uniform values have no skew.
        EXPECT_NEAR(p.skewness, 0.0, 0.02);
        EXPECT_NEAR(p.skewnessPositive, 0.0, 0.05);
    }
    // Values that do not convert to kcal/mol get no polar split.
    EXPECT_FALSE(computeSurfaceDescriptors(m.arrays, m.edges, 1.0, "e/Ang^3", SurfaceAnalysisOptions{})
                     .polarity.hasPolarSplit);
}

TEST(PolarityDescriptors, SkewnessOfTheCubeFaces) {
    // Faces +1 +2 +3 -1 -2 -4 of equal area: the skewness of those six values.
    auto skew = [](std::vector<double> v) {
        double mean = 0;
        for (double x : v) mean += x / v.size();
        double m2 = 0, m3 = 0;
        for (double x : v) {
            m2 += (x - mean) * (x - mean) / v.size();
            m3 += (x - mean) * (x - mean) * (x - mean) / v.size();
        }
        return m3 / std::pow(m2, 1.5);
    };
    const SurfaceDescriptors d = unitCube({1, 2, 3, -1, -2, -4}, FaceSplit::PentagonFan).compute();
    EXPECT_NEAR(d.polarity.skewness, skew({1, 2, 3, -1, -2, -4}), 1e-9);
    EXPECT_NEAR(d.polarity.skewnessPositive, 0.0, 1e-9);
    EXPECT_NEAR(d.polarity.skewnessNegative, skew({-1, -2, -4}), 1e-9);
    EXPECT_NEAR(d.polarity.mpi, 13.0 / 6, 1e-9);
}

TEST(AreaHistogram, BinsCoverEveryTriangleOnceAndSplitAtZero) {
    const double a = 0.05;
    const Mesh m = scaledIcosphere(2.0, a);
    struct Case {
        const char* label;
        double width;        // asked for
        double expected;     // used
    };
    const Case cases[] = {{"e/bohr", 0.0, 2.0 / kKcalPerMolPerHartree},
                          {"e/bohr", 0.01, 0.01},
                          {"e/Ang^3", 0.0, 0.002},  // a round width for about 40 bins over 0.1
                          {"e/bohr", 1e-9, 0.0}};    // too fine: widened to at most the bin limit
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.label << " " << c.width);
        SurfaceAnalysisOptions o;
        o.histogramBinWidth = c.width;
        const SurfaceDescriptors d = computeSurfaceDescriptors(m.arrays, m.edges, 1.0, c.label, o);
        const AreaHistogram& h = d.histogram;
        ASSERT_FALSE(h.areas.empty());
        if (c.expected > 0) {
            EXPECT_NEAR(h.binWidth, c.expected, 1e-12);
        }
        EXPECT_LE(h.areas.size(), std::size_t(kMaxHistogramBins));
        double sum = 0;
        for (double x : h.areas) sum += x;
        EXPECT_NEAR(sum, d.areaWeighted.area, 1e-9 * d.areaWeighted.area);
        EXPECT_LE(h.binLower(0), -a * 0.99);
        EXPECT_GE(h.binUpper(h.areas.size() - 1), a * 0.99);
        // 0 is a bin edge, so the bins below it hold exactly the negative area.
        double below = 0;
        for (std::size_t k = 0; k < h.areas.size() && h.binUpper(k) <= 0; ++k) below += h.areas[k];
        EXPECT_NEAR(below, d.areaWeighted.areaNegative, 1e-9 * d.areaWeighted.area);
    }
    // An empty surface has no histogram.
    EXPECT_TRUE(computeSurfaceDescriptors(SurfaceArrays{}, kEdges, 1.0, "e/bohr").histogram.areas.empty());
}

TEST(AtomSurfaces, TrianglesGoToTheNearestAtomOnTwoSeparateSpheres) {
    // Sphere A at x = -3 with V = 0.05 cos(theta), sphere B at x = +3 with V = -0.02 cos(theta) - 0.03,
    // a third atom far from both.
    Mesh m = scaledIcosphere(1.0, 0.05, {-3, 0, 0});
    const Mesh b = scaledIcosphere(1.0, -0.02, {3, 0, 0});
    const int offset = int(m.arrays.vertices.size());
    for (SurfaceVertex v : b.arrays.vertices) {
        v.value -= 0.03f;
        m.arrays.vertices.push_back(v);
    }
    for (SurfacePolygon p : b.arrays.polygons) {
        for (int k = 0; k < p.count; ++k) p.vertices[k] += offset;
        m.arrays.polygons.push_back(p);
    }
    SurfaceMolecule mol;
    mol.atoms = {{"O", "O1", {-3, 0, 0}}, {"H", "H1", {3, 0.2, 0}}, {"C", "C9", {0, 0, 9}}};
    mol.enclosedVolume = 10.0;
    const SurfaceDescriptors d = computeSurfaceDescriptors(m.arrays, m.edges, 1.0, "e/bohr", SurfaceAnalysisOptions{}, mol);
    ASSERT_EQ(d.atoms.size(), 3u);
    const double half = d.areaWeighted.area / 2;
    const AtomSurfaceStatistics &o = d.atoms[0], &h = d.atoms[1], &far = d.atoms[2];
    EXPECT_EQ(o.label, "O1");
    EXPECT_NEAR(o.area, half, 1e-9 * half);
    EXPECT_NEAR(h.area, half, 1e-9 * half);
    EXPECT_EQ(o.triangleCount + h.triangleCount, d.areaWeighted.triangleCount);
    EXPECT_NEAR(o.areaPositive, half / 2, 0.01 * half);
    EXPECT_EQ(h.areaPositive, 0.0);
    EXPECT_NEAR(o.meanValue, 0.0, 1e-3);
    EXPECT_NEAR(o.positiveMean, 0.025, 5e-4);
    EXPECT_NEAR(h.meanValue, -0.03, 1e-4);
    EXPECT_NEAR(o.variance, 0.05 * 0.05 / 3, 1e-4);  // of a cos(theta): a^2 / 3
    // Min and max at the poles of each sphere.
    EXPECT_NEAR(o.maxValue, 0.05, 1e-6);
    EXPECT_NEAR(o.maxPosition[0], -3.0, 1e-5);
    EXPECT_NEAR(o.maxPosition[2], 1.0, 1e-5);
    EXPECT_NEAR(h.minValue, -0.05, 1e-6);
    EXPECT_NEAR(h.minPosition[0], 3.0, 1e-5);
    EXPECT_NEAR(h.minPosition[2], 1.0, 1e-5);
    EXPECT_FALSE(far.hasValues);
    EXPECT_EQ(far.area, 0.0);
    // Mass of O + H + C and the density from the given volume.
    ASSERT_TRUE(d.molecularMass.has_value());
    EXPECT_TRUE(d.molecularMass->known);
    EXPECT_NEAR(d.molecularMass->mass, 15.999 + 1.008 + 12.011, 1e-9);
    ASSERT_TRUE(d.molecularMass->density.has_value());
    EXPECT_NEAR(*d.molecularMass->density, (15.999 + 1.008 + 12.011) * 1.66053907 / 10.0, 1e-6);
    // The table is printed after the block, labels as given.
    const std::string text = [&] {
        char* buffer = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&buffer, &size);
        printSurfaceDescriptors(d, out);
        std::fclose(out);
        std::string s(buffer, size);
        std::free(buffer);
        return s;
    }();
    EXPECT_NE(text.find("Surface by atom"), std::string::npos);
    EXPECT_NE(text.find(" C9 "), std::string::npos);
    EXPECT_LT(text.find("Highest maxima"), text.find("Further surface descriptors"));
    EXPECT_LT(text.find("Further surface descriptors"), text.find("Surface by atom"));
}

TEST(MolecularMass, ElementSymbolsAsGridFilesWriteThem) {
    struct Case {
        const char* symbol;
        std::optional<double> mass;
    };
    const Case cases[] = {{"C", 12.011}, {"CL", 35.45}, {"Cl", 35.45}, {"J", 126.90}, {"XX_N", 14.007},
                          {"Mt", 278.0}, {"Q", std::nullopt}, {"", std::nullopt}, {"c", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_EQ(atomicMass(c.symbol), c.mass);
    }
    // Formamide, and a molecule with an unknown element: no mass, no density.
    const Mesh cube = unitCube({1, 2, 3, -1, -2, -4}, FaceSplit::Quad);
    SurfaceMolecule formamide;
    for (const char* e : {"O", "C", "N", "H", "H", "H"}) formamide.atoms.push_back({e, e, {0, 0, 0}});
    formamide.enclosedVolume = 45.041;
    const auto d = computeSurfaceDescriptors(cube.arrays, cube.edges, 1.0, "e/Ang", SurfaceAnalysisOptions{}, formamide);
    EXPECT_NEAR(d.molecularMass->mass, 45.041, 1e-9);
    EXPECT_NEAR(*d.molecularMass->density, 1.66053907, 1e-6);
    formamide.atoms.push_back({"Q", "Q1", {0, 0, 0}});
    formamide.atoms.push_back({"Q", "Q2", {0, 0, 0}});
    const auto unknown = computeSurfaceDescriptors(cube.arrays, cube.edges, 1.0, "e/Ang", SurfaceAnalysisOptions{}, formamide);
    EXPECT_FALSE(unknown.molecularMass->known);
    EXPECT_EQ(unknown.molecularMass->unknownElements, std::vector<std::string>{"Q"});
    EXPECT_FALSE(unknown.molecularMass->density.has_value());
    // No atoms: no mass at all.
    EXPECT_FALSE(cube.compute().molecularMass.has_value());
}

TEST(AtomSurfaces, PeriodicGridsGiveTrianglesToTheNearestImageOfAnAtom) {
    // A sphere near the cell's +a face; atom "Across" sits by the opposite faces, so only
    // its image through the cell's edges is near the sphere, while "Inside" is nearer in
    // the plain sense. The sheared cell needs two edges to bring the image across.
    struct Case {
        const char* name;
        StepVectors step;
        bool periodic;
        const char* owner;
    };
    const Case cases[] = {
        {"cubic, not periodic", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, false, "Inside"},
        {"cubic, periodic", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, true, "Across"},
        {"sheared, periodic", {{{1, 0, 0}, {0.3, 0.9, 0}, {0, 0, 1}}}, true, "Across"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 centre{4.6, 0, 0};
        const Mesh m = scaledIcosphere(1.0, 0.05, centre);
        const std::array<int, 3> points{10, 10, 10};
        Vec3 across{centre[0] + 0.4, centre[1], centre[2]};
        for (int a = 0; a < 2; ++a)
            for (int k = 0; k < 3; ++k) across[k] -= c.step[a][k] * points[a];
        SurfaceMolecule mol;
        mol.atoms = {{"O", "Across", {across}}, {"H", "Inside", {{centre[0] + 2.5, centre[1], centre[2]}}}};
        if (c.periodic) mol.periods = CellPeriods::of(cellOutlineOf(c.step, points, true).edge);
        const SurfaceDescriptors d =
            computeSurfaceDescriptors(m.arrays, m.edges, 1.0, "e/bohr", SurfaceAnalysisOptions{}, mol);
        ASSERT_EQ(d.atoms.size(), 2u);
        const AtomSurfaceStatistics& owner = d.atoms[0].label == c.owner ? d.atoms[0] : d.atoms[1];
        const AtomSurfaceStatistics& other = d.atoms[0].label == c.owner ? d.atoms[1] : d.atoms[0];
        EXPECT_NEAR(owner.area, d.areaWeighted.area, 1e-12 * d.areaWeighted.area);
        EXPECT_EQ(other.area, 0.0);
    }
}

}  // namespace
}  // namespace kelvor
