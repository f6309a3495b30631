// The surface in buffers: the pixels drawn from the vertex and index buffers are those
// of drawPolygons compiled into a list (and, without quads, drawn in immediate mode),
// for every kind of polygon, filled and as lines or points,
// with blending, lighting and the contour texture on; the orders are the sorts of the
// shared arrays one after the other (ties and NaN centres included); and polygons that
// cannot be drawn are reported and left out as drawPolygons does.
#include "gl/surface_buffers.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "gl/surface_drawing.h"
#include "gl/surface_lists_gl.h"
#include "model/surface_arrays.h"
#include "state/scene_state.h"
#include "state/surface_session.h"
#include "support/colours_gl_fixture.h"
#include "surface/colour_gradient.h"
#include "surface/polygon_sort.h"
#include "surface/surface_builder.h"

namespace kelvor {
namespace {

using testing_gl::kWindowHeight;
using testing_gl::kWindowWidth;

// Polygons of 3 to 6 vertices (fans, quads and triangles), strewn over the unit square
// at several depths so that they overlap; values across the colour range; normals that
// lean every way. Centres are rounded to a coarse step so that many tie in every order.
SurfaceArrays strewnPolygons(unsigned seed, int count) {
    SurfaceArrays arrays;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int q = 0; q < count; ++q) {
        const int n = 3 + q % 4;
        const float cx = 0.1f + 0.8f * unit(random), cy = 0.1f + 0.8f * unit(random), cz = 0.2f + 0.6f * unit(random);
        const float radius = 0.04f + 0.08f * unit(random);
        SurfacePolygon p{};
        p.count = n;
        for (int k = 0; k < n; ++k) {
            const float angle = 6.2831853f * (k + 0.3f * unit(random)) / n;
            SurfaceVertex v{};
            v.position[0] = cx + radius * std::cos(angle);
            v.position[1] = cy + radius * std::sin(angle);
            v.position[2] = cz + 0.05f * (unit(random) - 0.5f);
            const float nx = unit(random) - 0.5f, ny = unit(random) - 0.5f, nz = 0.4f + unit(random);
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            v.normal[0] = nx / length;
            v.normal[1] = ny / length;
            v.normal[2] = nz / length;
            v.value = unit(random) * 1.2f - 0.1f;  // a little beyond the range on both sides
            v.orientation = 1;
            p.vertices[k] = static_cast<int>(arrays.vertices.size());
            arrays.vertices.push_back(v);
        }
        // Share a vertex with the polygon before now and then, as a surface does.
        if (q > 0 && q % 3 == 0) p.vertices[0] = arrays.polygons.back().vertices[1];
        const float step = 0.1f;
        p.centre[0] = std::round(cx / step) * step;
        p.centre[1] = std::round(cy / step) * step;
        p.centre[2] = std::round(cz / step) * step;
        arrays.polygons.push_back(p);
    }
    return arrays;
}

class SurfaceBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        testing_gl::ensureDisplayLists(scene);
        testing_gl::showUnitCube();
        clearSurfaceOrders();
        scene.surfaces.gradient = ColorGradient{};
        builder.valueMin = 0.0f;
        builder.valueMax = 1.0f;
        builder.coloursPending = 0;  // the built-in gradient, whatever the working directory holds
        // The surface transform maps the unit box onto [-0.5, 0.5]^3.
        scene.sceneScale = 1.0f;
        scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 1.0;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-0.5, 0.5, -0.5, 0.5, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override {
        clearSurfaceOrders();
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_COLOR_MATERIAL);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_DEPTH_TEST);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);  // the default, which later tests may expect
        if (texture) glDeleteTextures(1, &texture);
    }

    // Blending, lighting with colour material, and a striped 1D texture: everything the
    // scene draws the surface with.
    void sceneLikeState() {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const GLfloat lightPosition[4] = {0.3f, 0.5f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
        glEnable(GL_COLOR_MATERIAL);
        glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        std::vector<std::uint8_t> texels(64 * 4);
        for (int i = 0; i < 64; ++i)
            for (int c = 0; c < 4; ++c) texels[i * 4 + c] = static_cast<std::uint8_t>(i % 8 < 2 ? 40 : 255);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_1D, texture);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_TEXTURE_1D);
    }

    template <class Draw>
    std::vector<std::uint8_t> pixels(Draw draw) {
        glClearColor(0.2f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        glFinish();
        std::vector<std::uint8_t> out(static_cast<std::size_t>(kWindowWidth) * kWindowHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    SurfaceBuilder builder;
    GLuint texture = 0;

    SceneState scene;
};

std::size_t differingPixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 4) != 0;
    return n;
}

