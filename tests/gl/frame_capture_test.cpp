// Frames read from the back buffer and from offscreen framebuffers: bottom row first,
// the asked size, the window's state restored, sizes beyond the limit refused.
#include "gl/frame_capture.h"

#include <gtest/gtest.h>

#include "support/export_gl_window.h"

namespace kelvor {
namespace {

using namespace testing_gl_export;

class FrameCapture : public ::testing::Test {
protected:
    void SetUp() override { ensureWindow(); }
};

void expectFlatScene(const std::vector<std::uint8_t>& pixels, int w, int h) {
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w) * h * 3);
    for (const Probe& p : kFlatSceneProbes) {
        const auto got = rgbAt(pixels, w, h, p.x, p.y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.rgb[c], 2) << w << "x" << h << " at " << p.x << "," << p.y;
    }
}

TEST_F(FrameCapture, BackBufferBottomRowFirstWithOddWidths) {
    // 317 * 3 bytes per row is not a multiple of 4: the rows must still be tight.
    drawFlatScene(kWidth, kHeight);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glReadBuffer(GL_FRONT);
    std::vector<std::uint8_t> pixels;
    readBackBufferRgb(317, 239, pixels);
    ASSERT_EQ(pixels.size(), 317u * 239u * 3u);
    // Bottom row first: the row near y = 0.9 * 240 lies late in the buffer.
    const auto red = rgbAt(pixels, 317, 239, 0.1f, 0.85f * 240 / 239);
    EXPECT_GT(red[0], 200);
    // Read buffer and alignment come back as they were.
    GLint readBuffer = 0, alignment = 0;
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(readBuffer, GL_FRONT);
    EXPECT_EQ(alignment, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
}

TEST_F(FrameCapture, OffscreenPicturesOfPrintSize) {
    const std::pair<int, int> sizes[] = {{64, 48}, {kWidth + 1000, kHeight + 700}, {3000, 2400}, {4000, 3000}};
    for (const auto& [w, h] : sizes) {
        std::vector<std::uint8_t> pixels;
        std::string error;
        ASSERT_TRUE(renderOffscreen(w, h, [w = w, h = h] { drawFlatScene(w, h); }, pixels, error)) << error;
        expectFlatScene(pixels, w, h);
    }
    // The window is the drawing target again, with its own viewport.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], kWidth);
    EXPECT_EQ(viewport[3], kHeight);
    drawFlatScene(kWidth, kHeight);
    std::vector<std::uint8_t> window;
    readBackBufferRgb(kWidth, kHeight, window);
    expectFlatScene(window, kWidth, kHeight);
}

TEST_F(FrameCapture, LimitIsAtLeastPrintSizeAndSizesBeyondAreRefused) {
    const OffscreenLimit limit = offscreenLimit();
    EXPECT_GE(limit.width, 4000);
    EXPECT_GE(limit.height, 3000);
    const std::pair<int, int> refused[] = {{0, 100}, {100, -1}, {limit.width + 1, 100}, {100, limit.height + 1}};
    for (const auto& [w, h] : refused) {
        OffscreenTarget target;
        std::string error;
        EXPECT_FALSE(target.create(w, h, error)) << w << "x" << h;
        EXPECT_NE(error.find(std::to_string(limit.width)), std::string::npos) << error;
        EXPECT_FALSE(target.valid());
    }
}

TEST_F(FrameCapture, TargetRestoresTheWindowWhenItGoes) {
    {
        OffscreenTarget target;
        std::string error;
        ASSERT_TRUE(target.create(100, 80, error)) << error;
        target.bind();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], 100);
    }  // destroyed while bound
    GLint framebuffer = -1, viewport[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(viewport[2], kWidth);
}

}  // namespace
}  // namespace kelvor
