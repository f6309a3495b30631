// Element lookup and the per-element tables.
#include "model/element_table.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

// The lookup rewrites its argument: the second character is lowered, while the first is never
// raised, so "CL" is found and "c" is not. After an "XX_" prefix the rule applies to the rest, but
// a bare "XX_" has no rest and becomes "Xx_". Iodine is listed as J, so "I" finds nothing.
TEST(ElementIndex, LooksUpSymbolsAndLowersTheSecondCharacter) {
    struct Case {
        const char* text;
        int index;
        const char* after;
    } cases[] = {
        {"C", 5, "C"},        {"CL", 16, "Cl"},     {"Cl", 16, "Cl"},   {"I", -1, "I"},     {"J", 52, "J"},
        {"c", -1, "c"},       {"D", -1, "D"},       {"C1", -1, "C1"},   {"XX_C", 5, "XX_C"}, {"XX_CL", 16, "XX_Cl"},
        {"Xe", 53, "Xe"},     {"XE", 53, "Xe"},     {"X", -1, "X"},     {"XX_", -1, "Xx_"},  {"", -1, ""},
        {"H", 0, "H"},        {"Mt", 108, "Mt"},    {"Rf", 105, "Rf"},  {"NA", 10, "Na"},    {"Ku", 103, "Ku"},
    };
    for (const auto& c : cases) {
        // A fresh copy, because elementIndex changes the string it is given; elementIndexOf below
        // must find the same index from the untouched text.
        std::string text = c.text;
        EXPECT_EQ(elementIndex(text), c.index) << c.text;
        EXPECT_EQ(text, c.after) << c.text;
        EXPECT_EQ(elementIndexOf(c.text), c.index) << c.text;
    }
}

TEST(ElementTables, HoldTheBuiltInValues) {
    EXPECT_EQ(ElementSymbols.size(), 109u);
    EXPECT_STREQ(ElementSymbols[52], "J");
    EXPECT_EQ(covalentRadius(kDefaultCovalentRadii, 5), 77);
    EXPECT_EQ(covalentRadius(kDefaultCovalentRadii, 0), 55);
    EXPECT_EQ(covalentRadius(kDefaultCovalentRadii, 53), 0);  // xenon has none
    EXPECT_EQ(covalentRadius(kDefaultCovalentRadii, 94), 182);
    // Indices run from 0 to 108. One outside gives 0, the same answer as an element without a
    // tabulated radius.
    EXPECT_EQ(covalentRadius(kDefaultCovalentRadii, -1), 0);
    EXPECT_EQ(covalentRadius(kDefaultCovalentRadii, 109), 0);
    EXPECT_EQ(electronegativity(5), 250);
    EXPECT_EQ(electronegativity(82), 167);
    EXPECT_EQ(electronegativity(83), 0);  // polonium onwards: none tabulated
    EXPECT_EQ(electronegativity(-1), 0);
}

// A scene's own table changes without touching the built-in one.
TEST(ElementTables, AChangedCopyLeavesTheBuiltInRadii) {
    // The table is copied by value; were its storage shared, the last check would see 66.
    CovalentRadii radii = kDefaultCovalentRadii;
    radii[7] = 66;
    EXPECT_EQ(covalentRadius(radii, 7), 66);
    EXPECT_EQ(covalentRadius(kDefaultCovalentRadii, 7), 73);
}

}  // namespace
}  // namespace kelvor
