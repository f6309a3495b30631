// The sphere and the bitmap text drawn without GLUT (for pictures made without a window
// system) must be what GLUT draws: the same vertices, normals and strips for the sphere,
// the same glyph bitmaps, origins and advances for the text.
#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gl/bitmap_text.h"
#include "gl/solid_sphere.h"
#include "state/scene_state.h"
#include "support/gl_drawing_window.h"

namespace kelvor {
namespace {

using test::ensureGlWindow;
using test::feedback;

void litPerspective() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(40, 1, 0.5, 20);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0, 0, -4);
    glRotatef(30, 1, 0.4f, 0.2f);
    const GLfloat light[4] = {1, 2, 3, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
}

// Lit colours depend on the normals, window coordinates on the vertices, and the
// polygons on the strips' order: equal feedback means the same sphere.
TEST(GlutFreeDrawing, SphereIsGlutsSphere) {
    ensureGlWindow();
    litPerspective();
    struct Case {
        double radius;
        int slices, stacks;
    };
    const Case cases[] = {{1.0, 8, 8}, {0.7, 12, 8}, {1.3, 16, 16}, {0.05, 3, 2}, {1.0, 30, 25}, {1.0, 0, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.slices << " " << c.stacks);
        const std::vector<GLfloat> glut =
            feedback([&c] { glutSolidSphere(c.radius, c.slices, c.stacks); }, GL_3D_COLOR);
        const std::vector<GLfloat> ours = feedback([&c] { drawSolidSphere(c.radius, c.slices, c.stacks); }, GL_3D_COLOR);
        if (c.slices >= 3) {
            EXPECT_GT(glut.size(), 100u);
        }
        EXPECT_TRUE(glut == ours) << glut.size() << " vs " << ours.size() << " feedback values";
    }
    glDisable(GL_LIGHTING);
}

std::vector<std::uint8_t> textPixels(const std::function<void()>& draw) {
    glViewport(0, 0, 200, 200);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    test::unitOrtho();
    glColor3f(1, 1, 1);
    glRasterPos2f(0.02f, 0.5f);
    draw();
    glFinish();
    std::vector<std::uint8_t> pixels(200 * 200 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 200, 200, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

TEST(GlutFreeDrawing, BitmapTextIsGlutsText) {
    ensureGlWindow();
    SceneState scene;
    const char* const texts[] = {"Kelvor (c) 2026", "H1 O1 -0.127 e/Ang", "\xe4\xf6\xfc\xdf \x01\x7f\xff", "ab\ncdefgh\nx"};
    for (int font = 0; font < kBitmapFontCount; ++font) {
        selectFont(scene, font);
        for (const char* text : texts) {
            SCOPED_TRACE(testing::Message() << "font " << font << " text " << text);
            const auto* bytes = reinterpret_cast<const unsigned char*>(text);
            EXPECT_EQ(bitmapTextWidth(scene, text), glutBitmapLength(bitmapFont(font), bytes));
            const std::vector<std::uint8_t> glut = textPixels([&] {
                for (const unsigned char* c = bytes; *c; ++c) glutBitmapCharacter(bitmapFont(font), *c);
            });
            const std::vector<std::uint8_t> ours = textPixels([&] { drawBitmapText(scene, text); });
            int ink = 0;
            for (std::uint8_t v : glut) ink += v != 0;
            EXPECT_GT(ink, 20);
            EXPECT_TRUE(glut == ours);
        }
    }
}

// UTF-8 texts are drawn with the fonts' Latin-1 glyphs: "e/Å³" is GLUT's e, /, 0xC5 and
// 0xB3 (glyphs every one of the seven fonts has), not the four bytes of its UTF-8.
TEST(GlutFreeDrawing, Utf8TextTakesTheLatin1Glyphs) {
    ensureGlWindow();
    SceneState scene;
    const char* const utf8 = "e/\xC3\x85\xC2\xB3";
    const unsigned char latin1[] = {'e', '/', 0xC5, 0xB3};
    for (int font = 0; font < kBitmapFontCount; ++font) {
        SCOPED_TRACE(testing::Message() << "font " << font);
        selectFont(scene, font);
        const std::vector<std::uint8_t> glut = textPixels([&] {
            for (unsigned char c : latin1) glutBitmapCharacter(bitmapFont(font), c);
        });
        const std::vector<std::uint8_t> ascii = textPixels([&] { drawBitmapText(scene, "e/A3"); });
        const std::vector<std::uint8_t> ours = textPixels([&] { drawBitmapText(scene, utf8); });
        EXPECT_TRUE(glut == ours);
        EXPECT_FALSE(ascii == ours);  // the ring and the superscript are drawn
        int width = 0;
        for (unsigned char c : latin1) width += glutBitmapWidth(bitmapFont(font), c);
        EXPECT_EQ(bitmapTextWidth(scene, utf8), width);
    }
}

}  // namespace
}  // namespace kelvor
