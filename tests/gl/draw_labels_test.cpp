// Atom labels: raster position of each variant, text, picking names.
#include <gtest/gtest.h>

#include "state/scene_state.h"
#include "support/gl_drawing_window.h"
#include "molecule/labels.h"
#include "gl/molecule_drawing.h"
#include "support/molecule_test_atoms.h"
#include "gl/bitmap_text.h"

namespace kelvor {
namespace {

using test::TestAtoms;

// Checks where label text starts, using feedback mode, in which each character drawn as a bitmap
// reports the raster position it was drawn at. project() sends an expected unit-box point through
// the current matrices and viewport, so expectation and drawing meet in window coordinates; it has
// to run while the matrices used for drawing are still set. Picking is checked the same way, by
// clicking on a projected label position.
class DrawLabels : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGlWindow();
        test::unitOrtho();
        atoms.boxEdge = 20;
        atoms.add("C", "12", {0, -2, -4}).add("Cl", "3", {5, 5, 5});  // unit-box (0.5, 0.4, 0.3) and (0.75, ...)
        context.atoms = atoms.view();
        context.boxEdgeXf = 20;
        molecule.drawnAtomCount = atoms.size();
        selectFont(scene, 3);
    }
    // Window position where `p` (unit-box) is drawn.
    std::array<double, 3> project(const std::array<float, 3>& p) {
        GLdouble model[16], projection[16];
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        std::array<double, 3> w;
        gluProject(p[0], p[1], p[2], model, projection, viewport, &w[0], &w[1], &w[2]);
        return w;
    }
    TestAtoms atoms;
    MoleculeDrawContext context;
    Molecule molecule;

    SceneState scene;
};

TEST_F(DrawLabels, EachVariantPlacesTheTextBesideTheAtom) {
    // This comes to about 0.0148 of the box edge, or roughly 3 pixels in a 200-pixel view, far
    // above the tolerance of 1e-3 pixel used below.
    const double r = 77 / 6000.0 + 0.002;
    const std::array<float, 3> p = atoms.positions[0];
    // Variants v and 5 - v are opposite: 0 and 5 shift along x, 1 and 4 along y, 2 and 3 along z.
    // The z pair looks the same on the screen, so only the depth check can tell those two apart.
    const std::array<float, 3> expected[6] = {
        {p[0] + float(r), p[1], p[2]}, {p[0], p[1] + float(r), p[2]}, {p[0], p[1], p[2] + float(r)},
        {p[0], p[1], p[2] - float(r)}, {p[0], p[1] - float(r), p[2]}, {p[0] - float(r), p[1], p[2]},
    };
    for (int variant = 0; variant < 6; ++variant) {
        auto bitmaps = test::feedbackVertices(test::feedback([&] { drawLabels(scene, molecule, context, variant); }));
        ASSERT_EQ(bitmaps.size(), 3u + 3u) << variant;  // "C12" and "Cl3", one bitmap per character
        for (const auto& b : bitmaps) EXPECT_EQ(b.token, static_cast<GLenum>(GL_BITMAP_TOKEN));
        auto w = project(expected[variant]);
        EXPECT_NEAR(bitmaps[0].x, w[0], 1e-3) << variant;
        EXPECT_NEAR(bitmaps[0].y, w[1], 1e-3) << variant;
        EXPECT_NEAR(bitmaps[0].z, w[2], 1e-5) << variant;
        EXPECT_GT(bitmaps[1].x, bitmaps[0].x) << "the raster position advances along the text";
    }
}

// Odd here means outside the range 0 to 5; variants 1, 3 and 5 do draw.
TEST_F(DrawLabels, ClickingALabelPicksItsAtomAndOddVariantsDrawNothing) {
    auto w = project(labelRasterPosition(atoms.positions[1], 0, labelOffset(16, {}, kDefaultCovalentRadii, 20)));
    EXPECT_EQ(test::selectNames([&] { drawLabels(scene, molecule, context, 0); }, w[0], w[1], 3),
              std::vector<GLuint>{1});
    // Switched off first, so that finding it on afterwards proves drawLabels enabled it.
    glDisable(GL_DEPTH_TEST);
    EXPECT_TRUE(test::feedback([&] { drawLabels(scene, molecule, context, 6); }).empty());
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "depth test on again even for an unknown variant";
}

TEST(BitmapText, FontTableAndSelection) {
    SceneState scene;
    test::ensureGlWindow();
    struct Case {
        int index;
        void* font;
    } cases[] = {{0, GLUT_BITMAP_TIMES_ROMAN_10}, {1, GLUT_BITMAP_HELVETICA_10}, {2, GLUT_BITMAP_8_BY_13},
                 {3, GLUT_BITMAP_HELVETICA_12},   {4, GLUT_BITMAP_9_BY_15},      {5, GLUT_BITMAP_HELVETICA_18},
                 {6, GLUT_BITMAP_TIMES_ROMAN_24}, {7, GLUT_BITMAP_TIMES_ROMAN_10}, {10, GLUT_BITMAP_HELVETICA_12}};
    for (const auto& c : cases) {
        selectFont(scene, c.index);
        EXPECT_EQ(scene.currentFontIndex, c.index % 7);
        EXPECT_EQ(bitmapFont(scene.currentFontIndex), c.font);
    }
    // Negative indices wrap as well. This stands outside the loop because -1 % 7 is -1 in C++, so
    // the loop's expected value would be wrong for it.
    selectFont(scene, -1);
    EXPECT_EQ(scene.currentFontIndex, 6);
    selectFont(scene, 2);  // 8 x 13: every character 8 pixels wide
    EXPECT_EQ(bitmapTextWidth(scene, "C12"), 24);
    test::unitOrtho();
    auto bitmaps = test::feedbackVertices(test::feedback([&scene] {
        glRasterPos2f(0.5f, 0.5f);
        drawBitmapText(scene, "abcd");
    }));
    ASSERT_EQ(bitmaps.size(), 4u);
    // From the start of the first character to the start of the fourth there are three advances of
    // 8 pixels, so 24, not 32.
    EXPECT_NEAR(bitmaps[3].x - bitmaps[0].x, 24, 1e-4);
}

}  // namespace
}  // namespace kelvor
