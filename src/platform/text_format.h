// printf-style formatting into strings, for the messages and the text files the program
// writes (the C formats are the files' own).
#pragma once

#include <cstdarg>
#include <string>

namespace kelvor {

// The text `format` gives with the arguments, however long.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends the text `format` gives with the arguments to `out`.
void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// appendFormat for a function that takes the arguments itself.
void appendFormatV(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

}  // namespace kelvor
