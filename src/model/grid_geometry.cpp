// The true cell of a grid and the map from the straightened box to it.
#include "model/grid_geometry.h"

#include <algorithm>
#include <cmath>

#include "platform/text_format.h"

namespace kelvor {

namespace {

// Maps between the straightened grid box and the true, possibly sheared, cell, and measures and
// compares such cells. Step vectors become matrix columns, so a matrix times a straightened vector
// gives a Cartesian one. CellPlacement::of prepares the matrices once; toCartesian, toFraction and
// place then only read them. The outline functions start from the corner and edges that
// cellOutlineOf returns and derive the lines, offsets, centring and reach of a repeated block.
// CellPeriods uses the same column matrices to wrap differences.
double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The matrix whose columns are the three vectors.
Mat3 columns(const StepVectors& v) {
    Mat3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = v[c][r];
    return m;
}

double determinant(const Mat3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The cofactors of m: (m^-1)^T = cofactors / det.
Mat3 cofactors(const Mat3& m) {
    Mat3 c{};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            // Taking the next two indices cyclically builds the cofactor's sign into the order of
            // the factors, so no separate alternating sign is needed.
            const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
            c[r][k] = m[r1][k1] * m[r2][k2] - m[r1][k2] * m[r2][k1];
        }
    return c;
}

// Divides by the determinant without a test: a singular matrix gives infinities or NaN, so callers
// that can meet one must check first.
Mat3 inverseTranspose(const Mat3& m) {
    Mat3 c = cofactors(m);
    const double det = determinant(m);
    for (auto& row : c)
        for (double& x : row) x /= det;
    return c;
}

Mat3 inverse(const Mat3& m) {
    const Mat3 t = inverseTranspose(m);
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) r[i][k] = t[k][i];
    return r;
}

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

}  // namespace

bool stepsAlongAxes(const StepVectors& step) {
    for (int a = 0; a < 3; ++a) {
        // Negated so that a zero, negative or NaN diagonal is refused; an axis pointing backwards
        // therefore does not count as aligned.
        if (!(step[a][a] > 0)) return false;
        for (int c = 0; c < 3; ++c)
            if (c != a && std::fabs(step[a][c]) > 1e-12 * step[a][a]) return false;
    }
    return true;
}

bool sameSteps(const StepVectors& a, const StepVectors& b, double relative) {
    double longest = 0;
    for (int v = 0; v < 3; ++v) longest = std::max({longest, length(a[v]), length(b[v])});
    // One tolerance serves all nine components, so a short step is judged by the longest one. Two
    // sets of zero steps have tolerance 0 and still agree through the <= below; a NaN component
    // never does.
    const double tolerance = relative * longest;
    for (int v = 0; v < 3; ++v)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a[v][c] - b[v][c]) <= tolerance)) return false;
    return true;
}

bool sameGridCell(const GridCell& a, const GridCell& b) {
    return a.points == b.points && a.periodic == b.periodic && sameSteps(a.step, b.step, 1e-5);
}

bool plainBox(const GridPoints& grid) {
    if (grid.periodic) return false;
    // A single step of zero length is enough to treat the steps as unknown.
    for (const Vec3& v : grid.step)
        if (!(length(v) > 0)) return true;  // steps not known: the box of the edges
    return stepsAlongAxes(grid.step);
}

// Reports only the first difference found, in the order steps, first point, periodicity.
std::string gridPointsDifference(const GridPoints& grid, const GridPoints& other) {
    const auto vector = [](const Vec3& v) { return format("(%G %G %G)", v[0], v[1], v[2]); };
    const auto steps = [&](const StepVectors& s) { return vector(s[0]) + " " + vector(s[1]) + " " + vector(s[2]); };
    if (!sameSteps(grid.step, other.step, 1e-4))
        return "the steps differ: " + steps(grid.step) + " against " + steps(other.step) + " Angstrom";
    // The shortest step sets the scale here, so a shift that matters along the finest axis is
    // noticed: with a shortest step of 0.1 the limit is 0.001 per component.
    double shortest = length(grid.step[0]);
    for (const Vec3& v : grid.step) shortest = std::min(shortest, length(v));
    for (int c = 0; c < 3; ++c)
        if (!(std::fabs(grid.firstPoint[c] - other.firstPoint[c]) <= 1e-2 * shortest))
            return "the first points differ: " + vector(grid.firstPoint) + " against " + vector(other.firstPoint) +
                   " Angstrom";
    if (grid.periodic != other.periodic)
        return grid.periodic ? "the first repeats with its cell, the second does not"
                             : "the second repeats with its cell, the first does not";
    return std::string();
}

