// A cancelled open-file dialog ends the run.
#include "app/input_file_location.h"

#include <cstdio>
#include <cstdlib>

#include "platform/replace_file.h"

namespace kelvor {

LocatedFile locateInputFile(const std::string& path, const char* mode) { return locateInputFileWith(path, mode, {}); }

LocatedFile locateInputFileWith(const std::string& path, const char* mode, const std::vector<FileFilter>& moreFilters) {
    // An empty result means the user cancelled; a returned one may still hold a null `file`, so
    // callers test it before reading.
    std::optional<LocatedFile> located = chooseInputFile(path, mode, moreFilters);
    if (!located) std::exit(2);
    return *located;
}

namespace {

// Read by openOrLocateInput alone; locateInputFile and locateInputFileWith ask the user whatever
// its value.
bool batchInputs = false;

}  // namespace

void setBatchInputs(bool batch) { batchInputs = batch; }

LocatedFile openOrLocateInput(const std::string& path, const char* mode, const std::vector<FileFilter>& moreFilters) {
    OpenedInput opened = openInputFile(path, mode);
    if (opened.file) return {opened.file, path};
    std::fprintf(stderr, "%s cannot be read: %s.\n", path.c_str(), opened.why.c_str());
    std::fflush(stderr);
    // A missing file still goes on to the dialog in a batch run, where cancelling gives status 2
    // instead of 1.
    if (batchInputs && !opened.missing) std::exit(1);
    return locateInputFileWith(path, mode, moreFilters);
}

}  // namespace kelvor
