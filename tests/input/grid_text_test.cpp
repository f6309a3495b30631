#include "input/grid_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <cstdio>
#include <vector>

#include "input/cube_reader.h"
#include "input/vasp_reader.h"
#include "input/xd_grid_reader.h"
#include "input/xsf_reader.h"

namespace kelvor {
namespace {

struct TokenCase {
    const char* token;
    ExponentLetters letters;
    ValueStatus status;
    float value;
};

TEST(ConvertValueToken, FortranExponentsAndLetters) {
    const auto upper = ExponentLetters::upperOnly;
    const auto either = ExponentLetters::upperOrLower;
    const TokenCase cases[] = {
        {"0.5", upper, ValueStatus::ok, 0.5f},
        {"-0.5", upper, ValueStatus::ok, -0.5f},  // leading minus is a sign, not an exponent
        {"0.5-10", upper, ValueStatus::ok, 0.5e-10f},
        {"-0.5-10", upper, ValueStatus::ok, -0.5e-10f},
        {"0.5-100", upper, ValueStatus::ok, 0.0f},  // 0.5E-100 underflows a float
        {"-0.5-100", either, ValueStatus::ok, -0.0f},
        {"1.25E-3", upper, ValueStatus::ok, 1.25e-3f},
        {"1.25e-3", either, ValueStatus::ok, 1.25e-3f},
        // XD looks only for "E": the minus gets an "E" in front and the token is no number.
        {"1.25e-3", upper, ValueStatus::notNumber, 0},
        {"1.25e3", upper, ValueStatus::ok, 1250.0f},
        {"1.25E+3", upper, ValueStatus::ok, 1250.0f},
        {"+2.5", upper, ValueStatus::ok, 2.5f},
        {"+0.5-10", upper, ValueStatus::ok, 0.5e-10f},
        {"1E-50", upper, ValueStatus::ok, 0.0f},
        {"1E-400", either, ValueStatus::ok, 0.0f},
        {"1E39", upper, ValueStatus::outOfRange, 0},
        {"1E400", either, ValueStatus::outOfRange, 0},
        {"1.0+100", upper, ValueStatus::notNumber, 0},
        {"abc", upper, ValueStatus::notNumber, 0},
        {"1.2.3", either, ValueStatus::notNumber, 0},
        {"-", either, ValueStatus::notNumber, 0},
        {"1E5E3", upper, ValueStatus::notNumber, 0},
        {"****", upper, ValueStatus::notNumber, 0},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.token);
        float value = 12345;
        EXPECT_EQ(convertValueToken(c.token, c.letters, value), c.status);
        if (c.status == ValueStatus::ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(std::signbit(value), std::signbit(c.value));
        }
    }
}

// The quick path of readValues must give exactly what the general conversion
// gives, (float) of the correctly rounded double, for every shape it accepts.
TEST(TextScannerValues, QuickPathMatchesGeneralConversion) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-46, 39);
    const char* formats[] = {"%.5E", "%.7E", "%.9E", "%.3e", "%.16E", "%g", "%.10f", "%.1f"};
    std::string text;
    std::vector<std::string> tokens;
    char buffer[64];
    for (int i = 0; i < 60000; ++i) {
        const double v = mantissa(random) * std::pow(10.0, exponent(random) % 25);
        std::snprintf(buffer, sizeof buffer, formats[i % 8], v);
        tokens.emplace_back(buffer);
        text += buffer;
        text += (i % 6 == 5) ? "\n" : " ";
    }
    for (const char* extra : {"0", "-0", "0.0000000000000000001", "9999999999999999999", "16777217", "3.4028235E38",
                              "1.17549435E-38", "1.4E-45", "7.0064923216240854E-46", "123456789012345678901234",
                              // the fixed cube layout at the ends of its quick range and just past them
                              "-0.00000E+00", "1.23456E-17", "-1.23456E-18", "9.99999E+27", "1.00000E+28",
                              "5.00000E-100", "1.00000E+05"}) {
        tokens.emplace_back(extra);
        text += extra;
        text += ' ';
    }
    TextScanner scanner(text, 4096);
    std::vector<float> values(tokens.size() + 1);
    ASSERT_EQ(scanner.readValues(values.data(), values.size(), ExponentLetters::upperOrLower), tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        float expected = 0;
        if (convertValueToken(tokens[i], ExponentLetters::upperOrLower, expected) != ValueStatus::ok) continue;
        ASSERT_EQ(values[i], expected) << tokens[i];
        ASSERT_EQ(values[i], static_cast<float>(std::strtod(tokens[i].c_str(), nullptr))) << tokens[i];
    }
}

