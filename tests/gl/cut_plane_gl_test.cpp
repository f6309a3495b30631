// The cut plane's list (slot 18) and legend: where the plane lies, that it is coloured
// through "PGradient.dat", and that a rebuild moves it.
#include "state/surface_session.h"
#include "state/cut_plane_scene.h"
#include "gl/cut_plane_gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/colours_gl_fixture.h"
#include "surface/colour_gradient.h"
#include "surface/cut_plane.h"

namespace kelvor {
namespace {

constexpr int kGrid = 10;

class CutPlaneList : public ::testing::Test {
protected:
    void SetUp() override {
        testing_gl::ensureDisplayLists(scene);
        testing_gl::showUnitCube();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        scene.surfaces.gradient = ColorGradient{};
        scene.gridNx = scene.gridNy = scene.gridNz = kGrid;
        scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 1.0;
        scene.boxEdgeXf = 1.0f;
        scene.aspectXY = scene.aspectXZ = 1.0;
        scene.sceneScale = 1.0f;
        scene.isoGridValues.resize(kGrid * kGrid * kGrid);
        scene.mapGridValues.resize(kGrid * kGrid * kGrid);
        for (int k = 0; k < kGrid; ++k)
            for (int j = 0; j < kGrid; ++j)
                for (int i = 0; i < kGrid; ++i) {
                    scene.isoGridValues[i + kGrid * (j + kGrid * k)] = static_cast<float>(i + j + k);
                    scene.mapGridValues[i + kGrid * (j + kGrid * k)] = static_cast<float>(j);
                }
        scene.cutPlaneNormal = {1.0, 0.0, 0.0};
        scene.planeDistance = 0.0;
        scene.cutPlaneUsesIsoGrid = 0;  // coloured by the map: j, across the plane
        dir.write("PGradient.dat", "1 0 0 1\n0 1 0 1\n");
        dir.write("Gradient.dat", "0 0 1 1\n0 0 1 1\n");
    }

    std::string rebuild() {
        ::testing::internal::CaptureStdout();
        rebuildCutPlaneList(scene);
        ensureCutPlaneList(scene);
        return ::testing::internal::GetCapturedStdout();
    }

    std::vector<testing_gl::FeedbackPolygon> drawPlane() {
        return testing_gl::feedbackPolygons([this] { glCallList(scene.displayListBase + kSlotCutPlane); });
    }

    testing_gl::TempWorkingDirectory dir;

