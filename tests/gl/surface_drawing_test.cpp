// What drawPolygons puts into a display list, read back in feedback mode: primitives,
// vertex order, colours from the gradient, texture coordinates, fan centres.
#include "state/surface_session.h"
#include "gl/surface_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "molecule/molecule.h"
#include "state/scene_state.h"
#include "support/colours_gl_fixture.h"
#include "surface/colour_gradient.h"
#include "model/surface_arrays.h"
#include "surface/surface_builder.h"

namespace kelvor {
namespace {

using testing_gl::FeedbackPolygon;

SurfaceVertex vertex(float x, float y, float value, float nz = 1.0f) {
    SurfaceVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = 0.5f;
    v.normal[2] = nz;
    v.value = value;
    v.orientation = 1;
    return v;
}

SurfacePolygon polygon(std::initializer_list<int> indices) {
    SurfacePolygon p{};
    p.count = static_cast<int>(indices.size());
    int k = 0;
    for (int i : indices) p.vertices[k++] = i;
    return p;
}

class SurfaceDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        testing_gl::ensureHiddenWindow();
        testing_gl::showUnitCube();
        scene.surfaces.gradient = ColorGradient{};
        builder.valueMin = 0.0f;
        builder.valueMax = 1.0f;
        builder.coloursPending = 0;  // the built-in gradient, whatever the working directory holds
        list = glGenLists(1);
    }
    void TearDown() override { glDeleteLists(list, 1); }

    // Compiles the polygons into a list and returns what calling the list draws.
    std::vector<FeedbackPolygon> drawnThroughList(int quadMode) {
        glNewList(list, GL_COMPILE);
        drawPolygons(scene, builder, arrays, quadMode);
        glEndList();
        return testing_gl::feedbackPolygons([&] { glCallList(list); });
    }

    SurfaceBuilder builder;
    SurfaceArrays arrays;
    GLuint list = 0;

    SceneState scene;
};

// Window position (in pixels of the 256 x 256 viewport) of a grid-fraction point.
std::pair<int, int> pixel(float x, float y) {
    return {static_cast<int>(std::lround(x * testing_gl::kWindowWidth)),
            static_cast<int>(std::lround(y * testing_gl::kWindowHeight))};
}

TEST_F(SurfaceDrawing, PolygonKindsAndTheirVertices) {
    // A triangle, a quad and a pentagon side by side; values 0..1 across the range.
    arrays.vertices = {vertex(0.1f, 0.1f, 0.0f),  vertex(0.3f, 0.1f, 1.0f),  vertex(0.2f, 0.3f, 0.5f),
                       vertex(0.4f, 0.1f, 0.0f),  vertex(0.6f, 0.1f, 0.25f), vertex(0.6f, 0.3f, 0.5f),
                       vertex(0.4f, 0.3f, 0.75f), vertex(0.7f, 0.5f, 0.1f),  vertex(0.9f, 0.5f, 0.2f),
                       vertex(0.95f, 0.7f, 0.3f), vertex(0.8f, 0.9f, 0.4f),  vertex(0.65f, 0.7f, 0.5f)};
    arrays.polygons = {polygon({0, 1, 2}), polygon({3, 4, 5, 6}), polygon({7, 8, 9, 10, 11})};

    struct Case {
        int quadMode;
        int triangles;         // triangles reaching the rasteriser
        bool quadHasCentre;    // the quad drawn as a fan around its mean point
    } cases[] = {{1, 1 + 2 + 5, false}, {0, 1 + 4 + 5, true}};
    for (const auto& c : cases) {
        std::vector<FeedbackPolygon> drawn = drawnThroughList(c.quadMode);
        int triangles = 0;
        std::set<std::pair<int, int>> points;
        for (const auto& p : drawn) {
            ASSERT_EQ(p.vertices.size(), 3u);
            ++triangles;
            for (const auto& v : p.vertices) points.insert({std::lround(v.x), std::lround(v.y)});
        }
        EXPECT_EQ(triangles, c.triangles) << "quadMode " << c.quadMode;
        EXPECT_EQ(points.count(pixel(0.5f, 0.2f)) == 1, c.quadHasCentre) << "quadMode " << c.quadMode;
        EXPECT_EQ(points.count(pixel(0.8f, 0.66f)), 1u) << "pentagon centre";
        EXPECT_EQ(points.size(), 12u + 1 + (c.quadHasCentre ? 1 : 0));

        // The triangle comes first, its vertices in stored order.
        ASSERT_FALSE(drawn.empty());
        const auto& t = drawn[0].vertices;
        EXPECT_EQ(std::make_pair(static_cast<int>(std::lround(t[0].x)), static_cast<int>(std::lround(t[0].y))),
                  pixel(0.1f, 0.1f));
        EXPECT_EQ(std::make_pair(static_cast<int>(std::lround(t[1].x)), static_cast<int>(std::lround(t[1].y))),
                  pixel(0.3f, 0.1f));
    }
}

