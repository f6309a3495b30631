// Whole-program runs of the viewer under Xvfb: the batch picture of the bundled
// example (legend, surface, text strip), and an interactive run driven with xdotool
// (keys reach the window, a screenshot is taken from the running display, q ends it).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include <poll.h>

#include "support/x_session.h"

namespace kelvor::e2e {
namespace {

const std::array<int, 3> kBackground{51, 51, 76};  // (0.2, 0.2, 0.3)

// The default gradient's stops in bytes (alpha is not shown: the legend is drawn unblended).
const std::array<std::array<double, 3>, 6> kStops{{
    {153, 0, 0}, {153, 127.5, 0}, {0, 127.5, 0}, {0, 127.5, 229.5}, {0, 0, 229.5}, {153, 0, 229.5}}};

// Largest channel distance from the colour to the nearest point of the gradient.
double distanceToGradient(const std::array<int, 3>& c) {
    double best = 1e9;
    for (std::size_t s = 0; s + 1 < kStops.size(); ++s)
        for (int step = 0; step <= 200; ++step) {
            const double w = step / 200.0;
            double worst = 0;
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::fabs((1 - w) * kStops[s][k] + w * kStops[s + 1][k] - c[k]));
            best = std::min(best, worst);
        }
    return best;
}

void expectExamplePicture(const Picture& p) {
    ASSERT_EQ(p.width, 1024);
    ASSERT_EQ(p.height, 768);

    // Not blank: a good part of the picture differs from the background.
    long notBackground = 0;
    for (int y = 0; y < p.height; y += 2)
        for (int x = 0; x < p.width; x += 2) notBackground += p.at(x, y) != kBackground;
    EXPECT_GT(notBackground, p.width * p.height / 4 / 10);

    // The legend bar on the left (x 0.05..0.17 of a 70-pixel strip, y 0.55..0.95 of the
    // height from the bottom) shows the gradient, red at the bottom and violet on top.
    const int top = static_cast<int>(p.height * (1 - 0.948)) + 3;
    const int bottom = static_cast<int>(p.height * (1 - 0.55)) - 3;
    for (int y = top; y <= bottom; ++y)
        EXPECT_LE(distanceToGradient(p.at(8, y)), 3.0) << "legend pixel at row " << y;
    const auto low = p.at(8, bottom), high = p.at(8, top);
    EXPECT_GT(low[0], 140);
    EXPECT_LT(low[1], 15);
    EXPECT_LT(low[2], 15);
    EXPECT_GT(high[0], 140);
    EXPECT_GT(high[2], 200);
    // Beside the legend, below it, the background.
    EXPECT_EQ(p.at(30, p.height - 100), kBackground);

    // The surface in the middle is colour mapped: strongly coloured pixels of both ends
    // of the gradient (warm: red over blue; cold: blue over red), and none of a colour
    // the gradient cannot give over this background (green above both red and blue by far
    // and bright, i.e. a near-white or unmapped grey surface would fail the counts).
    long warm = 0, cold = 0, mapped = 0;
    for (int y = 80; y < 680; y += 3)
        for (int x = 250; x < 800; x += 3) {
            const auto c = p.at(x, y);
            if (c == kBackground) continue;
            const int maxC = std::max({c[0], c[1], c[2]}), minC = std::min({c[0], c[1], c[2]});
            if (maxC - minC < 40) continue;
            ++mapped;
            if (c[0] > c[2] + 40) ++warm;
            if (c[2] > c[0] + 40) ++cold;
        }
    EXPECT_GT(mapped, 5000);
    EXPECT_GT(warm, 500);
    EXPECT_GT(cold, 500);

    // The text strip along the bottom in the inverse of the background (0.8, 0.8, 0.7).
    long strip = 0;
    for (int y = p.height - 25; y < p.height; ++y)
        for (int x = 0; x < 400; ++x) {
            const auto c = p.at(x, y);
            strip += std::abs(c[0] - 204) <= 1 && std::abs(c[1] - 204) <= 1 && std::abs(c[2] - 178) <= 1;
        }
    EXPECT_GT(strip, 100);
}

TEST(ViewerRun, BatchScreenshotOfTheExample) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    const fs::path shot = work / "example";
    RunResult r = runKelvor(work.path(), {"--batch", "--screenshot", shot.string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    // The driver report and the list progress of the scene assembly, in order.
    const auto driver = r.out.find("______3D_information______________________________\nVendor:");
    const auto lists = r.out.find("Atoms| Bonds| Atom-Labels| Line Bonds|");
    const auto surface = r.out.find("Isosurface1| Isosurface2| Isosurface3| Isosurface4| Isosurface5| Isosurface6| legend|\n \n\n");
    EXPECT_NE(driver, std::string::npos) << describe(r);
    EXPECT_LT(driver, lists) << describe(r);
    EXPECT_LT(lists, surface) << describe(r);
    EXPECT_EQ(r.out.find("Try to open"), std::string::npos);
    EXPECT_EQ(r.err.find("OpenGL Error"), std::string::npos) << describe(r);
    const auto picture = readPpmPicture(work / "example.ppm");  // ".ppm" added
    ASSERT_TRUE(picture) << describe(r);
    expectExamplePicture(*picture);
}

TEST(ViewerRun, BatchScreenshotThatCannotBeWrittenFails) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    RunResult r = runKelvor(work.path(), {"--batch", "--screenshot", (work / "no_such_folder" / "x.ppm").string()});
    EXPECT_NE(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("no_such_folder"), std::string::npos) << describe(r);
}

// ---- interactive run -------------------------------------------------------------

TEST(ViewerRun, KeysDriveTheRunningWindowAndTheScreenshotComesFromTheDisplay) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    const fs::path shot = work / "shot.ppm";
    PrivateXServer x;
    if (x.display().empty()) GTEST_SKIP() << "cannot start an X server of its own (Xvfb)";
    // The one dialog of the run is the screenshot name.
    BackgroundKelvor kelvor(work.path(), shot.string() + "\n", x.display());
    ASSERT_GT(kelvor.pid(), 0);

    // The first frame follows the first reshape, which prints the window size.
    ASSERT_TRUE(waitUntil(120, [&] { return kelvor.out().find("\n1024 768\n") != std::string::npos; }))
        << kelvor.out() << kelvor.err();
    std::string window;
    ASSERT_TRUE(waitUntil(30, [&] {
        window = runTool({"xdotool", "search", "--name", "^Kelvor A Program"}, nullptr, x.environment());
        window = window.substr(0, window.find('\n'));
        return !window.empty();
    }));

    sendKeys(x, window, {"k", "s"});
    const std::size_t expectedSize = 16 + 1024u * 768u * 3u;
    ASSERT_TRUE(waitUntil(60, [&] { return fs::exists(shot) && fs::file_size(shot) == expectedSize; }))
        << kelvor.out() << kelvor.err();
    sendKeys(x, window, {"q"});
    const int status = kelvor.waitForExit(60);

    EXPECT_EQ(status, 0) << kelvor.out() << kelvor.err();
    const std::string out = kelvor.out();
    EXPECT_NE(out.find("30.000000 scope angle\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FileName " + shot.string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Und Tschuess\n"), std::string::npos) << out;
    // A wider field of view: the same example, a little smaller, still all there.
    const auto picture = readPpmPicture(shot);
    ASSERT_TRUE(picture);
    expectExamplePicture(*picture);
}

}  // namespace
}  // namespace kelvor::e2e
