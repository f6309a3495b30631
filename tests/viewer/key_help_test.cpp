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
    if (code == 27) return "Esc";
    if (code == ' ') return "space";
    if (code >= 1 && code <= 11) return "F" + std::to_string(code);
    return std::string(1, static_cast<char>(code));
}

TEST(KeyHelp, EveryKeyHasOneLine) {
    const std::string keys = "qoEpsmCtNLabliePD*/kK+-13579wWuUrQVBTXYZfF><=~hxHMcd";
    std::set<std::string> listed;
    for (const KeyHelpEntry& e : keyHelpTable()) {
        EXPECT_TRUE(listed.insert(e.keys).second) << "twice: " << e.keys;
        EXPECT_FALSE(e.description.empty()) << e.keys;
    }
    for (char k : keys) EXPECT_TRUE(listed.count(std::string(1, k))) << "missing key " << k;
    for (const char* k : {"Esc", "space", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "arrows", "page up",
                          "page down"})
        EXPECT_TRUE(listed.count(k)) << "missing key " << k;
}

TEST(KeyHelp, EveryMenuCommandIsExplained) {
    std::set<std::string> listed;
    for (const KeyHelpEntry& e : keyHelpTable()) listed.insert(e.keys);
    const MenuTable table = buildMenuTable({false, true});
    for (const Menu& menu : table.menus)
        for (const MenuEntry& e : menu.entries)
            if (e.kind == MenuEntryKind::Command) {
                EXPECT_TRUE(listed.count(helpName(e.value))) << e.text;
            }
}

TEST(KeyHelp, TextHasOneAlignedLinePerEntry) {
    const std::string text = keyHelpText();
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Keys of the main window:");
    std::size_t count = 0, column = std::string::npos;
    for (const KeyHelpEntry& e : keyHelpTable()) {
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line.rfind("  " + e.keys + " ", 0), 0u) << line;
        const std::size_t at = line.find(e.description);
        ASSERT_NE(at, std::string::npos) << line;
        if (column == std::string::npos) column = at;
        EXPECT_EQ(at, column) << line;  // descriptions start in one column
        ++count;
    }
    EXPECT_EQ(count, keyHelpTable().size());
    EXPECT_FALSE(std::getline(in, line));

    std::FILE* out = std::tmpfile();
    printKeyHelp(out);
    std::rewind(out);
    std::string printed(text.size() + 1, '\0');
    printed.resize(std::fread(printed.data(), 1, printed.size(), out));
    std::fclose(out);
    EXPECT_EQ(printed, text);
}

}  // namespace
}  // namespace kelvor