TEST_F(SurfaceDrawing, MixedPolygonsPickAsTheSurface) {
    // Triangles, quads and fans mixed in one list, as real surfaces have them: selection
    // mode must see every polygon under the name 4444.
    arrays.vertices.clear();
    arrays.polygons.clear();
    for (int p = 0; p < 12; ++p) {
        int n = 3 + p % 3;  // 3, 4, 5 in turn
        SurfacePolygon poly{};
        poly.count = n;
        float cx = 0.1f + 0.07f * p, cy = 0.5f;
        for (int k = 0; k < n; ++k) {
            double a = 2 * M_PI * k / n;
            poly.vertices[k] = static_cast<int>(arrays.vertices.size());
            arrays.vertices.push_back(vertex(cx + 0.03f * std::cos(a), cy + 0.03f * std::sin(a), 0.5f));
        }
        arrays.polygons.push_back(poly);
    }
    EXPECT_EQ(drawnThroughList(1).size(), 4u * 1 + 4u * 2 + 4u * 5);

    // The name is 4444 while no atom or bond has it, else the first above every bond:
    // 100 atoms with 5000 bonds name their bonds 101 .. 5100.
    struct Case {
        int atoms, bonds;
        GLuint name;
    };
    for (const Case& c : {Case{3, 2, 4444}, Case{100, 5000, 5101}}) {
        SCOPED_TRACE(c.bonds);
        scene.atomCount = c.atoms;
        scene.molecule.bondNames.assign(static_cast<std::size_t>(c.bonds) + 1, "bond");  // slot 0 unused
        drawnThroughList(1);
        GLuint hits[64] = {};
        glSelectBuffer(64, hits);
        glRenderMode(GL_SELECT);
        glInitNames();
        glPushName(0);
        glCallList(list);
        GLint hitCount = glRenderMode(GL_RENDER);
        ASSERT_EQ(hitCount, 1);  // one record: the surface does not split its own hits
        EXPECT_EQ(hits[0], 1u);     // one name on the stack
        EXPECT_EQ(hits[3], c.name);  // the surface's name
    }
    scene.atomCount = 0;
    scene.molecule.bondNames.clear();
}

TEST_F(SurfaceDrawing, ColoursAndTextureCoordinatesFollowTheValues) {
    builder.valueMin = -1.0f;
    builder.valueMax = 3.0f;
    arrays.vertices = {vertex(0.1f, 0.1f, -1.0f), vertex(0.5f, 0.1f, 3.0f), vertex(0.3f, 0.5f, 1.0f),
                       vertex(0.6f, 0.6f, 0.0f),  vertex(0.9f, 0.6f, 2.0f), vertex(0.9f, 0.9f, 2.0f),
                       vertex(0.6f, 0.9f, 0.0f)};
    arrays.polygons = {polygon({0, 1, 2}), polygon({3, 4, 5, 6})};
    std::map<std::pair<int, int>, float> valueAt;
    for (const auto& v : arrays.vertices) valueAt[pixel(v.position[0], v.position[1])] = v.value;
    valueAt[pixel(0.75f, 0.75f)] = 1.0f;  // the fan centre carries the mean value

    for (const auto& p : drawnThroughList(0)) {
        for (const auto& v : p.vertices) {
            auto it = valueAt.find({static_cast<int>(std::lround(v.x)), static_cast<int>(std::lround(v.y))});
            ASSERT_NE(it, valueAt.end()) << v.x << " " << v.y;
            GradientRgba want = gradientColour(scene.surfaces.gradient, it->second, -1.0f, 3.0f);
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(v.rgba[c], want[c], 1e-5) << "value " << it->second;
            EXPECT_NEAR(v.tex[0], (it->second + 1.0f) / 4.0f, 1e-6);
        }
    }
    // Ends of the range: practically the first and the last stop in use.
    auto drawn = drawnThroughList(0);
    ASSERT_FALSE(drawn.empty());
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(drawn[0].vertices[0].rgba[c], scene.surfaces.gradient.gradientStops[0][c], 1e-4);
        EXPECT_NEAR(drawn[0].vertices[1].rgba[c], scene.surfaces.gradient.gradientStops[5][c], 1e-4);
    }
}

