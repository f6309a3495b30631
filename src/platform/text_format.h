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

}  // namespace kelvor
