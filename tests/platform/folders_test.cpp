// Documents and programs folders.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace kelvor {
namespace {

TEST(Folders, DocumentsFollowHomeAndProgramsAreFixed) {
    const char* home = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer from getenv.
    const std::optional<std::string> saved = home ? std::optional<std::string>(home) : std::nullopt;

    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(documentsFolder(), "/home/someone/Documents");
    unsetenv("HOME");
    // Without HOME the result is empty, not "/Documents" at the root.
    EXPECT_EQ(documentsFolder(), "");
    EXPECT_EQ(environmentValue("HOME"), nullptr);
    EXPECT_FALSE(programsFolder().empty());
    EXPECT_EQ(programsFolder()[0], '/');

    // If HOME was unset at the start, the unsetenv above already restored that.
    if (saved) setenv("HOME", saved->c_str(), 1);
}

}  // namespace
}  // namespace kelvor
