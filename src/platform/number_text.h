// The number readers of the program's text files. Two sets of rules, each kept exactly as
// the files have always been read:
//  - the file rule (grid headers, XD result files): an optional sign that no second sign
//    follows, then what std::from_chars takes in its general decimal form ("1.", ".5",
//    "1e5", "1e" as 1, "inf", "nan"); no white space before it, no hexadecimal ("0x10" is
//    0 followed by text); a number beyond the type's range is refused;
//  - the C rule (the settings file): what strtol, strtof and strtod take, white space
//    before the number, hexadecimal ("0x10" is 16) and a real number beyond the range
//    (read as infinity or zero) included; a whole number beyond int is refused.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace kelvor {

// File rule: the number at the start of `text`. Returns how many characters it takes,
// or 0 when `text` does not start with one (then `value` is left as it was).
template <class T>
std::size_t readNumberPrefix(std::string_view text, T& value) {
    // from_chars takes a '-' but no '+'.
    const std::size_t skip = text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+' ? 1 : 0;
    T read{};
    const auto [end, ec] = std::from_chars(text.data() + skip, text.data() + text.size(), read);
    if (ec != std::errc()) return 0;
    value = read;
    return static_cast<std::size_t>(end - text.data());
}

// File rule: `text` is one number and nothing else.
template <class T>
bool readWholeNumber(std::string_view text, T& value) {
    T read{};
    if (text.empty() || readNumberPrefix(text, read) != text.size()) return false;
    value = read;
    return true;
}

// C rule: the number at `s`, which is moved past it; false (and `s` and `value` left as
// they were) when there is none.
bool scanCInt(const char*& s, int& value);
bool scanCFloat(const char*& s, float& value);
bool scanCDouble(const char*& s, double& value);

}  // namespace kelvor