double gridCellVolume(const StepVectors& step) { return std::fabs(determinant(columns(step))); }

std::array<double, 3> gridCellFaceAreas(const StepVectors& step) {
    return {length(cross(step[1], step[2])), length(cross(step[0], step[2])), length(cross(step[0], step[1]))};
}

std::optional<CellPlacement> CellPlacement::of(const StepVectors& step, const std::array<int, 3>& points, bool padded) {
    // Aligned but padded grids still need a placement, because their fractions must be rescaled.
    if (stepsAlongAxes(step) && !padded) return std::nullopt;
    CellPlacement p;
    StepVectors unit{};
    for (int a = 0; a < 3; ++a) {
        const double l = length(step[a]);
        p.edges_[a] = points[a] * l;
        // With 4 points the padded build has 5, and point i lies at (i + 0.5) / 5; times 5/4 this
        // is (i + 0.5) / 4. The repeated point 4 lands at 1.125, just outside the cell's own
        // range.
        if (padded && points[a] > 0) p.fractionScale_[a] = static_cast<double>(points[a] + 1) / points[a];
        // A step of zero length takes its Cartesian axis as direction, which avoids a division by
        // zero.
        for (int c = 0; c < 3; ++c) unit[a][c] = l > 0 ? step[a][c] / l : (a == c ? 1.0 : 0.0);
    }
    if (stepsAlongAxes(step)) {
        // Repeated planes only: the axes stay as they are, exactly.
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) unit[a][c] = a == c ? 1.0 : 0.0;
    }
    p.direction_ = columns(unit);
    p.inverseDirection_ = inverse(p.direction_);
    const Mat3 s = columns(step);
    p.mirrored_ = determinant(s) < 0;
    // The inverse transpose keeps normals perpendicular to the surface under shear, which the step
    // matrix itself would not. It is built from the full steps, not the unit directions, so normal
    // components are taken as per grid step.
    p.normalMap_ = inverseTranspose(s);
    return p;
}

BoxCartesian CellPlacement::toCartesian(const GridFraction& p) const {
    Vec3 straight{};
    for (int a = 0; a < 3; ++a) straight[a] = (p.f[a] * fractionScale_[a] - 0.5) * edges_[a];
    return {times(direction_, straight)};
}

GridFraction CellPlacement::toFraction(const BoxCartesian& r) const {
    const Vec3 straight = times(inverseDirection_, r.r);
    GridFraction p;
    // Undoes toCartesian in reverse order; it divides by the edges, so each axis needs a nonzero
    // step and point count.
    for (int a = 0; a < 3; ++a) p.f[a] = (straight[a] / edges_[a] + 0.5) / fractionScale_[a];
    return p;
}

// Positions are read as grid fractions and overwritten in another form, so a vertex range must be
// placed once only. The polygons from polygonBegin on should use vertices already placed, as their
// centres are averaged from the stored positions.
void CellPlacement::place(SurfaceArrays& arrays, std::size_t vertexBegin, std::size_t vertexEnd,
                          std::size_t polygonBegin) const {
    SurfaceVertex* v = arrays.vertices.data();
    for (std::size_t i = vertexBegin; i < vertexEnd; ++i) {
        SurfaceVertex& vertex = v[i];
        const BoxCartesian r =
            toCartesian({{double(vertex.position[0]), double(vertex.position[1]), double(vertex.position[2])}});
        // The positions keep their form (Angstrom from the centre over the edge, plus 0.5),
        // so that everything that measures the vertices sees the true cell.
        for (int c = 0; c < 3; ++c) vertex.position[c] = static_cast<float>(r.r[c] / edges_[c] + 0.5);
        const Vec3 n = times(normalMap_, {double(vertex.normal[0]), double(vertex.normal[1]), double(vertex.normal[2])});
        const double l = length(n);
        // A zero normal has no direction and is left unchanged.
        if (l > 0)
            for (int c = 0; c < 3; ++c) vertex.normal[c] = static_cast<float>(n[c] / l);
    }
    for (std::size_t q = polygonBegin; q < arrays.polygons.size(); ++q) {
        SurfacePolygon& polygon = arrays.polygons[q];
        // Limits the count to the size of the vertex array before it is used to reverse and to
        // index.
        const int count = std::clamp(polygon.count, 0, kMaxPolygonVertices);
        if (mirrored_) std::reverse(polygon.vertices, polygon.vertices + count);
        float centre[3] = {0.0f, 0.0f, 0.0f};
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < 3; ++c) centre[c] += v[polygon.vertices[k]].position[c];
        if (count > 0)
            for (int c = 0; c < 3; ++c) polygon.centre[c] = centre[c] / static_cast<float>(count);
    }
}

