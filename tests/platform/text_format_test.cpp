// Text shown on a terminal from files the program did not write.
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kelvor {
namespace {

TEST(EscapedText, OnlyPrintableAsciiIsShownAsItIs) {
    struct Case {
        std::string text;
        const char* shown;
    } cases[] = {
        {"C(1) 0.5 -1e3 _x_", "C(1) 0.5 -1e3 _x_"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},  // clear screen, window title, bell
        {std::string("a\0b\r\n\t", 6), "a\\x00b\\x0D\\x0A\\x09"},
        {"\xc3\x85ngstr\xc3\xb6m \x9b\x7f", "\\xC3\\x85ngstr\\xC3\\xB6m \\x9B\\x7F"},
        {"C:\\x41", "C:\\\\x41"},  // a backslash in the file cannot pass for an escape
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(escapedText(c.text), c.shown);
}

// Units as drawn: the word Ang becomes Å, ^2 and ^3 superscripts; nothing else changes.
TEST(DrawnText, UnitsWithTheAngstromSign) {
    const std::pair<const char*, const char*> cases[] = {
        {"e/Ang", "e/\xC3\x85"},
        {"e/Ang^3", "e/\xC3\x85\xC2\xB3"},
        {"Ang^2", "\xC3\x85\xC2\xB2"},
        {"e/bohr^3", "e/bohr\xC2\xB3"},
        {"kcal/mol", "kcal/mol"},
        {"Angle", "Angle"},
        {"eAng", "eAng"},
        {"^4 Ang", "^4 \xC3\x85"},
        {"", ""},
    };
    for (const auto& [unit, drawn] : cases) EXPECT_EQ(drawnUnitText(unit), drawn) << unit;
}

// UTF-8 to the bitmap fonts' Latin-1 and to the PDF fonts' MacRoman; bytes that are not
// UTF-8 (an old Latin-1 label, a cut sequence) pass as they are.
TEST(DrawnText, Utf8ToTheFontsEncodings) {
    struct Case {
        const char* text;
        const char* latin1;
        const char* macRoman;
    };
    const Case cases[] = {
        {"C1 e/Ang", "C1 e/Ang", "C1 e/Ang"},
        {"e/\xC3\x85\xC2\xB3", "e/\xC5\xB3", "e/\x81^3"},
        {"\xC3\xA4\xC3\xB6\xC3\xBC\xC2\xB0", "\xE4\xF6\xFC\xB0", "\x8A\x9A\x9F\xA1"},
        {"\xE2\x82\xAC" "5", "?5", "?5"},            // the euro sign is in neither
        {"\xF0\x9F\x98\x80", "?", "?"},                 // nor is an emoji
        {"\xE4\xF6 x", "\xE4\xF6 x", "\xE4\xF6 x"},   // Latin-1 already
        {"ab\xC3", "ab\xC3", "ab\xC3"},                 // cut short
        {"\xC0\x80", "\xC0\x80", "\xC0\x80"},         // overlong: not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escapedText(c.text));
        EXPECT_EQ(latin1FromUtf8(c.text), c.latin1);
        EXPECT_EQ(macRomanFromUtf8(c.text), c.macRoman);
    }
}

}  // namespace
}  // namespace kelvor
