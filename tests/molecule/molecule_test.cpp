// Default appearance of atoms and how the appearance table overrides it.
#include "molecule/molecule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvor {
namespace {

// Checks which colour and radius an atom is drawn with, first from the built-in defaults and then
// with table entries laid over them, and how bond names are stored by index. Elements count from 0
// and entry types from 1, so element 5 is matched by an entry of type 6, and the unlisted element
// -1 by type 0, the bond entry. Spheres and ellipsoids are looked up separately and fall back
// differently.
AtomTypeStyle style(int type, Rgba color, float radius) { return AtomTypeStyle{type, color, radius}; }

// Ellipsoid defaults differ from the sphere's in two places: hydrogen has a slightly bluer grey,
// and elements without a default get all zeros, alpha included, instead of purple.
TEST(Appearance, DefaultColoursAndRadii) {
    struct Case {
        int element;
        Rgba color;
        double radius;
        Rgba ellipsoid;
    } cases[] = {
        {0, {0.7f, 0.7f, 0.6f, 1}, 0.10, {0.7f, 0.7f, 0.7f, 1}},
        {5, {0.2f, 0.2f, 0.3f, 1}, 0.25, {0.2f, 0.2f, 0.3f, 1}},
        {6, {0.0f, 0.6f, 0.2f, 1}, 0.24, {0.0f, 0.6f, 0.2f, 1}},
        {7, {0.6f, 0.0f, 0.2f, 1}, 0.23, {0.6f, 0.0f, 0.2f, 1}},
        {8, {0.3f, 0.6f, 0.3f, 1}, 0.21, {0.3f, 0.6f, 0.3f, 1}},
        {15, {0.7f, 0.7f, 0.2f, 1}, 0.34, {0.7f, 0.7f, 0.2f, 1}},
        {16, {0.3f, 0.5f, 0.3f, 1}, 0.34, {0.3f, 0.5f, 0.3f, 1}},
        {25, {0.5f, 0.0f, 0.5f, 1}, 0.30, {0, 0, 0, 0}},
        {-1, {0.5f, 0.0f, 0.5f, 1}, 0.30, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SphereAppearance look = sphereAppearance(c.element, {}, kDefaultCovalentRadii);
        EXPECT_EQ(look.color, c.color) << c.element;
        EXPECT_DOUBLE_EQ(look.radius, c.radius) << c.element;
        EXPECT_EQ(ellipsoidColor(c.element, {}), c.ellipsoid) << c.element;
    }
}

// An entry radius of 0 asks for the covalent radius divided by 57, so carbon gets 77 / 57. The
// last matching entry replaces earlier ones whole: the second oxygen entry gives 73 / 57, not the
// 0.4 of the first. Labels go the other way, since labelOffset takes the first match.
TEST(Appearance, TableEntriesOverrideTheDefaults) {
    const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1}, green{0, 1, 0, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    struct Case {
        const char* what;
        std::vector<AtomTypeStyle> styles;
        int element;
        Rgba color;
        double radius;
    } cases[] = {
        {"carbon entry radius 0: covalent / 57", {style(6, red, 0)}, 5, red, 77 / 57.0},
        {"carbon entry radius 0.5", {style(6, red, 0.5f)}, 5, red, 0.5f},
        {"two oxygen entries: the later one wins", {style(8, red, 0.4f), style(8, blue, 0)}, 7, blue, 73 / 57.0},
        {"hydrogen entry radius 0", {style(1, green, 0)}, 0, green, 55 / 57.0},
        {"unlisted atom takes the bond entry", {style(0, grey, 0.1f)}, -1, grey, 0.1f},
        {"unlisted atom, bond entry radius 0", {style(0, grey, 0)}, -1, grey, kUnlistedAtomRadius},
        {"entry of another element changes nothing", {style(7, red, 0.9f)}, 5, {0.2f, 0.2f, 0.3f, 1}, 0.25},
        {"noble gas entry radius 0: no covalent radius", {style(54, red, 0)}, 53, red, 0.0},
    };
    for (const auto& c : cases) {
        SphereAppearance look = sphereAppearance(c.element, c.styles, kDefaultCovalentRadii);
        EXPECT_EQ(look.color, c.color) << c.what;
        // Radii given as floats are expected as floats too, because 0.1f widened to double is not
        // 0.1.
        EXPECT_DOUBLE_EQ(look.radius, c.radius) << c.what;
    }
}

TEST(Appearance, EllipsoidColourOfUnlistedElementsIsTheSecondEntry) {
    const Rgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    std::vector<AtomTypeStyle> styles{style(6, red, 0), style(8, blue, 0)};
    EXPECT_EQ(ellipsoidColor(25, styles), blue);       // iron: second entry's colour
    EXPECT_EQ(ellipsoidColor(5, styles), red);         // carbon: its own entry
    EXPECT_EQ(ellipsoidColor(0, styles), (Rgba{0.7f, 0.7f, 0.7f, 1}));  // hydrogen without entry
    std::vector<AtomTypeStyle> one{style(6, red, 0)};
    // With a single entry there is no second one to borrow from, so the result is all zeros again.
    EXPECT_EQ(ellipsoidColor(25, one), (Rgba{0, 0, 0, 0}));
}

TEST(MoleculeBondNames, GrowBeyondTheFixedTableAndKeepLongTexts) {
    Molecule m;
    std::string longName = "Cl123456789---Cl987654321 3\n";
    m.setBondName(1, "C1---O1");
    // The jump from 1 to 6000 must keep the name already stored and leave the indices between them
    // reading as empty text, as do negative indices and those past the end.
    m.setBondName(6000, longName);
    EXPECT_STREQ(m.bondName(1), "C1---O1");
    EXPECT_EQ(std::string(m.bondName(6000)), longName);
    EXPECT_STREQ(m.bondName(5999), "");
    EXPECT_STREQ(m.bondName(-3), "");
    EXPECT_STREQ(m.bondName(100000), "");
}

}  // namespace
}  // namespace kelvor
