// Jacobi diagonalisation of 3x3 displacement tensors and ellipsoid transforms.
#include "molecule/ellipsoids.h"

#include <algorithm>
#include <cmath>

namespace kelvor {

namespace {
// Turns a displacement tensor into the rotation and semi-axes that draw it as a stretched sphere.
// ellipsoidShape joins the steps: it replaces an unusable frame or tensor, has principalAxes
// diagonalise the tensor, and scales the square roots of the eigenvalues by the probability
// factor. principalAxes accumulates its rotations onto the transposed frame and passes the product
// to rotationAngleAxis, which reduces it to one angle and axis. No state is kept between calls.
constexpr double kDegreesPerRadian = 57.29577951308232;

Mat3 transpose(const Mat3& m) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}

bool allFinite(const Mat3& m) {
    for (const auto& row : m)
        for (double x : row)
            if (!std::isfinite(x)) return false;
    return true;
}

// With sigma = sin and tau = sin / (1 + cos), 1 - sigma * tau equals cos, so this is x' = cos x -
// sin y, y' = sin x + cos y written as small corrections, which loses less to rounding. Both old
// values are copied because each result needs both.
void rotatePair(double& x, double& y, double sigma, double tau) {
    double ox = x, oy = y;
    x = ox - sigma * (oy + ox * tau);
    y = oy + sigma * (ox - oy * tau);
}
}  // namespace

void rotationAngleAxis(const Mat3& v, double& angleDeg, Vec3& axis) {
    // The angle from both the trace (cosine) and the antisymmetric part (twice the
    // sine): arccos of the trace alone loses all precision near 0 and 180 degrees
    // and needs clamping when rounding pushes it past 1.
    double c = (v[0][0] + v[1][1] + v[2][2] - 1) / 2;
    // s is the axis times twice the sine. A quarter turn about z gives c = 0 and s = (0, 0, 2),
    // hence atan2(1, 0) = 90 degrees about (0, 0, 1).
    Vec3 s{v[2][1] - v[1][2], v[0][2] - v[2][0], v[1][0] - v[0][1]};
    double sLength = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    double angle = std::atan2(sLength / 2, c);
    angleDeg = angle * kDegreesPerRadian;
    if (c >= 0) {
        if (sLength > 0) {
            axis = {s[0] / sLength, s[1] / sLength, s[2] / sLength};
        } else {
            angleDeg = 0;
            axis = {1, 0, 0};
        }
        return;
    }
    // Past 90 degrees the antisymmetric part shrinks towards zero; the symmetric part
    // (v + v^T)/2 - cos I = (1 - cos) n n^T gives the axis accurately, the sign comes
    // from the antisymmetric part (either sign is right at exactly 180 degrees).
    c = std::max(c, -1.0);
    Mat3 b{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[i][j] = ((v[i][j] + v[j][i]) / 2 - (i == j ? c : 0)) / (1 - c);
    // b is n n^T with trace 1, so its largest diagonal element is at least about 1/3. Dividing by
    // that root keeps the other two components accurate.
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (b[i][i] > b[k][k]) k = i;
    double nk = std::sqrt(std::max(b[k][k], 0.0));
    if (!(nk > 0)) {
        axis = {1, 0, 0};
        return;
    }
    Vec3 n{};
    for (int i = 0; i < 3; ++i) n[i] = i == k ? nk : b[i][k] / nk;
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x /= len;
    if (n[0] * s[0] + n[1] * s[1] + n[2] * s[2] < 0)
        for (double& x : n) x = -x;
    axis = n;
}

// Only the upper triangle of a is read or updated. d is the running diagonal, b its value at the
// start of the sweep and z the sum of the sweep's changes; rebuilding d from b + z limits the
// build-up of rounding.
PrincipalAxes principalAxes(Mat3 a, const Mat3& frameRotation) {
    PrincipalAxes result;
    Mat3 v = transpose(frameRotation);
    double d[3], b[3], z[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = b[k] = a[k][k];
        z[k] = 0;
    }
    bool identityReturn = false;
    for (int sweep = 1; sweep <= 150; ++sweep) {
        result.sweeps = sweep;
        double sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (sm == 0) {
            // A rotation matrix has trace 3 only when it is the identity, so the angle needs no
            // computing.
            if (v[0][0] + v[1][1] + v[2][2] == 3) identityReturn = true;
            break;
        }
        if (!std::isfinite(sm)) break;
        double threshold = sweep <= 3 ? 0.001 : 0.00001;
        static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const auto& pair : kPairs) {
            int p = pair[0], q = pair[1];
            double g = 100 * std::fabs(a[p][q]);
            // After four sweeps an element too small to alter either diagonal value, even times
            // 100, is set to zero so that sm can reach exactly 0.
            if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                a[p][q] = 0;
                continue;
            }
            if (!(std::fabs(a[p][q]) >= threshold)) continue;
            double h = d[q] - d[p];
            double t;
            // When h dwarfs the element, theta squared could overflow; t = a / h is the limit of
            // the formula below.
            if (std::fabs(h) + g == std::fabs(h)) {
                t = a[p][q] / h;
            } else {
                // Takes the smaller root for the tangent, so no turn exceeds 45 degrees. Equal
                // diagonals of 0.05 with 0.01 between them give theta = 0, t = 1 and new diagonals
                // 0.04 and 0.06.
                double theta = 0.5 * h / a[p][q];
                t = 1 / (std::fabs(theta) + std::sqrt(1 + theta * theta));
                if (theta < 0) t = -t;
            }
            double c = 1 / std::sqrt(1 + t * t);
            double sigma = t * c;
            double tau = sigma / (1 + c);
            h = t * a[p][q];
            z[p] -= h;
            z[q] += h;
            d[p] -= h;
            d[q] += h;
            a[p][q] = 0;
            int j = 3 - p - q;  // the index that is neither p nor q
            // The three cases keep row below column, so the lower triangle is never touched.
            if (j < p)
                rotatePair(a[j][p], a[j][q], sigma, tau);
            else if (j < q)
                rotatePair(a[p][j], a[j][q], sigma, tau);
            else
                rotatePair(a[p][j], a[q][j], sigma, tau);
            // Rotating the columns of v in step with a keeps column k paired with d[k].
            for (int r = 0; r < 3; ++r) rotatePair(v[r][p], v[r][q], sigma, tau);
        }
        for (int k = 0; k < 3; ++k) {
            b[k] += z[k];
            d[k] = b[k];
            z[k] = 0;
        }
    }
    result.eigenvalues = {d[0], d[1], d[2]};
    result.vectors = v;
    if (identityReturn) {
        result.angleDeg = 0;
        result.axis = {1, 0, 0};
    } else {
        rotationAngleAxis(v, result.angleDeg, result.axis);
    }
    return result;
}

