// The pop-up menu table: every entry's text and value, the submenus in their build
// order, separators, the entries that depend on the start-up settings, and the key
// call the menu callback makes for each kind of value.
#include "viewer/menu_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

using Rows = std::vector<std::pair<std::string, int>>;

// Builds the menu table under different start-up settings and compares it with literal rows, then
// follows menu values into the key call made from them. This helper flattens a menu into text and
// number pairs, so that a whole menu compares in one step; a submenu row gets a leading ">" and
// carries its index in the table, while other rows carry their key value. The literal table pins
// the texts and the order, the conditional test pins the row counts for all four settings, and the
// last test pins how a value is classed as a function key or an ordinary key.
Rows rows(const Menu& menu) {
    Rows r;
    for (const MenuEntry& e : menu.entries) {
        if (e.kind == MenuEntryKind::Submenu)
            r.emplace_back(">" + e.text, e.submenu);
        else
            r.emplace_back(e.text, e.value);
    }
    return r;
}

// The tests take the separator text from the table's own constant; its literal form of 32
// underscores is checked once, in the full-table test.
const std::string S = kMenuSeparatorText;

TEST(MenuTable, FullTableWithCutPlaneAndReflection) {
    // The first flag is the stored surface, the second the reflection texture. This pair gives the
    // longest table: the cut-plane rows need the first to be off, the reflection rows need the
    // second to be on.
    const MenuTable table = buildMenuTable({false, true});
    // Stops the test on a wrong count, because the loop below indexes the menus by position.
    ASSERT_EQ(table.menus.size(), 6u);
    EXPECT_EQ(S, std::string(32, '_'));

    // Positions matter: the numbers 0 to 4 in the ">" rows of the last menu are the places of the
    // five submenus before it. That last menu is the main one and has an empty title. Letter
    // values are character codes, such as 76 for 'L', and the F2 to F8 rows hold 2 to 8.
    const std::vector<std::pair<std::string, Rows>> expected = {
        {"Toggle Drawings on/off",
         {{"Legend (L)", 76}, {"Atoms (a)", 97}, {"Bonds (b)", 98}, {"Atom Labels (l)", 108}, {"Isosurface (i)", 105},
          {"Cut-Plane (P)", 80}}},
        {"Toggle Lighteffects on/off",
         {{"Transparency (t)", 116},
          {"Nice transparency (N)", 78},
          {"Cull Back Faces (C)", 67},
          {"Line Anti Aliasing (F2)", 2},
          {"Wire Frame Mode (F3)", 3},
          {"Point Mode (F4)", 4},
          {"Fill Mode (F5)", 5},
          {"Reflection [replace] (F6)", 6},
          {"Reflection [modulate] (F7)", 7},
          {"Contour Line Map (F8)", 8},
          {" decrease cont. line density(w)", 119},
          {" increase cont. line density(W)", 87},
          {" decrease cont. line thickness(U)", 85},
          {" increase cont. line thickness(u)", 117}}},
        {"Change ...", {{"Change Background Color (B)", 66}, {"Change Text Color (T)", 84}, {"Change Iso-Value (V)", 86},
                        {"Next Colour Map (c)", 99}, {"Measuring on/off (d)", 100}}},
        {"Ellipsoids ",
         {{"Probabillity 10 % (1)", 49},
          {"Probabillity 30 % (3)", 51},
          {"Probabillity 50 % (5)", 53},
          {"Probabillity 70 % (7)", 55},
          {"Probabillity 90 % (9)", 57},
          {"on/off (e)", 101}}},
        {"Continuous Rotation", {{"(X)", 88}, {"(Y)", 89}, {"(Z)", 90}, {"Stop Rotation (SPACE)", 32}}},
        {"",
         {{">Toggle Drawings on/off", 0}, {S, 0}, {">Toggle Lighteffects on/off", 1}, {S, 0}, {">Change ...", 2},
          {S, 0}, {"Define CutPlane (D)", 68}, {S, 0}, {">Ellipsoids ", 3}, {S, 0}, {">Continuous Rotation", 4},
          {S, 0}, {"Save Image (s)", 115}, {S, 0}, {"PDF Output (p, E)", 112}, {S, 0}, {"Create Animation (f)", 102},
          {S, 0}, {"Quit (q, ESC)", 27}, {S, 0}, {"About the author ", 126}}},
    };
    for (std::size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(table.menus[m].title, expected[m].first) << "menu " << m;
        EXPECT_EQ(rows(table.menus[m]), expected[m].second) << "menu " << m;
    }
    // Compares addresses, so mainMenu must refer to the last element itself and not to an equal
    // copy.
    EXPECT_EQ(&table.mainMenu(), &table.menus.back());
    for (const MenuEntry& e : table.mainMenu().entries)
        if (e.kind == MenuEntryKind::Separator) {
            EXPECT_EQ(e.value, 0);
        }
}

