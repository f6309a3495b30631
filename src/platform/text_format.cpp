/*
 * Formats values into strings printf-style and rewrites text byte by byte for a terminal, for
 * drawn units or for a font's encoding. Both other formatting functions pass their arguments to
 * appendFormatV, which measures the result before writing it. The two encoding conversions share
 * convertUtf8, which walks the text, decodes through utf8At and leaves the replacement for each
 * decoded character to a callback.
 */
#include "platform/text_format.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace kelvor {

void appendFormatV(std::string& out, const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up the list it is given, so it works on a copy and args stays fresh
    // for the pass that writes.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length is a formatting error and zero an empty result; out stays unchanged for
    // both.
    if (length <= 0) return;
    const std::size_t old = out.size();
    // One byte more than the text, because vsnprintf also writes a terminating zero; the last
    // resize cuts it off. Appending "abc" to 5 characters goes to 9, then to 8.
    out.resize(old + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data() + old, static_cast<std::size_t>(length) + 1, format, args);
    out.resize(old + static_cast<std::size_t>(length));
}

void appendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    appendFormatV(out, format, args);
    va_end(args);
}

std::string format(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    appendFormatV(out, format, args);
    va_end(args);
    return out;
}

std::string escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string drawnUnitText(std::string_view unit) {
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::string out;
    for (std::size_t i = 0; i < unit.size();) {
        // compare shortens its range at the end of the text, so a short tail just fails to match.
        // In "e/Ang^3" the neighbours are '/' and '^', no letters, so the word counts.
        const bool word = unit.compare(i, 3, "Ang") == 0 && (i == 0 || !letter(unit[i - 1])) &&
                          (i + 3 >= unit.size() || !letter(unit[i + 3]));
        if (word) {
            out += "\xC3\x85";  // Å
            i += 3;
        } else if (unit.compare(i, 2, "^2") == 0 || unit.compare(i, 2, "^3") == 0) {
            out += unit[i + 1] == '2' ? "\xC2\xB2" : "\xC2\xB3";  // ² or ³
            i += 2;
        } else {
            out += unit[i++];
        }
    }
    return out;
}

namespace {

// The code point of the UTF-8 sequence at text[i] and its length, or length 0 when the
// bytes there are not one.
std::pair<unsigned, std::size_t> utf8At(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(i);
    std::size_t length = lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // The chain above gives 0xF5 and higher a length of 3, since they also pass the 0xE0 test; no
    // UTF-8 sequence starts with them.
    if (lead >= 0xF5) length = 0;
    if (length == 0 || i + length > text.size()) return {0, 0};
    // The shifted mask keeps the lead byte's payload bits, 0x1F for two bytes. C3 85 gives 3, then
    // 3 * 64 + 5 = 0xC5.
    unsigned code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    return {code, length};
}

template <typename Convert>
std::string convertUtf8(std::string_view text, Convert convert) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, length] = static_cast<unsigned char>(text[i]) < 0x80 ? std::pair<unsigned, std::size_t>{0, 0}
                                                                              : utf8At(text, i);
        // Length 0 stands for ASCII as well as for bytes that form no sequence: one byte is copied
        // and the walk goes on right after it.
        if (length == 0) {
            out += text[i++];
        } else {
            out += convert(code);
            i += length;
        }
    }
    return out;
}

}  // namespace

std::string latin1FromUtf8(std::string_view text) {
    return convertUtf8(text, [](unsigned code) { return std::string(1, code <= 0xFF ? static_cast<char>(code) : '?'); });
}

std::string macRomanFromUtf8(std::string_view text) {
    struct Code {
        unsigned latin1;
        unsigned char macRoman;
    };
    static constexpr Code kCodes[] = {
        {0xC4, 0x80}, {0xC5, 0x81}, {0xC7, 0x82}, {0xC9, 0x83}, {0xD1, 0x84}, {0xD6, 0x85}, {0xDC, 0x86},
        {0xE1, 0x87}, {0xE0, 0x88}, {0xE2, 0x89}, {0xE4, 0x8A}, {0xE5, 0x8C}, {0xE7, 0x8D}, {0xE9, 0x8E},
        {0xE8, 0x8F}, {0xEA, 0x90}, {0xED, 0x92}, {0xF1, 0x96}, {0xF3, 0x97}, {0xF6, 0x9A}, {0xFA, 0x9C},
        {0xFC, 0x9F}, {0xB0, 0xA1}, {0xB1, 0xB1}, {0xB5, 0xB5}, {0xB7, 0xE1}, {0xDF, 0xA7}, {0xD8, 0xAF},
        {0xF8, 0xBF}, {0xC6, 0xAE}, {0xE6, 0xBE},
    };
    return convertUtf8(text, [](unsigned code) {
        if (code == 0xB2) return std::string("^2");
        if (code == 0xB3) return std::string("^3");
        for (const Code& c : kCodes)
            if (c.latin1 == code) return std::string(1, static_cast<char>(c.macRoman));
        return std::string("?");
    });
}

}  // namespace kelvor
