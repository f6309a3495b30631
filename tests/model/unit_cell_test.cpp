// Cell geometry: derived values, coordinate and U conversions, frame alignment.
#include "model/unit_cell.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvor {
namespace {

// Tests the cell geometry against numbers worked by hand and against plain matrix algebra done
// with the small helpers at the top. makeCell sets the six parameters; a test then either calls
// updateCellDerived itself or goes straight to a conversion. The orthogonalisation matrix, the
// reciprocal lengths and the U conversion are tied together through the metric tensor, and an
// unusable cell must hand its input back unchanged. The last two tests check the rotation found
// from three matching atoms in the crystal and grid frames.
UnitCell makeCell(double a, double b, double c, double alpha, double beta, double gamma) {
    UnitCell cell;
    setCellParameters(cell, {a, b, c, alpha, beta, gamma});
    return cell;
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
Vec3 apply(const Mat3& m, const Vec3& v) {
    Vec3 r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r[i] += m[i][k] * v[k];
    return r;
}
Mat3 inverse(const Mat3& m) {
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cyclic indices give each cofactor its sign without a factor (-1)^(i+j), and taking
            // rows from j and columns from i transposes the result as an inverse needs. For
            // r[0][1] this reads m[2][1]*m[0][2] - m[2][2]*m[0][1]. The determinant must not be
            // zero.
            int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    return r;
}
void expectNear(const Mat3& a, const Mat3& b, double tolerance, const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << what << " [" << i << "][" << j << "]";
}

TEST(UnitCell, CubicCellIsTenTimesTheIdentity) {
    UnitCell cell = makeCell(10, 10, 10, 90, 90, 90);
    ASSERT_TRUE(updateCellDerived(cell));
    EXPECT_NEAR(cell.volumeRatio, 1, 1e-15);
    EXPECT_NEAR(cell.volume, 1000, 1e-10);
    EXPECT_NEAR(cell.aStar, 0.1, 1e-15);
    EXPECT_NEAR(cell.bStar, 0.1, 1e-15);
    EXPECT_NEAR(cell.cStar, 0.1, 1e-15);
    expectNear(orthogonalisationMatrix(cell), Mat3{{{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}}, 1e-14, "M");
    Mat3 u{{{0.01, 0.002, -0.003}, {0.002, 0.02, 0.001}, {-0.003, 0.001, 0.03}}};
    expectNear(adpToCartesian(cell, u), u, 1e-15, "cubic U");
}

TEST(UnitCell, FractionalToCartesianInAMonoclinicCell) {
    UnitCell cell = makeCell(5, 6, 7, 90, 120, 90);
    Vec3 p = fractionalToCartesian(cell, 1, 0, 1);
    // With a along x and b along y, c alone leans: x = 5 + 7 cos 120 = 1.5 and z = 7 sin 120 =
    // 6.062.
    EXPECT_NEAR(p[0], 1.5, 1e-12);
    EXPECT_NEAR(p[1], 0, 1e-12);
    EXPECT_NEAR(p[2], 6.0621778264910704, 1e-12);
    // No updateCellDerived call came first, so the conversion must leave the cell marked as
    // derived.
    EXPECT_TRUE(cell.derivedValid);
    Vec3 q = fractionalToCartesian(cell, 0, 1, 0);
    EXPECT_NEAR(q[1], 6, 1e-12);
}

TEST(UnitCell, IsotropicTensorInTheCrystalBasisBecomesUisoTimesTheIdentity) {
    // U_ij = Uiso G*_ij / (a*_i a*_j) is isotropic motion written in the crystal basis.
    struct Case {
        double a, b, c, alpha, beta, gamma;
    } cases[] = {{5, 6, 7, 90, 120, 90}, {7.2, 11.1, 41.2, 90, 90, 90}, {6.3, 7.9, 10.4, 81, 102.5, 95.3}};
    for (const auto& k : cases) {
        UnitCell cell = makeCell(k.a, k.b, k.c, k.alpha, k.beta, k.gamma);
        Mat3 m = orthogonalisationMatrix(cell);
        Mat3 mt{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) mt[i][j] = m[j][i];
        // M^T M is the metric tensor G. The diagonal of its inverse holds the squared reciprocal
        // lengths, in the first cell sqrt(G*_11) = 1 / (5 sin 120) = 0.2309.
        Mat3 gStar = inverse(multiply(mt, m));
        double star[3] = {cell.aStar, cell.bStar, cell.cStar};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::sqrt(gStar[i][i]), star[i], 1e-12);
        const double uiso = 0.025;
        Mat3 u{};
        // In the first cell the 13 term is 0.025 * cos 60 = 0.0125, so isotropic motion has an
        // off-diagonal value here although its Cartesian form has none.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) u[i][j] = uiso * gStar[i][j] / (star[i] * star[j]);
        expectNear(adpToCartesian(cell, u), Mat3{{{uiso, 0, 0}, {0, uiso, 0}, {0, 0, uiso}}}, 1e-14, "Ucart");
    }
}

// Values count as isotropic when the second and third are both zero; the first then fills the
// whole diagonal. Three equal diagonal values do not count, because in a cell with beta 120 they
// describe anisotropic motion.
TEST(UnitCell, IsotropicRule) {
    UnitCell cell = makeCell(5, 6, 7, 90, 120, 90);
    struct Case {
        std::array<double, 6> u;
        bool isotropic;
    } cases[] = {
        {{0.02, 0, 0, 0, 0, 0}, true},
        {{0.02, 0, 0, 0.001, 0.002, 0.003}, true},  // off-diagonals are dropped
        {{0.02, 0, 0.03, 0, 0, 0}, false},
        {{0.02, 0.01, 0, 0, 0, 0}, false},
        {{0.02, 0.02, 0.02, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        auto r = convertDisplacement(cell, c.u);
        if (c.isotropic) {
            EXPECT_EQ(r, (std::array<double, 6>{c.u[0], c.u[0], c.u[0], 0, 0, 0}));
        } else {
            EXPECT_EQ(r, displacementValues(adpToCartesian(cell, displacementMatrix(c.u))));
            // Beta 120 makes the conversion change these values, so a result passed through
            // untouched is caught.
            EXPECT_NE(r, c.u);
        }
    }
}

TEST(UnitCell, UnusableCellsLeaveValuesUnconverted) {
    // The squared volume ratio for three angles of 120 is 1 - 0.75 - 0.25 = 0, and for 150 it is 1
    // - 2.25 - 1.299 = -2.549, which has no real root. In doubles cos 120 is not exactly -0.5, so
    // the first cell must be refused even if a tiny remainder is left.
    struct Case {
        const char* what;
        UnitCell cell;
    } cases[] = {
        {"never read", UnitCell{}},
        {"angles with no volume", makeCell(5, 5, 5, 120, 120, 120)},
        {"imaginary volume ratio", makeCell(5, 5, 5, 150, 150, 150)},
        {"zero edge", makeCell(5, 0, 5, 90, 90, 90)},
        {"negative edge", makeCell(5, -6, 5, 90, 90, 90)},
        {"gamma 180", makeCell(5, 6, 7, 90, 90, 180)},
    };
    for (auto c : cases) {
        EXPECT_FALSE(updateCellDerived(c.cell)) << c.what;
        EXPECT_FALSE(cellUsable(c.cell)) << c.what;
        Vec3 p = fractionalToCartesian(c.cell, 0.1, 0.2, 0.3);
        EXPECT_EQ(p, (Vec3{0.1, 0.2, 0.3})) << c.what;
        Mat3 u{{{0.01, 0.001, 0}, {0.001, 0.02, 0}, {0, 0, 0.03}}};
        // Exact equality: the tensor comes back as it went in, with no arithmetic done on it.
        EXPECT_EQ(adpToCartesian(c.cell, u), u) << c.what;
        for (double x : {c.cell.volumeRatio, c.cell.volume, c.cell.aStar, c.cell.bStar, c.cell.cStar})
            EXPECT_EQ(x, 0) << c.what;
    }
}

TEST(UnitCell, GridFramePositionUsesBoxEdgeXOnAllAxes) {
    Vec3 g = gridFramePosition({0.75f, 0.25f, 0.5f}, 20);
    // Each coordinate is measured from the box centre: (0.75 - 0.5) * 20 = 5.
    EXPECT_DOUBLE_EQ(g[0], 5);
    EXPECT_DOUBLE_EQ(g[1], -5);
    EXPECT_DOUBLE_EQ(g[2], 0);
}

TEST(FrameAlignment, RecoversTheRotationBetweenTheFrames) {
    const Vec3 c0{1.2, 0.3, -0.4}, c1{0.1, 0.2, 0.3}, c2{-0.5, 1.4, 0.9};
    struct Case {
        const char* what;
        // The expected matrix is the transpose of this one, since the result leads from the grid
        // back to the crystal. Only the 90 degree case shows the direction; the other two are
        // their own inverses.
        Mat3 gridFromCrystal;
        Mat3 expected;
    } cases[] = {
        {"same frame", Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"grid turned +90 about z", Mat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
         Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}},
        {"grid turned 180 about x", Mat3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
         Mat3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}},
    };
    const Vec3 shift{3, -2, 7};
    for (const auto& c : cases) {
        Vec3 g[3];
        const Vec3* cs[3] = {&c0, &c1, &c2};
        for (int k = 0; k < 3; ++k) {
            g[k] = apply(c.gridFromCrystal, *cs[k]);
            // The shift must cancel, as a rotation depends on differences between atoms alone.
            for (int i = 0; i < 3; ++i) g[k][i] += shift[i];
        }
        auto f = alignStructureFrame(c0, c1, c2, g[0], g[1], g[2]);
        ASSERT_TRUE(f) << c.what;
        expectNear(*f, c.expected, 1e-14, c.what);
    }
}

TEST(FrameAlignment, DegenerateTriadsGiveNoRotation) {
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{2, 0, 0}, d{0, 1, 0};
    // Each triad has to span a plane by itself, so a good grid triad does not make up for
    // collinear crystal atoms, nor the reverse.
    EXPECT_FALSE(alignStructureFrame(a, b, c, a, b, d));  // crystal atoms on one line
    EXPECT_FALSE(alignStructureFrame(a, b, d, a, a, d));  // two grid atoms coincide
    EXPECT_FALSE(alignStructureFrame(a, a, a, a, a, a));
    EXPECT_TRUE(alignStructureFrame(a, b, d, a, b, d));
}

}  // namespace
}  // namespace kelvor
