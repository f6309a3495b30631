// Depth orders: sorting by each centre component in both directions, stability, the
// keys that plain comparisons get wrong (negative zero, NaN), and the sort by runs.
#include "surface/polygon_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kelvor {
namespace {

SurfacePolygon polygon(float x, float y, float z, int id) {
    SurfacePolygon p{};
    p.centre[0] = x;
    p.centre[1] = y;
    p.centre[2] = z;
    p.count = 3;
    p.vertices[0] = id;
    return p;
}

TEST(PolygonSort, SixOrdersAreSortedAndStable) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> coarse(-20, 20);  // many equal keys
    SurfaceArrays a;
    for (int q = 0; q < 5000; ++q)
        a.polygons.push_back(polygon(coarse(random) * 0.1f, coarse(random) * 0.37f, coarse(random) * 1e-3f, q));
    for (int order = 1; order <= 6; ++order) {
        SCOPED_TRACE(order);
        SurfaceArrays s = a;
        sortPolygonsForOrder(s, order);
        ASSERT_EQ(s.polygons.size(), a.polygons.size());
        const int axis = (order - 1) / 2;
        const bool ascending = order % 2 == 1;
        for (std::size_t q = 1; q < s.polygons.size(); ++q) {
            const float prev = s.polygons[q - 1].centre[axis], cur = s.polygons[q].centre[axis];
            if (ascending) {
                ASSERT_LE(prev, cur);
            } else {
                ASSERT_GE(prev, cur);
            }
            // Equal keys keep the order they had.
            if (prev == cur) {
                ASSERT_LT(s.polygons[q - 1].vertices[0], s.polygons[q].vertices[0]);
            }
        }
    }
}

TEST(PolygonSort, NegativeZeroEqualsZeroAndNaNGoesLast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SurfaceArrays a;
    a.polygons = {polygon(nan, 0, 0, 0), polygon(0.0f, 0, 0, 1), polygon(-1.0f, 0, 0, 2), polygon(-0.0f, 0, 0, 3),
                  polygon(-std::numeric_limits<float>::infinity(), 0, 0, 4), polygon(2.0f, 0, 0, 5)};
    SurfaceArrays up = a;
    sortPolygons(up, SortAxis::X, SortDirection::Ascending);
    std::vector<int> ids;
    for (const auto& p : up.polygons) ids.push_back(p.vertices[0]);
    EXPECT_EQ(ids, (std::vector<int>{4, 2, 1, 3, 5, 0}));
    SurfaceArrays down = a;
    sortPolygons(down, SortAxis::X, SortDirection::Descending);
    ids.clear();
    for (const auto& p : down.polygons) ids.push_back(p.vertices[0]);
    EXPECT_EQ(ids, (std::vector<int>{5, 1, 3, 2, 4, 0}));
}

TEST(PolygonSort, EmptyAndSingleArraysAreLeftAlone) {
    SurfaceArrays a;
    sortPolygons(a, SortAxis::Z, SortDirection::Descending);
    EXPECT_TRUE(a.polygons.empty());
    a.polygons.push_back(polygon(1, 2, 3, 9));
    sortPolygons(a, SortAxis::Y, SortDirection::Ascending);
    ASSERT_EQ(a.polygons.size(), 1u);
    EXPECT_EQ(a.polygons[0].vertices[0], 9);
}

// The sort by runs must give exactly what one stable sort of all items gives: when the
// runs do not overlap (equal keys at a border included), when a run reaches below an
// earlier one (it then sorts everything), and with empty runs and keys that span
// anything from one to all 32 bits. The low half of an item is its first position.
TEST(PolygonSort, SortingByRunsEqualsOneSortOfAll) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint32_t>> runs;
    };
    std::mt19937 random(7);
    auto spread = [&](std::uint32_t low, std::uint32_t span, int n) {
        std::vector<std::uint32_t> keys;
        for (int q = 0; q < n; ++q) keys.push_back(low + static_cast<std::uint32_t>(random() % (std::uint64_t{span} + 1)));
        return keys;
    };
    const Case cases[] = {
        {"apart", {spread(0x100, 0xFF, 40), spread(0x300, 0xFFFF, 300), spread(0x20000, 0x3, 9)}},
        {"equal keys at the borders", {{5, 9, 9, 7}, {9, 9, 12, 10}, {12, 12}}},
        {"empty runs", {{}, {3, 1, 2}, {}, {}, {8, 4}, {}}},
        {"one run over all 32 bits", {spread(0, 0xFFFFFFFFu, 500)}},
        {"a run reaching below an earlier one", {spread(1000, 100, 50), {999, 1200, 1100}, spread(1300, 9, 20)}},
        {"the last run below all", {{40, 50}, {60, 70}, {10, 30, 20}}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> items, buffer;
        std::vector<std::size_t> starts;
        for (const auto& run : c.runs) {
            starts.push_back(items.size());
            for (std::uint32_t key : run) items.push_back((std::uint64_t{key} << 32) | items.size());
        }
        starts.push_back(items.size());
        std::vector<std::uint64_t> expected = items, scratch(items.size());
        const std::uint64_t* whole = sortItemsByKey(expected.data(), scratch.data(), expected.size());
        buffer.resize(items.size());
        const std::uint64_t* sorted = sortRunsByKey(items.data(), buffer.data(), starts.data(), c.runs.size());
        for (std::size_t q = 0; q < items.size(); ++q) ASSERT_EQ(sorted[q], whole[q]) << c.name << ", item " << q;
    }
}

}  // namespace
}  // namespace kelvor
