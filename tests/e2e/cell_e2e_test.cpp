// Whole-program runs of crystal grids in the picture: the cell outline, the view framed
// to a skewed cell, and periodic grids drawn as blocks of repeated cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <nlohmann/json.hpp>

#include "support/cell_grid_fixtures.h"
#include "support/e2e_util.h"
#include "support/external_tools.h"

namespace kelvor::e2e {
namespace {

using kelvor::test::CellField;

// The cell lines are drawn in the text colour; magenta is in no atom, surface or
// background of these runs (the atom labels take it too, a few pixels).
constexpr std::array<int, 3> kMagenta{255, 0, 255};
constexpr std::array<int, 3> kBackground{51, 51, 76};  // 0.2 0.2 0.3

struct Shot {
    RunResult result;
    std::optional<Picture> picture;
    std::string stats;
    std::string settingsWritten;
    std::optional<Picture> pdfPage;  // the PDF page as pdftoppm draws it, when one was written
};

// A batch screenshot of one grid file (both grids) with the settings lines `extra` added
// to the example's, at the iso value exp(-4 R) of a sphere of radius R = 0.6 A.
Shot shoot(const std::string& file, const std::string& text, const std::string& extra,
           const std::vector<std::string>& moreArgs = {}) {
    const std::string level = std::to_string(std::exp(-4 * 0.6));
    TempDir work;
    writeFile(work / file, text);
    writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", file},
                                                    {"Map_Grid=", file},
                                                    {"Iso_Value=", level + " " + level},
                                                    {"Enable_Ellipsoids=", "NO"},
                                                    {"Text_Color=", "1.0 0.0 1.0 1.0"}}) +
                                         extra);
    std::vector<std::string> args = {"--batch", "--stats", "stats.json", "--screenshot", "shot.ppm"};
    args.insert(args.end(), moreArgs.begin(), moreArgs.end());
    Shot shot{runKelvor(work.path(), args), std::nullopt, {}, {}, std::nullopt};
    if (shot.result.status == 0) {
        shot.picture = readPpmPicture(work / "shot.ppm");
        shot.stats = readFile(work / "stats.json");
        shot.settingsWritten = readFile(work / "kelvor.ini");
        if (fs::exists(work / "page.pdf")) {
            // Without smoothing, so that the lines keep their colour.
            using kelvor::testing_tools::runCommand;
            using kelvor::testing_tools::shellQuote;
            if (runCommand("pdftoppm -r 72 -aa no -aaVector no -singlefile " + shellQuote((work / "page.pdf").string()) +
                           " " + shellQuote((work / "page").string()))
                    .status == 0)
                shot.pdfPage = readPpmPicture(work / "page.ppm");
        }
    }
    return shot;
}

// Pixels of one colour in the scene (the legend's strip on the left and the text strip
// at the bottom left out), with the box they fill.
struct Count {
    int pixels = 0;
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Count countScene(const Picture& p, const std::function<bool(const std::array<int, 3>&)>& match) {
    Count c;
    for (int y = 0; y < static_cast<int>(p.height) - 30; ++y)
        for (int x = 75; x < static_cast<int>(p.width); ++x)
            if (match(p.at(x, y))) {
                ++c.pixels;
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
                c.top = std::min(c.top, y);
                c.bottom = std::max(c.bottom, y);
            }
    return c;
}
Count magenta(const Picture& p) {
    return countScene(p, [](const std::array<int, 3>& rgb) { return rgb == kMagenta; });
}
Count notBackground(const Picture& p) {
    return countScene(p, [](const std::array<int, 3>& rgb) { return rgb != kBackground && rgb != kMagenta; });
}

// A periodic triclinic cell with one atom near its corner: the outline shows by default
// (and not with Show_Cell=0), lies wholly inside the picture, and a block of 2 x 2 x 1
// cells draws more surface and more cell lines while the statistics stay those of one
// cell; the settings are written back as given.
TEST(CellRun, PeriodicCellOutlineAndRepeats) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    CellField field{4.0, 4.4, 4.2, 100.0, {20, 22, 21}, {{"C", 6, {0.02, 0.97, 0.01}}}};
    field.alpha = 75.0;
    field.gamma = 115.0;
    field.decay = 4.0;
    const std::string text = kelvor::test::chgcarText(field);