TEST_F(SurfaceBuffers, DrawTheSamePixelsAsTheImmediateModePolygonsAndTheirList) {
    sceneLikeState();
    const GLuint list = glGenLists(1);
    for (int quadMode : {1, 0}) {
        for (int order : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "quadMode " << quadMode << ", order " << order);
            SurfaceArrays arrays = strewnPolygons(11, 120);
            // The buffers sort positions; drawPolygons draws the records sorted as before.
            std::vector<std::uint32_t> sequence(arrays.polygons.size());
            for (std::size_t q = 0; q < sequence.size(); ++q) sequence[q] = static_cast<std::uint32_t>(q);
            SurfaceBufferMesh mesh = makeSurfaceBufferMesh(scene, builder, arrays, quadMode);
            if (order != 1) sortSurfaceOrder(arrays, order, sequence);
            std::vector<std::uint32_t> quadRuns;
            std::vector<std::uint32_t> indices =
                surfaceOrderIndices(arrays, mesh, sequence, quadMode, stdout, stderr, &quadRuns);
            EXPECT_EQ(quadRuns.empty(), quadMode == 0);
            setSurfaceOrder(scene, order, uploadSurfaceVertices(mesh), std::move(indices), std::move(quadRuns));
            SurfaceArrays sorted = arrays;
            if (order != 1) sortPolygonsForOrder(sorted, order);

            const auto immediate = pixels([&] {
                pushSurfaceTransform(scene);
                drawPolygons(scene, builder, sorted, quadMode);
                glPopMatrix();
            });
            glNewList(list, GL_COMPILE);
            pushSurfaceTransform(scene);
            drawPolygons(scene, builder, sorted, quadMode);
            glPopMatrix();
            glEndList();
            const auto listed = pixels([&] { glCallList(list); });
            const auto buffered = pixels([&] { drawSurfaceOrder(order); });

            // Something was drawn, blended over other polygons.
            ASSERT_GT(differingPixels(immediate, pixels([] {})), 5000u);
            // The display lists drew the pictures until now. Mesa splits a quad of a list
            // along 1-3 but an immediate-mode quad along 0-2, so with quads only the list
            // is the yardstick; triangles and fans come out alike all three ways.
            EXPECT_EQ(differingPixels(buffered, listed), 0u);
            if (!quadMode) {
                EXPECT_EQ(differingPixels(buffered, immediate), 0u);
            }

            // Drawn as lines or points (keys F3, F4), a quad of a list shows no diagonal and
            // each of its corners once; so must the buffers' quads.
            for (GLenum mode : {GL_LINE, GL_POINT}) {
                glPolygonMode(GL_FRONT_AND_BACK, mode);
                const auto listedUnfilled = pixels([&] { glCallList(list); });
                const auto bufferedUnfilled = pixels([&] { drawSurfaceOrder(order); });
                glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
                EXPECT_GT(differingPixels(listedUnfilled, pixels([] {})), 500u) << mode;
                EXPECT_EQ(differingPixels(bufferedUnfilled, listedUnfilled), 0u) << mode;
            }
            // Filled again, the triangles are drawn.
            EXPECT_EQ(differingPixels(pixels([&] { drawSurfaceOrder(order); }), listed), 0u);

            // What stays current afterwards is what the list's playback leaves.
            glCallList(list);
            GLfloat listColour[4], listNormal[3], listTex[4];
            glGetFloatv(GL_CURRENT_COLOR, listColour);
            glGetFloatv(GL_CURRENT_NORMAL, listNormal);
            glGetFloatv(GL_CURRENT_TEXTURE_COORDS, listTex);
            glColor4f(0, 0, 0, 0);
            glNormal3f(0, 0, 0);
            glTexCoord1f(0);
            drawSurfaceOrder(order);
            GLfloat colour[4], normal[3], tex[4];
            glGetFloatv(GL_CURRENT_COLOR, colour);
            glGetFloatv(GL_CURRENT_NORMAL, normal);
            glGetFloatv(GL_CURRENT_TEXTURE_COORDS, tex);
            EXPECT_EQ(std::memcmp(colour, listColour, sizeof colour), 0);
            EXPECT_EQ(std::memcmp(normal, listNormal, sizeof normal), 0);
            EXPECT_EQ(std::memcmp(tex, listTex, sizeof tex), 0);
        }
    }
    glDeleteLists(list, 1);
}

// Selection-mode hit records (names and depth range) of `draw` in small pick regions
// spread over the window.
template <class Draw>
std::vector<GLuint> hitRecords(Draw draw) {
    std::vector<GLuint> all;
    GLint viewport[4] = {0, 0, kWindowWidth, kWindowHeight};
    for (int y = 16; y < kWindowHeight; y += 48)
        for (int x = 16; x < kWindowWidth; x += 48) {
            std::vector<GLuint> buffer(256);
            glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
            glRenderMode(GL_SELECT);
            glInitNames();
            glPushName(0);
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            gluPickMatrix(x, y, 8, 8, viewport);
            glOrtho(-0.5, 0.5, -0.5, 0.5, -2, 2);
            glMatrixMode(GL_MODELVIEW);
            draw();
            const GLint hits = glRenderMode(GL_RENDER);
            all.push_back(static_cast<GLuint>(hits));
            GLuint used = 0;
            for (GLint h = 0; h < hits; ++h) used += 3 + buffer[used];
            all.insert(all.end(), buffer.begin(), buffer.begin() + used);
        }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.5, 0.5, -0.5, 0.5, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    return all;
}

