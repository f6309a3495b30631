// The pop-up menu of the main window as data: five submenus and the main menu, each
// entry a text and the key code that does the same thing. The menu has no behaviour of
// its own; choosing an entry hands its value to the keyboard handler.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// A line of 32 underscores with the value 0: choosing it only redraws.
inline constexpr const char* kMenuSeparatorText = "________________________________";

enum class MenuEntryKind { Command, Separator, Submenu };

struct MenuEntry {
    MenuEntryKind kind = MenuEntryKind::Command;
    std::string text;
    int value = 0;     // key code for a command, 0 for a separator
    int submenu = -1;  // for a submenu entry: its index in MenuTable::menus
};

struct Menu {
    std::string title;  // the text under which the main menu shows a submenu; "" for the main menu
    std::vector<MenuEntry> entries;
};

// The menus in the order they are created: the five submenus, then the main menu,
// which is the last one and the one attached to the right mouse button.
struct MenuTable {
    std::vector<Menu> menus;
    const Menu& mainMenu() const { return menus.back(); }
};

// What the start-up settings decide about the menus: the cut-plane entries exist only
// without a stored surface, the two reflection entries only with a reflection texture.
struct MenuConditions {
    bool storedSurfaceConfigured = false;
    bool reflectionTextureConfigured = false;
};

MenuTable buildMenuTable(const MenuConditions& conditions);

// The call the menu callback makes for a chosen value: onKey(key, x, y) with x = y = 0.
struct MenuKeyCall {
    unsigned char key = 0;
    int x = 0;
    int y = 0;
};
// A value outside the character codes 0..255 is no key and gives no call.
std::optional<MenuKeyCall> menuKeyCall(int value);

// Whether a key code reaches the function-key handler first (codes below 12: the
// separator value 0 and the render-mode values 2..8 act as function keys).
bool keyActsAsFunctionKey(unsigned char key);

}  // namespace kelvor
