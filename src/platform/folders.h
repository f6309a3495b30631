// Places where per-user and installed data files are looked for.
#pragma once

#include <string>

namespace kelvor {

// The user's documents folder: $HOME/Documents; empty when HOME is not set.
std::string documentsFolder();

// The folder of installed program data (KELVOR_DATA_DIR at build time, else
// /usr/local/share). Never empty.
std::string programsFolder();

// Value of an environment variable; nothing when it is unset.
const char* environmentValue(const char* name);

}  // namespace kelvor
