#include "platform/number_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kelvor {

bool scanCInt(const char*& s, int& value) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    // An int that does not fit counts as a failed conversion instead of wrapping.
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    s = end;
    return true;
}

bool scanCFloat(const char*& s, float& value) {
    char* end = nullptr;
    float v = std::strtof(s, &end);
    if (end == s) return false;
    value = v;
    s = end;
    return true;
}

bool scanCDouble(const char*& s, double& value) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s) return false;
    value = v;
    s = end;
    return true;
}

}  // namespace kelvor
