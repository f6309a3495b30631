// PPM reading (header rules and format errors) and writing (row order, file name rule).
#include "output/ppm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "support/file_text.h"

namespace kelvor {
namespace {

using kelvor::test::readFile;

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string fixture(const char* name) { return std::string(KELVOR_TEST_DATA) + "/" + name; }

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kelvor_ppm_XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

const std::vector<unsigned char> kSamples = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

TEST(ReadPpm, CommentLineBetweenMagicAndSize) {
    TextureImage image;
    ASSERT_EQ(readPpm(fixture("colours_comment.ppm"), image), 0);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, kSamples);  // a sample byte 0x0a is data, not a line end
}

TEST(ReadPpm, CrlfFirstLineIsAFormatError) {
    TextureImage image;
    image.width = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(readPpm(fixture("colours_crlf.ppm"), image), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Format Error!\n", 0), 0u) << err;
    EXPECT_NE(err.find("colours_crlf.ppm"), std::string::npos) << err;
    EXPECT_EQ(image.width, 7);  // unchanged on failure
    EXPECT_TRUE(image.pixels.empty());
}

TEST(ReadPpm, MissingFile) {
    TextureImage image;
    testing::internal::CaptureStderr();
    EXPECT_EQ(readPpm("/nonexistent/kelvor/none.ppm", image), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can not open /nonexistent/kelvor/none.ppm.\n");
}

TEST(ParsePpm, HeaderVariants) {
    const std::string samples(kSamples.begin(), kSamples.end());
    struct Case {
        std::string data;
        bool ok;
        const char* errorPart;  // for failures: a word of the reason
    } cases[] = {
        {"P6\n3 2\n255\n" + samples, true, ""},
        {"P6\n3 2\r\n255\r\n" + samples, true, ""},                       // CRLF after the first line is fine
        {"P6\n#c1\n#c2 x\n3 2\n#c3\n255\n" + samples + "trailing", true, ""},  // extra bytes ignored
        {"P6\n   3    2   \n 255\n" + samples, true, ""},
        {"P6\r\n3 2\n255\n" + samples, false, "P6"},
        {"P3\n3 2\n255\n" + samples, false, "P6"},
        {"P6 3 2 255\n" + samples, false, "P6"},
        {"", false, "P6"},
        {"P6\n3 2\n65535\n" + samples + samples, false, "65535"},
        {"P6\n3 2\n15\n" + samples, false, "maximum"},
        {"P6\n3 2\n255\n" + samples.substr(0, 17), false, "17 of 18"},
        {"P6\n3 2\n255\n", false, "0 of 18"},
        {"P6\n# only a comment\n", false, "width"},
        {"P6\n3 2\n", false, "maximum"},
        {"P6\n0 2\n255\n", false, "size"},
        {"P6\n-3 2\n255\n" + samples, false, ""},  // a sign is no size: no size line is found
        {"P6\n99999999 99999999\n255\n" + samples, false, "size"},
        {"P6\n3\n2\n255\n" + samples, false, ""},  // width and height must share a line
    };
    for (const auto& c : cases) {
        const Expected<TextureImage> parsed = parsePpm(c.data);
        const std::string error = parsed ? "" : parsed.error().message;
        EXPECT_EQ(parsed.ok(), c.ok) << c.data.substr(0, 30) << " -> " << error;
        if (parsed) {
            EXPECT_EQ(parsed->width, 3);
            EXPECT_EQ(parsed->height, 2);
            EXPECT_EQ(parsed->pixels, kSamples);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        }
    }
}

TEST(ParsePpm, SizeAndMaximumOnOneLineAreNotReadAsAHeader) {
    // The first sample line would be taken as the maximum value line; with samples that
    // hold no number the search runs to the end and the file is refused.
    std::string data = "P6\n1 1 255\n\xff\xfe\xfd"s;
    EXPECT_FALSE(parsePpm(data));
}

TEST(Screenshot, FileNameRule) {
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"shot", "shot.ppm"},
        {"shot.ppm", "shot.ppm"},
        {"a.ppm.bak", "a.ppm.bak"},
        {"dir.ppm/shot", "dir.ppm/shot"},
        {"shot.PPM", "shot.PPM.ppm"},
        {"", ".ppm"},
    };
    for (const auto& c : cases) EXPECT_EQ(screenshotFileName(c.path), c.want) << c.path;
}

TEST(Screenshot, SizeRule) {
    struct Case {
        int window, picture;
    } cases[] = {{1000, 992}, {700, 688}, {1024, 1024}, {768, 768}, {16, 16}, {31, 16}, {15, 0}, {0, 0}, {-20, 0}};
    for (const auto& c : cases) EXPECT_EQ(screenshotDimension(c.window), c.picture) << c.window;
}

TEST(WritePpm, TopRowFirst) {
    TempDir dir;
    // Three pixels per row, two rows, bottom row first as glReadPixels delivers them.
    const std::vector<std::uint8_t> bottomUp = {10, 11, 12, 13, 14, 15, 16, 17, 18,   // bottom row
                                                20, 21, 22, 23, 24, 25, 26, 27, 28};  // top row
    fs::path file = dir.path / "shot.ppm";
    const Expected<void> written = writePpmFromBottomUp(file.string(), 3, 2, bottomUp.data());
    ASSERT_TRUE(written) << written.error().message;
    std::string want = "P6\n3 2\n255\n"s + "\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c" + "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12";
    EXPECT_EQ(readFile(file), want);

    // And it reads back as the same picture, top row first.
    TextureImage image;
    ASSERT_EQ(readPpm(file.string(), image), 0);
    EXPECT_EQ(image.pixels[0], 20);
    EXPECT_EQ(image.pixels[9], 10);
}

TEST(WritePpm, FileThatCannotBeCreated) {
    TempDir dir;
    std::uint8_t px[3] = {1, 2, 3};
    const Expected<void> written = writePpmFromBottomUp((dir.path / "missing" / "shot.ppm").string(), 1, 1, px);
    ASSERT_FALSE(written);
    EXPECT_FALSE(written.error().message.empty());
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

}  // namespace
}  // namespace kelvor
