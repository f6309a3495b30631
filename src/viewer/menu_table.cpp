// The menu table: which commands each menu offers, in what order; their texts come
// from the command table.
#include "viewer/menu_table.h"

#include <initializer_list>
#include <utility>

#include "viewer/key_commands.h"

namespace kelvor {

namespace {

// The entry choosing the command with this code, under the command's menu text.
MenuEntry command(int code) {
    // A code that has no command, or whose command has no menu text, still gives an entry: its
    // text is empty and its value stays the code.
    const KeyCommand* key = findKeyCommand(code);
    return {MenuEntryKind::Command, key != nullptr && key->menuText != nullptr ? key->menuText : "", code, -1};
}

std::vector<MenuEntry> commands(std::initializer_list<int> codes) {
    std::vector<MenuEntry> entries;
    for (int code : codes) entries.push_back(command(code));
    return entries;
}

MenuEntry separator() { return {MenuEntryKind::Separator, kMenuSeparatorText, 0, -1}; }

}  // namespace

MenuTable buildMenuTable(const MenuConditions& conditions) {
    const bool cutPlane = !conditions.storedSurfaceConfigured;
    const bool reflection = conditions.reflectionTextureConfigured;
    MenuTable table;

    Menu drawings{"Toggle Drawings on/off", commands({'L', 'a', 'b', 'l', 'i'})};
    if (cutPlane) drawings.entries.push_back(command('P'));

    // The bare numbers are key codes themselves, not digit characters: 3 here is code 3, while '3'
    // in the ellipsoid menu is 51.
    Menu lights{"Toggle Lighteffects on/off", commands({'t', 'N', 'C', 2, 3, 4, 5})};
    if (reflection) lights.entries.push_back(command(6));
    if (reflection) lights.entries.push_back(command(7));
    for (MenuEntry& e : commands({8, 'w', 'W', 'U', 'u'})) lights.entries.push_back(std::move(e));

    Menu change{"Change ...", commands({'B', 'T', 'V', 'c', 'd'})};
    Menu ellipsoids{"Ellipsoids ", commands({'1', '3', '5', '7', '9', 'e'})};
    Menu rotation{"Continuous Rotation", commands({'X', 'Y', 'Z', ' '})};

    // This order fixes the indices 0 to 4 that the submenu entries below refer to. The local menus
    // are moved from here on, so titles must be read from the table.
    table.menus = {std::move(drawings), std::move(lights), std::move(change), std::move(ellipsoids),
                   std::move(rotation)};

    auto submenu = [&](int index) {
        return MenuEntry{MenuEntryKind::Submenu, table.menus[index].title, 0, index};
    };
    Menu main{"", {}};
    main.entries = {submenu(0), separator(), submenu(1), separator(), submenu(2), separator()};
    if (cutPlane) {
        main.entries.push_back(command('D'));
        main.entries.push_back(separator());
    }
    // The elements of an initializer list are const, so the loop takes each entry by value and
    // moves that copy.
    for (MenuEntry e : {submenu(3), separator(), submenu(4), separator(), command('s'), separator(), command('p'),
                        separator(), command('f'), separator(), command(27), separator(), command('~')})
        main.entries.push_back(std::move(e));
    // The main menu goes in last, at index 5, because mainMenu() returns the back element and its
    // submenu entries need menus with lower indices.
    table.menus.push_back(std::move(main));
    return table;
}

std::optional<MenuKeyCall> menuKeyCall(int value) {
    // The range is checked before the cast, which would otherwise wrap: 256 would become key 0,
    // the separator value.
    if (value < 0 || value > 255) return std::nullopt;
    return MenuKeyCall{static_cast<unsigned char>(value), 0, 0};
}

bool keyActsAsFunctionKey(unsigned char key) { return key < 12; }

}  // namespace kelvor
