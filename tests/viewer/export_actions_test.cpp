// The export keys inside the viewer: the PDF page and its dialog, the movie keys, the
// view-state file written with a screenshot and restored with =, and the orientation
// matrix printed and read back.
#include "viewer/export_actions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gl/screenshot_gl.h"
#include "output/view_state.h"
#include "platform/dialogs.h"
#include "support/external_tools.h"
#include "support/file_text.h"
#include "support/viewer_gl_fixture.h"
#include "viewer/animation.h"
#include "viewer/keyboard.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using kelvor::testing::GlTest;
using testing_tools::probeMovie;
using testing_tools::runCommand;
using testing_tools::shellQuote;

ViewMatrix currentViewMatrix() {
    ViewMatrix m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

// Runs in a folder of its own (mconf.dat goes to the working directory), with console
// dialogs answered from a temporary file.
class ExportKeyTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        setenv("KELVOR_DIALOGS", "console", 1);
        previous_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("kelvor_export_keys_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        fs::current_path(dir_);
        prompts_ = std::tmpfile();
        viewer.animation = AnimationState{};
        // Frames drawn here set the viewport and projection for their window size;
        // the tests that follow in this program expect the window's own.
        glGetIntegerv(GL_VIEWPORT, viewport_);
        glGetDoublev(GL_PROJECTION_MATRIX, projection_);
    }
    void TearDown() override {
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(projection_);
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_CULL_FACE);
        glutIdleFunc(nullptr);
        finishMovieOnExit(viewer.movie);
        setConsoleDialogStreams(stdin, stderr);
        if (answers_) std::fclose(answers_);
        if (prompts_) std::fclose(prompts_);
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    void answer(const std::string& text) {
        if (answers_) std::fclose(answers_);
        answers_ = std::tmpfile();
        std::fputs(text.c_str(), answers_);
        std::rewind(answers_);
        setConsoleDialogStreams(answers_, prompts_);
    }
    fs::path previous_, dir_;
    GLint viewport_[4] = {0, 0, 0, 0};
    GLdouble projection_[16] = {};
    std::FILE* answers_ = nullptr;
    std::FILE* prompts_ = nullptr;
};

TEST_F(ExportKeyTest, ScreenshotWritesTheViewStateAndEqualsSignRestoresIt) {
    rotateView(30, 0, 1, 0);
    scene.showBonds = 0;
    scene.backgroundColor = {0.5f, 0.25f, 0.125f, 1.0f};
    const ViewMatrix saved = currentViewMatrix();
    ASSERT_TRUE(writeScreenshot(scene, "shot.png", [this] { renderFrame(scene, viewer); }));
    ASSERT_TRUE(fs::exists("shot.png"));
    ASSERT_TRUE(fs::exists(kViewStateFileName));

    rotateView(45, 1, 0, 0);
    scene.showBonds = 1;
    scene.backgroundColor = {0, 0, 0, 1};
    onKey(scene, viewer, '=', 0, 0);
    const ViewMatrix restored = currentViewMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(restored[i], saved[i], 1e-6) << "entry " << i;
    EXPECT_EQ(scene.showBonds, 0);
    EXPECT_FLOAT_EQ(scene.backgroundColor[0], 0.5f);
    EXPECT_FLOAT_EQ(scene.backgroundColor[2], 0.125f);
}

TEST_F(ExportKeyTest, UnusableViewStateFileLeavesTheViewAlone) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* out;      // expected on standard output
    };
    const Case cases[] = {
        {"missing", nullptr, kNoViewStateMessage},
        {"short", " 1.0 0.0 0.0\n", ""},
        {"words", " a b c d e f g h\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(kViewStateFileName);
        if (c.content) std::ofstream(kViewStateFileName) << c.content;
        scene.showAtoms = 1;
        const ViewMatrix before = currentViewMatrix();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        onKey(scene, viewer, '=', 0, 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out);
        if (c.content) {
            EXPECT_NE(err.find(kViewStateFileName), std::string::npos) << err;
        }
        EXPECT_EQ(currentViewMatrix(), before);
        EXPECT_EQ(scene.showAtoms, 1);
    }
}

TEST_F(ExportKeyTest, PrintedMatrixReadBackRestoresTheView) {
    rotateView(17, 0, 1, 0);
    rotateView(-23, 1, 0, 0);
    const ViewMatrix printed = currentViewMatrix();
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, '>', 0, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.rfind(kExportOrientationHeading, 0), 0u) << out;
    const std::string numbers = out.substr(std::string(kExportOrientationHeading).size());

    rotateView(90, 0, 0, 1);
    std::istringstream typed(numbers);
    ::testing::internal::CaptureStdout();
    readOrientationFrom(typed);
    const std::string echo = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(echo.find(kImportOrientationEcho), std::string::npos);
    const ViewMatrix back = currentViewMatrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], printed[i], 1e-6) << "entry " << i;

    // Fewer than sixteen numbers before the end of input change nothing.
    const auto readQuietly = [](std::istream& in) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        readOrientationFrom(in);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
    };
    std::istringstream shortInput("1 0 0 0  0 1 0 0  0 0 1");
    readQuietly(shortInput);
    EXPECT_EQ(currentViewMatrix(), back);

    // A refused line is discarded whole: its last words reach no later prompt.
    std::istringstream refused("1 2 3 nan 5 6 7 8 9 10 11 12 13 14 15 16\nnext answer\n");
    readQuietly(refused);
    EXPECT_EQ(currentViewMatrix(), back);
    std::string rest;
    std::getline(refused, rest);
    EXPECT_EQ(rest, "next answer");
}

