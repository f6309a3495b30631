// Polygon assembly and orientation: the face table, single-cell configurations, the
// ambiguous face and its tie rule, winding against normals on spheres, the 12-edge cycle.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "surface/surface_builder.h"
#include "surface_engine_reference.h"
#include "surface_test_support.h"

namespace kelvor {
namespace {

using testing_support::Grid;
using testing_support::runEngine;

// The corners of a cell edge: (di, dj, dk) of both ends.
std::set<std::array<int, 3>> ends(int e) {
    const CellEdge& c = cellEdges[e];
    std::array<int, 3> a{c.di, c.dj, c.dk}, b = a;
    b[c.axis] += 1;
    return {a, b};
}

bool shareCorner(int e, int f) {
    for (const auto& p : ends(e))
        if (ends(f).count(p)) return true;
    return false;
}

TEST(CellFaceTable, RowsAreFacesAndTheWalkRuleHolds) {
    for (int e = 0; e < 12; ++e) {
        for (int f = 0; f < 2; ++f) {
            const auto& row = cellFaceTable[e][f];
            EXPECT_EQ(row[0], e);
            // The four edges span exactly four corners: one face of the cell.
            std::set<std::array<int, 3>> corners;
            for (int q = 0; q < 4; ++q)
                for (const auto& p : ends(row[q])) corners.insert(p);
            EXPECT_EQ(corners.size(), 4u) << "edge " << e << " face " << f;
            EXPECT_TRUE(shareCorner(e, row[1]));
            EXPECT_TRUE(shareCorner(e, row[2]));
            EXPECT_FALSE(shareCorner(e, row[3]));
            // Leaving through position x continues on the face of the new edge that is
            // not this face: same index for 1 and 3, the other index for 2.
            for (int x = 1; x <= 3; ++x) {
                const int next = row[x];
                const int nextFace = x == 2 ? 1 - f : f;
                std::set<int> here(row.begin(), row.end());
                const auto& other = cellFaceTable[next][nextFace];
                std::set<int> there(other.begin(), other.end());
                EXPECT_NE(here, there) << "edge " << e << " face " << f << " exit " << x;
            }
        }
        EXPECT_NE(std::set<int>(cellFaceTable[e][0].begin(), cellFaceTable[e][0].end()),
                  std::set<int>(cellFaceTable[e][1].begin(), cellFaceTable[e][1].end()));
    }
}

TEST(PolygonAssembly, SingleCornerAboveGivesOneTriangle) {
    for (int corner = 0; corner < 8; ++corner) {
        Grid g(2, 2, 2, -1.0f);
        g.at(corner & 1, (corner >> 1) & 1, corner >> 2) = 1.0f;
        SurfaceArrays arrays;
        const auto run = runEngine(arrays, g, nullptr, 0.0f, 1, 1, 1);
        ASSERT_EQ(arrays.vertices.size(), 3u);
        ASSERT_EQ(arrays.polygons.size(), 1u) << "corner " << corner;
        EXPECT_EQ(arrays.polygons[0].count, 3);
        EXPECT_EQ(run.polygonVertexTotal, 3);
        std::set<int> used(arrays.polygons[0].vertices, arrays.polygons[0].vertices + 3);
        EXPECT_EQ(used, (std::set<int>{0, 1, 2}));
    }
}

TEST(PolygonAssembly, AmbiguousFaceFollowsTheSmallerDistanceSumAndTiesTakeTheFirstNeighbour) {
    struct Case {
        const char* name;
        float above00;  // value at (0,0,0); (1,1,0) is 1, the other corners -1
        std::vector<int> counts;
    };
    const Case cases[] = {
        // All fractions 0.5: both pairings have the same sum; the first neighbour wins and
        // the two corners are cut off separately.
        {"tie", 1.0f, {3, 3}},
        // The vertices next to (0,0,0) move away from it: joining across the face is shorter.
        {"joined", 3.0f, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(2, 2, 2, -1.0f);
        g.at(0, 0, 0) = c.above00;
        g.at(1, 1, 0) = 1.0f;
        SurfaceArrays arrays;
        runEngine(arrays, g, nullptr, 0.0f, 1, 1, 1);
        EXPECT_EQ(arrays.vertices.size(), 6u);
        std::vector<int> counts;
        for (const SurfacePolygon& p : arrays.polygons) counts.push_back(p.count);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(PolygonAssembly, ChooseFaceExitAndNeighbourAcrossFace) {
    Grid g(2, 2, 2, -1.0f);
    g.at(0, 0, 0) = 3.0f;
    g.at(1, 1, 0) = 1.0f;
    SurfaceArrays arrays;
    SurfaceBuilder b;
    b.initialise({g.v.data(), nullptr, 0.0f, 2, 2, 2, {1.0f, 1.0f, 1.0f}}, arrays);
    const SweepResult sweep = b.sweepVertices(testing_support::quiet());
    // Face z = 0 seen from edge 0: edges 0, 1, 7, 6.
    const EdgeSlot face[4] = {b.edgeSlot(sweep, 0, 0, 0, 0), b.edgeSlot(sweep, 1, 0, 0, 0),
                              b.edgeSlot(sweep, 1, 1, 0, 0), b.edgeSlot(sweep, 0, 0, 1, 0)};
    for (EdgeSlot s : face) ASSERT_NE(s, kNoVertex);
    EXPECT_EQ(b.chooseFaceExit(face), 2);
    EXPECT_EQ(b.neighbourAcrossFace(face), face[2]);
    const EdgeSlot two[4] = {face[0], kNoVertex, face[2], kNoVertex};
    EXPECT_EQ(b.chooseFaceExit(two), 2);
    const EdgeSlot alone[4] = {face[0], kNoVertex, kNoVertex, kNoVertex};
    EXPECT_EQ(b.chooseFaceExit(alone), 0);
    EXPECT_EQ(b.neighbourAcrossFace(alone), face[0]);
}

// Newell normal of a polygon in its stored order.
std::array<double, 3> polygonNormal(const SurfaceArrays& a, const SurfacePolygon& p) {
    std::array<double, 3> n{0, 0, 0};
    for (int q = 0; q < p.count; ++q) {
        const float* u = a.vertices[p.vertices[q]].position;
        const float* w = a.vertices[p.vertices[(q + 1) % p.count]].position;
        n[0] += (u[1] - w[1]) * (u[2] + w[2]);
        n[1] += (u[2] - w[2]) * (u[0] + w[0]);
        n[2] += (u[0] - w[0]) * (u[1] + w[1]);
    }
    return n;
}

// +1 when every polygon's winding agrees with its vertex normals, -1 when every one
// disagrees, 0 when they are mixed.
int windingAgreement(const SurfaceArrays& a) {
    int agree = 0, disagree = 0;
    for (const SurfacePolygon& p : a.polygons) {
        const auto n = polygonNormal(a, p);
        double d = 0;
        for (int q = 0; q < p.count; ++q)
            for (int c = 0; c < 3; ++c) d += n[c] * a.vertices[p.vertices[q]].normal[c];
        (d > 0 ? agree : disagree)++;
    }
    return agree && !disagree ? 1 : (!agree && disagree ? -1 : 0);
}

TEST(PolygonAssembly, WindingOnASphereIsConsistentForBothSignsOfTheLevel) {
    struct Case {
        const char* name;
        float sign;  // +1: maximum in the middle (density); -1: minimum in the middle
        float level;
        int passes;
    };
    const Case cases[] = {
        {"density-like, positive level", 1.0f, 0.4f, 0},
        {"density-like, positive level, two passes", 1.0f, 0.4f, 2},
        {"potential-like well, negative level", -1.0f, -0.4f, 0},
        {"potential-like well, negative level, one pass", -1.0f, -0.4f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Grid g = Grid::from(17, 15, 16, [&](int i, int j, int k) {
            const float x = i - 8.2f, y = j - 7.1f, z = k - 7.6f;
            return c.sign * std::exp(-(x * x + y * y + z * z) / 20.0f);
        });
        SurfaceArrays arrays;
        runEngine(arrays, g, nullptr, c.level, 1, 1, 1, c.passes);
        ASSERT_GT(arrays.polygons.size(), 100u);
        EXPECT_NE(windingAgreement(arrays), 0);
    }
}

TEST(PolygonAssembly, WindingFlipsWithTheSignOfTheLevel) {
    // Integer values: shifting the field by 1 and the level by 1 keeps every difference
    // exact, so positions, gradients and orientation signs stay; only the level's sign changes.
    const Grid g = Grid::from(8, 7, 9, [](int i, int j, int k) {
        return static_cast<float>((i - 4) * (i - 4) + (j - 3) * (j - 3) + (k - 4) * (k - 4) < 7 ? 2 : 0);
    });
    Grid shifted = g;
    for (float& v : shifted.v) v -= 1.0f;
    SurfaceArrays positive, negative;
    runEngine(positive, g, nullptr, 0.5f, 1, 1, 1);
    runEngine(negative, shifted, nullptr, -0.5f, 1, 1, 1);
    ASSERT_EQ(positive.vertices.size(), negative.vertices.size());
    ASSERT_EQ(positive.polygons.size(), negative.polygons.size());
    ASSERT_FALSE(positive.polygons.empty());
    for (std::size_t q = 0; q < positive.vertices.size(); ++q) {
        EXPECT_EQ(positive.vertices[q].orientation, negative.vertices[q].orientation);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(positive.vertices[q].normal[c], -negative.vertices[q].normal[c]);
    }
    for (std::size_t q = 0; q < positive.polygons.size(); ++q) {
        const SurfacePolygon &p = positive.polygons[q], &n = negative.polygons[q];
        ASSERT_EQ(p.count, n.count);
        for (int c = 0; c < p.count; ++c) EXPECT_EQ(p.vertices[c], n.vertices[p.count - 1 - c]);
    }
}

// All twelve edges of a cell cross when the corners alternate around it; with suitable
// fractions the faces join everything into one cycle of twelve. The plain walk, cut at
// 11 vertices, leaves the twelfth vertex out (its own walk finds no partner left and
// closes on itself), a hole in the surface; the engine makes one 12-vertex polygon.
TEST(PolygonAssembly, TwelveEdgeCycleIsOnePolygon) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> magnitude(0.05f, 1.0f);
    bool found = false;
    for (int attempt = 0; attempt < 20000 && !found; ++attempt) {
        Grid g(2, 2, 2);
        for (int c = 0; c < 8; ++c) {
            const int i = c & 1, j = (c >> 1) & 1, k = c >> 2;
            g.at(i, j, k) = ((i + j + k) % 2 ? -1.0f : 1.0f) * magnitude(random);
        }
        SurfaceArrays cut;
        reference::Engine r;
        r.initialise(g.v.data(), nullptr, 0.0f, 2, 2, 2, 1, 1, 1, cut);
        r.computeGradients();
        r.extractVertices();
        r.orientVertices();
        r.assemblePolygons(11);
        bool hasEleven = false;
        for (const SurfacePolygon& p : cut.polygons) hasEleven |= p.count == 11;
        if (!hasEleven) continue;
        found = true;
        EXPECT_EQ(cut.polygons.size(), 1u);  // the cycle, cut; the twelfth vertex is in no polygon
        SurfaceArrays arrays;
        const auto run = runEngine(arrays, g, nullptr, 0.0f, 1, 1, 1);
        ASSERT_EQ(arrays.polygons.size(), 1u);
        EXPECT_EQ(arrays.polygons[0].count, 12);
        EXPECT_EQ(run.polygonVertexTotal, 12);
        std::set<int> used(arrays.polygons[0].vertices, arrays.polygons[0].vertices + 12);
        EXPECT_EQ(used.size(), 12u);
    }
    EXPECT_TRUE(found) << "no twelve-edge cycle among the sampled cells";
}

TEST(PolygonAssembly, CellsWithoutCrossingsGiveNothingAndCentresAreMeans) {
    const Grid g = Grid::from(6, 6, 6, [](int i, int j, int k) {
        return static_cast<float>(i + j + k) * 0.25f;
    });
    SurfaceArrays arrays;
    runEngine(arrays, g, nullptr, 1.3f, 1, 1, 1);
    ASSERT_FALSE(arrays.polygons.empty());
    for (const SurfacePolygon& p : arrays.polygons) {
        ASSERT_GE(p.count, 3);
        float sum[3] = {0, 0, 0};
        for (int q = 0; q < p.count; ++q)
            for (int c = 0; c < 3; ++c) sum[c] += arrays.vertices[p.vertices[q]].position[c];
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(p.centre[c], sum[c] / p.count);
    }
}

}  // namespace
}  // namespace kelvor
