// The program's rule for input files that do not open: the user picks one, and a
// cancelled dialog ends the run.
#pragma once

#include <string>

#include "platform/file_chooser.h"

namespace kelvor {

// chooseInputFile, or, when the user cancels, the end of the process with status 2
// through the exit routine.
LocatedFile locateInputFile(const std::string& path, const char* mode);
// The same with `moreFilters` between the extension's entry and "all-files".
LocatedFile locateInputFileWith(const std::string& path, const char* mode, const std::vector<FileFilter>& moreFilters);

}  // namespace kelvor
