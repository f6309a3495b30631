// Label offsets and raster positions.
#include "molecule/labels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/element_table.h"

namespace kelvor {
namespace {

// Checks how an atom's label is placed: a positive offset is worked out from the atom's radius and
// the box, and the raster position is then shifted by a given offset along one axis. Element
// numbers count from 0 and table entries from 1, so element 5 matches entry 6, and -1 matches
// entry 0. An entry radius is divided by the box minus 2, as in 0.5 / 18 for a box of 20, but by
// the box itself for boxes of 2 and 1.5.
TEST(LabelOffset, FirstEntryOrCovalentRadius) {
    const std::array<float, 4> c{1, 1, 1, 1};
    struct Case {
        const char* what;
        std::vector<AtomTypeStyle> styles;
        int element;
        float box;
        double offset;
    } cases[] = {
        {"carbon, no entry", {}, 5, 20, 77 / 6000.0 + 0.002},
        {"carbon entry radius 0.5", {{6, c, 0.5f}}, 5, 20, 0.5 / 18 + 0.002},
        {"first of two entries decides", {{6, c, 0.5f}, {6, c, 0.9f}}, 5, 20, 0.5 / 18 + 0.002},
        {"noble gas without entry", {}, 53, 20, 0.002},
        {"unlisted element without entry", {}, -1, 20, 0.002},
        {"unlisted element takes the bond entry", {{0, c, 0.1f}}, -1, 20, 0.1 / 18 + 0.002},
        {"box of 2 A with an entry", {{6, c, 0.5f}}, 5, 2, 0.5 / 2 + 0.002},
        {"box of 1.5 A with an entry", {{6, c, 0.5f}}, 5, 1.5f, 0.5 / 1.5 + 0.002},
        {"box of 0 with an entry", {{6, c, 0.5f}}, 5, 0, 0.002},
        {"box of 0 without entry", {}, 5, 0, 0.002},
    };
    for (const auto& k : cases) {
        double r = labelOffset(k.element, k.styles, kDefaultCovalentRadii, k.box);
        EXPECT_NEAR(r, k.offset, 1e-7) << k.what;
        EXPECT_TRUE(std::isfinite(r) && r > 0) << k.what;
    }
}

// Variants 0 to 2 add r along x, y and z, and 3 to 5 subtract it along z, y and x, so v and 5 - v
// are opposite. Other numbers leave the point alone.
TEST(LabelPosition, MovesAlongTheVariantDirection) {
    const std::array<float, 3> p{0.5f, 0.4f, 0.3f};
    const float r = 0.25f;
    struct Case {
        int variant;
        std::array<float, 3> expected;
    } cases[] = {
        {0, {0.75f, 0.4f, 0.3f}}, {1, {0.5f, 0.65f, 0.3f}}, {2, {0.5f, 0.4f, 0.55f}},
        {3, {0.5f, 0.4f, 0.05f}}, {4, {0.5f, 0.15f, 0.3f}}, {5, {0.25f, 0.4f, 0.3f}},
        {6, {0.5f, 0.4f, 0.3f}},  {-1, {0.5f, 0.4f, 0.3f}},
    };
    for (const auto& c : cases) {
        auto q = labelRasterPosition(p, c.variant, r);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(q[i], c.expected[i]) << c.variant;
    }
}

}  // namespace
}  // namespace kelvor
