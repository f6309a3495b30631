// Fallback for input files that do not open: the user picks one in a dialog.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace kelvor {

struct LocatedFile {
    std::FILE* file = nullptr;  // none when the chosen file does not open in the mode
    std::string path;           // the chosen path
};

// Asks the user for a replacement of `path` (title "Open <path>", filters
// "*<ext>-file", then `moreFilters`, then "all-files") and opens the choice in `mode`.
// Nothing when the user cancels.
std::optional<LocatedFile> chooseInputFile(const std::string& path, const char* mode,
                                           const std::vector<FileFilter>& moreFilters = {});

}  // namespace kelvor
