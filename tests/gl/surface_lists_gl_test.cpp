// The surface orders built by buildSurfaceLists: progress texts, NICE and FAST modes,
// the orders of a stored surface, that the order the display picks for each view
// direction draws the polygons back to front, and that the shared arrays are left as the
// sorts one after the other left them.
#include "state/surface_session.h"
#include "gl/surface_lists_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "gl/surface_buffers.h"
#include "support/colours_gl_fixture.h"
#include "surface/colour_gradient.h"
#include "surface/polygon_sort.h"
#include "surface/stored_surface.h"
#include "model/surface_arrays.h"
#include "surface/surface_build.h"
#include "viewer/display.h"

namespace kelvor {
namespace {

constexpr int kGrid = 10;
// Slot drawn for surface view direction d (1: +x toward the viewer ... 6: -z).
constexpr int kSlotForDirection[7] = {-1, 3, 7, 8, 9, 10, 11};

class SurfaceLists : public ::testing::Test {
protected:
    void SetUp() override {
        testing_gl::ensureDisplayLists(scene);
        clearSurfaceOrders();  // orders of an earlier test would be drawn with the slots
        testing_gl::showUnitCube();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -2, 2);  // the whole surface, nothing clipped
        glMatrixMode(GL_MODELVIEW);
        scene.surfaces.gradient = ColorGradient{};
        // A 1 A box drawn at scale 1: the lists put the surface into [-0.5, 0.5]^3.
        scene.gridNx = scene.gridNy = scene.gridNz = kGrid;
        scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 1.0;
        scene.boxEdgeXf = 1.0f;
        scene.aspectXY = scene.aspectXZ = 1.0;
        scene.sceneScale = 1.0f;
        scene.isoValue = scene.isoValue2 = 0.5f;
        // A density blob off the centre and a map value that runs along x.
        scene.isoGridValues.resize(kGrid * kGrid * kGrid);
        scene.mapGridValues.resize(kGrid * kGrid * kGrid);
        for (int k = 0; k < kGrid; ++k)
            for (int j = 0; j < kGrid; ++j)
                for (int i = 0; i < kGrid; ++i) {
                    double r2 = (i - 4.2) * (i - 4.2) + (j - 5.1) * (j - 5.1) * 1.3 + (k - 4.7) * (k - 4.7) * 0.8;
                    scene.isoGridValues[i + kGrid * (j + kGrid * k)] = static_cast<float>(std::exp(-r2 / 8.0));
                    scene.mapGridValues[i + kGrid * (j + kGrid * k)] = static_cast<float>(i - 4.5);
                }
        glEnable(GL_BLEND);
    }

    // Builds with stdout captured; returns what was printed.
    std::string build() {
        ::testing::internal::CaptureStdout();
        buildSurfaceLists(scene, scene.isoValue, kGrid, kGrid, kGrid);
        return ::testing::internal::GetCapturedStdout();
    }

    std::vector<testing_gl::FeedbackPolygon> drawSlot(int slot) {
        return testing_gl::feedbackPolygons([this, slot] { drawSurfaceSlot(scene, slot); });
    }

    testing_gl::TempWorkingDirectory dir;  // range files and gradient files go here

    SceneState scene;
};

// Triangles a list draws for the polygons now in the shared arrays.
std::size_t expectedTriangles(SceneState& scene, int quadMode) {
    std::size_t n = 0;
    for (const auto& p : scene.surfaces.arrays.polygons)
        n += p.count == 3 ? 1 : (p.count == 4 && quadMode ? 2 : static_cast<std::size_t>(p.count));
    return n;
}

// Model-view matrix (column-major) that turns model axis `axis` with `sign` toward the
// viewer (eye +z); the two other axes span the screen.
std::array<float, 16> viewToward(int axis, int sign) {
    float rowZ[3] = {0, 0, 0}, rowX[3] = {0, 0, 0}, rowY[3];
    rowZ[axis] = static_cast<float>(sign);
    rowX[(axis + 1) % 3] = 1;
    rowY[0] = rowZ[1] * rowX[2] - rowZ[2] * rowX[1];
    rowY[1] = rowZ[2] * rowX[0] - rowZ[0] * rowX[2];
    rowY[2] = rowZ[0] * rowX[1] - rowZ[1] * rowX[0];
    std::array<float, 16> m{};
    for (int c = 0; c < 3; ++c) {
        m[4 * c + 0] = rowX[c];
        m[4 * c + 1] = rowY[c];
        m[4 * c + 2] = rowZ[c];
    }
    m[15] = 1;
    return m;
}

// Checks, for all six view directions, that the list the display picks draws its
// triangles from far to near: window depth never rises along the list. Exact for
// triangles (their centre is their sort key); `slack` allows fan pieces of one polygon.
void expectBackToFront(SceneState& scene, double slack) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    for (int direction = 1; direction <= 6; ++direction) {
        int axis = (direction - 1) / 2;
        int sign = direction % 2 == 1 ? 1 : -1;
        std::array<float, 16> m = viewToward(axis, sign);
        // The display's own rule must pick this direction for this matrix.
        ASSERT_EQ(viewDirectionForRow(m[2], m[6], m[10], 0), direction);
        glLoadMatrixf(m.data());
        auto drawn =
            testing_gl::feedbackPolygons([&scene, direction] { drawSurfaceSlot(scene, kSlotForDirection[direction]); });
        ASSERT_FALSE(drawn.empty());
        double previous = 2.0;
        int rises = 0;
        for (const auto& t : drawn) {
            double depth = (t.vertices[0].z + t.vertices[1].z + t.vertices[2].z) / 3.0;
            if (depth > previous + slack) ++rises;
            previous = depth;
        }
        EXPECT_EQ(rises, 0) << "direction " << direction;
        // Far to near: the first triangle lies deeper than the last.
        double firstDepth = drawn.front().vertices[0].z, lastDepth = drawn.back().vertices[0].z;
        EXPECT_GT(firstDepth, lastDepth) << "direction " << direction;
    }
    glLoadIdentity();
}

