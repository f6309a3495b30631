// Files the program rewrites are written whole beside the old one and then renamed
// into place, so that nobody ever reads half a file and a failed write keeps the old.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

// Calls `write` with the path of a new empty file in the same folder as `path` (a name
// of its own, the permissions of a new file); `write` writes
// the whole content there and returns why it failed, or nothing. On success the
// temporary file replaces `path`; on any failure it is removed and `path` is left as
// it was. Returns why it failed, or nothing.
using PartWriter = std::function<std::optional<std::string>(const std::string& partPath)>;
std::optional<std::string> replaceFile(const std::string& path, const PartWriter& write);

// replaceFile with `text` as the whole content, every write and the close checked.
std::optional<std::string> replaceFileWithText(const std::string& path, std::string_view text);

}  // namespace kelvor
