// Text in pictures drawn at another size than the window: at a picture scale the text
// is as much taller and wider, in the raster colour, and leaves the raster position
// after itself; lists and the window keep the bitmap fonts pixel for pixel.
#include "gl/bitmap_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gl/frame_capture.h"
#include "state/scene_state.h"
#include "support/export_gl_window.h"

namespace kelvor {
namespace {

using namespace testing_gl_export;

// The box of the pixels that are not black, and the brightest red channel in it.
struct Ink {
    int left = kWidth, right = -1, bottom = kHeight, top = -1;
    int maxRed = 0, greenAtMaxRed = 0, blueAtMaxRed = 0;
    int width() const { return right - left + 1; }
    int height() const { return top - bottom + 1; }
};

Ink inkOf(const std::vector<std::uint8_t>& pixels) {
    Ink ink;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            if (p[0] + p[1] + p[2] == 0) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.bottom = std::min(ink.bottom, y);
            ink.top = std::max(ink.top, y);
            if (p[0] > ink.maxRed) {
                ink.maxRed = p[0];
                ink.greenAtMaxRed = p[1];
                ink.blueAtMaxRed = p[2];
            }
        }
    return ink;
}

class ScaledText : public ::testing::Test {
protected:
    void SetUp() override {
        ensureWindow();
        pixelProjection(kWidth, kHeight);
        glClearColor(0, 0, 0, 1);
        selectFont(scene, 5);  // Helvetica 18, the text strip's font
    }

    // Draws `text` at (10, 60) in orange; the pixels, and the raster x after the text.
    std::vector<std::uint8_t> draw(const char* text, float alpha = 1.0f, float* rasterXAfter = nullptr) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4f(1.0f, 0.5f, 0.0f, alpha);
        glRasterPos2f(10, 60);
        drawBitmapText(scene, text);
        GLfloat raster[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        if (rasterXAfter) *rasterXAfter = raster[0];
        glFinish();
        std::vector<std::uint8_t> pixels;
        readBackBufferRgb(kWidth, kHeight, pixels);
        return pixels;
    }

    SceneState scene;
};

TEST_F(ScaledText, GrowsWithThePictureScaleInTheRasterColour) {
    const char* text = "Kelvor 2026";
    const Ink window = inkOf(draw(text));
    ASSERT_GT(window.width(), 40);
    for (double scale : {2.0, 3.0}) {
        SCOPED_TRACE(scale);
        scene.pictureScale = scale;
        float after = 0;
        // The legend draws with blending off; its half-transparent colours still give
        // solid text, as the bitmap characters do.
        const Ink big = inkOf(draw(text, 0.5f, &after));
        EXPECT_NEAR(big.width(), window.width() * scale, window.width() * scale * 0.12);
        EXPECT_NEAR(big.height(), window.height() * scale, window.height() * scale * 0.25);
        // On the same baseline: the letters stand on the raster position's row.
        EXPECT_NEAR(big.bottom, window.bottom - (scale - 1) * 4, 2 + scale * 2);
        EXPECT_GE(big.maxRed, 250);
        EXPECT_NEAR(big.greenAtMaxRed, 128, 3);
        EXPECT_LE(big.blueAtMaxRed, 3);
        // The raster position moves on past the text, so further text follows it.
        EXPECT_NEAR(after, 10 + bitmapTextWidth(scene, text), 1.5);
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
}

TEST_F(ScaledText, ListsAndTheWindowKeepTheBitmapFont) {
    const std::vector<std::uint8_t> bitmap = draw("C12 e/Ang");
    const GLuint list = glGenLists(1);
    scene.pictureScale = 3.0;
    glNewList(list, GL_COMPILE);
    drawBitmapText(scene, "C12 e/Ang");
    glEndList();
    scene.pictureScale = 1.0;
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.5f, 0.0f);
    glRasterPos2f(10, 60);
    glCallList(list);
    glFinish();
    std::vector<std::uint8_t> fromList;
    readBackBufferRgb(kWidth, kHeight, fromList);
    glDeleteLists(list, 1);
    EXPECT_EQ(fromList, bitmap);
    selectFont(scene, 2);  // 8 x 13: 8 pixels a character in the window
    EXPECT_EQ(bitmapTextWidth(scene, "C12"), 24);
}

TEST_F(ScaledText, TextOffTheViewDrawsNothing) {
    scene.pictureScale = 2.0;
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2f(-50, 60);  // outside the view volume: the raster position is invalid
    drawBitmapText(scene, "H1");
    glFinish();
    std::vector<std::uint8_t> pixels;
    readBackBufferRgb(kWidth, kHeight, pixels);
    EXPECT_EQ(inkOf(pixels).right, -1);
}

TEST(PictureScale, PanelsAndLinesScaleOnlyOffTheWindowScale) {
    SceneState scene;
    struct Case {
        double scale;
        int legendWidth, stripHeight;
        float bondWidth;
    } cases[] = {{1.0, 70, 25, 3.0f}, {2.34375, 164, 59, 7.03125f}, {0.5, 35, 13, 1.5f}, {0.001, 1, 1, 0.003f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        scene.pictureScale = c.scale;
        EXPECT_EQ(scaledPixels(scene, 70), c.legendWidth);
        EXPECT_EQ(scaledPixels(scene, 25), c.stripHeight);
        EXPECT_FLOAT_EQ(scaledLineWidth(scene, 3.0f), c.bondWidth);
        EXPECT_EQ(scaledPixels(scene, 0), 0);
    }
}

}  // namespace
}  // namespace kelvor
