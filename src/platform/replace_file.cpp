// Writing a file whole, then renaming it into place.
#include "platform/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace kelvor {

std::optional<std::string> replaceFile(const std::string& path, const PartWriter& write) {
    if (path.empty()) return std::string("no file name");
    // A name of its own, so that two runs writing the same file do not write into one
    // temporary file; it gets the permissions a newly created file would get.
    std::string partPath = path + ".part-XXXXXX";
    const int fd = mkstemp(partPath.data());
    if (fd < 0) return std::string(std::strerror(errno));
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    ::close(fd);
    if (std::optional<std::string> failure = write(partPath)) {
        std::remove(partPath.c_str());
        return failure;
    }
    if (std::rename(partPath.c_str(), path.c_str()) != 0) {
        const int err = errno;
        std::remove(partPath.c_str());
        return std::string(std::strerror(err));
    }
    return std::nullopt;
}

std::optional<std::string> replaceFileWithText(const std::string& path, std::string_view text) {
    return replaceFile(path, [&](const std::string& partPath) -> std::optional<std::string> {
        std::FILE* f = std::fopen(partPath.c_str(), "wb");
        if (!f) return std::string(std::strerror(errno));
        const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        const int writeErr = errno;
        // A full disk may show itself only when the buffered rest is written at close.
        if (std::fclose(f) != 0 || !written) return std::string(std::strerror(written ? errno : writeErr));
        return std::nullopt;
    });
}

}  // namespace kelvor
