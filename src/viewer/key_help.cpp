// The help text, made from the command table.
#include "viewer/key_help.h"

#include <algorithm>

#include "viewer/key_commands.h"

namespace kelvor {

// Builds the key help once from keyCommands(), keeps it in a static table for later calls, and
// prints it as two aligned columns.
const std::vector<KeyHelpEntry>& keyHelpTable() {
    static const std::vector<KeyHelpEntry> table = [] {
        std::vector<KeyHelpEntry> entries;
        for (const KeyCommand& command : keyCommands()) entries.push_back({command.keys, command.description});
        return entries;
    }();
    return table;
}

std::string keyHelpText() {
    const auto& table = keyHelpTable();
    std::size_t width = 0;
    for (const KeyHelpEntry& e : table) width = std::max(width, e.keys.size());
    std::string text = "Keys of the main window:\n";
    for (const KeyHelpEntry& e : table) {
        text += "  ";
        text += e.keys;
        // Pads to the longest key name plus two: with "right button" at 12 characters, the
        // one-letter h gets 13 blanks.
        text.append(width - e.keys.size() + 2, ' ');
        text += e.description;
        text += '\n';
    }
    return text;
}

void printKeyHelp(std::FILE* out) {
    std::fputs(keyHelpText().c_str(), out);
    std::fflush(out);
}

}  // namespace kelvor
