/*
 * Converts a view (matrix, two colours and thirteen integer switches) to text and back, and loads
 * or saves that text as a file. Parsing first cuts the text into words tagged with their line
 * numbers, then consumes them strictly by position, so the order in which the writer prints values
 * is the order the parser relies on. A loaded view reaches the caller's object only after the
 * whole text has parsed. The console orientation functions share the entry format and the number
 * parser with the file but handle the matrix alone.
 */
#include "output/view_state.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/replace_file.h"
#include "platform/text_format.h"

namespace kelvor {

namespace {

// Pointers in file order: the parser stores the n-th integer through the n-th pointer, so this
// list, kSwitchNames and the argument list in formatViewState must change together. The pointers
// refer into `s` and are valid only while it lives.
std::array<int*, 13> switchFields(ViewSwitches& s) {
    return {&s.showAtoms,        &s.showBonds,      &s.showLabels,       &s.showSurface,       &s.showLegend,
            &s.reflectionOn,     &s.contourMapOn,   &s.ellipsoidMode,    &s.transparencyOn,    &s.niceTransparency,
            &s.ellipsoidsEnabled, &s.ellipsoidProbability, &s.labelFontIndex};
}

// Same index as switchFields; used only for error messages, where a swapped pair would blame the
// wrong switch.
constexpr const char* kSwitchNames[13] = {"showAtoms",      "showBonds",        "showLabels",       "showSurface",
                                          "showLegend",     "reflectionOn",     "contourMapOn",     "ellipsoidMode",
                                          "transparencyOn", "niceTransparency", "ellipsoidsEnabled", "ellipsoidProbability",
                                          "labelFontIndex"};

struct Word {
    // A view into the text given to splitWords, which must outlive the words.
    std::string_view text;
    int line = 0;
};

// A fixed set instead of std::isspace, so the result depends neither on the locale nor on the sign
// of char.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The words of the text with their line numbers. A NUL byte is no part of a view state
// written by this program (it holds only numbers); its line is returned in `nulLine`
// and the words stop there, so that a broken file is refused instead of being read on.
std::vector<Word> splitWords(std::string_view text, int& nulLine) {
    std::vector<Word> words;
    nulLine = 0;
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\0') {
            nulLine = line;
            return words;
        }
        if (c == '\n') {
            ++line;
            ++i;
        } else if (isBlank(c)) {
            ++i;
        } else {
            std::size_t j = i;
            while (j < text.size() && text[j] != '\0' && !isBlank(text[j])) ++j;
            words.push_back({text.substr(i, j - i), line});
            i = j;
        }
    }
    return words;
}

// from_chars takes no leading '+', so one is removed first. The whole word must be used up, which
// refuses "1.5x", and isfinite refuses "inf" and "nan", which from_chars accepts. `value` may
// already be overwritten when this returns false.
bool parseFloat(std::string_view word, float& value) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

// "12.0" fails because parsing stops at the point, and a number outside the range of int fails
// through `ec`.
bool parseInt(std::string_view word, int& value) {
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size();
}

// The cut comes before the escaping, so a 60-byte word shows its first 40 bytes followed by dots
// inside the quotes.
std::string quoted(std::string_view w) {
    std::string s = escapedText(w.substr(0, 40));
    return "\"" + s + (w.size() > 40 ? "...\"" : "\"");
}

}  // namespace

std::string formatViewState(const ViewState& state) {
    std::string out;
    char buffer[64];
    for (int i = 0; i < 16; ++i) {
        // The widest finite float needs a sign, 39 digits, the point, 9 decimals and the blank, 51
        // characters in all, which fits the buffer.
        std::snprintf(buffer, sizeof buffer, "%12.9f ", static_cast<double>(state.matrix[static_cast<std::size_t>(i)]));
        out += buffer;
        // Breaks the matrix into two lines of eight entries.
        if (i == 7 || i == 15) out += '\n';
    }
    const auto& b = state.backgroundColor;
    const auto& t = state.textColor;
    char line[256];
    // The blank after the line feed starts the next line; the parser skips it like any other white
    // space.
    std::snprintf(line, sizeof line, "%12.9f %12.9f %12.9f %12.9f %12.9f %12.9f\n ", static_cast<double>(b[0]),
                  static_cast<double>(b[1]), static_cast<double>(b[2]), static_cast<double>(t[0]),
                  static_cast<double>(t[1]), static_cast<double>(t[2]));
    out += line;
    const ViewSwitches& s = state.switches;
    std::snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d %d %d %d %d\n ", s.showAtoms, s.showBonds, s.showLabels,
                  s.showSurface, s.showLegend, s.reflectionOn, s.contourMapOn, s.ellipsoidMode, s.transparencyOn,
                  s.niceTransparency, s.ellipsoidsEnabled, s.ellipsoidProbability, s.labelFontIndex);
    out += line;
    return out;
}