TEST(MenuTable, ConditionalEntries) {
    struct Case {
        MenuConditions conditions;
        std::size_t drawings, lights, mainRows;
        bool defineEntry;
    };
    // A stored surface removes one drawing row, from 6 to 5, and two main rows, from 21 to 19: the
    // cut-plane entry and one separator. The reflection texture adds the F6 and F7 rows, from 12
    // to 14. Neither setting changes the counts that the other controls.
    const Case cases[] = {
        {{false, false}, 6, 12, 21, true},
        {{false, true}, 6, 14, 21, true},
        {{true, false}, 5, 12, 19, false},
        {{true, true}, 5, 14, 19, false},
    };
    for (const Case& c : cases) {
        const MenuTable t = buildMenuTable(c.conditions);
        const std::string what = std::string("stored ") + (c.conditions.storedSurfaceConfigured ? "yes" : "no") +
                                 ", reflection " + (c.conditions.reflectionTextureConfigured ? "yes" : "no");
        EXPECT_EQ(t.menus[0].entries.size(), c.drawings) << what;
        EXPECT_EQ(t.menus[1].entries.size(), c.lights) << what;
        EXPECT_EQ(t.mainMenu().entries.size(), c.mainRows) << what;
        bool define = false, cutPlaneToggle = false;
        // The kind is tested too, so that a number held by a separator or submenu row cannot pass
        // for the key 'D'.
        for (const MenuEntry& e : t.mainMenu().entries) define |= e.value == 'D' && e.kind == MenuEntryKind::Command;
        for (const MenuEntry& e : t.menus[0].entries) cutPlaneToggle |= e.value == 'P';
        EXPECT_EQ(define, c.defineEntry) << what;
        // The toggle and the define entry must appear or vanish together, hence the same expected
        // flag for both.
        EXPECT_EQ(cutPlaneToggle, c.defineEntry) << what;
        // Separators never follow each other, whichever rows are left out.
        const auto& main = t.mainMenu().entries;
        // Starts at 1 because each row is compared with the one before it.
        for (std::size_t i = 1; i < main.size(); ++i)
            EXPECT_FALSE(main[i].kind == MenuEntryKind::Separator && main[i - 1].kind == MenuEntryKind::Separator)
                << what << " row " << i;
    }
}

TEST(MenuTable, MenuValuesReachTheKeyHandlerUnchanged) {
    struct Case {
        int value;
        bool call;
        bool functionKey;
    };
    // Low values act as function keys and character codes do not. The last two rows, -1 and 256,
    // lie just outside the range of an unsigned byte and must give no call at all.
    const Case cases[] = {
        {0, true, true},     // separator: function-key code 0, then only the common tail
        {3, true, true},     // "Wire Frame Mode (F3)" acts as F3
        {8, true, true},     // "Contour Line Map (F8)"
        {76, true, false},   // "Legend (L)"
        {27, true, false},   // "Quit (q, ESC)"
        {126, true, false},  // "About the author "
        {-1, false, false},
        {256, false, false},
    };
    for (const Case& c : cases) {
        const auto call = menuKeyCall(c.value);
        // Has to stop the test on a mismatch, since the checks below dereference the optional.
        ASSERT_EQ(call.has_value(), c.call) << c.value;
        // An expected empty result ends here, as there is no key or position to read.
        if (!call) continue;
        EXPECT_EQ(call->key, c.value);
        // A menu choice passes position 0, 0 to the key handler, whatever its value.
        EXPECT_EQ(call->x, 0);
        EXPECT_EQ(call->y, 0);
        EXPECT_EQ(keyActsAsFunctionKey(call->key), c.functionKey) << c.value;
    }
    // Pins the boundary: 11 is the last value taken as a function key and 12 already counts as an
    // ordinary one.
    EXPECT_FALSE(keyActsAsFunctionKey(12));
    EXPECT_TRUE(keyActsAsFunctionKey(11));
}

}  // namespace
}  // namespace kelvor
