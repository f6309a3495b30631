// Files the program rewrites are written whole beside the old one and then renamed
// into place, so that nobody ever reads half a file and a failed write keeps the old.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

// Calls `write` with the path of a new empty file in the same folder as `path` (a short
// hidden name of its own; the permissions of the file it replaces, or of a new file);
// `write` writes the whole content there and returns why it failed, or nothing. On
// success the temporary file replaces `path`; on any failure it is removed and `path`
// is left as it was. Through a symbolic link the file it points to is replaced, not the
// link. A folder is refused; a path that is no regular file (a pipe, a terminal, a
// device, anything under /dev/) is handed to `write` itself, since replacing it would
// lose what it is. Returns why it failed, or nothing.
using PartWriter = std::function<std::optional<std::string>(const std::string& partPath)>;
std::optional<std::string> replaceFile(const std::string& path, const PartWriter& write);

// Makes a new empty file with a short hidden name of its own in the folder of `target`,
// with the permissions of `target` (or what the umask allows for a new file), for a
// writer that fills it bit by bit and renames it into place itself. Sets `partPath`;
// returns why it failed, or nothing.
std::optional<std::string> makeFileBeside(const std::string& target, std::string& partPath);

// Writes `text` as the whole content of `path`, every write, the flush to the disk and
// the close checked; returns why it failed, or nothing. For use inside a PartWriter.
std::optional<std::string> writeWholeFile(const std::string& path, std::string_view text);

// Reads the whole content of `path` into `text`; returns why it failed ("it is a folder"
// for a folder), or nothing. `text` is empty after a failure.
std::optional<std::string> readWholeFile(const std::string& path, std::string& text);

// An input file opened for reading, or why it is not.
struct OpenedInput {
    std::FILE* file = nullptr;
    // Empty when the file opened; else "it does not exist", "it is a folder", "permission
    // denied", "its symbolic links form a loop" or the system's own words.
    std::string why;
    bool missing = false;  // nothing is there under the name: asking the user may help
};
// Opens `path` in `mode` ("r" or "rb"); a folder is not opened.
OpenedInput openInputFile(const std::string& path, const char* mode);

// Writes `text` to standard output after what stdio holds for it, every write checked;
// returns why it failed, or nothing.
std::optional<std::string> writeStandardOutput(std::string_view text);

// replaceFile with `text` as the whole content.
std::optional<std::string> replaceFileWithText(const std::string& path, std::string_view text);

}  // namespace kelvor
