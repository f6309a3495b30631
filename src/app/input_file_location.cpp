// A cancelled open-file dialog ends the run.
#include "app/input_file_location.h"

#include <cstdlib>

namespace kelvor {

LocatedFile locateInputFile(const std::string& path, const char* mode) {
    std::optional<LocatedFile> located = chooseInputFile(path, mode);
    if (!located) std::exit(2);
    return *located;
}

}  // namespace kelvor
