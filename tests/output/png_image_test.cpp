// PNG pictures: row order, size, and failures that leave existing files alone.
#include "output/png_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/external_tools.h"

namespace kelvor {
namespace {

using testing_tools::TempFolder;

// 5 x 3 pixels, each pixel (x, y, 100 + row-in-memory).
std::vector<std::uint8_t> pixels5x3() {
    // The first byte of a pixel gives its column and the third its memory row, so a single sample
    // tells where a pixel came from. A row is 15 bytes, no multiple of four, so any row padding
    // would shift the later rows.
    std::vector<std::uint8_t> p;
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 5; ++x) p.insert(p.end(), {static_cast<std::uint8_t>(x), 7, static_cast<std::uint8_t>(100 + row)});
    return p;
}

TEST(PngImage, RowOrderAndSizeSurviveARoundTrip) {
    struct Case {
        RowOrder order;
        int firstFileRow;  // the memory row that must come out on top
    } cases[] = {{RowOrder::TopFirst, 0}, {RowOrder::BottomFirst, 2}};
    for (const auto& c : cases) {
        TempFolder dir;
        std::string error;
        const auto p = pixels5x3();
        const Expected<void> written = writePng(dir.file("shot.png"), 5, 3, p.data(), c.order);
        ASSERT_TRUE(written) << written.error().message;
        // Exactly one entry: no temporary file may stay beside the picture.
        EXPECT_EQ(dir.listing(), "shot.png");
        RgbImage image;
        ASSERT_TRUE(readPng(dir.file("shot.png"), image, error)) << error;
        EXPECT_EQ(image.width, 5);
        EXPECT_EQ(image.height, 3);
        ASSERT_EQ(image.pixels.size(), 45u);
        for (int y = 0; y < 3; ++y) {
            // With BottomFirst the file's top row is the last one in memory: y = 0 gives memory
            // row 2.
            const int memoryRow = c.order == RowOrder::TopFirst ? y : 2 - y;
            // The last pixel of each row, x = 4; for y = 1 its bytes start at (5 + 4) * 3 = 27.
            EXPECT_EQ(image.pixels[(y * 5 + 4) * 3 + 0], 4);
            EXPECT_EQ(image.pixels[(y * 5 + 4) * 3 + 2], 100 + memoryRow);
        }
        // The blue byte of the top left pixel: 100 for TopFirst, 102 for BottomFirst.
        EXPECT_EQ(image.pixels[2], 100 + c.firstFileRow);
    }
}

TEST(PngImage, FileIsAPngForOtherReaders) {
    TempFolder dir;
    const auto p = pixels5x3();
    ASSERT_TRUE(writePng(dir.file("a.png"), 5, 3, p.data(), RowOrder::BottomFirst));
    // A reader independent of readPng(), so an error shared by writing and reading can't hide. The
    // options make it print plain key=value lines.
    const auto r = testing_tools::runCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of default=nw=1 " +
                                             testing_tools::shellQuote(dir.file("a.png")));
    auto info = testing_tools::keyValues(r.output);
    EXPECT_EQ(info["codec_name"], "png");
    EXPECT_EQ(info["width"], "5");
    EXPECT_EQ(info["height"], "3");
}

TEST(PngImage, FailedWritesLeaveNothingAndKeepTheOldFile) {
    TempFolder dir;
    {
        // The inner block closes the stream, so the old text is on disk before writePng() runs.
        std::ofstream old(dir.file("keep.png"));
        old << "old";
    }
    const auto p = pixels5x3();
    struct Case {
        // The first path lies in a folder that does not exist; the other two name a writable file
        // but give an impossible size, which must be refused before the old file is touched.
        std::string path;
        int width, height;
    } cases[] = {{dir.file("missing/a.png"), 5, 3}, {dir.file("keep.png"), 0, 3}, {dir.file("keep.png"), 5, -1}};
    for (const auto& c : cases) {
        const Expected<void> written = writePng(c.path, c.width, c.height, p.data(), RowOrder::TopFirst);
        ASSERT_FALSE(written) << c.path;
        EXPECT_FALSE(written.error().message.empty());
    }
    // The missing folder was not created either.
    EXPECT_EQ(dir.listing(), "keep.png");
    std::ifstream in(dir.file("keep.png"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
}

TEST(PngImage, ReadingSomethingElseFails) {
    TempFolder dir;
    {
        std::ofstream f(dir.file("not.png"));
        // A PPM picture under a .png name: the contents decide, not the ending.
        f << "P6\n1 1\n255\nabc";
    }
    RgbImage image;
    std::string error;
    EXPECT_FALSE(readPng(dir.file("not.png"), image, error));
    EXPECT_FALSE(readPng(dir.file("absent.png"), image, error));
    // Neither failed read has changed the image's width.
    EXPECT_EQ(image.width, 0);
}

TEST(PngImage, PngNamesEndInPng) {
    // Only the ending counts, in either case, and the dot belongs to it: "png" alone is refused
    // while ".png" passes.
    const std::pair<const char*, bool> cases[] = {{"fig.png", true}, {"fig.PNG", true}, {"fig.png.ppm", false},
                                                  {"fig", false},    {"png", false},    {".png", true}};
    for (const auto& [name, png] : cases) EXPECT_EQ(isPngName(name), png) << name;
}

}  // namespace
}  // namespace kelvor
