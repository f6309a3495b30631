// The commands of the main window in one table: each key with its line of the key
// help, its pop-up menu text where the menu offers it, and what it does. The keyboard
// handler, the key help and the menus are all made from this table, so a key is added
// in one place.
#pragma once

#include <span>

namespace kelvor {

struct SceneState;
struct ViewerState;

using KeyAction = void (*)(SceneState& scene, ViewerState& viewer);

struct KeyCommand {
    const char* keys;         // as the help names them: "a", "Esc", "F3", "page up"
    const char* description;  // the help line's text
    // The character code onKey receives. Function keys carry their GLUT key number
    // (1..9): the menu hands it to onKey, which passes codes below 12 to the
    // function-key handler. -1 for what reaches the program by other callbacks
    // (arrows, page keys, the mouse).
    int code = -1;
    const char* menuText = nullptr;  // the pop-up menu entry choosing this command, if any
    KeyAction action = nullptr;      // nullptr when another handler does the work (see code)
};

// Every command, in the order of the key help: character keys, then function, arrow
// and page keys, then the mouse.
std::span<const KeyCommand> keyCommands();

// The command with this character code, or nullptr.
const KeyCommand* findKeyCommand(int code);

}  // namespace kelvor
