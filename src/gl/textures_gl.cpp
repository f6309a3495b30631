// Texture uploads: reflection image, ellipsoid line grid, bond stripes, contour lines.
#include "gl/textures_gl.h"

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "output/ppm.h"
#include "surface/colour_gradient.h"

namespace kelvor {

namespace {

// Fills the scene's texture objects: two patterns computed here, one image handed in, and a 1D
// contour texture. Names are taken from OpenGL either in advance, by reserveTextureNames or
// readPpmTexture, or at the latest in uploadTextures, where a name of 0 in the scene means none
// has been taken yet. The uploads change the current binding and leave the last texture bound. All
// calls that touch OpenGL need a current context.
constexpr int kLineGridSize = 512;
constexpr int kStripeSize = 16;

void ensureTextureName(unsigned& name) {
    if (name != 0) return;
    GLuint n = 0;
    glGenTextures(1, &n);
    name = n;
}

// White with black rows and columns 0, 251..259 and 511: the grid the ellipsoids carry.
std::vector<std::uint8_t> lineGridPattern() {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kLineGridSize) * kLineGridSize * 3);
    auto onLine = [](int i) { return i == 0 || (i >= 251 && i <= 259) || i == kLineGridSize - 1; };
    for (int i = 0; i < kLineGridSize; ++i)
        for (int j = 0; j < kLineGridSize; ++j) {
            // Under GL_REPEAT column 511 meets column 0 of the next tile, so the two edge lines
            // join into one that is two texels wide.
            std::uint8_t v = onLine(i) || onLine(j) ? 0 : 255;
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(i) * kLineGridSize + j) * 3];
            p[0] = p[1] = p[2] = v;
        }
    return rgb;
}

// White, opaque in the odd rows and transparent in the even ones: the bond stripes.
std::vector<std::uint8_t> stripePattern() {
    std::vector<std::uint8_t> rgba(kStripeSize * kStripeSize * 4);
    for (int k = 0; k < kStripeSize * kStripeSize; ++k) {
        rgba[k * 4 + 0] = rgba[k * 4 + 1] = rgba[k * 4 + 2] = 255;
        // k / kStripeSize is the row: k = 0..15 is row 0 with alpha 0, k = 16..31 is row 1 with
        // alpha 255.
        rgba[k * 4 + 3] = (k / kStripeSize) % 2 == 1 ? 255 : 0;
    }
    return rgba;
}

}  // namespace

// Takes two new names whatever the scene held before, unlike ensureTextureName. lineGridTexture is
// left to uploadTextures.
void reserveTextureNames(SceneState& scene) {
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    scene.sphereMapTexture = names[0];
    scene.stripeTexture = names[1];
}

int readPpmTexture(SceneState& scene, const std::string& path, TextureImage& image) {
    // Reading comes first, so a failed read leaves the scene's texture names as they were.
    if (readPpm(path, image) != 0) return 1;
    reserveTextureNames(scene);
    return 0;
}

void uploadTextures(SceneState& scene, const TextureImage& image) {
    ensureTextureName(scene.sphereMapTexture);
    ensureTextureName(scene.lineGridTexture);
    ensureTextureName(scene.stripeTexture);

    glBindTexture(GL_TEXTURE_2D, scene.sphereMapTexture);
    // RGB rows are packed without padding. With the default alignment of 4, a 5 pixel wide image
    // would be read as 16 bytes per row instead of 15 and come out sheared. The setting stays in
    // force for the uploads below.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The default minifying filter needs mipmaps; only level 0 is loaded, so without this line the
    // texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::size_t needed = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    // glTexImage2D reads width * height * 3 bytes without knowing the size of the vector, so an
    // empty or short image is skipped and the sphere map gets no new texels.
    if (image.width > 0 && image.height > 0 && image.pixels.size() >= needed)
        glTexImage2D(GL_TEXTURE_2D, 0, 3, image.width, image.height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     image.pixels.data());

    glBindTexture(GL_TEXTURE_2D, scene.lineGridTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::vector<std::uint8_t> grid = lineGridPattern();
    glTexImage2D(GL_TEXTURE_2D, 0, 3, kLineGridSize, kLineGridSize, 0, GL_RGB, GL_UNSIGNED_BYTE, grid.data());

    std::vector<std::uint8_t> stripes = stripePattern();
    glBindTexture(GL_TEXTURE_2D, scene.stripeTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // The T direction is not set because GL_REPEAT is OpenGL's default there. Nearest filtering
    // keeps the stripe edges hard, where linear filtering would blend opaque rows into transparent
    // ones.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kStripeSize, kStripeSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 stripes.data());
}

void buildContourTexture(SceneState& scene) {
    std::vector<std::uint8_t> texels = contourTexels(scene.contourPeriod, scene.contourLineWidth);
    // With no texels the contour texture loaded earlier stays in place.
    if (texels.empty()) return;
    glBindTexture(GL_TEXTURE_1D, 0);  // the contour lines live in the default 1D texture
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, kContourTexels, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
}

}  // namespace kelvor
