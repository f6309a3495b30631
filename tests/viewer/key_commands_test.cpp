// The command table the keyboard, the help and the menus are made from: a key can
// be neither dispatched twice nor left without a handler, and every menu text in it
// is offered by some menu.
#include "viewer/key_commands.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "viewer/menu_table.h"

namespace kelvor {
namespace {

TEST(KeyCommands, EachCodeOnceAndEveryCharacterKeyHasAnAction) {
    std::set<int> codes;
    for (const KeyCommand& c : keyCommands()) {
        SCOPED_TRACE(c.keys);
        ASSERT_NE(c.keys, nullptr);
        ASSERT_NE(c.description, nullptr);
        if (c.code < 0) {
            // Reached through other callbacks: nothing here may claim to handle it.
            EXPECT_EQ(c.action, nullptr);
            EXPECT_EQ(c.menuText, nullptr);
            continue;
        }
        EXPECT_TRUE(codes.insert(c.code).second) << "code " << c.code << " twice";
        EXPECT_LE(c.code, 255);
        // Codes below 12 go to the function-key handler; an action as well would run
        // the command twice.
        EXPECT_EQ(c.action == nullptr, c.code < 12);
        EXPECT_EQ(findKeyCommand(c.code), &c);
    }
    for (int code : std::initializer_list<int>{0, 10, 11, 12, 'A', 'z', 200, 255, -1}) EXPECT_EQ(findKeyCommand(code), nullptr) << code;
}

TEST(KeyCommands, MenuEntriesShowTheirCommandsText) {
    std::set<int> offered;
    const MenuTable table = buildMenuTable({false, true});  // every entry present
    for (const Menu& menu : table.menus)
        for (const MenuEntry& e : menu.entries) {
            if (e.kind != MenuEntryKind::Command) continue;
            const KeyCommand* c = findKeyCommand(e.value);
            ASSERT_NE(c, nullptr) << e.text;
            ASSERT_NE(c->menuText, nullptr) << e.text;
            EXPECT_EQ(e.text, c->menuText);
            offered.insert(e.value);
        }
    for (const KeyCommand& c : keyCommands()) {
        if (c.menuText == nullptr) continue;
        EXPECT_TRUE(offered.count(c.code)) << "not in any menu: " << c.menuText;
    }
}

}  // namespace
}  // namespace kelvor