TEST(TextScannerValues, TokensAcrossBufferBoundsAndBadTokens) {
    // A 16-byte buffer splits most tokens; the last value has no line end.
    const std::string text = "  1.5 2.5E+1\r\n-3.25\t0.5-2\n\n 12345.678E-2 7";
    const float expected[] = {1.5f, 25.0f, -3.25f, 0.005f, 123.45678f, 7.0f};
    for (std::size_t size : {16, 17, 23, 4096}) {
        SCOPED_TRACE(size);
        TextScanner scanner(text, size);
        float values[8];
        ASSERT_EQ(scanner.readValues(values, 8, ExponentLetters::upperOnly), 6u);
        EXPECT_FALSE(scanner.valueError());
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(values[i], expected[i]) << i;
    }

    TextScanner bad("1 2\n3 4x 5\n", 16);
    float values[5];
    EXPECT_EQ(bad.readValues(values, 5, ExponentLetters::upperOnly), 3u);
    ASSERT_TRUE(bad.valueError());
    EXPECT_EQ(bad.valueError()->token, "4x");
    EXPECT_EQ(bad.valueError()->line, 2);
    EXPECT_EQ(bad.valueError()->status, ValueStatus::notNumber);
}

TEST(TextScannerValues, PiecesGiveWhatOnePassGives) {
    // Texts where the pieces' work must be put together in the order of the text: a
    // bad token in a later piece than a short count, bad tokens in several pieces
    // (the first wins), a bad token just past the last value needed (not looked at),
    // a text ending early, lines longer than a piece, CRLF line ends, no final line end.
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
    };
    std::string many;
    for (int i = 0; i < 300; ++i) many += std::to_string(i) + (i % 7 == 6 ? ".5\n" : "E-1 ");
    std::string longLine(400, ' ');
    for (int i = 0; i < 60; ++i) longLine += " " + std::to_string(i);
    const Case cases[] = {
        {"all good", many, 300},
        {"fewer needed than present", many, 123},
        {"text ends early", many, 301},
        {"bad tokens in two places", "1 2\n3 4\n5 x\n6 7\n8 y\n9\n", 10},
        {"bad token after the last needed", "1 2\n3 4\n5 x\n6 7\n", 5},
        {"not finite", "1 2 3\n4 5\n6 inf\n7 nan\n", 9},
        {"out of range", "1 2 3\n4 5\n6 1E99\n7\n", 8},
        {"crlf and no final line end", "1 2\r\n3\r\n\r\n4 5\r\n6", 7},
        {"long line", "1\n" + longLine + "\n2 3\n", 63},
        {"only space", "   \n\n  \t\n", 3},
        {"fortran exponents", "0.5-10 -0.5-100\n1.0-1\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScanner one(c.text, 16);
        std::vector<float> expected(c.count, -7.0f);
        const std::size_t n = one.readValues(expected.data(), c.count, ExponentLetters::upperOnly);
        const int lineAfter = one.lineNumber();
        // Everything after the values, and the line count at the end.
        auto rest = [](TextScanner& scanner) {
            std::string text;
            std::string_view token;
            while (scanner.nextToken(token)) text += std::string(token) + "|";
            return text + std::to_string(scanner.lineNumber());
        };
        const std::string restOne = rest(one);
        for (int threads : {1, 2, 3, 5}) {
            for (std::size_t pieceBytes : {1, 4, 9, 64}) {
                for (std::size_t buffer : {16, 1 << 16}) {
                    SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << pieceBytes << ", buffer " << buffer);
                    TextScanner scanner(c.text, buffer);
                    std::vector<float> got(c.count, -7.0f);
                    const std::size_t m = scanner.readValuesInPieces(c.count, ExponentLetters::upperOnly,
                        [&](std::size_t first, const float* v, std::size_t k) {
                            ASSERT_LE(first + k, c.count);
                            std::copy(v, v + k, got.begin() + static_cast<std::ptrdiff_t>(first));
                        },
                        threads, pieceBytes);
                    ASSERT_EQ(m, n);
                    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], expected[i]) << i;
                    ASSERT_EQ(scanner.valueError().has_value(), one.valueError().has_value());
                    if (one.valueError()) {
                        EXPECT_EQ(scanner.valueError()->token, one.valueError()->token);
                        EXPECT_EQ(scanner.valueError()->line, one.valueError()->line);
                        EXPECT_EQ(scanner.valueError()->status, one.valueError()->status);
                    }
                    // The cursor stands where one pass leaves it, and the text after it
                    // is all there.
                    EXPECT_EQ(scanner.lineNumber(), lineAfter);
                    EXPECT_EQ(rest(scanner), restOne);
                }
            }
        }
    }
}