TEST_F(SurfaceBuffers, PickAndFeedBackAsTheListDid) {
    // The scene picks in selection mode and writes PDF pages through feedback mode; both
    // run the buffers through Mesa's software path.
    glEnable(GL_DEPTH_TEST);
    const GLuint list = glGenLists(1);
    SurfaceArrays arrays = strewnPolygons(23, 80);
    std::vector<std::uint32_t> sequence(arrays.polygons.size());
    for (std::size_t q = 0; q < sequence.size(); ++q) sequence[q] = static_cast<std::uint32_t>(q);
    SurfaceBufferMesh mesh = makeSurfaceBufferMesh(scene, builder, arrays, 1);
    setSurfaceOrder(scene, 1, uploadSurfaceVertices(mesh), surfaceOrderIndices(arrays, mesh, sequence, 1));
    glNewList(list, GL_COMPILE);
    pushSurfaceTransform(scene);
    drawPolygons(scene, builder, arrays, 1);
    glPopMatrix();
    glEndList();
    const unsigned name = sceneSurfaceSelectionName(scene);
    const auto listed = hitRecords([&] { glCallList(list); });
    const auto buffered = hitRecords([&] {
        glLoadName(name);
        drawSurfaceOrder(1);
    });
    EXPECT_EQ(buffered, listed);
    std::size_t hits = 0;
    for (std::size_t i = 0; i < listed.size(); i += 1 + 4 * listed[i]) hits += listed[i];
    EXPECT_GT(hits, 5u);

    const auto fedBack = [](auto draw) {
        std::vector<GLfloat> buffer(1 << 20);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
        glRenderMode(GL_FEEDBACK);
        draw();
        buffer.resize(static_cast<std::size_t>(std::max(glRenderMode(GL_RENDER), 0)));
        return buffer;
    };
    const auto listFeedback = fedBack([&] { glCallList(list); });
    EXPECT_GT(listFeedback.size(), 1000u);
    EXPECT_EQ(fedBack([&] { drawSurfaceOrder(1); }), listFeedback);
    glDeleteLists(list, 1);
}

TEST_F(SurfaceBuffers, OrdersAreTheSortsOfTheArraysOneAfterTheOtherTiesAndNaNIncluded) {
    SurfaceArrays arrays = strewnPolygons(5, 400);
    arrays.polygons[17].centre[1] = std::nanf("");
    arrays.polygons[230].centre[2] = std::nanf("");
    SurfaceArrays sorted = arrays;
    std::vector<std::uint32_t> sequence(arrays.polygons.size());
    for (std::size_t q = 0; q < sequence.size(); ++q) sequence[q] = static_cast<std::uint32_t>(q);
    for (int order = 1; order <= 6; ++order) {
        sortPolygonsForOrder(sorted, order);
        sortSurfaceOrder(arrays, order, sequence);
        std::vector<bool> seen(sequence.size(), false);
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            ASSERT_LT(sequence[i], seen.size());
            EXPECT_FALSE(seen[sequence[i]]) << "order " << order << ": polygon " << sequence[i] << " twice";
            seen[sequence[i]] = true;
            ASSERT_EQ(std::memcmp(&arrays.polygons[sequence[i]], &sorted.polygons[i], sizeof(SurfacePolygon)), 0)
                << "order " << order << ", place " << i;
        }
    }
    applySurfaceOrder(arrays, sequence);
    EXPECT_EQ(std::memcmp(arrays.polygons.data(), sorted.polygons.data(), sorted.polygons.size() * sizeof(SurfacePolygon)),
              0);
}

TEST_F(SurfaceBuffers, PolygonsThatCannotBeDrawnAreReportedAndLeftOut) {
    SurfaceArrays arrays = strewnPolygons(3, 6);  // sizes 3, 4, 5, 6, 3, 4
    arrays.polygons[1].count = 2;                  // too few vertices
    arrays.polygons[2].count = 13;                 // too many
    arrays.polygons[3].vertices[2] = 9999;         // a vertex the arrays do not hold
    arrays.polygons[5].vertices[0] = -1;
    std::vector<std::uint32_t> sequence = {0, 1, 2, 3, 4, 5};
    SurfaceBufferMesh mesh = makeSurfaceBufferMesh(scene, builder, arrays, 1);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    const std::vector<std::uint32_t> indices = surfaceOrderIndices(arrays, mesh, sequence, 1, out, err);
    const auto text = [](std::FILE* f) {
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    };
    EXPECT_EQ(text(out), "moehp!\nmoehp!\n");
    EXPECT_EQ(text(err), "2 polygons name vertices the surface does not hold; they are not drawn.\n");
    // Left: polygon 0 (a triangle) and polygon 4 (a triangle); no fan centre was made.
    const auto v = [&](int q, int k) { return static_cast<std::uint32_t>(arrays.polygons[q].vertices[k]); };
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{v(0, 0), v(0, 1), v(0, 2), v(4, 0), v(4, 1), v(4, 2)}));
    EXPECT_EQ(mesh.vertices.size(), arrays.vertices.size());
}

}  // namespace
}  // namespace kelvor
