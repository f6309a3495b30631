// Whole-program runs that make pictures without an X display: drawn through EGL in a
// context of their own, they must be the pictures, PDF pages and movies of the same run
// under X, byte for byte (a PDF's creation time aside).
#include <gtest/gtest.h>

#include <map>

#include "support/e2e_util.h"

namespace kelvor::e2e {
namespace {

const std::vector<std::pair<std::string, std::string>> kNoDisplay{{"DISPLAY", kUnset}};

std::string rho() { return examplePath("formamide_rho.grd"); }
std::string esp() { return examplePath("formamide_esp.grd"); }

struct PictureCase {
    const char* name;
    std::vector<std::string> args;  // before the grid files
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> files;  // written, compared
};

// The window's size as PPM (bitmap text, as the window draws it); --size pictures with
// outline text and scaled lines, smaller and larger than the window; another iso value,
// background and sphere detail.
const std::vector<PictureCase> kCases = {
    {"window size", {"--batch", "--screenshot", "pic"}, {}, {"pic.ppm", "mconf.dat"}},
    {"smaller", {"--batch", "--size", "900x700", "--screenshot", "fig.png"}, {}, {"fig.png", "mconf.dat"}},
    {"larger",
     {"--batch", "--size", "1600x1200", "--screenshot", "big.png", "0.02"},
     {{"Background_Color=", "1.000000 1.000000 1.000000 1.000000"},
      {"Text_Color=", "0.000000 0.000000 0.000000 1.000000"},
      {"Sphere_Detail=", "16"}},
     {"big.png", "mconf.dat"}},
    {"PDF page", {"--batch", "--pdf", "page.pdf"}, {}, {"page.pdf"}},
    {"movie of twelve frames", {"--batch", "--movie", "turn.mp4"}, {{"MoviStepSize[degree]=", "30.000000"}},
     {"turn.mp4"}},
};

// The file's bytes without the line of the PDF's creation time, which is the clock's.
std::string withoutCreationDate(const std::string& bytes) {
    const std::size_t at = bytes.find("/CreationDate (");
    if (at == std::string::npos) return bytes;
    const std::size_t end = bytes.find('\n', at);
    return bytes.substr(0, at) + (end == std::string::npos ? std::string() : bytes.substr(end));
}

TEST(OffscreenRun, PicturesWithoutADisplayAreThoseOfTheRunUnderX) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display for the run to compare with";
    for (const PictureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files[2];
        for (int withDisplay = 0; withDisplay < 2; ++withDisplay) {
            SCOPED_TRACE(withDisplay ? "with a display" : "without a display");
            TempDir work;
            writeFile(work / "kelvor.ini", exampleSettings(c.settings));
            std::vector<std::string> args = c.args;
            args.push_back(rho());
            args.push_back(esp());
            RunResult r = runKelvor(work.path(), args, "",
                                    withDisplay ? std::vector<std::pair<std::string, std::string>>{} : kNoDisplay, 120);
            ASSERT_EQ(r.status, 0) << describe(r);
            EXPECT_EQ(r.err.find("OpenGL Error"), std::string::npos) << describe(r);
            EXPECT_NE(r.out.find("Renderer:llvmpipe"), std::string::npos) << describe(r);
            for (const std::string& name : c.files) {
                ASSERT_TRUE(fs::exists(work / name)) << name << "\n" << describe(r);
                files[withDisplay][name] = withoutCreationDate(readFile(work / name));
            }
        }
        for (const auto& [name, bytes] : files[0]) {
            EXPECT_GT(bytes.size(), 100u) << name;
            EXPECT_TRUE(bytes == files[1][name]) << name << " differs from the picture under X";
        }
    }
}

// The picture is not empty: the molecule and the legend are drawn, not only the
// background (a context that drew nothing would still give a picture of the clear colour).
TEST(OffscreenRun, PictureWithoutADisplayShowsTheScene) {
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    RunResult r = runKelvor(work.path(), {"--batch", "--screenshot", "pic.ppm", rho(), esp()}, "", kNoDisplay, 120);
    ASSERT_EQ(r.status, 0) << describe(r);
    const std::optional<Picture> picture = readPpmPicture(work / "pic.ppm");
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, 1024);
    ASSERT_EQ(picture->height, 768);
    const std::array<int, 3> background = picture->at(1000, 10);
    EXPECT_EQ(background, (std::array<int, 3>{51, 51, 76}));
    int differing = 0;
    for (int y = 0; y < picture->height; y += 4)
        for (int x = 0; x < picture->width; x += 4) differing += picture->at(x, y) != background;
    EXPECT_GT(differing, 5000);
    EXPECT_TRUE(fs::exists(work / "mconf.dat"));
}

}  // namespace
}  // namespace kelvor::e2e
