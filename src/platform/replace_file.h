// Files the program rewrites are written whole beside the old one and then renamed
// into place, so that nobody ever reads half a file and a failed write keeps the old.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

// Calls `write` with the path of a new empty file in the same folder as `path` (a name
// of its own; the permissions of the file it replaces, or of a new file); `write`
// writes the whole content there and returns why it failed, or nothing. On success
// the temporary file replaces `path`; on any failure it is removed and `path` is left
// as it was. Through a symbolic link the file it points to is replaced, not the link.
// Returns why it failed, or nothing.
using PartWriter = std::function<std::optional<std::string>(const std::string& partPath)>;
std::optional<std::string> replaceFile(const std::string& path, const PartWriter& write);

// Writes `text` as the whole content of `path`, every write, the flush to the disk and
// the close checked; returns why it failed, or nothing. For use inside a PartWriter.
std::optional<std::string> writeWholeFile(const std::string& path, std::string_view text);

// replaceFile with `text` as the whole content.
std::optional<std::string> replaceFileWithText(const std::string& path, std::string_view text);

}  // namespace kelvor