// `next` runs through all three loops, so each group starts where the previous one ended. 16 + 6 +
// 13 = 35 words are used, and words after them are ignored.
Expected<ViewState> parseViewState(std::string_view text) {
    // The reason, "line N: ...", without a file name: the caller names the file.
    auto fail = [](int line, const std::string& reason) {
        return Error{"", line, "line " + std::to_string(line) + ": " + reason};
    };
    int nulLine = 0;
    const std::vector<Word> words = splitWords(text, nulLine);
    if (nulLine > 0) return fail(nulLine, "a NUL byte, which a view-state file never holds");
    ViewState state;
    std::size_t next = 0;
    const int lastLine = words.empty() ? 1 : words.back().line;
    auto missing = [&](const std::string& what) { return fail(lastLine, "the file ends before " + what); };
    for (std::size_t i = 0; i < 16; ++i, ++next) {
        const std::string what = "matrix entry " + std::to_string(i + 1) + " of 16";
        if (next >= words.size()) return missing(what);
        if (!parseFloat(words[next].text, state.matrix[i]))
            return fail(words[next].line, what + " is " + quoted(words[next].text) + ", not a finite number");
    }
    for (std::size_t i = 0; i < 6; ++i, ++next) {
        const std::string what = std::string(i < 3 ? "background" : "text") + " colour component " +
                                 std::to_string(i % 3 + 1) + " of 3";
        if (next >= words.size()) return missing(what);
        // Entries 0 to 2 fill the background and 3 to 5 the text colour: i = 4 goes to
        // textColor[1] and is reported as text colour component 2 of 3.
        float& target = i < 3 ? state.backgroundColor[i] : state.textColor[i - 3];
        if (!parseFloat(words[next].text, target))
            return fail(words[next].line, "the " + what + " is " + quoted(words[next].text) + ", not a number");
    }
    // These pointers refer into the local `state`, so the loop below fills it directly.
    const auto fields = switchFields(state.switches);
    for (std::size_t i = 0; i < fields.size(); ++i, ++next) {
        const std::string what = std::string("the switch ") + kSwitchNames[i];
        if (next >= words.size()) return missing(what);
        if (!parseInt(words[next].text, *fields[i]))
            return fail(words[next].line, what + " is " + quoted(words[next].text) + ", not a whole number");
    }
    return state;
}

// `out` is assigned only on Loaded, and `error` is set only on the other two results.
ViewStateLoad loadViewStateFile(const std::string& path, ViewState& out, std::string& error) {
    std::string text;
    if (std::optional<std::string> failure = readWholeFile(path, text)) {
        // The folder case is recognised by the exact wording of readWholeFile's message. If that
        // wording changes, a folder falls through to Missing and the caller is told that nothing
        // was saved yet.
        if (*failure == "it is a folder") {
            error = path + ": is a folder, not a view-state file; the view is left as it was.";
            return ViewStateLoad::Malformed;
        }
        error = "can not open " + path;
        return ViewStateLoad::Missing;
    }
    Expected<ViewState> parsed = parseViewState(text);
    if (!parsed) {
        error = path + ": " + parsed.error().message + "; the view is left as it was.";
        return ViewStateLoad::Malformed;
    }
    out = *parsed;
    return ViewStateLoad::Loaded;
}

Expected<void> writeViewStateFile(const std::string& path, const ViewState& state) {
    if (std::optional<std::string> failure = replaceFileWithText(path, formatViewState(state)))
        return Error{path, 0, "can not write " + path + ": " + *failure};
    return {};
}

// Same entry format as the file's matrix, but without the break after eight entries;
// readOrientation can read the result back.
std::string formatOrientation(const ViewMatrix& matrix) {
    std::string out;
    char buffer[64];
    for (float v : matrix) {
        std::snprintf(buffer, sizeof buffer, "%12.9f ", static_cast<double>(v));
        out += buffer;
    }
    out += '\n';
    return out;
}

std::optional<ViewMatrix> readOrientation(std::istream& in) {
    ViewMatrix m{};
    for (float& v : m) {
        // Reads a word and parses it, instead of extracting a float directly, so that "1,5" is
        // refused as a whole rather than read as 1 with the rest left in the stream. Words
        // consumed before a failure are not put back.
        std::string word;
        if (!(in >> word)) return std::nullopt;
        if (!parseFloat(word, v)) return std::nullopt;
    }
    return m;
}

}  // namespace kelvor
