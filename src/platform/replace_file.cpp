// Writing a file whole, then renaming it into place.
#include "platform/replace_file.h"

#include "platform/quiet_output.h"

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

std::optional<std::string> makeFileBeside(const std::string& target, std::string& partPath) {
    // A short name of its own beside the target: two runs writing the same file do not
    // write into one temporary file, and a target name of the longest length a folder
    // allows still has a temporary name.
    const std::size_t slash = target.rfind('/');
    partPath = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".kelvor-XXXXXX";
    const int fd = mkstemp(partPath.data());
    if (fd < 0) {
        const int err = errno;
        partPath.clear();
        return std::string(std::strerror(err));
    }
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
        partPath.clear();
        return "cannot set the permissions: " + std::string(std::strerror(modeErr));
    }
    return std::nullopt;
}

std::optional<std::string> replaceFile(const std::string& path, const PartWriter& write) {
    if (path.empty()) return std::string("no file name");
    const std::string target = fileBehindLinks(path);
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) return std::string("it is a folder");
    // A pipe, a terminal or a device (/dev/stdout among them) cannot be replaced by a
    // file without losing what it is: the content goes into it as it is.
    if ((exists && !S_ISREG(old.st_mode)) || path.rfind("/dev/", 0) == 0) return write(path);
    std::string partPath;
    if (std::optional<std::string> failure = makeFileBeside(target, partPath)) return failure;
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

namespace {

// Every byte of `text` to `fd`, written again after an interruption; errno tells why not.
bool writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> writeStandardOutput(std::string_view text) {
    // A quiet run has pointed stdout at /dev/null: what was asked for goes to the
    // standard output the process was started with.
    std::fflush(stdout);
    std::FILE* out = askedOutput();
    std::fflush(out);
    if (!writeAll(fileno(out), text)) return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> writeWholeFile(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    auto fail = [fd] {
        const int err = errno;
        ::close(fd);
        return std::string(std::strerror(err));
    };
    // A file named through /dev/ (standard output sent to a file) gets the text after
    // what it holds; any other file holds the text alone.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const bool append = path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
        if (append ? ::lseek(fd, 0, SEEK_END) < 0 : ::ftruncate(fd, 0) != 0) return fail();
    }
    if (!writeAll(fd, text)) return fail();
    // The rename must not reach the disk before the content does.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return fail();
    if (::close(fd) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::string& path, std::string& text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::string("it is a folder");
    }
    if (st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            text.clear();
            return std::string(std::strerror(err));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

OpenedInput openInputFile(const std::string& path, const char* mode) {
    OpenedInput result;
    errno = 0;
    result.file = std::fopen(path.c_str(), mode);
    if (result.file) {
        struct stat st {};
        if (::fstat(fileno(result.file), &st) != 0 || !S_ISDIR(st.st_mode)) return result;
        std::fclose(result.file);
        result.file = nullptr;
        result.why = "it is a folder";
        return result;
    }
    const int err = errno;
    switch (err) {
    case ENOENT:
        result.missing = true;
        result.why = "it does not exist";
        break;
    case EISDIR: result.why = "it is a folder"; break;
    case EACCES: result.why = "permission denied"; break;
    case ELOOP: result.why = "its symbolic links form a loop"; break;
    default: result.why = std::strerror(err); break;
    }
    return result;
}

std::optional<std::string> replaceFileWithText(const std::string& path, std::string_view text) {
    return replaceFile(path, [&](const std::string& partPath) { return writeWholeFile(partPath, text); });
}

}  // namespace kelvor
