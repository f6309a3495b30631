/*
 * Checks how failures are described and passed on. lineError puts file and line in front of a
 * printf-style text and sets exit status 1, and Expected then carries either a value or such an
 * Error to the caller.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kelvor {
namespace {

TEST(LineError, NamesFileAndLineOnceBeforeTheFormattedText) {
    const Error e = lineError("a b.cube", 7, "value %s is %d\n", "\"x\"", 3);
    EXPECT_EQ(e.path, "a b.cube");
    EXPECT_EQ(e.line, 7);
    EXPECT_EQ(e.exitStatus, 1);
    // The newline belongs to the format passed in; the long text below has none and gets none.
    EXPECT_EQ(e.message, "a b.cube line 7: value \"x\" is 3\n");
    // Texts longer than any fixed buffer come whole.
    const std::string longText(5000, 'v');
    EXPECT_EQ(lineError("f", 1, "%s", longText.c_str()).message, "f line 1: " + longText);
}

TEST(Expected, HoldsEitherTheValueOrTheError) {
    Expected<std::unique_ptr<int>> good(std::make_unique<int>(4));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(**good, 4);
    std::unique_ptr<int> taken = std::move(good).value();  // move-only values are handed on
    EXPECT_EQ(*taken, 4);

    const Expected<int> bad(Error{"p", 2, "p line 2: no\n", 3});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "p line 2: no\n");
    EXPECT_EQ(bad.error().exitStatus, 3);

    // With no value to hold, a default-built Expected<void> stands for success.
    const Expected<void> done;
    EXPECT_TRUE(done.ok());
    const Expected<void> failed(Error{"q", 0, "q: full\n", 1});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().path, "q");
}

}  // namespace
}  // namespace kelvor
