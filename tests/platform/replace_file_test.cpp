// Files rewritten whole: a success replaces the old file (keeping its permissions and
// the links to it), any failure keeps it and leaves no temporary file behind.
#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/file_text.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;

class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvor_replace_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::ofstream(dir_ / "file.txt") << "old";
    }
    void TearDown() override {
        chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }
    int filesInFolder() const {
        int n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++n;
        return n;
    }
    fs::path dir_;
};

TEST_F(ReplaceFile, SuccessReplacesTheFileWhole) {
    EXPECT_EQ(replaceFileWithText((dir_ / "file.txt").string(), "new text\n"), std::nullopt);
    EXPECT_EQ(test::readFile(dir_ / "file.txt"), "new text\n");
    EXPECT_EQ(filesInFolder(), 1);
}

// A file made private stays private, and a link the user made to keep the file
// elsewhere stays a link: the file behind it is replaced.
TEST_F(ReplaceFile, TheReplacedFileKeepsItsPermissionsAndItsLinks) {
    const fs::path file = dir_ / "file.txt";
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    fs::create_symlink(file, dir_ / "link.txt");
    EXPECT_EQ(replaceFileWithText((dir_ / "link.txt").string(), "through the link\n"), std::nullopt);

    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(test::readFile(file), "through the link\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(filesInFolder(), 2);
}

TEST_F(ReplaceFile, FailuresKeepTheOldFileAndLeaveNoPart) {
    const std::string path = (dir_ / "file.txt").string();
    // A writer that fails after writing part of the content.
    auto failure = replaceFile(path, [](const std::string& part) -> std::optional<std::string> {
        std::ofstream(part) << "half";
        return std::string("disk full");
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "disk full");
    EXPECT_EQ(test::readFile(path), "old");
    EXPECT_EQ(filesInFolder(), 1);

    // A folder that cannot be written: the text cannot even start.
    if (geteuid() != 0) {
        chmod(dir_.c_str(), 0500);
        EXPECT_TRUE(replaceFileWithText(path, "new"));
        chmod(dir_.c_str(), 0700);
        EXPECT_EQ(test::readFile(path), "old");
    }
    // A missing folder and an empty name.
    EXPECT_TRUE(replaceFileWithText((dir_ / "missing" / "file.txt").string(), "new"));
    EXPECT_TRUE(replaceFileWithText("", "new"));
}

// The longest name a folder allows still gets written: the temporary name is short.
TEST_F(ReplaceFile, NamesOfTheLongestLengthAreWritten) {
    const fs::path file = dir_ / std::string(255, 'n');
    EXPECT_EQ(replaceFileWithText(file.string(), "long\n"), std::nullopt);
    EXPECT_EQ(test::readFile(file), "long\n");
    EXPECT_EQ(filesInFolder(), 2);
}

// A pipe stays a pipe and gets the text; a folder is refused and stays a folder.
TEST_F(ReplaceFile, SpecialFilesAreWrittenInPlaceAndFoldersRefused) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(replaceFileWithText(fifo.string(), "through the pipe\n"), std::nullopt);
    char buffer[64] = {};
    EXPECT_EQ(read(reader, buffer, sizeof buffer), 17);
    EXPECT_STREQ(buffer, "through the pipe\n");
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));

    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(replaceFileWithText((dir_ / "folder").string(), "x"), std::optional<std::string>("it is a folder"));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    EXPECT_EQ(filesInFolder(), 3);
}

TEST_F(ReplaceFile, WholeFilesAreReadWithTheirReasonsForFailing) {
    std::string text = "stale";
    EXPECT_EQ(readWholeFile((dir_ / "file.txt").string(), text), std::nullopt);
    EXPECT_EQ(text, "old");
    const std::string binary("a\0b\r\n", 5);
    ASSERT_EQ(replaceFileWithText((dir_ / "bytes").string(), binary), std::nullopt);
    EXPECT_EQ(readWholeFile((dir_ / "bytes").string(), text), std::nullopt);
    EXPECT_EQ(text, binary);
    EXPECT_EQ(readWholeFile(dir_.string(), text), std::optional<std::string>("it is a folder"));
    EXPECT_EQ(text, "");
    EXPECT_EQ(readWholeFile((dir_ / "missing").string(), text),
              std::optional<std::string>("No such file or directory"));
}

TEST_F(ReplaceFile, InputFilesThatDoNotOpenSayWhy) {
    fs::create_directory(dir_ / "folder");
    fs::create_symlink("loop", dir_ / "loop");
    std::ofstream(dir_ / "locked") << "x";
    chmod((dir_ / "locked").c_str(), 0);
    // Root reads any file: the permission case is only seen by other users.
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        bool opens;
        const char* why;
        bool missing;
    } cases[] = {
        {"file.txt", true, "", false},
        {"folder", false, "it is a folder", false},
        {"loop", false, "its symbolic links form a loop", false},
        {"missing", false, "it does not exist", true},
        {"locked", root, root ? "" : "permission denied", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedInput opened = openInputFile((dir_ / c.name).string(), "r");
        EXPECT_EQ(opened.file != nullptr, c.opens);
        EXPECT_EQ(opened.why, c.why);
        EXPECT_EQ(opened.missing, c.missing);
        if (opened.file) std::fclose(opened.file);
    }
}

}  // namespace
}  // namespace kelvor
