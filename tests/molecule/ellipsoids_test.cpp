// Principal axes by Jacobi rotations, their angle-axis form and ellipsoid shapes.
#include "molecule/ellipsoids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvor {
namespace {

// Checks the decomposition of a displacement tensor into ellipsoid axes against independent
// mathematics. Test tensors are built from known eigenvalues and a Rodrigues rotation, and the
// results are compared with closed-form eigenvalues and by diagonalising the tensor again. The
// frame rotation leads from grid to crystal, so the axes returned, which are in the grid frame,
// have to be multiplied by it before they meet U. Later tests go on to the angle-axis form, the
// scale for a probability level and the small sphere used when a tensor has no real ellipsoid.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}
Mat3 transposed(const Mat3& m) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}
// Rotation by `deg` degrees about `axis` (Rodrigues).
Mat3 rotation(double deg, Vec3 axis) {
    double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // The axis is a copy, so callers may pass one of any length except zero and keep theirs
    // unchanged.
    for (double& x : axis) x /= n;
    double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double x = axis[0], y = axis[1], z = axis[2];
    return Mat3{{{c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s},
                 {y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s},
                 {z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)}}};
}
// Closed-form eigenvalues of a symmetric 3x3 matrix, ascending.
std::array<double, 3> directEigenvalues(const Mat3& a) {
    double p1 = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    double q = (a[0][0] + a[1][1] + a[2][2]) / 3;
    double p2 = (a[0][0] - q) * (a[0][0] - q) + (a[1][1] - q) * (a[1][1] - q) + (a[2][2] - q) * (a[2][2] - q) + 2 * p1;
    double p = std::sqrt(p2 / 6);
    // p is zero only for a multiple of the identity, whose diagonal already holds the eigenvalues;
    // going on would divide by zero.
    if (p == 0) return {a[0][0], a[1][1], a[2][2]};
    Mat3 b{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[i][j] = (a[i][j] - (i == j ? q : 0)) / p;
    double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                 b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
    // With two equal eigenvalues det / 2 is 1 or -1, and rounding could push it past the range of
    // acos. For 0.005, 0.03, 0.03: q = 0.02167, p = 0.00833 and det / 2 = -1, so phi = 60 degrees,
    // e1 = 0.03 and e3 = 0.005.
    double phi = std::acos(std::clamp(det / 2, -1.0, 1.0)) / 3;
    double e1 = q + 2 * p * std::cos(phi);
    double e3 = q + 2 * p * std::cos(phi + 2 * M_PI / 3);
    // The middle value follows from the trace, 3q, less the other two.
    std::array<double, 3> e{e3, 3 * q - e1 - e3, e1};
    std::sort(e.begin(), e.end());
    return e;
}

void expectMatrixNear(const Mat3& a, const Mat3& b, double tolerance, const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << what << " [" << i << "][" << j << "]";
}

TEST(PrincipalAxes, IsotropicTensorWithIdentityFrame) {
    PrincipalAxes p = principalAxes(Mat3{{{0.04, 0, 0}, {0, 0.04, 0}, {0, 0, 0.04}}}, identityMatrix());
    EXPECT_EQ(p.angleDeg, 0);
    // A zero turn has no axis of its own, and x is the agreed answer.
    EXPECT_EQ(p.axis, (Vec3{1, 0, 0}));
    EXPECT_EQ(p.eigenvalues, (Vec3{0.04, 0.04, 0.04}));
}

TEST(PrincipalAxes, DiagonalTensorTurnedByTheFrame) {
    const Mat3 u{{{0.01, 0, 0}, {0, 0.04, 0}, {0, 0, 0.09}}};
    PrincipalAxes plain = principalAxes(u, identityMatrix());
    EXPECT_EQ(plain.angleDeg, 0);
    // The eigenvalues stay in the order of their axes and are not sorted by size.
    EXPECT_EQ(plain.eigenvalues, (Vec3{0.01, 0.04, 0.09}));
    // Grid positions turned by +90 degrees about z give this frame rotation; the
    // ellipsoid is turned back by +90 degrees about z.
    const Mat3 frame{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    PrincipalAxes turned = principalAxes(u, frame);
    EXPECT_NEAR(turned.angleDeg, 90, 1e-12);
    EXPECT_NEAR(turned.axis[0], 0, 1e-12);
    EXPECT_NEAR(turned.axis[1], 0, 1e-12);
    EXPECT_NEAR(turned.axis[2], 1, 1e-12);
    expectMatrixNear(turned.vectors, transposed(frame), 0, "vectors");
}

TEST(PrincipalAxes, RotatedTensorsMatchADirectDecomposition) {
    struct Case {
        Vec3 lambda;
        double angle;
        Vec3 axis;
        double frameAngle;
        Vec3 frameAxis;
    } cases[] = {
        {{0.01, 0.04, 0.09}, 30, {0, 0, 1}, 0, {1, 0, 0}},
        {{0.012, 0.018, 0.035}, 73, {1, 2, 3}, 0, {1, 0, 0}},
        {{0.02, 0.021, 0.05}, 140, {-1, 0.3, 0.2}, 55, {0.2, -1, 0.4}},
        {{0.005, 0.03, 0.03}, 10, {0, 1, 1}, 170, {1, 1, 0}},
        {{0.03, 0.02, 0.01}, 179, {0.3, 0.3, -1}, 90, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        Mat3 r = rotation(c.angle, c.axis);
        // U = R L R^T has the chosen eigenvalues along the columns of R. The cases include a
        // repeated eigenvalue and a descending order.
        Mat3 u = multiply(multiply(r, Mat3{{{c.lambda[0], 0, 0}, {0, c.lambda[1], 0}, {0, 0, c.lambda[2]}}}),
                          transposed(r));
        Mat3 frame = c.frameAngle == 0 ? identityMatrix() : rotation(c.frameAngle, c.frameAxis);
        // A later check rebuilds the vectors with rotation(), which can make proper rotations
        // only. The vectors must therefore be right-handed: with one axis flipped they would still
        // diagonalise U but fail that check.
        PrincipalAxes p = principalAxes(u, frame);
        auto direct = directEigenvalues(u);
        // Sorted in a copy to match the ascending closed form; p.eigenvalues has to keep its order
        // for the comparison with the diagonal below.
        Vec3 got = p.eigenvalues;
        std::sort(got.begin(), got.end());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], direct[k], 2e-5) << c.angle;
        // The axes, taken back into the crystal frame, diagonalise U with the
        // eigenvalues in the order returned.
        Mat3 crystalAxes = multiply(frame, p.vectors);
        Mat3 d = multiply(multiply(transposed(crystalAxes), u), crystalAxes);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k][k], p.eigenvalues[k], 2e-5) << c.angle;
        EXPECT_NEAR(d[0][1], 0, 2e-5);
        EXPECT_NEAR(d[0][2], 0, 2e-5);
        EXPECT_NEAR(d[1][2], 0, 2e-5);
        // The angle-axis form describes the same rotation.
        expectMatrixNear(rotation(p.angleDeg, p.axis), p.vectors, 1e-9, "angle-axis");
        EXPECT_LE(p.sweeps, 150);
    }
}