TEST_F(SurfaceDrawing, FanCentreNormalIsTheUnnormalisedMean) {
    // Light along +z, diffuse only: a lit vertex shows max(N . L, 0) times its colour, so
    // the fan centre's colour reveals the length of its normal.
    const GLfloat direction[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);

    struct Case {
        std::vector<float> normalsZ;
        float centreFactor;  // |mean normal|: 0.2 when not renormalised, 0 when they cancel
    } cases[] = {{{1, -1, 1, -1, 1}, 0.2f}, {{1, -1, 1, -1}, 0.0f}, {{1, 1, 1, 1, 1, 1}, 1.0f}};
    for (const auto& c : cases) {
        arrays.vertices.clear();
        SurfacePolygon p{};
        p.count = static_cast<int>(c.normalsZ.size());
        for (int k = 0; k < p.count; ++k) {
            double a = 2 * M_PI * k / p.count;
            arrays.vertices.push_back(
                vertex(0.5f + 0.3f * std::cos(a), 0.5f + 0.3f * std::sin(a), 0.5f, c.normalsZ[k]));
            p.vertices[k] = k;
        }
        arrays.polygons = {p};
        auto drawn = drawnThroughList(0);
        ASSERT_EQ(drawn.size(), static_cast<std::size_t>(p.count));
        GradientRgba colour = gradientColour(scene.surfaces.gradient, 0.5f, 0.0f, 1.0f);
        int centres = 0;
        for (const auto& t : drawn)
            for (const auto& v : t.vertices) {
                if (std::fabs(v.x - 128.0f) > 0.01f || std::fabs(v.y - 128.0f) > 0.01f) continue;
                ++centres;
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(v.rgba[ch], c.centreFactor * colour[ch], 1e-4) << "channel " << ch;
            }
        EXPECT_EQ(centres, p.count);  // every triangle of the fan shares the centre
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_COLOR_MATERIAL);
}

TEST_F(SurfaceDrawing, PolygonsThatCannotBeDrawn) {
    arrays.vertices = {vertex(0.1f, 0.1f, 0.0f), vertex(0.3f, 0.1f, 1.0f), vertex(0.2f, 0.3f, 0.5f)};
    SurfacePolygon two = polygon({0, 1});
    SurfacePolygon thirteen = polygon({0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
    SurfacePolygon outside = polygon({0, 1, 7});
    SurfacePolygon negative = polygon({0, -1, 2});
    arrays.polygons = {two, thirteen, outside, negative, polygon({0, 1, 2})};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto drawn = drawnThroughList(1);
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "moehp!\nmoehp!\n");
    EXPECT_NE(err.find("2 polygons"), std::string::npos) << err;
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(SurfaceDrawing, TwelveVerticesDrawAsAFan) {
    arrays.vertices.clear();
    SurfacePolygon p{};
    p.count = 12;
    for (int k = 0; k < 12; ++k) {
        double a = 2 * M_PI * k / 12;
        arrays.vertices.push_back(vertex(0.5f + 0.3f * std::cos(a), 0.5f + 0.3f * std::sin(a), k / 11.0f));
        p.vertices[k] = k;
    }
    arrays.polygons = {p};
    EXPECT_EQ(drawnThroughList(1).size(), 12u);
}

TEST_F(SurfaceDrawing, EmptySurfaceCompilesAnEmptyList) {
    EXPECT_TRUE(drawnThroughList(1).empty());
}

}  // namespace
}  // namespace kelvor