TEST(TextScannerLines, CrlfLongLinesAndLineNumbers) {
    std::string longLine(5000, 'a');
    const std::string text = "first\r\n" + longLine + "\r\n\r\n  tok1  tok2\nlast";
    for (std::size_t size : {16, 100, 1 << 20}) {
        SCOPED_TRACE(size);
        TextScanner scanner(text, size);
        std::string_view line;
        ASSERT_TRUE(scanner.nextLine(line));
        EXPECT_EQ(line, "first");
        EXPECT_EQ(scanner.lineNumber(), 2);
        ASSERT_TRUE(scanner.nextLine(line));
        EXPECT_EQ(line, longLine);
        ASSERT_TRUE(scanner.nextLine(line));
        EXPECT_EQ(line, "");
        std::string_view token;
        ASSERT_TRUE(scanner.nextTokenOnLine(token));
        EXPECT_EQ(token, "tok1");
        EXPECT_EQ(scanner.lineNumber(), 4);
        ASSERT_TRUE(scanner.nextTokenOnLine(token));
        EXPECT_EQ(token, "tok2");
        EXPECT_FALSE(scanner.nextTokenOnLine(token));
        ASSERT_TRUE(scanner.nextToken(token));
        EXPECT_EQ(token, "last");
        EXPECT_EQ(scanner.lineNumber(), 5);
        EXPECT_FALSE(scanner.nextToken(token));
        EXPECT_FALSE(scanner.nextLine(line));
    }
}

TEST(TextScannerLines, RemainingBytesAndValueRoom) {
    TextScanner scanner(std::string_view("1 2 3 4\n"));
    std::string_view token;
    ASSERT_TRUE(scanner.nextToken(token));
    ASSERT_TRUE(scanner.bytesRemaining());
    EXPECT_EQ(*scanner.bytesRemaining(), 7u);
    // Seven characters hold at most four values: a claim of a million reserves five.
    EXPECT_EQ(valueRoom(1000000, scanner), 5u);
    EXPECT_EQ(valueRoom(3, scanner), 3u);
}

TEST(GridChecks, DimensionsAndRequiredDimensions) {
    const int good[3] = {2, 3, 4};
    EXPECT_EQ(checkGridDimensions(good), "");
    const int zero[3] = {2, 0, 4};
    EXPECT_NE(checkGridDimensions(zero).find("must be positive"), std::string::npos);
    // Too large, also where the product of the three overflows 64 bits and a plane alone
    // is too large.
    const int huge[][3] = {{2000, 2000, 2000}, {965212, 70344338, 965212}, {INT_MAX, INT_MAX, INT_MAX}, {70000, 70000, 1}};
    for (const auto& dims : huge)
        EXPECT_NE(checkGridDimensions(dims).find("too large"), std::string::npos) << dims[0] << " " << dims[1];
    GridReadOptions options;
    EXPECT_EQ(checkRequiredDimensions(good, options), "");
    options.requiredDims = std::array<int, 3>{2, 3, 5};
    EXPECT_EQ(checkRequiredDimensions(good, options), "a grid of 2 x 3 x 4 points does not match the IsoGrid's 2 x 3 x 5");
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

// A file without line ends or white space (here /dev/zero, which never ends) is refused
// after a bounded read by every text reader, naming the file; values that all stand on
// one line longer than that bound are still read, token by token.
TEST(TextScannerBounds, NoLineEndIsRefusedAfterABoundedReadButLongValueLinesAreRead) {
    using Parse = GridReadResult (*)(std::FILE*, const std::string&, const GridReadOptions&);
    const std::pair<const char*, Parse> readers[] = {
        {"XD", parseXdGridFile}, {"cube", parseCubeFile}, {"VASP", parseVaspFile}, {"XSF", parseXsfFile}};
    for (const auto& [name, parse] : readers) {
        SCOPED_TRACE(name);
        std::FILE* zero = std::fopen("/dev/zero", "r");
        ASSERT_NE(zero, nullptr);
        const GridReadResult r = parse(zero, "/dev/zero", GridReadOptions{});
        std::fclose(zero);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error->message.find("/dev/zero: reading failed: no line end or white space within 4194304 bytes"),
                  std::string::npos)
            << r.error->message;
    }

    const std::size_t count = 1200000;  // about 6 MB on one line
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i % 2 ? "1.25 " : "-2.5 ";
    text += "\n";
    for (int threads : {1, 3}) {
        TextScanner scanner(text);
        std::vector<float> values(count, 0.0f);
        const std::size_t got = scanner.readValuesInPieces(
            count, ExponentLetters::upperOrLower,
            [&](std::size_t first, const float* v, std::size_t n) { std::copy(v, v + n, values.begin() + long(first)); },
            threads, 1 << 16);
        EXPECT_EQ(got, count) << threads;
        EXPECT_FALSE(scanner.readFailed());
        EXPECT_EQ(values[count - 1], 1.25f);
        EXPECT_EQ(values[count - 2], -2.5f);
    }
}

}  // namespace
}  // namespace kelvor