    const Shot hidden = shoot("CHGCAR", text, "Show_Cell=0\n");
    const Shot shown = shoot("CHGCAR", text, "");
    const Shot block = shoot("CHGCAR", text, "Cell_Repeat=2 2 1\n");
    const Shot blockForRun = shoot("CHGCAR", text, "", {"--cell-repeat", "2", "2", "1"});
    for (const Shot* s : {&hidden, &shown, &block, &blockForRun}) {
        ASSERT_EQ(s->result.status, 0) << describe(s->result);
        ASSERT_TRUE(s->picture);
    }
    const Count linesHidden = magenta(*hidden.picture), linesShown = magenta(*shown.picture),
                linesBlock = magenta(*block.picture);
    // Twelve edges of a cell some 150 pixels across against a label of a few pixels.
    EXPECT_GT(linesShown.pixels, linesHidden.pixels + 400);
    EXPECT_GT(linesShown.left, 75);
    EXPECT_LT(linesShown.right, static_cast<int>(shown.picture->width) - 1);
    EXPECT_GT(linesShown.top, 0);
    // The block: four cells' edges and four copies of the surface and the atom, framed whole.
    EXPECT_GT(linesBlock.pixels, linesShown.pixels * 3 / 2);
    EXPECT_GT(linesBlock.left, 75);
    EXPECT_LT(linesBlock.right, static_cast<int>(block.picture->width) - 1);
    EXPECT_GT(linesBlock.top, 0);
    EXPECT_GT(notBackground(*block.picture).pixels, notBackground(*shown.picture).pixels * 5 / 4);
    // The run's repeat draws the same picture, and the setting is not changed by it.
    EXPECT_EQ(blockForRun.picture->pixels, block.picture->pixels);
    EXPECT_EQ(blockForRun.settingsWritten.find("Cell_Repeat"), std::string::npos);
    // Statistics are of one cell, whatever is drawn.
    EXPECT_EQ(block.stats, shown.stats);
    EXPECT_EQ(hidden.stats, shown.stats);
    // The settings round trip.
    EXPECT_NE(block.settingsWritten.find("\nCell_Repeat=2 2 1\n"), std::string::npos) << block.settingsWritten;
    EXPECT_NE(hidden.settingsWritten.find("\nShow_Cell=0\n"), std::string::npos) << hidden.settingsWritten;
    EXPECT_EQ(shown.settingsWritten.find("Show_Cell"), std::string::npos) << shown.settingsWritten;
}

// The PDF page draws the same scene: its cell lines are there (gl2ps records GL lines).
TEST(CellRun, PdfPageHoldsTheCell) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    CellField field{4.0, 4.4, 4.2, 100.0, {20, 22, 21}, {{"C", 6, {0.02, 0.97, 0.01}}}};
    field.decay = 4.0;
    const std::string text = kelvor::test::chgcarText(field);
    const Shot hidden = shoot("CHGCAR", text, "Show_Cell=0\n", {"--pdf", "page.pdf"});
    const Shot shown = shoot("CHGCAR", text, "Cell_Repeat=1 2 1\n", {"--pdf", "page.pdf"});
    ASSERT_EQ(hidden.result.status, 0) << describe(hidden.result);
    ASSERT_EQ(shown.result.status, 0) << describe(shown.result);
    ASSERT_TRUE(hidden.pdfPage && shown.pdfPage);
    auto nearMagenta = [](const std::array<int, 3>& rgb) { return rgb[0] > 200 && rgb[1] < 60 && rgb[2] > 200; };
    EXPECT_GT(countScene(*shown.pdfPage, nearMagenta).pixels, countScene(*hidden.pdfPage, nearMagenta).pixels + 300);
}

// A skewed cell that is not periodic (a cube file): its outline shows by default and the
// whole of it is in the picture; a Cell_Repeat is not used and the run says why once.
TEST(CellRun, SkewedCubeShowsItsWholeCell) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    CellField field{4.0, 4.4, 4.2, 125.0, {20, 22, 21}, {{"C", 6, {0.5, 0.5, 0.5}}}};
    field.gamma = 60.0;
    field.decay = 4.0;
    const std::string text = kelvor::test::cubeText(field);
    const Shot plain = shoot("cell.cube", text, "Show_Cell=0\n");
    const Shot shown = shoot("cell.cube", text, "Cell_Repeat=3 1 1\n");
    ASSERT_EQ(plain.result.status, 0) << describe(plain.result);
    ASSERT_EQ(shown.result.status, 0) << describe(shown.result);
    ASSERT_TRUE(plain.picture && shown.picture);
    const Count lines = magenta(*shown.picture);
    EXPECT_GT(lines.pixels, magenta(*plain.picture).pixels + 400);
    EXPECT_GT(lines.left, 75);
    EXPECT_LT(lines.right, static_cast<int>(shown.picture->width) - 1);
    EXPECT_GT(lines.top, 0);
    EXPECT_LT(lines.bottom, static_cast<int>(shown.picture->height) - 31);
    const std::string note = "Cell_Repeat 3 1 1 is not used: cell.cube is not a periodic grid";
    const std::size_t at = shown.result.err.find(note);
    EXPECT_NE(at, std::string::npos) << describe(shown.result);
    EXPECT_EQ(shown.result.err.find(note, at + 1), std::string::npos) << describe(shown.result);
    EXPECT_EQ(plain.result.err.find("Cell_Repeat"), std::string::npos) << describe(plain.result);
    EXPECT_EQ(shown.stats, plain.stats);
}

// The ordinary orthogonal box (the bundled example) draws no cell by default: its picture
// is the one drawn with the outline switched off, byte for byte.
TEST(CellRun, OrthogonalExampleUnchangedByDefault) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TempDir plainDir, offDir;
    writeFile(plainDir / "kelvor.ini", exampleSettings());
    writeFile(offDir / "kelvor.ini", exampleSettings() + "Show_Cell=0\nCell_Repeat=2 2 2\n");
    RunResult plain = runKelvor(plainDir.path(), {"--batch", "--screenshot", "shot.ppm"});
    RunResult off = runKelvor(offDir.path(), {"--batch", "--screenshot", "shot.ppm"});
    ASSERT_EQ(plain.status, 0) << describe(plain);
    ASSERT_EQ(off.status, 0) << describe(off);
    EXPECT_EQ(readFile(plainDir / "shot.ppm"), readFile(offDir / "shot.ppm"));
}

}  // namespace
}  // namespace kelvor::e2e