TEST_F(ExportKeyTest, PdfKeyWritesASearchablePage) {
    const std::string path = (dir_ / "page.pdf").string();
    answer(path + "\n");
    renderFrame(scene, viewer);
    glDisable(GL_CULL_FACE);
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'p', 0, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PDF_OUTPUT_READY\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PDF written: " + path + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PDF Output created."), std::string::npos) << out;
    // Culling was off before the page and is off after it: a cut plane seen from behind
    // stays visible.
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(scene.pdfOutputActive, 0);
    // The credit line of the text strip is drawn with the bitmap text routine.
    const std::string text = runCommand("pdftotext " + shellQuote(path) + " -").output;
    EXPECT_NE(text.find("Kelvor"), std::string::npos) << text;
}

TEST_F(ExportKeyTest, CancelledPdfDialogWritesNothingAndLeavesCullingAsItWas) {
    answer("");
    glEnable(GL_CULL_FACE);
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'E', 0, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("PDF_OUTPUT_READY"), std::string::npos);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ExportKeyTest, UnwritablePdfPathIsReportedWithThePath) {
    const std::string path = (dir_ / "no_such_folder" / "page.pdf").string();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(exportPdfTo(scene, viewer.display, path));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "no_such_folder"));
}

TEST_F(ExportKeyTest, MovieKeyRecordsOneFramePerStepOfAFullTurn) {
    struct Case {
        double step;
        int frames;
    };
    for (const Case c : {Case{7.0, 52}, Case{2.0, 180}}) {
        SCOPED_TRACE(c.step);
        scene.movieStepDegrees = c.step;
        scene.movieCodec = "mpeg4";
        scene.windowWidth = 64;
        scene.windowHeight = 48;
        const std::string path = (dir_ / ("turn" + std::to_string(c.frames) + ".avi")).string();
        answer(path + "\n");
        const ViewMatrix start = currentViewMatrix();
        ::testing::internal::CaptureStdout();
        recordMovieFromViewer(scene, viewer, false);
        for (int i = 0; i <= c.frames; ++i) captureMovieFrame();  // frames, then completion
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The progress line ends, and the file written is named.
        EXPECT_NE(out.find("frame " + std::to_string(c.frames) + " of " + std::to_string(c.frames) +
                           "\nMovie written: " + path + "\n"),
                  std::string::npos)
            << out.substr(out.size() > 200 ? out.size() - 200 : 0);
        auto probe = probeMovie(path);
        EXPECT_EQ(probe["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(probe["width"], "64");
        EXPECT_EQ(probe["height"], "48");
        // One step per frame: a whole number of steps per turn brings the view back.
        if (c.frames * c.step == 360.0) {
            const ViewMatrix end = currentViewMatrix();
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(end[i], start[i], 1e-3) << "entry " << i;
        }
    }
}

TEST_F(ExportKeyTest, MovieWithAnUnusableStepWritesNothingAndALaterMovieStartsAfresh) {
    scene.movieStepDegrees = 0;
    scene.windowWidth = 64;
    scene.windowHeight = 48;
    scene.movieCodec = "mpeg4";
    answer((dir_ / "bad.avi").string() + "\n");
    recordMovieFromViewer(scene, viewer, false);
    captureMovieFrame();
    // The error box goes to the console dialog's stream.
    EXPECT_NE(test::streamText(prompts_).find("MoviStepSize"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "bad.avi"));

    scene.movieStepDegrees = 90;
    const std::string path = (dir_ / "good.avi").string();
    answer(path + "\n");
    ::testing::internal::CaptureStdout();
    recordMovieFromViewer(scene, viewer, false);
    for (int i = 0; i < 5; ++i) captureMovieFrame();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(probeMovie(path)["nb_read_frames"], "4");
}

TEST_F(ExportKeyTest, RunningRotationIsRecordedUntilTheSecondF) {
    // No rotation runs: the unchanged view is taken at every idle call until F again;
    // then one more frame with one Y step, and the next call completes the movie.
    scene.movieStepDegrees = 90;
    scene.movieCodec = "mpeg4";
    scene.windowWidth = 64;
    scene.windowHeight = 48;
    const std::string path = (dir_ / "running.avi").string();
    answer(path + "\n");
    const ViewMatrix start = currentViewMatrix();
    ::testing::internal::CaptureStdout();
    recordMovieFromViewer(scene, viewer, true);
    for (int i = 0; i < 3; ++i) captureMovieFrame();
    EXPECT_EQ(currentViewMatrix(), start);
    recordMovieFromViewer(scene, viewer, true);
    captureMovieFrame();  // the last frame, then the Y step
    EXPECT_NE(currentViewMatrix(), start);
    captureMovieFrame();  // completes the file
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("frame 3"), std::string::npos) << out;
    EXPECT_EQ(probeMovie(path)["nb_read_frames"], "4");
    EXPECT_EQ(viewer.animation.movieRecordsRotation, 0);
}

}  // namespace
}  // namespace kelvor
