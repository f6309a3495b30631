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

// Opens the input file `path` in `mode`; when it does not open (a folder does not), says
// why on standard error and asks the user as locateInputFileWith does. In a batch run
// (setBatchInputs) a file that is there but cannot be read ends the run with status 1:
// nobody is there to pick another, and the reason is known.
LocatedFile openOrLocateInput(const std::string& path, const char* mode, const std::vector<FileFilter>& moreFilters = {});

// Whether this run is a batch run, for openOrLocateInput.
void setBatchInputs(bool batch);

}  // namespace kelvor
