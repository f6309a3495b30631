// Atom spheres: picking names, colours and sizes as OpenGL receives them.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/gl_drawing_window.h"
#include "gl/molecule_drawing.h"
#include "support/molecule_test_atoms.h"

namespace kelvor {
namespace {

using test::TestAtoms;

// Two atoms on one horizontal line, far enough apart that a pick or a measured width belongs to
// one sphere alone. Tests then vary drawnAtomCount, the styles or the sphere settings before
// drawing.
class DrawAtoms : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGlWindow();
        test::unitOrtho();
        // With lighting on, feedback would return shaded vertex colours instead of the plain
        // element colours the tests compare.
        glDisable(GL_LIGHTING);
        // Box of 2 A, positions in unit-box units: carbon at x 0.25, oxygen at 0.75.
        atoms.boxEdge = 2;
        // An x of -0.5 in a box of edge 2 lands at 0.5 - 0.5 / 2 = 0.25 of the view, which is
        // pixel 50 of 200.
        atoms.add("C", "1", {-0.5, 0, 0}).add("O", "1", {0.5, 0, 0});
        context.atoms = atoms.view();
        context.boxEdgeXf = 2;
        molecule.drawnAtomCount = atoms.size();
    }
    void draw() { drawAtoms(molecule, context, 2); }
    TestAtoms atoms;
    MoleculeDrawContext context;
    Molecule molecule;
};

TEST_F(DrawAtoms, EachSphereCarriesItsAtomIndexAsPickingName) {
    // Carbon: radius 0.25 A / 2 = 0.125 unit = 25 pixels around x = 50; oxygen 23 pixels around 150.
    struct Case {
        // Carbon covers pixels 25 to 75, so 70 hits and 80 misses; oxygen starts near 127, so 128
        // hits and 125 misses.
        double x;
        std::vector<GLuint> names;
    } cases[] = {{50, {0}}, {70, {0}}, {80, {}}, {100, {}}, {150, {1}}, {128, {1}}, {125, {}}};
    for (const auto& c : cases) EXPECT_EQ(test::selectNames([&] { draw(); }, c.x, 100), c.names) << c.x;
    // Oxygen has index 1, so a count of 1 leaves it out although it is still in the atom view.
    molecule.drawnAtomCount = 1;
    EXPECT_EQ(test::selectNames([&] { draw(); }, 150, 100), std::vector<GLuint>{}) << "only drawnAtomCount atoms";
    molecule.drawnAtomCount = 0;
    EXPECT_TRUE(test::feedback([&] { draw(); }).empty());
}

TEST_F(DrawAtoms, SpheresHaveTheElementColourAndRadius) {
    struct Case {
        const char* what;
        // Keyed by atomic number, 6 being carbon. A radius of 0 keeps the entry's colour but falls
        // back to the default size, 77 / 57 or about 1.35.
        std::vector<AtomTypeStyle> styles;
        Rgba carbon;
        double carbonRadius;  // Angstrom
    } cases[] = {
        {"defaults", {}, {0.2f, 0.2f, 0.3f, 1}, 0.25},
        {"table entry radius 0", {{6, {1, 0, 0, 1}, 0}}, {1, 0, 0, 1}, 77 / 57.0},
        {"table entry radius 0.5", {{6, {1, 0, 0, 1}, 0.5f}}, {1, 0, 0, 1}, 0.5},
    };
    for (const auto& c : cases) {
        context.styles = c.styles;
        molecule.drawnAtomCount = 1;
        // A scale of 8 keeps the largest sphere inside the view.
        auto vertices = test::feedbackVertices(test::feedback([&] { drawAtoms(molecule, context, 8); }, GL_3D_COLOR), true);
        ASSERT_FALSE(vertices.empty()) << c.what;
        // The width is measured from the outermost vertices, so clipping would falsify it: at
        // scale 8 the largest radius is about 34 pixels around x = 50, at scale 2 it would be 135.
        float minX = 1e9, maxX = -1e9;
        for (const auto& v : vertices) {
            minX = std::min(minX, v.x);
            maxX = std::max(maxX, v.x);
            for (int k = 0; k < 4; ++k) ASSERT_NEAR(v.color[k], c.carbon[k], 1e-6) << c.what;
        }
        // The sphere spans 2 r / 8 of the 200-pixel-wide unit box.
        EXPECT_NEAR(maxX - minX, 2 * c.carbonRadius / 8 * 200, 0.5) << c.what;
    }
}

TEST_F(DrawAtoms, WireSpheresDrawLinesAndDetailSetsTheTessellation) {
    molecule.drawnAtomCount = 1;
    context.wireSpheres = true;
    auto wire = test::feedbackVertices(test::feedback([&] { draw(); }));
    ASSERT_FALSE(wire.empty());
    // OpenGL reports a segment that restarts the line stipple with the reset token, so both tokens
    // count as lines.
    EXPECT_TRUE(std::all_of(wire.begin(), wire.end(), [](const auto& v) {
        return v.token == GL_LINE_TOKEN || v.token == GL_LINE_RESET_TOKEN;
    }));
    context.wireSpheres = false;
    context.sphereDetail = 2;
    std::size_t coarse = test::feedbackVertices(test::feedback([&] { draw(); })).size();
    context.sphereDetail = 8;
    std::size_t fine = test::feedbackVertices(test::feedback([&] { draw(); })).size();
    // Vertices grow with the square of the divisions, (48 / 12)² = 16 times, so a factor of 10
    // leaves a margin.
    EXPECT_GT(fine, 10 * coarse);  // 48 x 48 against 12 x 12 divisions
    context.sphereDetail = 0;      // still a sphere, not nothing
    EXPECT_FALSE(test::feedback([&] { draw(); }).empty());
}

}  // namespace
}  // namespace kelvor