double probabilityScale(int percent) {
    switch (percent) {
        case 10: return 0.76;
        case 30: return 1.19;
        case 50: return 1.54;
        case 70: return 1.91;
        case 90: return 2.5;
        default: break;
    }
    if (percent <= 0 || percent >= 100) return 0;  // a point, or no finite ellipsoid
    return probabilityEllipsoidRadius(percent / 100.0);
}

double probabilityEllipsoidRadius(double p) {
    // P(|x| <= r) for a standard trivariate normal: erf(r/sqrt 2) - sqrt(2/pi) r exp(-r^2/2),
    // rising from 0 to 1; bisection halves [0, 10] down to rounding (p = 1 - 1e-15 needs r < 9).
    auto inside = [](double r) {
        return std::erf(r / std::sqrt(2.0)) - std::sqrt(2.0 / 3.141592653589793) * r * std::exp(-r * r / 2);
    };
    double low = 0, high = 10;
    // Above 8, neighbouring doubles lie about 1.8e-15 apart, so the width test may never be met
    // there and the step cap ends the loop.
    for (int i = 0; i < 200 && high - low > 1e-15; ++i) {
        const double mid = 0.5 * (low + high);
        (inside(mid) < p ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

Mat3 effectiveFrameRotation(const Mat3& f) {
    if (isAllZero(f) || !allFinite(f)) return identityMatrix();
    return f;
}

EllipsoidShape ellipsoidShape(const std::array<float, 3>& position, int element, const std::array<double, 6>* u,
                              const Mat3& frameRotation, int probability, std::span<const AtomTypeStyle> styles,
                              double scale) {
    EllipsoidShape shape;
    shape.centre = position;
    shape.radius = scale > 0 ? 1 / scale : 1;
    shape.color = ellipsoidColor(element, styles);
    Mat3 frame = effectiveFrameRotation(frameRotation);
    // A null u becomes the zero tensor: the axes are then the frame's own and the eigenvalues 0,
    // which leads to the small sphere below.
    Mat3 tensor = u ? displacementMatrix(*u) : Mat3{};
    bool finite = allFinite(tensor);
    PrincipalAxes axes = principalAxes(finite ? tensor : Mat3{}, frame);
    shape.angleDeg = axes.angleDeg;
    shape.axis = axes.axis;
    double f = probabilityScale(probability);
    if (f > 0) {
        shape.scaled = true;
        const Vec3& l = axes.eigenvalues;
        // Written as a negated test so that NaN also lands here. For valid values, an eigenvalue
        // of 0.04 at 50 percent gives 1.54 * 0.2 = 0.308 Angstrom.
        if (!finite || !(l[0] > 0 && l[1] > 0 && l[2] > 0)) {
            shape.degenerate = true;
            shape.scale = {kDegenerateEllipsoidAngstrom, kDegenerateEllipsoidAngstrom, kDegenerateEllipsoidAngstrom};
        } else {
            shape.scale = {f * std::sqrt(l[0]), f * std::sqrt(l[1]), f * std::sqrt(l[2])};
        }
    }
    return shape;
}

}  // namespace kelvor