TEST_F(SurfaceLists, NiceBuildsSixOrdersAndTheLegend) {
    std::string out = build();
    const char* progress[] = {"Isosurface1| ", "Isosurface2| ", "Isosurface3| ", "Isosurface4| ",
                              "Isosurface5| ", "Isosurface6| ", "legend|\n "};
    std::size_t at = 0;
    for (const char* p : progress) {
        std::size_t found = out.find(p, at);
        ASSERT_NE(found, std::string::npos) << p << " in\n" << out;
        at = found + 1;
    }
    ASSERT_FALSE(scene.surfaces.arrays.polygons.empty());
    std::size_t triangles = expectedTriangles(scene, scene.quadMode);
    for (int slot : {3, 7, 8, 9, 10, 11}) EXPECT_EQ(drawSlot(slot).size(), triangles) << "slot " << slot;
    EXPECT_TRUE(glIsList(scene.displayListBase + kSlotLegend));
    EXPECT_FALSE(glIsList(scene.displayListBase + kSlotUnused));
    EXPECT_EQ(scene.transparencyOn, 1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(SurfaceLists, ComputedSurfaceListsRunFarToNear) {
    build();
    // Fans and quads are drawn in pieces whose own centres differ from the polygon's
    // centre by up to a cell (1/10 of the box, 0.025 of the depth range here) between two
    // neighbouring polygons; allow that much.
    expectBackToFront(scene, 0.04);
}

TEST_F(SurfaceLists, QuadModeOffDrawsQuadsAsFans) {
    scene.quadMode = 0;
    build();
    bool hasQuads = false;
    for (const auto& p : scene.surfaces.arrays.polygons) hasQuads |= p.count == 4;
    ASSERT_TRUE(hasQuads);
    EXPECT_EQ(drawSlot(kSlotSurface1).size(), expectedTriangles(scene, 0));
}

TEST_F(SurfaceLists, FastBuildsOneListAndSwitchesBlendingOff) {
    scene.niceTransparency = 0;
    // Slot 7 holds something from before; FAST leaves it alone.
    glNewList(scene.displayListBase + kSlotSurface2, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    glVertex3f(0.1f, 0.1f, 0.0f);
    glVertex3f(0.2f, 0.1f, 0.0f);
    glVertex3f(0.1f, 0.2f, 0.0f);
    glEnd();
    glEndList();
    std::string out = build();
    EXPECT_NE(out.find("Isosurface1| "), std::string::npos);
    EXPECT_EQ(out.find("Isosurface2| "), std::string::npos);
    EXPECT_NE(out.find("legend|\n "), std::string::npos);
    EXPECT_EQ(scene.transparencyOn, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(drawSlot(kSlotSurface2).size(), 1u);
    EXPECT_EQ(drawSlot(kSlotSurface1).size(), expectedTriangles(scene, scene.quadMode));
}

// Checks that `indices` hold the triangles of `polygons` in their sequence, each polygon
// once: a triangle as it is, a quad (quadMode) as (0, 1, 3), (1, 2, 3), anything else as
// a fan (c, vk, vk+1) around a mean vertex c of its own beyond the surface's vertices.
// Collects each fan's centre slot by its vertex list.
void expectPolygonSequence(const std::vector<std::uint32_t>& indices, const SurfacePolygonList& polygons,
                           std::size_t vertexCount, int quadMode,
                           std::map<std::vector<int>, std::uint32_t>& fanCentres, const std::string& what) {
    std::size_t at = 0;
    std::set<std::uint32_t> centresSeen;
    for (std::size_t q = 0; q < polygons.size(); ++q) {
        const SurfacePolygon& p = polygons[q];
        const auto v = [&p](int k) { return static_cast<std::uint32_t>(p.vertices[k]); };
        std::vector<std::uint32_t> expected;
        if (p.count == 3) {
            expected = {v(0), v(1), v(2)};
        } else if (p.count == 4 && quadMode) {
            expected = {v(0), v(1), v(3), v(1), v(2), v(3)};
        } else {
            ASSERT_LT(at, indices.size()) << what;
            const std::uint32_t c = indices[at];
            ASSERT_GE(c, vertexCount) << what << ": polygon " << q << " is no fan";
            EXPECT_TRUE(centresSeen.insert(c).second) << what << ": centre " << c << " twice";
            const std::vector<int> key(p.vertices, p.vertices + p.count);
            auto known = fanCentres.emplace(key, c).first;
            EXPECT_EQ(known->second, c) << what << ": a fan changed its centre between orders";
            for (int k = 0; k < p.count; ++k) expected.insert(expected.end(), {c, v(k), v((k + 1) % p.count)});
        }
        ASSERT_LE(at + expected.size(), indices.size()) << what << ": ends before polygon " << q;
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), indices.begin() + static_cast<std::ptrdiff_t>(at)))
            << what << ": polygon " << q;
        at += expected.size();
    }
    EXPECT_EQ(at, indices.size()) << what << ": more triangles than polygons";
}

bool samePolygons(const SurfacePolygonList& a, const SurfacePolygonList& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(SurfacePolygon)) == 0;
}

