// Text shown on a terminal from files the program did not write.
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kelvor
