// Writing a file whole, then renaming it into place.
#include "platform/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvor {

namespace {

// The file a path names after following symbolic links; the path itself when it is
// no link (or a dangling one, which then gets replaced by a file).
std::string fileBehindLinks(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string target = real;
    std::free(real);
    return target;
}

}  // namespace

std::optional<std::string> replaceFile(const std::string& path, const PartWriter& write) {
    if (path.empty()) return std::string("no file name");
    const std::string target = fileBehindLinks(path);
    // A name of its own, so that two runs writing the same file do not write into one
    // temporary file.
    std::string partPath = target + ".part-XXXXXX";
    const int fd = mkstemp(partPath.data());
    if (fd < 0) return std::string(std::strerror(errno));
    // A file the user made private stays private; a new one gets what the umask allows.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const bool modeSet = ::fchmod(fd, mode) == 0;
    const int modeErr = errno;
    ::close(fd);
    if (!modeSet) {
        std::remove(partPath.c_str());
        return "cannot set the permissions: " + std::string(std::strerror(modeErr));
    }
    if (std::optional<std::string> failure = write(partPath)) {
        std::remove(partPath.c_str());
        return failure;
    }
    if (std::rename(partPath.c_str(), target.c_str()) != 0) {
        const int err = errno;
        std::remove(partPath.c_str());
        return std::string(std::strerror(err));
    }
    return std::nullopt;
}

std::optional<std::string> writeWholeFile(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    auto fail = [fd] {
        const int err = errno;
        ::close(fd);
        return std::string(std::strerror(err));
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return fail();
        }
        done += static_cast<std::size_t>(n);
    }
    // The rename must not reach the disk before the content does.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail();
    if (::close(fd) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> replaceFileWithText(const std::string& path, std::string_view text) {
    return replaceFile(path, [&](const std::string& partPath) { return writeWholeFile(partPath, text); });
}

}  // namespace kelvor
