// The cell drawn around a grid and the block of repeated cells.
#include "model/grid_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvor {
namespace {

double distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// A monoclinic grid of 4 x 5 x 2 points with steps (1, 0, 0), (0, 0.5, 0), (-0.3, 0, 1):
// the box centre lies at the middle of the points, so point 0 is (0.5 - n / 2) steps from
// it. A periodic grid's cell begins at point 0, another grid's box half a step earlier;
// either way the edges are the point counts times the steps.
TEST(CellOutline, CornerAndEdgesFollowTheSteps) {
    const StepVectors step{{{1.0, 0, 0}, {0, 0.5, 0}, {-0.3, 0, 1.0}}};
    const std::array<int, 3> n{4, 5, 2};
    Vec3 firstPoint{};
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) firstPoint[c] += (0.5 - 0.5 * n[a]) * step[a][c];
    struct Case {
        bool periodic;
        Vec3 corner;
    };
    const Case cases[] = {
        {true, firstPoint},
        {false, {firstPoint[0] - 0.5 * (1.0 - 0.3), firstPoint[1] - 0.25, firstPoint[2] - 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.periodic);
        const CellOutline cell = cellOutlineOf(step, n, c.periodic);
        EXPECT_LT(distance(cell.corner.r, c.corner), 1e-12);
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(cell.edge[a][k], n[a] * step[a][k]);
        // Twelve edges: four along each cell edge, from the eight distinct corners.
        const auto lines = cellEdgeLines(cell);
        std::vector<Vec3> corners;
        int along[3] = {0, 0, 0};
        for (const auto& line : lines) {
            Vec3 d{};
            for (int k = 0; k < 3; ++k) d[k] = line[1][k] - line[0][k];
            for (int a = 0; a < 3; ++a)
                if (distance(d, cell.edge[a]) < 1e-12) ++along[a];
            for (const Vec3& p : line)
                if (std::none_of(corners.begin(), corners.end(), [&p](const Vec3& q) { return distance(p, q) < 1e-9; }))
                    corners.push_back(p);
        }
        EXPECT_EQ(along[0], 4);
        EXPECT_EQ(along[1], 4);
        EXPECT_EQ(along[2], 4);
        EXPECT_EQ(corners.size(), 8u);
    }
}

// A block of cells: one translation per cell (the grid's own first, at zero), whole cell
// edges apart; the centring moves the block's middle onto the one cell's middle; the
// reach is the farthest corner of the moved block from the box centre.
TEST(CellOutline, BlockOfRepeatedCells) {
    // An orthogonal periodic cell 2 x 3 x 4 Angstrom with its corner at the origin's far
    // side: the reach is easy to count by hand.
    CellOutline cell;
    cell.edge = {{{2.0, 0, 0}, {0, 3.0, 0}, {0, 0, 4.0}}};
    cell.corner.r = {-1.0, -1.5, -2.0};
    struct Case {
        CellRepeat repeat;
        std::size_t count;
        Vec3 centring;
        double reach;
    };
    const Case cases[] = {
        {{1, 1, 1}, 1, {0, 0, 0}, std::sqrt(1.0 + 2.25 + 4.0)},
        {{2, 1, 1}, 2, {-1.0, 0, 0}, std::sqrt(4.0 + 2.25 + 4.0)},
        {{3, 2, 1}, 6, {-2.0, -1.5, 0}, std::sqrt(9.0 + 9.0 + 4.0)},
        {{0, 1, 1}, 1, {0, 0, 0}, std::sqrt(1.0 + 2.25 + 4.0)},  // a count below 1 is one cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<Vec3> offsets = cellCopyOffsets(cell, c.repeat);
        ASSERT_EQ(offsets.size(), c.count);
        EXPECT_EQ(offsets.front(), (Vec3{0, 0, 0}));
        for (const Vec3& t : offsets) {
            // Integer combinations of the edges.
            EXPECT_DOUBLE_EQ(std::fmod(t[0], 2.0), 0.0);
            EXPECT_DOUBLE_EQ(std::fmod(t[1], 3.0), 0.0);
            EXPECT_DOUBLE_EQ(t[2], 0.0);
            EXPECT_LT(t[0], 2.0 * std::max(c.repeat[0], 1));
        }
        EXPECT_LT(distance(cellBlockCentring(cell, c.repeat), c.centring), 1e-12);
        EXPECT_NEAR(cellBlockReach(cell, c.repeat), c.reach, 1e-12);
    }
}

}  // namespace
}  // namespace kelvor
