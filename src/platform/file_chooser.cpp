// The open-file-dialog fallback of every input reader.
#include "platform/file_chooser.h"

#include "platform/dialogs.h"

namespace kelvor {

namespace {

// The text from the last point of the file name to its end, point included;
// empty when the file name has no point (a point in a folder name does not count).
std::string extensionOf(const std::string& path) {
    std::size_t nameStart = path.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t point = path.find_last_of('.');
    if (point == std::string::npos || point < nameStart) return {};
    return path.substr(point);
}

}  // namespace

std::optional<LocatedFile> chooseInputFile(const std::string& path, const char* mode,
                                           const std::vector<FileFilter>& moreFilters) {
    const std::string extension = extensionOf(path);
    // Without an extension the first entry offers every file.
    std::vector<FileFilter> filters{{"*" + extension + "-file", "*" + extension}};
    filters.insert(filters.end(), moreFilters.begin(), moreFilters.end());
    filters.push_back({"all-files", "*.*"});
    std::optional<std::string> chosen = chooseOpenFile("Open " + path, filters, mode);
    if (!chosen) return std::nullopt;
    LocatedFile result;
    result.path = *chosen;
    result.file = std::fopen(result.path.c_str(), mode);
    return result;
}

}  // namespace kelvor
