// printf-style formatting into strings, for the messages and the text files the program
// writes (the C formats are the files' own).
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace kelvor {

// The text `format` gives with the arguments, however long.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends the text `format` gives with the arguments to `out`.
void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// appendFormat for a function that takes the arguments itself.
void appendFormatV(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// `text` as it may be shown on a terminal: printable ASCII as it is, a backslash doubled,
// every other byte (control characters, escape sequences, bytes of other encodings) as
// \xNN, so that a garbage file's bytes can neither move the cursor nor change colours.
std::string escapedText(std::string_view text);

// Drawn text (legends, pictures, PDF pages) may say what the console and the files
// spell in ASCII. The texts below are UTF-8.

// A unit as it is drawn: the word "Ang" (the settings' and console's Angstrom, not
// "Angle") as "Å", and "^2", "^3" as superscripts: "e/Ang^3" becomes "e/Å³".
std::string drawnUnitText(std::string_view unit);

// Text for the bitmap fonts, whose glyphs are Latin-1: each two-byte UTF-8 sequence of a
// character up to U+00FF becomes that byte; a character beyond it becomes '?'; any other
// byte (text that is Latin-1 already, or plain ASCII) stays as it is.
std::string latin1FromUtf8(std::string_view text);

// Text for the standard PDF fonts, which gl2ps declares in MacRoman encoding: the Latin-1
// letters and signs a chemist's legend or label uses get their MacRoman codes, the
// superscripts 2 and 3 (which MacRoman lacks) become "^2" and "^3", other characters
// beyond ASCII '?'. Bytes that are not UTF-8 stay as they are.
std::string macRomanFromUtf8(std::string_view text);

}  // namespace kelvor
