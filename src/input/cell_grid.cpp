// Point geometry and element names for the readers of crystal grids.
#include "input/cell_grid.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "model/element_table.h"

namespace kelvor {

namespace {

// Checks and converts the geometry of grids laid over a cell, and interprets atom names. The check
// functions return an empty string for acceptable input and the reason otherwise, so a reader can
// run them before it stores anything. setPointGeometry fills the grid fields that unitBoxPosition
// later reads, so it has to run first. The name functions are independent of the grid.
double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The sign depends on the handedness of the axes, which is why cellVolume takes the absolute
// value.
double determinant(const Axes3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

}  // namespace

double cellVolume(const Axes3& axes) { return std::fabs(determinant(axes)); }

std::string checkCellAxes(const Axes3& axes) {
    // This test comes first because a NaN length would pass both comparisons of the range test
    // below.
    for (const Vec3& v : axes)
        for (double x : v)
            if (!std::isfinite(x)) return "an axis vector is not finite";
    // Far beyond any cell (an atom's nucleus, a light-year) but within what the
    // products and quotients of the geometry keep finite.
    for (const Vec3& v : axes)
        if (length(v) < 1e-4 || length(v) > 1e6) return format("an axis of length %G is not plausible (1e-4 to 1e6 Angstrom)", length(v));
    // Volume of a right-angled box with the same edges. For three axes of 10 it is 1000, and the
    // cell must then exceed a volume of 1e-6.
    const double scale = length(axes[0]) * length(axes[1]) * length(axes[2]);
    // Relative to the box of the same edge lengths: 1e-9 is far below any real cell
    // and far above rounding.
    if (!(scale > 0) || !(cellVolume(axes) > 1e-9 * scale)) return "the three axis vectors do not span a cell (they lie in one plane or one is zero)";
    return {};
}

void setPointGeometry(GridData& grid, const Vec3& firstPoint, const Axes3& step) {
    grid.firstPoint = firstPoint;
    grid.step = step;
    grid.origin = firstPoint;
    const int n[3] = {grid.nx, grid.ny, grid.nz};
    // Each point owns one whole step, so 100 points at 0.2 Angstrom give an edge of 20, not 19.8.
    for (int a = 0; a < 3; ++a) grid.edge[a] = n[a] * length(step[a]);
}

bool plausiblePosition(const Vec3& p) {
    // A NaN coordinate fails the comparison and so counts as not plausible.
    return std::fabs(p[0]) <= 1e6 && std::fabs(p[1]) <= 1e6 && std::fabs(p[2]) <= 1e6;
}

std::string checkBoxEdges(const Vec3& edges) {
    for (double e : edges)
        if (!(e >= 1e-4 && e <= 1e6)) return format("a box edge of length %G is not plausible (1e-4 to 1e6 Angstrom)", e);
    return {};
}

std::array<float, 3> unitBoxPosition(const GridData& grid, const Vec3& cartesian) {
    const int n[3] = {grid.nx, grid.ny, grid.nz};
    Vec3 centre = grid.firstPoint;
    // The middle lies (n - 1)/2 steps from the first point. With 4 points, step 0.5 and first
    // point 0 it is 0.75 and the edge is 2, so point 0 maps to (0 - 0.75)/2 + 0.5 = 0.125, which
    // is 0.5/4.
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) centre[c] += 0.5 * (n[a] - 1) * grid.step[a][c];
    std::array<float, 3> unit{};
    for (int c = 0; c < 3; ++c) unit[c] = static_cast<float>((cartesian[c] - centre[c]) / grid.edge[0] + 0.5);
    return unit;
}

std::string elementSymbolOfName(std::string_view name) {
    std::size_t letters = 0;
    while (letters < name.size() && letters < 2 && std::isalpha(static_cast<unsigned char>(name[letters]))) ++letters;
    // The longer prefix is tried first, so "Fe_pv" gives Fe. In "Cab" a letter follows "Ca", so
    // only "C" is tried. Without a leading letter the loop does not run and the result is empty.
    for (std::size_t take = letters; take >= 1; --take) {
        // A two-letter prefix only counts when the name ends there or a suffix mark follows.
        if (take == 2 && letters == 2 && name.size() > 2 && std::isalpha(static_cast<unsigned char>(name[2]))) continue;
        std::string symbol(name.substr(0, take));
        symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
        if (take == 2) symbol[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(symbol[1])));
        if (symbol == "I") symbol = "J";
        if (symbol != "J" && elementIndexOf(symbol) >= 0) return symbol;
        // J is accepted only where the name was written with I; a name that itself starts with J
        // is no element.
        if (symbol == "J" && take == 1 && (name[0] == 'I' || name[0] == 'i')) return symbol;
    }
    return {};
}

bool nameContains(std::string_view name, std::string_view word) {
    if (word.size() > name.size()) return false;
    // An empty word matches at once, even in an empty name.
    for (std::size_t i = 0; i + word.size() <= name.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < word.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(name[i + k])) == std::toupper(static_cast<unsigned char>(word[k]));
        if (same) return true;
    }
    return false;
}

}  // namespace kelvor