CellOutline cellOutlineOf(const StepVectors& step, const std::array<int, 3>& points, bool periodic) {
    CellOutline cell;
    // The box centre lies at the middle of the points: point 0 is (0.5 - n / 2) steps from it.
    const double firstPoint = periodic ? 0.5 : 0.0;
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) {
            cell.edge[a][c] = points[a] * step[a][c];
            // With 4 points the corner is 2 steps before the box centre, or 1.5 when periodic,
            // which is exactly where point 0 lies.
            cell.corner.r[c] += (firstPoint - 0.5 * points[a]) * step[a][c];
        }
    return cell;
}

std::array<std::array<Vec3, 2>, 12> cellEdgeLines(const CellOutline& cell) {
    auto cornerAt = [&cell](int i, int j, int k) {
        Vec3 p = cell.corner.r;
        for (int c = 0; c < 3; ++c) p[c] += i * cell.edge[0][c] + j * cell.edge[1][c] + k * cell.edge[2][c];
        return p;
    };
    std::array<std::array<Vec3, 2>, 12> lines{};
    int n = 0;
    // Four edges along each axis, from the corners of the face across it.
    for (int a = 0; a < 3; ++a) {
        // Together b and c span the face across a. For a = 1, u = 1 and v = 0 the line runs from
        // corner (0, 0, 1) to (0, 1, 1).
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int u = 0; u < 2; ++u)
            for (int v = 0; v < 2; ++v) {
                int from[3] = {0, 0, 0};
                from[b] = u;
                from[c] = v;
                int to[3] = {from[0], from[1], from[2]};
                to[a] = 1;
                lines[n++] = {cornerAt(from[0], from[1], from[2]), cornerAt(to[0], to[1], to[2])};
            }
    }
    return lines;
}

std::vector<Vec3> cellCopyOffsets(const CellOutline& cell, const CellRepeat& repeat) {
    std::vector<Vec3> offsets;
    // Counts below 1 are taken as 1, so the list is never empty and starts with the zero offset.
    // The third axis varies fastest; 2 x 1 x 3 gives 6 offsets.
    for (int i = 0; i < std::max(repeat[0], 1); ++i)
        for (int j = 0; j < std::max(repeat[1], 1); ++j)
            for (int k = 0; k < std::max(repeat[2], 1); ++k) {
                Vec3 t{};
                for (int c = 0; c < 3; ++c) t[c] = i * cell.edge[0][c] + j * cell.edge[1][c] + k * cell.edge[2][c];
                offsets.push_back(t);
            }
    return offsets;
}

Vec3 cellBlockCentring(const CellOutline& cell, const CellRepeat& repeat) {
    Vec3 shift{};
    // The block's centre lies (n - 1) / 2 edges beyond the first cell's: 3 cells shift back by one
    // edge, 2 by half an edge, 1 not at all.
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) shift[c] -= 0.5 * (std::max(repeat[a], 1) - 1) * cell.edge[a][c];
    return shift;
}

double cellBlockReach(const CellOutline& cell, const CellRepeat& repeat) {
    const Vec3 shift = cellBlockCentring(cell, repeat);
    double reach = 0;
    // The farthest point of a parallelepiped is one of its corners, so eight suffice. All are
    // measured because a periodic cell is not centred on the box centre, which makes opposite
    // corners differ in distance.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                const int m[3] = {i * std::max(repeat[0], 1), j * std::max(repeat[1], 1), k * std::max(repeat[2], 1)};
                Vec3 p{};
                for (int c = 0; c < 3; ++c)
                    p[c] = cell.corner.r[c] + shift[c] + m[0] * cell.edge[0][c] + m[1] * cell.edge[1][c] +
                           m[2] * cell.edge[2][c];
                reach = std::max(reach, length(p));
            }
    return reach;
}

std::optional<CellPeriods> CellPeriods::of(const StepVectors& cellEdges) {
    CellPeriods p;
    p.edges_ = columns(cellEdges);
    const double det = determinant(p.edges_);
    // Tested before the inverse, which divides by this determinant.
    if (!std::isfinite(det) || det == 0) return std::nullopt;
    p.toFraction_ = inverse(p.edges_);
    return p;
}

Vec3 CellPeriods::nearestImage(const Vec3& d) const {
    Vec3 f = times(toFraction_, d);
    // Leaves each fraction between -0.5 and 0.5: 0.8 becomes -0.2, and -0.7 becomes 0.3.
    for (double& x : f) x -= std::nearbyint(x);
    return times(edges_, f);
}

}  // namespace kelvor
