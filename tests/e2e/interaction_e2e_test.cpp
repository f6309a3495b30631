// Whole-program runs on an X server of their own, driven with xdotool: a measurement
// with key d and clicks on atoms, the cut plane defined by three clicked atoms after
// key D, the iso value changed through its window, and the menu on the right button.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/external_tools.h"
#include "support/x_session.h"

extern char** environ;

namespace kelvor::e2e {
namespace {

// Clicks points spiralling out from the window centre until the output holds `wanted`
// (the molecule sits around the centre of the start view). Returns whether it did.
template <class Output>
bool clickUntil(PrivateXServer& x, const std::string& window, Output out, const std::string& wanted) {
    const int cx = 512, cy = 384, step = 14;
    for (int ring = 0; ring <= 14; ++ring) {
        for (int dx = -ring; dx <= ring; ++dx)
            for (int dy = -ring; dy <= ring; ++dy) {
                if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                clickAt(x, window, cx + dx * step, cy + dy * step);
                if (waitUntil(1, [&] { return out().find(wanted) != std::string::npos; })) return true;
            }
    }
    return false;
}

// Vertex counts of the "OZI <vertices> Verts..." lines in order.
std::vector<int> vertexCounts(const std::string& out) {
    std::vector<int> counts;
    const std::regex line("OZI (\\d+) Verts");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        counts.push_back(std::stoi((*it)[1].str()));
    return counts;
}

class InteractiveRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        if (!haveXdotool()) GTEST_SKIP() << "needs xdotool";
    }

    // Starts kelvor with the example and `settings` replacements; waits for its window.
    // `input` answers the console dialogs.
    bool start(const std::vector<std::pair<std::string, std::string>>& settings, const std::string& input = {}) {
        if (x.display().empty()) return false;
        writeFile(work / "kelvor.ini", exampleSettings(settings));
        kelvor = std::make_unique<BackgroundKelvor>(work.path(), input, x.display());
        if (kelvor->pid() <= 0) return false;
        if (!waitUntil(120, [&] { return kelvor->out().find("\n1024 768\n") != std::string::npos; })) return false;
        window = findWindow(x, "^Kelvor A Program");
        return !window.empty();
    }
    std::string out() const { return kelvor->out(); }
    void quit() {
        sendKeys(x, window, {"q"});
        EXPECT_EQ(kelvor->waitForExit(60), 0) << out() << kelvor->err();
    }

    TempDir work;
    PrivateXServer x;
    std::unique_ptr<BackgroundKelvor> kelvor;
    std::string window;
};

// A measurement done with keys and clicks alone on a fresh settings file: key d turns
// measuring on (and says so), a click through the surface picks an atom, the first
// atom gives no distance, the next click measures from it; the choice is kept.
TEST_F(InteractiveRun, MeasurementWithKeysAndClicksOnAFreshSettingsFile) {
    ASSERT_TRUE(start({})) << (kelvor ? out() : "");
    ASSERT_EQ(readFile(work / "kelvor.ini").find("Mouse_Interaction=1"), std::string::npos);
    sendKeys(x, window, {"d"});
    ASSERT_TRUE(waitUntil(10, [&] { return out().find("Measuring on") != std::string::npos; })) << out();
    ASSERT_TRUE(clickUntil(x, window, [&] { return out(); }, "You clicked on atom:")) << out();
    const std::string first = out();
    EXPECT_NE(first.find("[Object clicked]"), std::string::npos) << first;
    EXPECT_FALSE(std::regex_search(first, std::regex("Angstroem\n"))) << first;
    ASSERT_TRUE(clickUntil(x, window, [&] { return out(); }, " Angstroem\n")) << out();
    EXPECT_TRUE(std::regex_search(out(), std::regex("You clicked on atom:\\w+\n\\w+-\\w+=\\d+\\.\\d{6} Angstroem\n")))
        << out();
    quit();
    EXPECT_NE(readFile(work / "kelvor.ini").find("\nMouse_Interaction=1\n"), std::string::npos);
}

