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

namespace {

// One strtof/strtod conversion at s: false, s unmoved, when no number starts there.
template <typename T>
bool scanWith(T (*convert)(const char*, char**), const char*& s, T& value) {
    char* end = nullptr;
    T v = convert(s, &end);
    if (end == s) return false;
    value = v;
    s = end;
    return true;
}

}  // namespace

bool scanCFloat(const char*& s, float& value) { return scanWith(std::strtof, s, value); }

bool scanCDouble(const char*& s, double& value) { return scanWith(std::strtod, s, value); }

}  // namespace kelvor