TEST_F(SurfaceLists, EachOrderHoldsEveryPolygonOnceInTheSequenceOfTheSortsOneAfterTheOther) {
    for (int quadMode : {1, 0}) {
        SCOPED_TRACE(quadMode);
        scene.quadMode = quadMode;
        // FAST leaves the shared arrays in order 1: the start of the sorts of a NICE build.
        scene.niceTransparency = 0;
        build();
        SurfaceArrays sorted = scene.surfaces.arrays;
        ASSERT_GT(sorted.polygons.size(), 20u);
        scene.niceTransparency = 1;
        build();
        std::map<std::vector<int>, std::uint32_t> fanCentres;
        for (int order = 1; order <= 6; ++order) {
            if (order > 1) sortPolygonsForOrder(sorted, order);
            expectPolygonSequence(readSurfaceOrderIndices(order), sorted.polygons, sorted.vertices.size(), quadMode,
                                  fanCentres, "order " + std::to_string(order));
        }
        // Picking and the stored-surface writer read the arrays: they end in order 6.
        EXPECT_TRUE(samePolygons(scene.surfaces.arrays.polygons, sorted.polygons));
    }
}

TEST_F(SurfaceLists, StoredSurfaceGetsAllSixOrdersInAnyMode) {
    // 40 small triangles scattered through the box, stored as a surface file.
    SurfaceArrays stored;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.1f, 0.9f);
    for (int t = 0; t < 40; ++t) {
        float c[3] = {place(random), place(random), place(random)};
        SurfacePolygon p{};
        p.count = 3;
        for (int k = 0; k < 3; ++k) {
            SurfaceVertex v{};
            for (int a = 0; a < 3; ++a) v.position[a] = c[a] + (a == k ? 0.02f : 0.0f);
            v.normal[2] = 1;
            v.value = c[0];
            p.vertices[k] = static_cast<int>(stored.vertices.size());
            stored.vertices.push_back(v);
        }
        stored.polygons.push_back(p);
    }
    std::string path = (dir.path() / "colours_surface.txt").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    writeStoredVertices(f, stored);
    writeStoredPolygons(f, stored);
    std::fclose(f);

    scene.storedSurfacePath = path;
    scene.niceTransparency = 0;
    std::string out = build();
    EXPECT_EQ(out.find("Isosurface"), std::string::npos);  // a load prints no list progress
    EXPECT_EQ(scene.transparencyOn, 1);
    for (int slot : {3, 7, 8, 9, 10, 11}) EXPECT_EQ(drawSlot(slot).size(), 40u) << "slot " << slot;
    // Each order sorted from the one before, starting from the file's sequence.
    SurfaceArrays loaded;
    ASSERT_TRUE(readStoredSurface(path, loaded).ok);
    std::map<std::vector<int>, std::uint32_t> fanCentres;
    for (int order = 1; order <= 6; ++order) {
        sortPolygonsForOrder(loaded, order);
        expectPolygonSequence(readSurfaceOrderIndices(order), loaded.polygons, loaded.vertices.size(), scene.quadMode,
                              fanCentres, "order " + std::to_string(order));
    }
    EXPECT_TRUE(samePolygons(scene.surfaces.arrays.polygons, loaded.polygons));
    EXPECT_TRUE(glIsList(scene.displayListBase + kSlotLegend));
    // A triangle's window depth is that of its centre, its sort key: exactly monotone.
    expectBackToFront(scene, 1e-6);

    // The colour range is the stored values' range widened by 0.0001.
    ASSERT_NE(currentSurfaceOrNull(scene), nullptr);
    float lo = 1, hi = 0;
    for (const auto& v : stored.vertices) {
        lo = std::min(lo, v.value);
        hi = std::max(hi, v.value);
    }
    EXPECT_NEAR(currentSurfaceOrNull(scene)->valueMin, lo - 0.0001f, 1e-5);
    EXPECT_NEAR(currentSurfaceOrNull(scene)->valueMax, hi + 0.0001f, 1e-5);
}

}  // namespace
}  // namespace kelvor