// A window resized while a movie is recorded keeps its size, so every frame shows the
// whole picture at the movie's frame size.
TEST_F(InteractiveRun, WindowKeepsItsSizeWhileAMovieIsRecorded) {
    ASSERT_TRUE(start({{"MoviStepSize[degree]=", "4"}}, (work / "turn.avi").string() + "\n")) << (kelvor ? out() : "");
    sendKeys(x, window, {"f"});
    ASSERT_TRUE(waitUntil(60, [&] { return out().find("frame 3 of 90") != std::string::npos; })) << out();
    runTool({"xdotool", "windowsize", window, "500", "300"}, nullptr, x.environment());
    ASSERT_TRUE(waitUntil(120, [&] { return out().find("Movie written: ") != std::string::npos; })) << out();
    EXPECT_NE(kelvor->err().find("The window keeps its size (1024 x 768) while a movie is recorded.\n"), std::string::npos)
        << kelvor->err();
    EXPECT_EQ(out().find("\n500 300\n"), std::string::npos) << out();
    const auto info = testing_tools::probeMovie((work / "turn.avi").string());
    EXPECT_EQ(info.at("width"), "1024");
    EXPECT_EQ(info.at("height"), "768");
    quit();
}

TEST_F(InteractiveRun, KeyDAndThreeClickedAtomsDefineTheCutPlane) {
    ASSERT_TRUE(start({})) << (kelvor ? out() : "");
    sendKeys(x, window, {"D"});
    ASSERT_TRUE(clickUntil(x, window, [&] { return out(); }, "CutPlane defined by")) << out();
    EXPECT_TRUE(std::regex_search(out(), std::regex("CutPlane defined by \\w+ \\w+ \\w+ \n"))) << out();
    quit();
}

TEST_F(InteractiveRun, IsoValueWindowRebuildsTheSurface) {
    ASSERT_TRUE(start({})) << (kelvor ? out() : "");
    const std::vector<int> before = vertexCounts(out());
    ASSERT_FALSE(before.empty()) << out();
    sendKeys(x, window, {"V"});
    const std::string dialog = findWindow(x, "^Change iso value$");
    ASSERT_FALSE(dialog.empty()) << out();
    std::vector<std::string> keys(14, "BackSpace");
    for (const char* k : {"0", "period", "0", "2", "Return"}) keys.emplace_back(k);
    sendKeys(x, dialog, keys);
    // The example has one surface (one iso value): typing only the first field moves it,
    // so one surface is built at 0.02, not a second one beside the old.
    ASSERT_TRUE(waitUntil(60, [&] { return vertexCounts(out()).size() >= before.size() + 1; })) << out();
    // Let a second summary line come, if one were built.
    ASSERT_TRUE(waitUntil(60, [&] { return out().find("legend|", out().rfind("OZI ")) != std::string::npos; }))
        << out();
    const std::vector<int> after = vertexCounts(out());
    ASSERT_EQ(after.size(), before.size() + 1) << out();
    // A higher density level: a smaller surface with fewer vertices.
    EXPECT_LT(after.back(), before.back()) << out();
    // The main window still takes keys after the small one closed.
    quit();
}

// SIGTERM and SIGINT end an interactive run as the quit key does: farewell and the
// settings saved, with the signal's status.
class SignalledRun : public InteractiveRun, public ::testing::WithParamInterface<int> {};

TEST_P(SignalledRun, EndsAsTheQuitKeyDoes) {
    const int signal = GetParam();
    ASSERT_TRUE(start({})) << (kelvor ? out() + kelvor->err() : "");
    fs::remove(work / "kelvor.ini");
    ASSERT_EQ(kill(kelvor->pid(), signal), 0);
    EXPECT_EQ(kelvor->waitForExit(60), 128 + signal) << out() << kelvor->err();
    EXPECT_NE(out().find("Und Tschuess\n"), std::string::npos) << out();
    EXPECT_NE(out().find("Saving kelvor.ini ...\n"), std::string::npos) << out();
    EXPECT_TRUE(fs::exists(work / "kelvor.ini"));
    EXPECT_NE(kelvor->err().find("ended by signal"), std::string::npos) << kelvor->err();
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, SignalledRun, ::testing::Values(SIGTERM, SIGINT));

TEST_F(InteractiveRun, RightButtonOpensTheMenu) {
    ASSERT_TRUE(start({})) << (kelvor ? out() : "");
    auto visibleWindows = [&] {
        const std::string list =
            runTool({"xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""}, nullptr, x.environment());
        return static_cast<int>(std::count(list.begin(), list.end(), '\n'));
    };
    const int before = visibleWindows();
    runTool({"xdotool", "mousemove", "--window", window, "500", "300", "mousedown", "3"}, nullptr, x.environment());
    EXPECT_TRUE(waitUntil(10, [&] { return visibleWindows() > before; })) << before;
    runTool({"xdotool", "key", "Escape"}, nullptr, x.environment());
    runTool({"xdotool", "mouseup", "3"}, nullptr, x.environment());
    quit();
}

}  // namespace
}  // namespace kelvor::e2e
