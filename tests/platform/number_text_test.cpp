// The two number rules differ exactly where the files they read always did; the table
// pins each case for both.
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kelvor {
namespace {

constexpr double kNone = -12345.0;  // the value a failed read leaves in place
const double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
    const char* text;
    std::size_t fileUsed;  // file rule: characters taken (0: no number)
    double fileValue;
    std::size_t cUsed;  // C rule (strtod): characters taken (0: no number)
    double cValue;
};

const NumberCase kCases[] = {
    {"12.5", 4, 12.5, 4, 12.5},
    {"+1", 2, 1.0, 2, 1.0},
    {"-2", 2, -2.0, 2, -2.0},
    {"1.", 2, 1.0, 2, 1.0},
    {".5", 2, 0.5, 2, 0.5},
    {"1e", 1, 1.0, 1, 1.0},
    {"1e+", 1, 1.0, 1, 1.0},
    {"2E3", 3, 2000.0, 3, 2000.0},
    {"0x10", 1, 0.0, 4, 16.0},
    {"inf", 3, kInf, 3, kInf},
    {"-Infinity", 9, -kInf, 9, -kInf},
    {"1e999", 0, kNone, 5, kInf},
    {"1e-999", 0, kNone, 6, 0.0},
    {"3abc", 1, 3.0, 1, 3.0},
    {" 5", 0, kNone, 2, 5.0},
    {"--1", 0, kNone, 0, kNone},
    {"+-1", 0, kNone, 0, kNone},
    {"-+1", 0, kNone, 0, kNone},
    {"+", 0, kNone, 0, kNone},
    {"", 0, kNone, 0, kNone},
    {"e5", 0, kNone, 0, kNone},
};

TEST(NumberText, FileAndCRulesReadTheTable) {
    for (const NumberCase& c : kCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        double file = kNone;
        EXPECT_EQ(readNumberPrefix(std::string_view(c.text), file), c.fileUsed);
        EXPECT_EQ(file, c.fileValue);

        double cValue = kNone;
        const char* s = c.text;
        EXPECT_EQ(scanCDouble(s, cValue), c.cUsed > 0);
        EXPECT_EQ(static_cast<std::size_t>(s - c.text), c.cUsed);
        EXPECT_EQ(cValue, c.cValue);

        // A whole token is a number under the file rule only when all of it is taken.
        double whole = kNone;
        const bool all = c.fileUsed > 0 && c.fileUsed == std::string_view(c.text).size();
        EXPECT_EQ(readWholeNumber(std::string_view(c.text), whole), all);
        EXPECT_EQ(whole, all ? c.fileValue : kNone);
    }
}

TEST(NumberText, NotANumberKeepsItsSignUnderTheFileRule) {
    double v = 0;
    ASSERT_EQ(readNumberPrefix(std::string_view("-nan"), v), 4u);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::signbit(v));
    ASSERT_EQ(readNumberPrefix(std::string_view("nan"), v), 3u);
    EXPECT_FALSE(std::signbit(v));
}

TEST(NumberText, WholeNumbersBeyondIntAreRefusedUnderBothRules) {
    // The C rule takes the prefix it can read, in base 10: "7.5" is 7 and "0x1f" is 0,
    // each with text left over; the file rule wants the whole token.
    struct IntCase {
        const char* text;
        bool file;
        int fileValue;
        bool c;
        int cValue;
    } cases[] = {
        {"+7", true, 7, true, 7},           {"-2147483648", true, INT32_MIN, true, INT32_MIN},
        {"2147483648", false, 0, false, 0}, {"0x1f", false, 0, true, 0},
        {"7.5", false, 0, true, 7},         {" 3", false, 0, true, 3},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.text);
        int file = -1;
        EXPECT_EQ(readWholeNumber(std::string_view(c.text), file), c.file);
        EXPECT_EQ(file, c.file ? c.fileValue : -1);
        int cValue = -1;
        const char* s = c.text;
        EXPECT_EQ(scanCInt(s, cValue), c.c);
        EXPECT_EQ(cValue, c.c ? c.cValue : -1);
    }
}

TEST(NumberText, FloatsOfTheCRuleOverflowToInfinity) {
    float f = 0;
    const char* s = "1e39";
    ASSERT_TRUE(scanCFloat(s, f));
    EXPECT_EQ(*s, '\0');
    EXPECT_TRUE(std::isinf(f));
}

}  // namespace
}  // namespace kelvor
