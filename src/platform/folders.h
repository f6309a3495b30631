// Places where per-user and installed data files are looked for.
#pragma once

#include <string>
#include <string_view>

namespace kelvor {

// The user's documents folder: $HOME/Documents; empty when HOME is not set.
std::string documentsFolder();

// The folder of installed program data (KELVOR_DATA_DIR at build time, else
// /usr/local/share). Never empty.
std::string programsFolder();

// The file name of a path: the part after the last "/" (the whole path without one).
std::string_view fileNameOf(std::string_view path);

// Value of an environment variable; nothing when it is unset.
const char* environmentValue(const char* name);

}  // namespace kelvor
