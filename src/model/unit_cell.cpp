// Cell geometry in double precision; angles enter in degrees.
#include "model/unit_cell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelvor {

namespace {
// Dividing an angle in degrees by this gives radians: 90 / 57.2957... is pi/2, whose cosine is 0
// to rounding.
constexpr double kDegreesPerRadian = 57.29577951308232;

double len(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Unit triad from three positions: u along p2 - p1, w normal to the plane, v' = u x w.
std::optional<std::array<Vec3, 3>> triad(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    // Since v' = u x (v x u), it is the part of p0 - p1 perpendicular to u, scaled by |u|^2, and
    // points to p0's side. With p1 at the origin, p2 = (1,0,0) and p0 = (0,1,0), the axes are
    // (1,0,0), (0,1,0) and (0,0,-1). The triad is left-handed; alignStructureFrame builds both of
    // its triads this way, so their product is still a proper rotation.
    Vec3 u = sub(p2, p1);
    Vec3 v = sub(p0, p1);
    Vec3 w = cross(v, u);
    Vec3 v2 = cross(u, w);
    double lu = len(u), lv = len(v2), lw = len(w);
    // Relative test: a triad whose normal is tiny next to its edges is as good as collinear.
    double scale = len(u) * len(v);
    // The negated comparisons also reject NaN, and the finite test catches lengths that overflow.
    // As lw is |u| |v| times the sine of the angle between them, the limit does not depend on the
    // units of the positions.
    if (!(lu > 0) || !(lv > 0) || !(lw > 1e-12 * scale) || !std::isfinite(lu * lv * lw)) return std::nullopt;
    std::array<Vec3, 3> e;
    for (int k = 0; k < 3; ++k) {
        e[0][k] = u[k] / lu;
        e[1][k] = v2[k] / lv;
        e[2][k] = w[k] / lw;
    }
    return e;
}
}  // namespace

// The shortest span decides: 5 elements, 5 labels and 4 positions give 4, so an index below the
// result is valid in all three.
int AtomListView::size() const {
    return static_cast<int>(std::min({elements.size(), labels.size(), positions.size()}));
}

std::string AtomListView::name(int atom) const {
    if (atom < 0 || atom >= size()) return std::string();
    return elements[atom] + labels[atom];
}

Mat3 identityMatrix() { return Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

// The comparison is exact: -0.0 counts as zero, while a NaN entry makes the result false.
bool isAllZero(const Mat3& m) {
    for (const auto& row : m)
        for (double x : row)
            if (x != 0) return false;
    return true;
}

void setCellParameters(UnitCell& cell, const std::array<double, 6>& p) {
    cell.cellA = p[0];
    cell.cellB = p[1];
    cell.cellC = p[2];
    cell.cellAlpha = p[3];
    cell.cellBeta = p[4];
    cell.cellGamma = p[5];
    cell.derivedValid = false;
}

bool updateCellDerived(UnitCell& cell) {
    // The flag means "computed", not "usable". It is set before the checks so that cellUsable does
    // not repeat the work for a bad cell; there the zeros written next are what marks it as
    // unusable.
    cell.derivedValid = true;
    cell.volumeRatio = cell.volume = cell.aStar = cell.bStar = cell.cStar = 0;
    double ca = std::cos(cell.cellAlpha / kDegreesPerRadian);
    double cb = std::cos(cell.cellBeta / kDegreesPerRadian);
    double cg = std::cos(cell.cellGamma / kDegreesPerRadian);
    // This is the square of the volume ratio: 1 for three right angles, 0.5 for three of 60
    // degrees, and 0 for three of 120 degrees, where the edges lie in one plane. Impossible angle
    // sets make it negative.
    double radicand = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
    bool edgesOk = cell.cellA > 0 && cell.cellB > 0 && cell.cellC > 0 && std::isfinite(cell.cellA) &&
                   std::isfinite(cell.cellB) && std::isfinite(cell.cellC);
    if (!edgesOk || !(radicand > 1e-12)) return false;
    double sg = std::sin(cell.cellGamma / kDegreesPerRadian);
    // The sine of gamma is a divisor in orthogonalisationMatrix and adpToCartesian, so a cell that
    // passes here cannot make them divide by zero.
    if (!(std::fabs(sg) > 1e-9)) return false;
    cell.volumeRatio = std::sqrt(radicand);
    cell.volume = cell.cellA * cell.cellB * cell.cellC * cell.volumeRatio;
    cell.aStar = cell.cellB * cell.cellC * std::sin(cell.cellAlpha / kDegreesPerRadian) / cell.volume;
    cell.bStar = cell.cellC * cell.cellA * std::sin(cell.cellBeta / kDegreesPerRadian) / cell.volume;
    cell.cStar = cell.cellA * cell.cellB * sg / cell.volume;
    return true;
}

bool cellUsable(UnitCell& cell) {
    if (!cell.derivedValid) return updateCellDerived(cell);
    return cell.volumeRatio > 0 && cell.volume > 0;
}

std::string describeCell(const UnitCell& cell) {
    char text[200];
    std::snprintf(text, sizeof text, "a=%g b=%g c=%g alpha=%g beta=%g gamma=%g", cell.cellA, cell.cellB,
                  cell.cellC, cell.cellAlpha, cell.cellBeta, cell.cellGamma);
    return text;
}

Mat3 orthogonalisationMatrix(UnitCell& cell) {
    if (!cellUsable(cell)) return identityMatrix();
    double ca = std::cos(cell.cellAlpha / kDegreesPerRadian);
    double cb = std::cos(cell.cellBeta / kDegreesPerRadian);
    double cg = std::cos(cell.cellGamma / kDegreesPerRadian);
    double sg = std::sin(cell.cellGamma / kDegreesPerRadian);
    double a = cell.cellA, b = cell.cellB, c = cell.cellC;
    // The columns of the matrix are the cell edges. This entry follows from b . c = b c
    // cos(alpha), and m33 is what remains of the length of c; the clamp to 0 keeps rounding from
    // giving the square root of a negative number.
    double m23 = c * (ca - cb * cg) / sg;
    double m33 = std::sqrt(std::max(0.0, c * c - (c * cb) * (c * cb) - m23 * m23));
    return Mat3{{{a, b * cg, c * cb}, {0, b * sg, m23}, {0, 0, m33}}};
}

Vec3 fractionalToCartesian(UnitCell& cell, double x, double y, double z) {
    if (!cellUsable(cell)) return {x, y, z};
    Mat3 m = orthogonalisationMatrix(cell);
    Vec3 r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * x + m[i][1] * y + m[i][2] * z;
    return r;
}

Mat3 adpToCartesian(UnitCell& cell, const Mat3& u) {
    if (!cellUsable(cell)) return u;
    double ca = std::cos(cell.cellAlpha / kDegreesPerRadian);
    double cb = std::cos(cell.cellBeta / kDegreesPerRadian);
    double cg = std::cos(cell.cellGamma / kDegreesPerRadian);
    double sg = std::sin(cell.cellGamma / kDegreesPerRadian);
    double a = cell.cellA, b = cell.cellB, c = cell.cellC;
    // For a right-angled cell each product such as a * aStar is 1, so N is the identity and U
    // comes back unchanged up to rounding.
    Mat3 n{};
    n[0][0] = a * cell.aStar;
    n[0][1] = b * cell.bStar * cg;
    n[0][2] = c * cell.cStar * cb;
    n[1][1] = b * cell.bStar * sg;
    n[1][2] = c * cell.cStar * (ca - cg * cb) / sg;
    n[2][2] = c * cell.cStar * cell.volumeRatio / sg;
    Mat3 nu{}, r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) nu[i][j] += n[i][k] * u[k][j];
    // The second factor is indexed n[j][k], not n[k][j]: that is the transpose, which keeps a
    // symmetric U symmetric.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += nu[i][k] * n[j][k];
    return r;
}

Mat3 displacementMatrix(const std::array<double, 6>& u) {
    return Mat3{{{u[0], u[3], u[4]}, {u[3], u[1], u[5]}, {u[4], u[5], u[2]}}};
}

std::array<double, 6> displacementValues(const Mat3& m) {
    return {m[0][0], m[1][1], m[2][2], m[0][1], m[0][2], m[1][2]};
}

std::array<double, 6> convertDisplacement(UnitCell& cell, const std::array<double, 6>& u) {
    // Only U22 and U33 are tested, so off-diagonal values given with them are dropped: {0.05, 0,
    // 0, ...} becomes 0.05 three times and three zeros.
    if (u[1] == 0 && u[2] == 0) return {u[0], u[0], u[0], 0, 0, 0};
    return displacementValues(adpToCartesian(cell, displacementMatrix(u)));
}

Vec3 gridFramePosition(const std::array<float, 3>& p, double boxEdgeX) {
    return {(p[0] - 0.5) * boxEdgeX, (p[1] - 0.5) * boxEdgeX, (p[2] - 0.5) * boxEdgeX};
}

std::optional<Mat3> alignStructureFrame(const Vec3& c0, const Vec3& c1, const Vec3& c2, const Vec3& g0,
                                        const Vec3& g1, const Vec3& g2) {
    auto c = triad(c0, c1, c2);
    auto g = triad(g0, g1, g2);
    if (!c || !g) return std::nullopt;
    Mat3 r{};
    // Summing over the axis number k gives the matrix that takes each grid axis g[k] to the
    // crystal axis c[k], because the axes of a triad are orthonormal.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += (*c)[k][i] * (*g)[k][j];
    return r;
}

}  // namespace kelvor
