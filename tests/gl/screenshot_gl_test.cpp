// Screenshots read from the back buffer of the hidden test window.
#include "gl/screenshot_gl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/colours_gl_fixture.h"
#include "output/ppm.h"
#include "support/file_text.h"

namespace kelvor {
namespace {

using kelvor::test::readFile;

// Window rows 150 and up red, below blue; columns 0..9 green in the blue part.
void drawKnownPicture() {
    glViewport(0, 0, testing_gl::kWindowWidth, testing_gl::kWindowHeight);
    // glClear obeys the scissor box but ignores the viewport, so the test must be off here for
    // blue to fill the whole window; the later clears use the box to paint rectangles.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 150, testing_gl::kWindowWidth, testing_gl::kWindowHeight - 150);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The box stops at row 149, so the green strip leaves the red part above it untouched.
    glScissor(0, 0, 10, 150);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        testing_gl::ensureHiddenWindow();
        // Neither side is already a rounded size (250 becomes 240, 200 becomes 192), so rounding
        // shows in both directions.
        scene.windowWidth = 250;  // pictures of 240 x 192
        scene.windowHeight = 200;
    }
    testing_gl::TempWorkingDirectory dir;

    SceneState scene;
};

TEST_F(Screenshot, TopRowFirstAtTheRoundedSize) {
    struct Case {
        const char* path;
        const char* file;
        bool drawFirst;  // through renderFrame, or already drawn into the read buffer
    } cases[] = {{"shot", "shot.ppm", true}, {"second.ppm", "second.ppm", false}};
    for (const auto& c : cases) {
        if (!c.drawFirst) drawKnownPicture();
        ASSERT_TRUE(writeScreenshot(scene, (dir.path() / c.path).string(),
                                    c.drawFirst ? std::function<void()>(drawKnownPicture) : nullptr));
        TextureImage image;
        ASSERT_EQ(readPpm((dir.path() / c.file).string(), image), 0) << c.file;
        ASSERT_EQ(image.width, 240);
        ASSERT_EQ(image.height, 192);
        // rfind with position 0 can match only at the start, so this is a prefix check on the
        // header.
        EXPECT_EQ(readFile(dir.path() / c.file).rfind("P6\n240 192\n255\n", 0), 0u);
        auto at = [&](int row, int col) {
            // Rows are packed without padding, three bytes a pixel: row 41, column 5 starts at
            // byte (41 * 240 + 5) * 3 = 29535.
            const unsigned char* p = &image.pixels[(row * 240 + col) * 3];
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        // File row r is window row 191 - r.
        EXPECT_EQ(at(0, 100), (std::array<int, 3>{255, 0, 0}));
        // File rows 41 and 42 straddle the colour edge between window rows 150 and 149, so a
        // picture shifted by a single row fails one of the two checks.
        EXPECT_EQ(at(191 - 150, 5), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(at(191 - 149, 5), (std::array<int, 3>{0, 255, 0}));
        EXPECT_EQ(at(191, 5), (std::array<int, 3>{0, 255, 0}));
        EXPECT_EQ(at(191, 100), (std::array<int, 3>{0, 0, 255}));
    }
    // Zero is no valid alignment, so a query that wrote nothing could not pass.
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);  // restored
}

TEST_F(Screenshot, FileThatCannotBeCreated) {
    std::string path = (dir.path() / "no such folder" / "shot").string();
    testing::internal::CaptureStderr();
    // EXPECT, not ASSERT: the test must go on to GetCapturedStderr, which ends the capture.
    EXPECT_FALSE(writeScreenshot(scene, path, drawKnownPicture));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path + ".ppm"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no such folder"));
}

TEST(OffscreenPictureScale, IsTheRatioOfPictureToWindowHeight) {
    struct Case {
        int pictureHeight, windowHeight;
        double scale;
    } cases[] = {{768, 768, 1.0}, {1800, 768, 2.34375}, {2400, 768, 3.125}, {384, 768, 0.5}, {900, 0, 1.0}, {0, 768, 1.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(offscreenPictureScale(c.pictureHeight, c.windowHeight), c.scale);
}

}  // namespace
}  // namespace kelvor