    SceneState scene;
};

TEST_F(CutPlaneList, PlaneLiesWhereTheCoefficientsPutIt) {
    struct Case {
        double distance;
        double xFraction;  // 0.5 + distance + half a grid step along the normal
    } cases[] = {{0.0, 0.55}, {0.2, 0.75}, {-0.3, 0.25}};
    for (const auto& c : cases) {
        scene.planeDistance = c.distance;
        std::string out = rebuild();
        EXPECT_NE(out.find("Calculating cut-plane..."), std::string::npos);
        auto drawn = drawPlane();
        ASSERT_FALSE(drawn.empty()) << c.distance;
        double wantX = (c.xFraction - 0.5 + 1.0) / 2.0 * testing_gl::kWindowWidth;
        for (const auto& t : drawn)
            for (const auto& v : t.vertices) ASSERT_NEAR(v.x, wantX, 1e-3) << "distance " << c.distance;
    }
}

TEST_F(CutPlaneList, ColouredThroughPGradient) {
    std::string out = rebuild();
    EXPECT_NE(out.find("Reading PGradient.dat"), std::string::npos) << out;
    float greenMin = 1, greenMax = 0;
    for (const auto& t : drawPlane())
        for (const auto& v : t.vertices) {
            EXPECT_NEAR(v.rgba[2], 0.0f, 1e-6);  // red to green: never the blue of Gradient.dat
            EXPECT_NEAR(v.rgba[0] + v.rgba[1], 1.0f, 1e-4);
            greenMin = std::min(greenMin, v.rgba[1]);
            greenMax = std::max(greenMax, v.rgba[1]);
        }
    EXPECT_LT(greenMin, 0.05f);  // the map runs across the whole range on the plane
    EXPECT_GT(greenMax, 0.95f);
}

TEST_F(CutPlaneList, PlaneLegendShowsThePlanesGradient) {
    rebuild();
    ASSERT_NE(scene.surfaces.cutPlane.planeSurface, nullptr);
    glViewport(0, 0, 70, testing_gl::kWindowHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    drawPlaneLegend(scene);
    glPopMatrix();
    glFinish();
    auto bottom = testing_gl::pixelAt(7, static_cast<int>(0.56 * testing_gl::kWindowHeight));
    auto top = testing_gl::pixelAt(7, static_cast<int>(0.94 * testing_gl::kWindowHeight));
    EXPECT_GT(bottom[0], 230);
    EXPECT_LT(bottom[1], 25);
    EXPECT_LT(top[0], 25);
    EXPECT_GT(top[1], 230);
    glViewport(0, 0, testing_gl::kWindowWidth, testing_gl::kWindowHeight);
}

TEST_F(CutPlaneList, WithoutGridValuesTheListIsEmpty) {
    scene.isoGridValues.reset();
    scene.mapGridValues.reset();
    ::testing::internal::CaptureStderr();
    rebuild();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(glIsList(scene.displayListBase + kSlotCutPlane));
    EXPECT_TRUE(drawPlane().empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Asking for the plane computes nothing; the first draw (the list or its legend)
// builds it once, and leaves the isosurface's arrays as they were.
TEST_F(CutPlaneList, BuiltWhenFirstDrawnNotWhenAskedFor) {
    struct Case {
        const char* name;
        void (*draw)(SceneState&);
    } cases[] = {
        {"list", [](SceneState& scene) { ensureCutPlaneList(scene); }},
        {"legend",
         [](SceneState& scene) {
             glPushMatrix();
             drawPlaneLegend(scene);
             glPopMatrix();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene.surfaces.cutPlane.planeSurface.reset();
        glDeleteLists(scene.displayListBase + kSlotCutPlane, 1);
        scene.surfaces.arrays.clear();
        scene.surfaces.arrays.vertices.assign(5, SurfaceVertex{});
        ::testing::internal::CaptureStdout();
        rebuildCutPlaneList(scene);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(cutPlaneListPending(scene));
        EXPECT_FALSE(glIsList(scene.displayListBase + kSlotCutPlane));
        EXPECT_EQ(scene.surfaces.cutPlane.planeSurface, nullptr);

        ::testing::internal::CaptureStdout();
        c.draw(scene);
        c.draw(scene);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(cutPlaneListPending(scene));
        ASSERT_NE(out.find("Calculating cut-plane..."), std::string::npos) << out;
        EXPECT_EQ(out.find("Calculating cut-plane...", out.find("Calculating cut-plane...") + 1), std::string::npos)
            << "built twice: " << out;
        EXPECT_NE(scene.surfaces.cutPlane.planeSurface, nullptr);
        // The legend leaves its own matrices behind, as it does in every frame.
        testing_gl::showUnitCube();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glViewport(0, 0, testing_gl::kWindowWidth, testing_gl::kWindowHeight);
        EXPECT_FALSE(drawPlane().empty());
        EXPECT_EQ(scene.surfaces.arrays.vertices.size(), 5u);
    }
    scene.surfaces.arrays.clear();
    glViewport(0, 0, testing_gl::kWindowWidth, testing_gl::kWindowHeight);
}

TEST_F(CutPlaneList, NoLegendBeforeAPlaneExists) {
    scene.surfaces.cutPlane.planeSurface.reset();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    drawPlaneLegend(scene);
    glPopMatrix();
    glFinish();
    auto p = testing_gl::pixelAt(7, static_cast<int>(0.7 * testing_gl::kWindowHeight));
    EXPECT_EQ(p[0] + p[1] + p[2], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The plane between grid columns 5 and 6 is coloured by `onPlane` (of row j); the rest
// of the map holds values in the thousands, far outside what the plane shows.
void mapOnPlane(SceneState& scene, float (*onPlane)(int j)) {
    for (int k = 0; k < kGrid; ++k)
        for (int j = 0; j < kGrid; ++j)
            for (int i = 0; i < kGrid; ++i)
                scene.mapGridValues[i + kGrid * (j + kGrid * k)] =
                    i == 5 || i == 6 ? onPlane(j) : 1000.0f * static_cast<float>(i + 1);
    scene.planeDistance = 0.02;  // x fraction 0.57, between the columns at 0.55 and 0.65
}

// The plane's legend spans the values on the plane, not those of the whole grid.
TEST_F(CutPlaneList, LegendEndsAreThePlanesOwnRange) {
    mapOnPlane(scene, [](int j) { return 5.0f + 0.01f * static_cast<float>(j); });
    rebuild();
    ASSERT_NE(scene.surfaces.cutPlane.planeSurface, nullptr);
    const std::vector<LegendLabel> labels = builderLegendLabels(*scene.surfaces.cutPlane.planeSurface, 1.0, "u");
    ASSERT_EQ(labels.size(), 6u);
    EXPECT_EQ(labels.front().text, "5.000");
    EXPECT_EQ(labels.back().text, "5.090 u");
}

// On the log scale the plane's values 1e-3 .. 1 take the colours at equal steps: each
// of the nine rows a ninth of the way from red to green.
TEST_F(CutPlaneList, LogScaleGivesEachDecadeItsShare) {
    mapOnPlane(scene, [](int j) { return static_cast<float>(std::pow(10.0, -3.0 + j / 3.0)); });
    scene.cutPlaneScale = ColourScale::Log;
    const std::string out = rebuild();
    EXPECT_NE(out.find("logarithmic scale from 0.001 to 1"), std::string::npos) << out;
    std::vector<float> greens;
    for (const auto& t : drawPlane())
        for (const auto& v : t.vertices) greens.push_back(v.rgba[1]);
    ASSERT_FALSE(greens.empty());
    for (float g : greens) {
        const float steps = g * 9.0f;
        EXPECT_NEAR(steps, std::round(steps), 2e-3) << g;
    }
    EXPECT_LT(*std::min_element(greens.begin(), greens.end()), 1e-3f);
    EXPECT_GT(*std::max_element(greens.begin(), greens.end()), 0.999f);
    const std::vector<LegendLabel> labels = builderLegendLabels(*scene.surfaces.cutPlane.planeSurface, 1.0, "u");
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels.front().text, "0.001");
    EXPECT_EQ(labels.back().text, "1 u (log)");
}

}  // namespace
}  // namespace kelvor
