// The menu table.
#include "viewer/menu_table.h"

#include <utility>

namespace kelvor {

namespace {

MenuEntry command(const char* text, int value) { return {MenuEntryKind::Command, text, value, -1}; }
MenuEntry separator() { return {MenuEntryKind::Separator, kMenuSeparatorText, 0, -1}; }

}  // namespace

MenuTable buildMenuTable(const MenuConditions& conditions) {
    const bool cutPlane = !conditions.storedSurfaceConfigured;
    MenuTable table;

    Menu drawings{"Toggle Drawings on/off", {}};
    drawings.entries = {command("Legend (L)", 'L'), command("Atoms (a)", 'a'), command("Bonds (b)", 'b'),
                        command("Atom Labels (l)", 'l'), command("Isosurface (i)", 'i')};
    if (cutPlane) drawings.entries.push_back(command("Cut-Plane (P)", 'P'));

    Menu lights{"Toggle Lighteffects on/off", {}};
    lights.entries = {command("Transparency (t)", 't'),      command("Nice transparency (N)", 'N'),
                      command("Cull Back Faces (C)", 'C'),   command("Line Anti Aliasing (F2)", 2),
                      command("Wire Frame Mode (F3)", 3),    command("Point Mode (F4)", 4),
                      command("Fill Mode (F5)", 5)};
    if (conditions.reflectionTextureConfigured) {
        lights.entries.push_back(command("Reflection [replace] (F6)", 6));
        lights.entries.push_back(command("Reflection [modulate] (F7)", 7));
    }
    lights.entries.push_back(command("Contour Line Map (F8)", 8));
    lights.entries.push_back(command(" decrease cont. line density(w)", 'w'));
    lights.entries.push_back(command(" increase cont. line density(W)", 'W'));
    lights.entries.push_back(command(" decrease cont. line thickness(U)", 'U'));
    lights.entries.push_back(command(" increase cont. line thickness(u)", 'u'));

    Menu change{"Change ...", {}};
    change.entries = {command("Change Background Color (B)", 'B'), command("Change Text Color (T)", 'T'),
                      command("Change Iso-Value (V)", 'V'), command("Next Colour Map (c)", 'c'),
                      command("Measuring on/off (d)", 'd')};

    Menu ellipsoids{"Ellipsoids ", {}};
    ellipsoids.entries = {command("Probabillity 10 % (1)", '1'), command("Probabillity 30 % (3)", '3'),
                          command("Probabillity 50 % (5)", '5'), command("Probabillity 70 % (7)", '7'),
                          command("Probabillity 90 % (9)", '9'), command("on/off (e)", 'e')};

    Menu rotation{"Continuous Rotation", {}};
    rotation.entries = {command("(X)", 'X'), command("(Y)", 'Y'), command("(Z)", 'Z'),
                        command("Stop Rotation (SPACE)", ' ')};

    table.menus = {std::move(drawings), std::move(lights), std::move(change), std::move(ellipsoids),
                   std::move(rotation)};

    auto submenu = [&](int index) {
        return MenuEntry{MenuEntryKind::Submenu, table.menus[index].title, 0, index};
    };
    Menu main{"", {}};
    main.entries = {submenu(0), separator(), submenu(1), separator(), submenu(2), separator()};
    if (cutPlane) {
        main.entries.push_back(command("Define CutPlane (D)", 'D'));
        main.entries.push_back(separator());
    }
    for (MenuEntry e : {submenu(3), separator(), submenu(4), separator(), command("Save Image (s)", 's'), separator(),
                        command("PDF Output (p, E)", 'p'), separator(), command("Create Animation (f)", 'f'),
                        separator(), command("Quit (q, ESC)", 27), separator(), command("About the author ", '~')})
        main.entries.push_back(std::move(e));
    table.menus.push_back(std::move(main));
    return table;
}

std::optional<MenuKeyCall> menuKeyCall(int value) {
    if (value < 0 || value > 255) return std::nullopt;
    return MenuKeyCall{static_cast<unsigned char>(value), 0, 0};
}

bool keyActsAsFunctionKey(unsigned char key) { return key < 12; }

}  // namespace kelvor
