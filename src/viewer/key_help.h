// The keyboard help printed by the key h: every key of the main window with what it
// does, one line per key.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelvor {

struct KeyHelpEntry {
    std::string keys;         // as the user types them: "a", "Esc", "F3", "Shift+left"
    std::string description;  // what the key does
};

// The keys in the order of the help text: character keys, then function, arrow and
// page keys with their modifiers, then the mouse.
const std::vector<KeyHelpEntry>& keyHelpTable();

// The help text: a heading, then one line per entry ("  <keys padded>  <description>").
std::string keyHelpText();

// Writes keyHelpText to `out` and flushes it.
void printKeyHelp(std::FILE* out = stdout);

}  // namespace kelvor
