// The key help: every key of the main window has exactly one line, and every menu
// entry's key is explained.
#include "viewer/key_help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "viewer/menu_table.h"

namespace kelvor {
namespace {

// How the help names a key code that the keyboard handler or a menu entry uses.
std::string helpName(int code) {
    // Escape and the space bar need names of their own: the last return would turn them into a raw
    // control character and a blank, and no key column in the help holds those.
    if (code == 27) return "Esc";
    if (code == ' ') return "space";
    // Codes 1 to 11 are function keys, so 9 gives "F9". The character '1' is code 49 and falls
    // through to the last return, which gives "1", so the two never share a name.
    if (code >= 1 && code <= 11) return "F" + std::to_string(code);
    return std::string(1, static_cast<char>(code));
}

// Puts the first column of the table into a set, so a failed insertion means a duplicate and a
// failed lookup means a missing key. A line that neither list below asks for, such as the mouse
// actions, is checked for being unique and described, but not for being there.
TEST(KeyHelp, EveryKeyHasOneLine) {
    // Case matters here: k and K are separate commands with a line each. A new character key has
    // to be added to this string, or its missing help line goes unnoticed by this test.
    const std::string keys = "qoEpsmCtNLabliePD*/kK+-13579wWuUrQVBTXYZfF><=~hxHMcd";
    std::set<std::string> listed;
    for (const KeyHelpEntry& e : keyHelpTable()) {
        EXPECT_TRUE(listed.insert(e.keys).second) << "twice: " << e.keys;
        // Only the key column has to be unique. Descriptions may repeat, as E and p do, so this
        // asks for no more than some text.
        EXPECT_FALSE(e.description.empty()) << e.keys;
    }
    for (char k : keys) EXPECT_TRUE(listed.count(std::string(1, k))) << "missing key " << k;
    // Keys whose column holds a word instead of one character are compared as whole strings, in
    // the spelling of the help table.
    for (const char* k : {"Esc", "space", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "arrows", "page up",
                          "page down"})
        EXPECT_TRUE(listed.count(k)) << "missing key " << k;
}

// Works from the menus towards the help: each command entry's code is turned into its help name
// and looked up. An entry with code 86 becomes "V" and needs a line whose key column is exactly
// "V".
TEST(KeyHelp, EveryMenuCommandIsExplained) {
    std::set<std::string> listed;
    for (const KeyHelpEntry& e : keyHelpTable()) listed.insert(e.keys);
    const MenuTable table = buildMenuTable({false, true});
    for (const Menu& menu : table.menus)
        for (const MenuEntry& e : menu.entries)
            if (e.kind == MenuEntryKind::Command) {
                // The value is read as a key code only after the kind check above; entries of
                // another kind are passed over.
                EXPECT_TRUE(listed.count(helpName(e.value))) << e.text;
            }
}

// Reads the text back line by line in step with the table, so a missing, extra or reordered line
// shows up at the entry where it happens. The second half checks that printing to a file gives the
// same bytes.
TEST(KeyHelp, TextHasOneAlignedLinePerEntry) {
    const std::string text = keyHelpText();
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Keys of the main window:");
    // npos stands for a column that is not known yet. The first entry sets it and the later ones
    // must match it, so the test holds for any column width.
    std::size_t count = 0, column = std::string::npos;
    for (const KeyHelpEntry& e : keyHelpTable()) {
        // Asserted, because a failed read leaves no line for this entry and the checks below would
        // report nonsense.
        ASSERT_TRUE(std::getline(in, line));
        // With start position 0, rfind can match only at the beginning of the line. The blank
        // after the key keeps "  p " from being satisfied by the line of "page up".
        EXPECT_EQ(line.rfind("  " + e.keys + " ", 0), 0u) << line;
        const std::size_t at = line.find(e.description);
        ASSERT_NE(at, std::string::npos) << line;
        if (column == std::string::npos) column = at;
        EXPECT_EQ(at, column) << line;  // descriptions start in one column
        ++count;
    }
    EXPECT_EQ(count, keyHelpTable().size());
    // The newline that ends the last entry does not count as a further line for getline, so this
    // read fails unless text follows the table.
    EXPECT_FALSE(std::getline(in, line));

    // The stream is written first and read afterwards; the rewind between the two is required by
    // the C library and also brings the position back to the start.
    std::FILE* out = std::tmpfile();
    printKeyHelp(out);
    std::rewind(out);
    // The buffer is one byte longer than the expected text. With the exact size, surplus output
    // would be cut off by fread and the comparison would still succeed.
    std::string printed(text.size() + 1, '\0');
    // With an item size of 1, fread returns the number of bytes it read, so the resize drops the
    // unused tail and a short output is seen as short.
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    EXPECT_EQ(printed, text);
}

// The help is what users read and what scripts around the viewer may match: it is
// kept letter for letter, whatever way the key table is kept in the code.
TEST(KeyHelp, TextIsExactlyTheKnownTable) {
    // The literals join into one string. Unlike the tests above, which take their expectation from
    // the table itself, this one is written out, so a changed word, order or spacing in the table
    // fails here until the same line is edited.
    const std::string expected =
        "Keys of the main window:\n"
        "  h             print this key table\n"
        "  Esc           quit (the settings are written)\n"
        "  q             quit (the settings are written)\n"
        "  o             release the grid values and the surface (the pictures stay; no rebuild afterwards)\n"
        "  E             write the scene as PDF\n"
        "  p             write the scene as PDF\n"
        "  s             save a screenshot (PPM, or PNG by its name) and the view state\n"
        "  m             colour material on/off\n"
        "  C             cull faces on/off\n"
        "  t             transparency on/off\n"
        "  N             nice (depth-sorted) or fast transparency, used by the next rebuild\n"
        "  L             legend on/off\n"
        "  a             atoms on/off\n"
        "  b             bonds on/off\n"
        "  l             atom labels on/off\n"
        "  i             isosurface on/off\n"
        "  e             thermal ellipsoids and line bonds instead of spheres and cylinders\n"
        "  P             cut plane on/off (not with a stored surface)\n"
        "  D             define the cut plane: click three atoms (not with a stored surface)\n"
        "  *             move the cut plane by +0.01 along its normal\n"
        "  /             move the cut plane by -0.01 along its normal\n"
        "  k             field of view +1 degree\n"
        "  K             field of view -1 degree\n"
        "  +             next label font\n"
        "  -             previous label font\n"
        "  1             ellipsoids at 10 % probability\n"
        "  3             ellipsoids at 30 % probability\n"
        "  5             ellipsoids at 50 % probability\n"
        "  7             ellipsoids at 70 % probability\n"
        "  9             ellipsoids at 90 % probability\n"
        "  w             contour lines farther apart\n"
        "  W             contour lines closer together\n"
        "  u             contour lines thicker\n"
        "  U             contour lines thinner\n"
        "  r             one more smoothing pass, rebuild the surface\n"
        "  Q             quads instead of triangles on/off, rebuild the surface\n"
        "  V             open the iso-value window\n"
        "  B             choose the background colour\n"
        "  T             choose the text colour\n"
        "  X             turn continuously about the screen's X axis\n"
        "  Y             turn continuously about the screen's Y axis\n"
        "  Z             turn continuously about the screen's Z axis\n"
        "  space         stop turning and stop a movie capture\n"
        "  f             record a movie of one full turn\n"
        "  F             record the running rotation as movie on/off\n"
        "  >             print the orientation matrix\n"
        "  <             read an orientation matrix from the console\n"
        "  =             load the view state from mconf.dat\n"
        "  ~             open the about window\n"
        "  x             show or hide the surface extrema (spheres with their values)\n"
        "  H             write the area histogram picture histogram.png\n"
        "  M             write the coloured surface as mesh (--mesh FILE, else surface.ply)\n"
        "  d             measuring on/off: clicks on atoms give distances, angles, torsions\n"
        "  c             next colour map: classic, viridis, cividis, rwb, coolwarm (kept in the settings)\n"
        "  F1            next lighting and culling state (printed)\n"
        "  F2            line anti-aliasing on/off\n"
        "  F3            wire frame\n"
        "  F4            points\n"
        "  F5            filled polygons\n"
        "  F6            reflection texture (replace) on/off\n"
        "  F7            reflection texture (modulate) on/off\n"
        "  F8            contour line map on/off\n"
        "  F9            draw the cut plane before or after the surface\n"
        "  arrows        turn the model 1 degree (Shift 0.1, Ctrl 5); with Alt move it by 0.5\n"
        "  page up       move the model closer (Shift, Ctrl, Alt scale the step)\n"
        "  page down     move the model farther away (Shift, Ctrl, Alt scale the step)\n"
        "  left drag     turn the model\n"
        "  middle drag   move the model\n"
        "  wheel         move the model closer or farther away\n"
        "  click         pick an atom or bond (while measuring, key M, or while defining the cut plane)\n"
        "  right button  menu\n";
    // Whole strings are compared, so the padding and the final newline count as well.
    EXPECT_EQ(keyHelpText(), expected);
}

}  // namespace
}  // namespace kelvor
