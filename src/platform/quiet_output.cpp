// Standard output set aside for quiet runs.
#include "platform/quiet_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace kelvor {

namespace {
std::FILE* asked = nullptr;
}  // namespace

bool silenceStandardOutput() {
    if (asked != nullptr) return true;
    std::fflush(stdout);
    const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) return false;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
        if (null >= 0) ::close(null);
        ::close(kept);
        return false;
    }
    ::close(null);
    asked = ::fdopen(kept, "w");
    if (asked == nullptr) {
        // Without a stream for it, the original output comes back as it was.
        ::dup2(kept, STDOUT_FILENO);
        ::close(kept);
        return false;
    }
    return true;
}

std::FILE* askedOutput() { return asked != nullptr ? asked : stdout; }

}  // namespace kelvor
