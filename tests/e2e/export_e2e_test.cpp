// Whole-program runs of the exports under Xvfb: the batch PDF page, the rotation movie,
// offscreen pictures of a chosen size, and the view-state file that a screenshot writes
// and --view reads back. The files are checked with the real tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    EXPECT_NE(text.find("e/Ang"), std::string::npos) << text;  // the legend heading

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
        const char* content;  // nullptr: no file
    };
    const Case cases[] = {{"missing", nullptr}, {"short", " 1 0 0 0\n"}, {"words", "a b c\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        writeFile(work / "kelvor.ini", exampleSettings());
        if (c.content) writeFile(work / "view.dat", c.content);
        RunResult r = runKelvor(work.path(), {"--batch", "--view", "view.dat", "--screenshot", "x.png"});
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_NE(r.err.find("view.dat"), std::string::npos) << describe(r);
        EXPECT_FALSE(fs::exists(work / "x.png"));
    }
}

}  // namespace
}  // namespace kelvor::e2e
