// Thermal ellipsoids: extent along each axis, frame rotation, picking and the
// small sphere for tensors without an ellipsoid.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/gl_drawing_window.h"
#include "molecule/ellipsoids.h"
#include "gl/molecule_drawing.h"
#include "support/molecule_test_atoms.h"

namespace kelvor {
namespace {

using test::TestAtoms;

// Draws one carbon atom's displacement tensor in feedback mode and measures the outline from the
// vertices. halfWidths() turns the bounding box in window pixels into Angstrom, so a test compares
// plain lengths along x and y; the z extent points along the view and is not measured. The box
// edge of 2 appears in the atoms, the context and the drawEllipsoids call, and the pixel scale
// depends on it, so all of these must change together.
class DrawEllipsoids : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGlWindow();
        test::unitOrtho();
        glDisable(GL_LIGHTING);
        atoms.boxEdge = 2;
        atoms.add("C", "1", {0, 0, 0});
        context.atoms = atoms.view();
        context.boxEdgeXf = 2;
        molecule.drawnAtomCount = 1;
    }
    // Half widths (Angstrom) of the drawn ellipsoid along window x and y.
    std::array<double, 2> halfWidths(const std::vector<std::array<double, 6>>& u, const Mat3& frame, int probability) {
        auto v = test::feedbackVertices(
            test::feedback([&] { drawEllipsoids(molecule, context, 2, u, frame, probability); }));
        // EXPECT, because ASSERT cannot be used in a function that returns a value. With no
        // vertices the start limits remain and the returned widths are negative.
        EXPECT_FALSE(v.empty());
        float x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (const auto& p : v) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        // 200 pixels are one unit-box unit, that is 2 A.
        return {(x1 - x0) / 2 / 100.0, (y1 - y0) / 2 / 100.0};
    }
    TestAtoms atoms;
    MoleculeDrawContext context;
    Molecule molecule;
};

TEST_F(DrawEllipsoids, SemiAxesFollowTheTensorFrameAndProbability) {
    // The square roots of the diagonal are 0.1, 0.2 and 0.3 A. The 10 % cases scale them by 0.76,
    // giving 0.076 in x and 0.152 in y, and the turned frame swaps the two. At 90 % the factor is
    // 2.5. Mat3{} must give the same result as the identity frame.
    const std::vector<std::array<double, 6>> diagonal{{0.01, 0.04, 0.09, 0, 0, 0}};
    struct Case {
        const char* what;
        Mat3 frame;
        int probability;
        double x, y;
    } cases[] = {
        {"identity frame, 10 %", identityMatrix(), 10, 0.076, 0.152},
        {"identity frame, 90 %", identityMatrix(), 90, 0.25, 0.5},
        {"frame never computed", Mat3{}, 10, 0.076, 0.152},
        {"grid turned 90 degrees about z", Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}, 10, 0.152, 0.076},
        {"40 %: the probability ellipsoid's radius", identityMatrix(), 40, 0.13672, 0.27344},
        {"level that encloses no ellipsoid: 1 A sphere", identityMatrix(), 0, 1, 1},
    };
    for (const auto& c : cases) {
        auto w = halfWidths(diagonal, c.frame, c.probability);
        // At 100 pixels per Angstrom the tolerance of 2e-3 is a fifth of a pixel.
        EXPECT_NEAR(w[0], c.x, 2e-3) << c.what;
        EXPECT_NEAR(w[1], c.y, 2e-3) << c.what;
    }
}

TEST_F(DrawEllipsoids, TensorsWithoutEllipsoidAreSmallSpheresWithAWarning) {
    testing::internal::CaptureStderr();
    // The negative second diagonal element means the tensor has no real semi-axis in y, so the
    // sphere replaces the whole ellipsoid and x shrinks to the same size as y.
    auto w = halfWidths({{0.02, -0.01, 0.03, 0, 0, 0}}, identityMatrix(), 50);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NEAR(w[0], kDegenerateEllipsoidAngstrom, 1e-3);
    EXPECT_NEAR(w[1], kDegenerateEllipsoidAngstrom, 1e-3);
    EXPECT_NE(err.find("Atom C1: displacement parameters are not positive definite"), std::string::npos) << err;
    testing::internal::CaptureStderr();
    auto missing = halfWidths({}, identityMatrix(), 50);  // no displacement array at all
    testing::internal::GetCapturedStderr();
    EXPECT_NEAR(missing[0], kDegenerateEllipsoidAngstrom, 1e-3);
}

TEST_F(DrawEllipsoids, EllipsoidCarriesTheAtomName) {
    const std::vector<std::array<double, 6>> u{{0.04, 0.04, 0.04, 0, 0, 0}};
    // The atom at the origin falls on the middle of the unit box, which is pixel (100, 100) of the
    // 200-pixel view. The name is the atom's index, so 0 is a real hit and differs from an empty
    // result.
    EXPECT_EQ(test::selectNames([&] { drawEllipsoids(molecule, context, 2, u, identityMatrix(), 50); }, 100, 100),
              std::vector<GLuint>{0});
}

}  // namespace
}  // namespace kelvor