TEST(RotationAngleAxis, DefinedForEveryAngle) {
    const Vec3 axis{1, 2, 3};
    // Near 0 the trace alone loses the angle: the cosine of 1e-7 degrees rounds to 1, which would
    // give 0 and miss the tolerance of 1e-9. At 180 the antisymmetric part vanishes, so the axis
    // has to come from the symmetric part.
    for (double angle : {0.0, 1e-7, 0.5, 45.0, 90.0, 135.0, 179.0, 179.9999, 180.0}) {
        Mat3 r = rotation(angle, axis);
        double a;
        Vec3 n;
        rotationAngleAxis(r, a, n);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2])) << angle;
        EXPECT_NEAR(a, angle, 1e-9) << angle;
        expectMatrixNear(rotation(a, n), r, 1e-12, "round trip");
    }
    // Rounding can push the trace a little beyond 3 or -1.
    Mat3 nearlyIdentity{{{1 + 1e-15, 0, 0}, {0, 1 + 1e-15, 0}, {0, 0, 1 + 1e-15}}};
    double a;
    Vec3 n;
    rotationAngleAxis(nearlyIdentity, a, n);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(n, (Vec3{1, 0, 0}));
    Mat3 halfTurn{{{-1 - 1e-15, 0, 0}, {0, -1 - 1e-15, 0}, {0, 0, 1}}};
    rotationAngleAxis(halfTurn, a, n);
    EXPECT_NEAR(a, 180, 1e-9);
    // A half turn about n equals one about -n, so the sign is left open.
    EXPECT_NEAR(std::fabs(n[2]), 1, 1e-9);
}

TEST(EllipsoidShape, SemiAxesAtEachProbability) {
    // U = 0.04 is a root mean square displacement of 0.2 Angstrom, so at 50 percent the semi-axis
    // is 1.54 * 0.2 = 0.308.
    const std::array<double, 6> u{0.04, 0.04, 0.04, 0, 0, 0};
    struct Case {
        int probability;
        double semiAxis;  // 0: not scaled
    } cases[] = {{10, 0.76 * 0.2}, {30, 1.19 * 0.2}, {50, 0.308},   {70, 1.91 * 0.2}, {90, 2.5 * 0.2},
                 {40, 1.3672 * 0.2}, {45, 1.4524 * 0.2}, {99, 3.3682 * 0.2}, {0, 0}, {100, 0}};
    for (const auto& c : cases) {
        EllipsoidShape s = ellipsoidShape({0.5f, 0.5f, 0.5f}, 5, &u, Mat3{}, c.probability, {}, 20);
        EXPECT_DOUBLE_EQ(s.radius, 1 / 20.0);
        EXPECT_EQ(s.scaled, c.semiAxis > 0) << c.probability;
        if (c.semiAxis > 0) {
            // The remainder 10 picks out 10, 30, 50, 70 and 90, whose factors are exact. The other
            // factors are given here to four decimals, which can be off by 0.00005 * 0.2 = 1e-5.
            for (double x : s.scale) EXPECT_NEAR(x, c.semiAxis, c.probability % 20 == 10 ? 1e-12 : 1e-5) << c.probability;
        }
        EXPECT_EQ(s.angleDeg, 0);  // a never-computed frame counts as the identity
        EXPECT_FALSE(s.degenerate);
    }
    const std::array<double, 6> diagonal{0.01, 0.04, 0.09, 0, 0, 0};
    EllipsoidShape s = ellipsoidShape({0.5f, 0.5f, 0.5f}, 0, &diagonal, identityMatrix(), 10, {}, 20);
    // Each axis is the root of its own U times 0.76, here 0.1 * 0.76 = 0.076.
    EXPECT_NEAR(s.scale[0], 0.076, 1e-12);
    EXPECT_NEAR(s.scale[1], 0.152, 1e-12);
    EXPECT_NEAR(s.scale[2], 0.228, 1e-12);
    EXPECT_EQ(s.color, (Rgba{0.7f, 0.7f, 0.7f, 1}));
}

