// Texture objects made by uploadTextures and buildContourTexture, read back from GL.
#include "gl/textures_gl.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/colours_gl_fixture.h"
#include "surface/colour_gradient.h"

namespace kelvor {
namespace {

// Reads mipmap level 0 back and leaves the texture bound to target. GL writes straight into the
// vector without knowing its length, so size must be width * height * channels of format.
std::vector<std::uint8_t> textureBytes(GLenum target, GLuint name, GLenum format, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    glBindTexture(target, name);
    // GL's default alignment of 4 would start the second 9-byte RGB row of the 3 x 2 image at byte
    // 12 and end it at 21, past an 18-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, format, GL_UNSIGNED_BYTE, bytes.data());
    return bytes;
}

class Textures : public ::testing::Test {
protected:
    void SetUp() override {
        testing_gl::ensureHiddenWindow();
        // Zero stands for "no name reserved yet", which the tests rely on to see who reserves
        // which name.
        scene.sphereMapTexture = scene.stripeTexture = scene.lineGridTexture = 0;
        image.width = 3;
        image.height = 2;
        // 3 * 2 pixels of three bytes, all different, so a shifted or swapped row cannot compare
        // equal.
        image.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    }
    TextureImage image;

    SceneState scene;
};

TEST_F(Textures, ThreeDistinctTexturesWithTheirPatterns) {
    reserveTextureNames(scene);
    uploadTextures(scene, image);
    // A set drops duplicates, so size 3 proves the names differ; the count of 0 proves that each
    // was reserved.
    std::set<unsigned> names = {scene.sphereMapTexture, scene.lineGridTexture, scene.stripeTexture};
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(names.count(0u), 0u);

    // The reflection image as given (3-pixel rows: no row padding may sneak in).
    EXPECT_EQ(textureBytes(GL_TEXTURE_2D, scene.sphereMapTexture, GL_RGB, 18),
              std::vector<std::uint8_t>(image.pixels.begin(), image.pixels.end()));

    // Line grid: black rows and columns 0, 251..259, 511; white elsewhere.
    auto grid = textureBytes(GL_TEXTURE_2D, scene.lineGridTexture, GL_RGB, 512 * 512 * 3);
    auto onLine = [](int i) { return i == 0 || (i >= 251 && i <= 259) || i == 511; };
    int wrong = 0, black = 0;
    for (int i = 0; i < 512; ++i)
        for (int j = 0; j < 512; ++j) {
            const std::uint8_t* p = &grid[(i * 512 + j) * 3];
            bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
            bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255;
            black += isBlack;
            // A texel on either a line row or a line column must be black. Grey counts as wrong in
            // both branches.
            wrong += (onLine(i) || onLine(j)) ? !isBlack : !isWhite;
        }
    EXPECT_EQ(wrong, 0);
    // 11 rows and 11 columns of 512 texels give 11264; their 121 crossings are counted twice,
    // which leaves 11143.
    EXPECT_EQ(black, 2 * 11 * 512 - 11 * 11);

    // Stripes: white, opaque in odd rows, transparent in even rows.
    auto stripes = textureBytes(GL_TEXTURE_2D, scene.stripeTexture, GL_RGBA, 16 * 16 * 4);
    for (int k = 0; k < 256; ++k) {
        EXPECT_EQ(stripes[k * 4], 255);
        // k / 16 is the row: texels 16 to 31 lie in row 1 and have alpha 255.
        EXPECT_EQ(stripes[k * 4 + 3], (k / 16) % 2 == 1 ? 255 : 0) << "pixel " << k;
    }
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, scene.stripeTexture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    // Linear filtering would blend alpha 0 and 255 at the stripe edges.
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Textures, NamesMissingAfterAFailedReadAreReservedByTheUpload) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(readPpmTexture(scene, "/nonexistent/kelvor.ppm", image), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(scene.sphereMapTexture, 0u);  // nothing reserved on failure
    uploadTextures(scene, image);
    std::set<unsigned> names = {scene.sphereMapTexture, scene.lineGridTexture, scene.stripeTexture};
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(names.count(0u), 0u);
}

TEST_F(Textures, ReadPpmTextureReservesTwoNames) {
    TextureImage read;
    ASSERT_EQ(readPpmTexture(scene, std::string(KELVOR_TEST_DATA) + "/colours_comment.ppm", read), 0);
    EXPECT_NE(scene.sphereMapTexture, 0u);
    EXPECT_NE(scene.stripeTexture, 0u);
    EXPECT_NE(scene.sphereMapTexture, scene.stripeTexture);
    uploadTextures(scene, read);
    // Vector equality compares lengths too, so the file must hold exactly 18 bytes of pixels.
    EXPECT_EQ(textureBytes(GL_TEXTURE_2D, scene.sphereMapTexture, GL_RGB, 18), read.pixels);
}

TEST_F(Textures, ContourTextureFollowsPeriodAndWidth) {
    struct Case {
        int period, width;
        // Index into params. Periods 0 and -3 point back to entry 1, because a period that is not
        // positive must leave the (4, 1) pattern in place; the order of the cases therefore
        // matters. Width 0 with period 512 does get a pattern of its own.
        int expectFrom;  // parameters whose pattern the texture must hold afterwards
    } cases[] = {{16, 2, 0}, {4, 1, 1}, {0, 2, 1}, {-3, 1, 1}, {512, 0, 4}};
    const std::pair<int, int> params[] = {{16, 2}, {4, 1}, {0, 2}, {-3, 1}, {512, 0}};
    for (const auto& c : cases) {
        scene.contourPeriod = c.period;
        scene.contourLineWidth = c.width;
        buildContourTexture(scene);
        auto want = contourTexels(params[c.expectFrom].first, params[c.expectFrom].second);
        // The contour pattern is read from texture name 0, the default 1D texture object, not from
        // a reserved name.
        EXPECT_EQ(textureBytes(GL_TEXTURE_1D, 0, GL_RGBA, 512 * 4), want) << c.period << " " << c.width;
    }
    GLint wrap = 0;
    glBindTexture(GL_TEXTURE_1D, 0);
    glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kelvor
