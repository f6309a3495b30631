// A cancelled open-file dialog ends the run.
#include "app/input_file_location.h"

#include <cstdlib>

namespace kelvor {

LocatedFile locateInputFile(const std::string& path, const char* mode) { return locateInputFileWith(path, mode, {}); }

LocatedFile locateInputFileWith(const std::string& path, const char* mode, const std::vector<FileFilter>& moreFilters) {
    std::optional<LocatedFile> located = chooseInputFile(path, mode, moreFilters);
    if (!located) std::exit(2);
    return *located;
}

}  // namespace kelvor