// The table's five levels keep their rounded factors to the bit; every other level gets
// the radius that encloses its probability, which the table's values round.
TEST(EllipsoidShape, ProbabilityScaleForEveryLevel) {
    EXPECT_EQ(probabilityScale(10), 0.76);
    EXPECT_EQ(probabilityScale(30), 1.19);
    EXPECT_EQ(probabilityScale(50), 1.54);
    EXPECT_EQ(probabilityScale(70), 1.91);
    EXPECT_EQ(probabilityScale(90), 2.5);
    for (int p : {10, 30, 50, 70, 90})
        EXPECT_NEAR(probabilityEllipsoidRadius(p / 100.0), probabilityScale(p), 0.005 + 1e-12) << p;
    double previous = 0;
    for (int p = 1; p <= 99; ++p) {
        const double r = probabilityScale(p);
        // The scale must grow across the rounded levels too: 0.76 at 10 has to lie between the
        // computed values at 9 and 11.
        EXPECT_GT(r, previous) << p;
        previous = r;
        // The chi distribution with three degrees of freedom holds p of its mass below r.
        const double inside = std::erf(r / std::sqrt(2.0)) - std::sqrt(2 / M_PI) * r * std::exp(-r * r / 2);
        // The rounded levels enclose slightly more or less than their probability, far beyond
        // 1e-12, so they are left out.
        if (p % 20 != 10) {
            EXPECT_NEAR(inside, p / 100.0, 1e-12) << p;
        }
    }
}

TEST(EllipsoidShape, TensorsWithoutARealEllipsoidGiveASmallSphere) {
    // A semi-axis is a square root, so a negative eigenvalue has no real length. The second tensor
    // hides one behind a positive diagonal: its eigenvalues are 0.01 + 0.05 = 0.06, 0.01 and 0.01
    // - 0.05 = -0.04.
    struct Case {
        const char* what;
        std::array<double, 6> u;
    } cases[] = {
        {"negative eigenvalue", {0.02, -0.01, 0.03, 0, 0, 0}},
        {"indefinite off-diagonal", {0.01, 0.01, 0.01, 0.05, 0, 0}},
        {"all zero", {0, 0, 0, 0, 0, 0}},
        {"not a number", {NAN, 0.01, 0.01, 0, 0, 0}},
        {"infinite", {INFINITY, 0.01, 0.01, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EllipsoidShape s = ellipsoidShape({0.5f, 0.5f, 0.5f}, 5, &c.u, identityMatrix(), 50, {}, 20);
        EXPECT_TRUE(s.degenerate) << c.what;
        for (double x : s.scale) EXPECT_EQ(x, kDegenerateEllipsoidAngstrom) << c.what;
        // The rotation must be finite as well, because NaN and infinity in the tensor would
        // otherwise pass into the angle and axis.
        EXPECT_TRUE(std::isfinite(s.angleDeg) && std::isfinite(s.axis[0]) && std::isfinite(s.axis[1]) &&
                    std::isfinite(s.axis[2]))
            << c.what;
    }
    // A null tensor is accepted and handled like an unusable one.
    EllipsoidShape missing = ellipsoidShape({0.5f, 0.5f, 0.5f}, 5, nullptr, identityMatrix(), 50, {}, 20);
    EXPECT_TRUE(missing.degenerate);
}

TEST(EllipsoidShape, FrameRotationFallsBackToIdentity) {
    // An all-zero matrix is no rotation and would collapse the axes to nothing.
    EXPECT_EQ(effectiveFrameRotation(Mat3{}), identityMatrix());
    // One NaN element discards the whole matrix, while a proper rotation is returned unchanged.
    Mat3 broken{{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_EQ(effectiveFrameRotation(broken), identityMatrix());
    Mat3 turn{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    EXPECT_EQ(effectiveFrameRotation(turn), turn);
}

}  // namespace
}  // namespace kelvor
