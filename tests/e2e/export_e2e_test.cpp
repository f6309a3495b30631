// Whole-program runs of the exports under Xvfb: the batch PDF page, the rotation movie,
// offscreen pictures of a chosen size, and the view-state file that a screenshot writes
// and --view reads back. The files are checked with the real tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/png_image.h"
#include "support/e2e_util.h"
#include "support/external_tools.h"

namespace kelvor::e2e {
namespace {

using testing_tools::probeMovie;
using testing_tools::runCommand;
using testing_tools::shellQuote;

#define NEEDS_DISPLAY() \
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)"

RgbImage readPicture(const fs::path& path) {
    RgbImage image;
    std::string error;
    EXPECT_TRUE(readPng(path.string(), image, error)) << error;
    return image;
}

// Pixels that differ from the background colour of the example (0.2, 0.2, 0.3).
long nonBackgroundPixels(const RgbImage& image) {
    long count = 0;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
        const int r = image.pixels[i], g = image.pixels[i + 1], b = image.pixels[i + 2];
        if (std::abs(r - 51) > 3 || std::abs(g - 51) > 3 || std::abs(b - 77) > 3) ++count;
    }
    return count;
}

TEST(ExportRun, BatchPdfHoldsTheLabelsAsTextAndAPicture) {
    NEEDS_DISPLAY();
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    const fs::path pdf = work / "figure.pdf";
    RunResult r = runKelvor(work.path(), {"--batch", "--pdf", pdf.string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    const std::string text = runCommand("pdftotext " + shellQuote(pdf.string()) + " -").output;
    EXPECT_NE(text.find("O1"), std::string::npos) << text;
    EXPECT_NE(text.find("e/\xC3\x85"), std::string::npos) << text;  // the legend heading, e/Å

    const fs::path page = work / "page";
    ASSERT_EQ(runCommand("pdftoppm -png -r 36 -singlefile " + shellQuote(pdf.string()) + " " +
                         shellQuote(page.string()))
                  .status,
              0);
    const RgbImage rendered = readPicture(work / "page.png");
    ASSERT_GT(rendered.width, 0);
    // The surface covers a good part of the page; a blank page has nothing but background.
    EXPECT_GT(nonBackgroundPixels(rendered), rendered.width * rendered.height / 20);
}

TEST(ExportRun, BatchMovieHasOneFramePerStepOfAFullTurn) {
    NEEDS_DISPLAY();
    TempDir work;
    writeFile(work / "kelvor.ini",
              exampleSettings({{"MoviStepSize[degree]=", "7"}, {"Movi_ffmpeg_Codec=", "mpeg4"}}));
    const fs::path movie = work / "turn";
    RunResult r = runKelvor(work.path(), {"--batch", "--movie", movie.string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find("frame 52 of 52"), std::string::npos) << describe(r);
    auto probe = probeMovie((work / "turn.avi").string());  // ".avi" added
    EXPECT_EQ(probe["nb_read_frames"], "52");
    EXPECT_EQ(probe["width"], "1024");
    EXPECT_EQ(probe["height"], "768");
}

TEST(ExportRun, BatchMovieToAnUnwritablePathFails) {
    NEEDS_DISPLAY();
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    RunResult r = runKelvor(work.path(), {"--batch", "--movie", (work / "no_such_folder" / "m.avi").string()});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_FALSE(fs::exists(work / "no_such_folder"));
}

TEST(ExportRun, SizedScreenshotHasTheAskedSizeAndWritesTheViewState) {
    NEEDS_DISPLAY();
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    RunResult r = runKelvor(work.path(), {"--batch", "--size", "1200x900", "--screenshot", "big.png"});
    ASSERT_EQ(r.status, 0) << describe(r);
    const RgbImage big = readPicture(work / "big.png");
    EXPECT_EQ(big.width, 1200);
    EXPECT_EQ(big.height, 900);
    EXPECT_GT(nonBackgroundPixels(big), 1200L * 900 / 20);
    EXPECT_TRUE(fs::exists(work / "mconf.dat"));
}

// A picture's pixels by position, top row first, as PNG readers give them.
struct Pixels {
    const RgbImage& image;
    const std::uint8_t* at(int x, int y) const {
        return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
    }
    bool inked(int x, int y) const {
        const std::uint8_t* p = at(x, y);
        return std::abs(p[0] - 51) + std::abs(p[1] - 51) + std::abs(p[2] - 77) > 30;
    }
};

// Width of the legend's colour bar: the first run of coloured pixels from the left
// edge, on the row a quarter down the picture (between two legend labels).
int legendBarWidth(const RgbImage& image) {
    const Pixels px{image};
    const int y = image.height / 4;
    int x = 0;
    while (x < image.width / 10 && !px.inked(x, y)) ++x;
    int run = 0;
    while (x + run < image.width / 10 && px.inked(x + run, y)) ++run;
    return run;
}

// Height and width of the ink of the credit line, the only text in the bottom 4 %.
std::pair<int, int> creditLineSize(const RgbImage& image) {
    const Pixels px{image};
    int top = image.height, bottom = -1, right = -1;
    for (int y = image.height - image.height / 25; y < image.height; ++y)
        for (int x = 0; x < image.width / 2; ++x)
            if (px.inked(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                right = std::max(right, x);
            }
    return {bottom - top + 1, right + 1};
}

// Coloured pixels in the middle of the picture, away from legend and text strip.
long middleInk(const RgbImage& image) {
    const Pixels px{image};
    long count = 0;
    for (int y = image.height / 20; y < image.height * 9 / 10; ++y)
        for (int x = image.width * 3 / 20; x < image.width * 19 / 20; ++x) count += px.inked(x, y);
    return count;
}

TEST(ExportRun, SizedPictureLooksLikeTheWindowOnlyLarger) {
    NEEDS_DISPLAY();
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    // The start view with only the bonds, drawn as lines (the ellipsoid mode's bonds).
    writeFile(work / "lines.dat",
              " 0.000000000  1.000000000  0.000000000  0.000000000 -1.000000000  0.000000000  0.000000000 "
              " 0.000000000 \n 0.000000000  0.000000000  1.000000000  0.000000000  0.000000000  0.000000000"
              " -139.702789307  1.000000000 \n 0.200000003  0.200000003  0.300000012  1.000000000  1.000000000 "
              " 1.000000000\n 0 1 0 0 0 0 0 1 1 1 0 50 3\n ");
    struct Run {
        const char* name;
        std::vector<std::string> args;
    } runs[] = {{"window", {"--batch", "--screenshot", "window.png"}},
                {"big", {"--batch", "--size", "2400x1800", "--screenshot", "big.png"}},
                {"window lines", {"--batch", "--view", "lines.dat", "--screenshot", "window_lines.png"}},
                {"big lines", {"--batch", "--view", "lines.dat", "--size", "2400x1800", "--screenshot", "big_lines.png"}}};
    for (const Run& run : runs) {
        RunResult r = runKelvor(work.path(), run.args);
        ASSERT_EQ(r.status, 0) << run.name << describe(r);
    }
    const RgbImage window = readPicture(work / "window.png"), big = readPicture(work / "big.png");
    ASSERT_EQ(window.height, 768);
    ASSERT_EQ(big.height, 1800);
    const double scale = 1800.0 / 768.0;  // the picture's height over the window's

    // The legend takes the same share of the width (both pictures are 4:3).
    const double windowShare = legendBarWidth(window) / 1024.0, bigShare = legendBarWidth(big) / 2400.0;
    ASSERT_GT(legendBarWidth(window), 4);
    EXPECT_NEAR(bigShare, windowShare, windowShare * 0.2) << legendBarWidth(window) << " " << legendBarWidth(big);

    // The text is as much taller and wider as the picture.
    const auto [windowTextHeight, windowTextWidth] = creditLineSize(window);
    const auto [bigTextHeight, bigTextWidth] = creditLineSize(big);
    ASSERT_GT(windowTextHeight, 8);
    EXPECT_NEAR(bigTextHeight, windowTextHeight * scale, windowTextHeight * scale * 0.25);
    EXPECT_NEAR(bigTextWidth, windowTextWidth * scale, windowTextWidth * scale * 0.12);

    // Line bonds as wide as their length grows: their ink grows with the square.
    const long windowLines = middleInk(readPicture(work / "window_lines.png"));
    const long bigLines = middleInk(readPicture(work / "big_lines.png"));
    ASSERT_GT(windowLines, 200);
    EXPECT_NEAR(static_cast<double>(bigLines) / windowLines, scale * scale, scale * scale * 0.3)
        << windowLines << " " << bigLines;
}

TEST(ExportRun, ViewFileGivesThePictureOfTheViewItWasSavedFrom) {
    NEEDS_DISPLAY();
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    // A turned view with the legend off, as a user would have saved it.
    writeFile(work / "turned.dat",
              " 0.000000000  0.000000000  1.000000000  0.000000000 -1.000000000  0.000000000  0.000000000 "
              " 0.000000000 \n 0.000000000  1.000000000  0.000000000  0.000000000  0.000000000  0.000000000"
              " -139.702789307  1.000000000 \n 0.200000003  0.200000003  0.300000012  1.000000000  1.000000000 "
              " 1.000000000\n 1 1 1 1 0 0 0 0 1 1 0 50 3\n ");
    RunResult first = runKelvor(work.path(), {"--batch", "--view", "turned.dat", "--screenshot", "first.png"});
    ASSERT_EQ(first.status, 0) << describe(first);
    // The screenshot wrote the view it shows; drawing from that file gives the same picture.
    EXPECT_EQ(readFile(work / "mconf.dat"), readFile(work / "turned.dat"));
    RunResult second = runKelvor(work.path(), {"--batch", "--view", "mconf.dat", "--screenshot", "second.png"});
    ASSERT_EQ(second.status, 0) << describe(second);
    const RgbImage a = readPicture(work / "first.png"), b = readPicture(work / "second.png");
    EXPECT_EQ(a.pixels, b.pixels);

    RunResult plain = runKelvor(work.path(), {"--batch", "--screenshot", "plain.png"});
    ASSERT_EQ(plain.status, 0) << describe(plain);
    EXPECT_NE(readPicture(work / "plain.png").pixels, a.pixels) << "the view file changed nothing";
}

TEST(ExportRun, UnusableViewFileEndsWithStatusOne) {
    NEEDS_DISPLAY();
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
    };
    // The NUL byte once hung the run, its memory growing without end.
    const Case cases[] = {{"missing", std::nullopt},
                          {"short", " 1 0 0 0\n"},
                          {"words", "a b c\n"},
                          {"NUL byte", std::string("1 0 0 0 0 1 0 0 0 0 1 0 0 0 -100 1\0", 35)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        writeFile(work / "kelvor.ini", exampleSettings());
        if (c.content) writeFile(work / "view.dat", *c.content);
        RunResult r = runKelvor(work.path(), {"--batch", "--view", "view.dat", "--screenshot", "x.png"});
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_NE(r.err.find("view.dat"), std::string::npos) << describe(r);
        EXPECT_FALSE(fs::exists(work / "x.png"));
    }
}

}  // namespace
}  // namespace kelvor::e2e
