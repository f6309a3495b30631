// Documents and programs folders on Linux.
#include "platform/folders.h"

#include <cstdlib>

#ifndef KELVOR_DATA_DIR
#define KELVOR_DATA_DIR "/usr/local/share"
#endif

namespace kelvor {

// The text belongs to the environment: never free it, and copy it before any setenv.
const char* environmentValue(const char* name) { return std::getenv(name); }

std::string documentsFolder() {
    const char* home = environmentValue("HOME");
    if (home == nullptr) return {};
    return std::string(home) + "/Documents";
}

std::string programsFolder() { return KELVOR_DATA_DIR; }

// The result points into the caller's text, which must outlive it; "a/" gives an empty name.
std::string_view fileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace kelvor
