// Keyboard commands: toggles, parameter steps and their limits, the common tail,
// the screenshot request and the colour choice.
#include "viewer/keyboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "gl/cut_plane_gl.h"
#include "support/viewer_gl_fixture.h"
#include "platform/dialogs.h"
#include "viewer/animation.h"
#include "viewer/key_help.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;

// The indices run from 0 to 6. Seven steps up from 3 pass 4, 5, 6, 0, 1, 2 and end at 3 again,
// while a step down from 0 stays at 0 instead of going to 6.
TEST(KeySteps, LabelFontWrapsUpwardAndStopsAtZeroDownward) {
    int index = 3;
    for (int i = 0; i < 7; ++i) index = nextLabelFontIndex(index, +1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(nextLabelFontIndex(6, +1), 0);
    EXPECT_EQ(nextLabelFontIndex(0, -1), 0);
    EXPECT_EQ(nextLabelFontIndex(4, -1), 3);
    // A view-state file may hold any index: the step stays defined and agrees with the
    // arithmetic of the unbounded sum.
    struct Case { int index, delta, expected; };
    // The expected values are the remainder of index + delta by 7, with 0 for a negative sum:
    // 2147483647 + 1 is 2147483648, which leaves 2, and 13 - 1 = 12 leaves 5. That first sum does
    // not fit an int, so the step may not simply add. The lowest int is spelled as -2147483647 - 1
    // because 2147483648 is not an int literal.
    for (const Case c : {Case{2147483647, +1, 2}, Case{2147483647, -1, 0}, Case{-2147483647 - 1, -1, 0},
                         Case{-2147483647 - 1, +1, 0}, Case{-1, +1, 0}, Case{8, +1, 2}, Case{13, -1, 5}})
        EXPECT_EQ(nextLabelFontIndex(c.index, c.delta), c.expected) << c.index << " " << c.delta;
}

// The period stays within 1 to 512, and a step beyond either end returns the value unchanged. The
// line width has 1 as its lower limit and half the period, its third argument, as the upper one.
// The upper limit does not pull a step down: 12 at period 16 gives 11, not 8.
TEST(KeySteps, ContourPeriodAndLineWidthLimits) {
    EXPECT_EQ(nextContourPeriod(512, +1), 512);
    EXPECT_EQ(nextContourPeriod(1, -1), 1);
    EXPECT_EQ(nextContourPeriod(16, +1), 17);
    EXPECT_EQ(nextContourPeriod(16, -1), 15);
    EXPECT_EQ(nextContourLineWidth(7, +1, 16), 8);
    EXPECT_EQ(nextContourLineWidth(8, +1, 16), 8);   // at most period / 2
    EXPECT_EQ(nextContourLineWidth(8, +1, 17), 8);   // integer division
    EXPECT_EQ(nextContourLineWidth(1, -1, 16), 1);   // at least 1
    EXPECT_EQ(nextContourLineWidth(12, -1, 16), 11);  // W may have left it above half
}

// Each key is pressed twice, so a case leaves its flag as it found it and cannot disturb the next
// one. The first check also demands a flag of exactly 0 or 1, since !before has no other value.
TEST_F(GlTest, TogglesOfTheDisplaySwitches) {
    struct Case {
        unsigned char key;
        int* flag;
    };
    // The pointers refer to the scene of the running fixture, so the table is built inside the
    // test.
    const Case cases[] = {
        {'a', &scene.showAtoms},  {'b', &scene.showBonds},       {'l', &scene.showLabels},
        {'i', &scene.showSurface}, {'e', &scene.ellipsoidMode},  {'L', &scene.showLegend},
        {'N', &scene.niceTransparency}, {'t', &scene.transparencyOn},
    };
    for (const auto& k : cases) {
        const int before = *k.flag;
        onKey(scene, viewer, k.key, 0, 0);
        EXPECT_EQ(*k.flag, !before) << k.key;
        onKey(scene, viewer, k.key, 0, 0);
        EXPECT_EQ(*k.flag, before) << k.key;
    }
}

// After its own command, onKey brings blending and the alpha test into line with
// scene.transparencyOn. The first press of t must switch both off, so the test relies on a scene
// that starts with transparency on.
TEST_F(GlTest, CommonTailFollowsTransparency) {
    onKey(scene, viewer, 't', 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    onKey(scene, viewer, 't', 0, 0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    // Any key applies it, also one without a command of its own.
    glDisable(GL_BLEND);
    onKey(scene, viewer, '2', 0, 0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // The flag is changed directly, not by key t, and '0' has no command. The change in the GL
    // state can then come only from the step that every key press runs.
    scene.transparencyOn = 0;
    onKey(scene, viewer, '0', 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// The starting state of colour material is read from GL and compared with, while culling is
// expected to be off at the start, since the first C has to enable it.
TEST_F(GlTest, ColourMaterialAndCullingToggle) {
    const bool material = glIsEnabled(GL_COLOR_MATERIAL);
    onKey(scene, viewer, 'm', 0, 0);
    EXPECT_NE(glIsEnabled(GL_COLOR_MATERIAL), material);
    onKey(scene, viewer, 'm', 0, 0);
    EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), material);
    onKey(scene, viewer, 'C', 0, 0);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    onKey(scene, viewer, 'C', 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

// The field of view starts at 29 degrees: k makes it 30, and two presses of K bring it to 29 and
// 28. Each press prints the value after the step, with six decimals.
TEST_F(GlTest, FieldOfViewKeysHaveNoBounds) {
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'k', 0, 0);
    onKey(scene, viewer, 'K', 0, 0);
    onKey(scene, viewer, 'K', 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "30.000000 scope angle\n29.000000 scope angle\n28.000000 scope angle\n");
    EXPECT_DOUBLE_EQ(scene.fieldOfView, 28.0);
}

TEST_F(GlTest, ContourKeysStepTheParameters) {
    scene.contourPeriod = 512;
    onKey(scene, viewer, 'w', 0, 0);
    EXPECT_EQ(scene.contourPeriod, 512);
    // At period 4 the width 2 is already half the period, so u changes nothing. Four presses of W
    // then take the period through 3, 2 and 1 and leave it at 1.
    scene.contourPeriod = 4;
    scene.contourLineWidth = 2;
    onKey(scene, viewer, 'u', 0, 0);
    EXPECT_EQ(scene.contourLineWidth, 2);
    onKey(scene, viewer, 'W', 0, 0);
    onKey(scene, viewer, 'W', 0, 0);
    onKey(scene, viewer, 'W', 0, 0);
    onKey(scene, viewer, 'W', 0, 0);
    EXPECT_EQ(scene.contourPeriod, 1);
    EXPECT_EQ(scene.contourLineWidth, 2);  // W does not adjust the width
    // The width of 2 is now above half the period of 1. The first U still lowers it by one step,
    // to 1, and the second is stopped by the lower limit.
    onKey(scene, viewer, 'U', 0, 0);
    onKey(scene, viewer, 'U', 0, 0);
    EXPECT_EQ(scene.contourLineWidth, 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A digit sets ten times its value, so '3' gives 30. With ellipsoids disabled '9' leaves the
// initial 50 alone, and '2', which has no command, leaves the 90 set by the last pass of the loop.
TEST_F(GlTest, DigitsSetTheEllipsoidProbabilityOnlyWhenEllipsoidsAreEnabled) {
    scene.ellipsoidsEnabled = 0;
    onKey(scene, viewer, '9', 0, 0);
    EXPECT_EQ(scene.ellipsoidProbability, 50);
    scene.ellipsoidsEnabled = 1;
    for (unsigned char key : {'1', '3', '7', '9'}) {
        onKey(scene, viewer, key, 0, 0);
        EXPECT_EQ(scene.ellipsoidProbability, 10 * (key - '0'));
    }
    onKey(scene, viewer, '2', 0, 0);
    EXPECT_EQ(scene.ellipsoidProbability, 90);
}

// scene.rotating says only that the model turns, not about which axis. Y during an X rotation must
// therefore leave it at 1 and not act as an off switch; the space key clears it.
TEST_F(GlTest, RotationKeysInstallAndRemoveTheIdleRotation) {
    onKey(scene, viewer, 'X', 0, 0);
    EXPECT_EQ(scene.rotating, 1);
    onKey(scene, viewer, 'Y', 0, 0);  // switches axis without a stop
    EXPECT_EQ(scene.rotating, 1);
    onKey(scene, viewer, ' ', 0, 0);
    EXPECT_EQ(scene.rotating, 0);
}

// A path in storedSurfacePath makes r print that name and return without counting a smoothing
// pass, as there is no rebuild that would use it.
TEST_F(GlTest, RegulariseKeyWithAStoredSurfaceOnlyNamesIt) {
    scene.storedSurfacePath = "stored.srf";
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'r', 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "surface [stored.srf] loaded\n");
    EXPECT_EQ(scene.regularIterations, 0);
}

// labelFontIndex is the stored choice and currentFontIndex the font in use, and both have to move
// together. From 6, + wraps to 0, - stays there, and two more + presses reach 2.
TEST_F(GlTest, FontKeysSelectTheNewLabelFont) {
    scene.labelFontIndex = 6;
    onKey(scene, viewer, '+', 0, 0);
    EXPECT_EQ(scene.labelFontIndex, 0);
    EXPECT_EQ(scene.currentFontIndex, 0);
    onKey(scene, viewer, '-', 0, 0);
    EXPECT_EQ(scene.labelFontIndex, 0);
    onKey(scene, viewer, '+', 0, 0);
    onKey(scene, viewer, '+', 0, 0);
    EXPECT_EQ(scene.currentFontIndex, 2);
}

TEST_F(GlTest, ReleaseKeyFreesTheGridsAndTheSurfaceIsNotRebuiltFromThem) {
    ASSERT_TRUE(scene.isoGridValues.resize(8));
    ASSERT_TRUE(scene.mapGridValues.resize(8));
    // Values in both grids are enough for a rebuild to count as possible, whatever the numbers
    // are.
    EXPECT_TRUE(surfaceRebuildPossible(scene));
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'o', 0, 0);
    // The output is compared as a whole, so the order is fixed too: the mapping grid is reported
    // before the surface grid. A second press finds both empty and prints nothing.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "mapping spsce freed!\nsurface space freed!\n");
    EXPECT_TRUE(scene.isoGridValues.empty());
    EXPECT_TRUE(scene.mapGridValues.empty());
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'o', 0, 0);  // nothing left to free
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The refusal has to come before the pass is counted. Otherwise regularIterations would claim
// smoothing that the surface on screen never had.
TEST_F(GlTest, RegulariseKeyAfterReleasingTheGridsRebuildsNothing) {
    // No grid values in memory (as after key o): refused with a message.
    ::testing::internal::CaptureStderr();
    onKey(scene, viewer, 'r', 0, 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be rebuilt"), std::string::npos);
    EXPECT_EQ(scene.regularIterations, 0);
    EXPECT_FALSE(surfaceRebuildPossible(scene));
}

// D would show the atoms, hide the surface and mark the plane as incomplete. The flags start with
// the opposite values, so an effect of D that slipped through would be seen.
TEST_F(GlTest, CutPlaneKeysDoNothingWithAStoredSurface) {
    scene.storedSurfacePath = "stored.srf";
    scene.showAtoms = 0;
    scene.showSurface = 1;
    onKey(scene, viewer, 'P', 0, 0);
    onKey(scene, viewer, 'D', 0, 0);
    EXPECT_EQ(scene.showCutPlane, 0);
    EXPECT_EQ(scene.cutPlaneComplete, 1);
    EXPECT_EQ(scene.showAtoms, 0);
    EXPECT_EQ(scene.showSurface, 1);

    // Clearing the path is the only change before P works again, which shows that the path alone
    // had blocked it.
    scene.storedSurfacePath.clear();
    onKey(scene, viewer, 'P', 0, 0);
    EXPECT_EQ(scene.showCutPlane, 1);
    onKey(scene, viewer, 'P', 0, 0);
    EXPECT_EQ(scene.showCutPlane, 0);
}

// The fields start with values that D has to change, so none of the checks passes by accident. The
// pick count becomes 1, not 0: while a plane is being defined it gives the number of the pick that
// is awaited.
TEST_F(GlTest, DefinitionKeyShowsTheAtomsAndWaitsForTheFirstPick) {
    scene.showCutPlane = 1;
    scene.showAtoms = 0;
    scene.showSurface = 1;
    scene.cutPlanePickCount = 3;
    onKey(scene, viewer, 'D', 0, 0);
    EXPECT_EQ(scene.cutPlaneComplete, 0);
    EXPECT_EQ(scene.cutPlanePickCount, 1);
    EXPECT_EQ(scene.showAtoms, 1);
    EXPECT_EQ(scene.showSurface, 0);
    EXPECT_EQ(scene.showCutPlane, 0);
}

TEST_F(GlTest, PlaneMoveKeysStepTheDistanceAndRebuildThePlane) {
    // A 4x4x4 grid whose values rise along x, so the plane has something to show.
    scene.gridNx = scene.gridNy = scene.gridNz = 4;
    ASSERT_TRUE(scene.isoGridValues.resize(64));
    ASSERT_TRUE(scene.mapGridValues.resize(64));
    // x runs fastest and z slowest, so i % 4 is the x index and i / 16 the z index: i = 37 is x 1,
    // y 1, z 2. The plane thus gets one quantity rising along x and another along z.
    for (int i = 0; i < 64; ++i) {
        scene.isoGridValues[i] = static_cast<float>(i % 4);
        scene.mapGridValues[i] = static_cast<float>(i / 16);
    }
    const GLuint slot = scene.displayListBase + kSlotCutPlane;
    // Any list left in this slot is deleted first, so glIsList further down can be true only if
    // the plane was built again.
    glDeleteLists(slot, 1);
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, '*', 0, 0);
    onKey(scene, viewer, '*', 0, 0);
    onKey(scene, viewer, '/', 0, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Two steps of +0.01 and one of -0.01 leave 0.01. The tolerance is there because 0.01 has no
    // exact binary form and the sum may be off in the last digits.
    EXPECT_NEAR(scene.planeDistance, 0.01, 1e-12);
    EXPECT_NE(out.find("PlaneDist=0.010000"), std::string::npos) << out;
    EXPECT_NE(out.find("PlaneDist=0.020000"), std::string::npos) << out;
    // The keys only ask for the plane; the next frame that shows it builds it.
    EXPECT_TRUE(cutPlaneListPending(scene));
    ::testing::internal::CaptureStdout();
    ensureCutPlaneList(scene);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(glIsList(slot));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// No grid is filled here, which is the state that key o leaves behind. A refused key prints no
// distance and leaves planeDistance untouched, so the comparison with 0.0 can be exact.
TEST_F(GlTest, PlaneMoveKeysAreRefusedAfterTheGridsWereReleased) {
    for (const unsigned char key : {'*', '/'}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        onKey(scene, viewer, key, 0, 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << key;
        EXPECT_NE(err.find("cut plane cannot be moved"), std::string::npos) << key;
        EXPECT_EQ(scene.planeDistance, 0.0) << key;
    }
}

// Compares with keyHelpText() and not with a copy of the text; the wording itself is fixed in
// key_help_test.cpp.
TEST_F(GlTest, HelpKeyPrintsTheKeyTable) {
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'h', 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), keyHelpText());
}

// Console dialog answers fed from a temporary file.
class DialogKeyTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Makes the dialogs read their answers from a stream instead of opening a window. The last
        // argument replaces a value that the environment may already hold.
        setenv("KELVOR_DIALOGS", "console", 1);
        // The process id keeps test runs that go on at the same time out of each other's
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("kelvor_keys_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        prompts_ = std::tmpfile();
    }
    void TearDown() override {
        // The standard streams go back in before the files are closed; in the other order the
        // dialogs would still refer to a closed file.
        setConsoleDialogStreams(stdin, stderr);
        // A test that never calls answer() leaves this null, and fclose does not accept a null
        // pointer.
        if (answers_) std::fclose(answers_);
        if (prompts_) std::fclose(prompts_);
        std::filesystem::remove_all(dir_);
    }
    // Replaces the whole input of the next dialog, so a test calls it before each key that asks
    // for something. An empty text means end of input at once, which the dialogs take as cancel.
    void answer(const std::string& text) {
        if (answers_) std::fclose(answers_);
        answers_ = std::tmpfile();
        std::fputs(text.c_str(), answers_);
        // After fputs the position is at the end of the file; without the rewind every answer
        // would read as a cancel.
        std::rewind(answers_);
        setConsoleDialogStreams(answers_, prompts_);
    }
    std::filesystem::path dir_;
    std::FILE* answers_ = nullptr;
    std::FILE* prompts_ = nullptr;
};

// The key only notes the path and sets screenshotPending to 1.
TEST_F(DialogKeyTest, ScreenshotRequestStartsTheCountdown) {
    const std::string path = (dir_ / "shot.ppm").string();
    answer(path + "\n");
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 's', 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FileName " + path + "\n");
    EXPECT_EQ(scene.screenshotPending, 1);
    EXPECT_EQ(scene.screenshotPath, path);
}

// The FileName line is printed after a cancel too and shows the name that is kept, so the output
// alone does not tell that a screenshot was requested.
TEST_F(DialogKeyTest, CancelledScreenshotKeepsThePreviousName) {
    scene.screenshotPath = "before.ppm";
    answer("");  // end of input: cancel
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 's', 0, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FileName before.ppm\n");
    EXPECT_EQ(scene.screenshotPending, 0);
}

TEST_F(DialogKeyTest, OverlongScreenshotNameIsRefused) {
    const std::string path = (dir_ / (std::string(200, 'x') + ".ppm")).string();
    // The file name alone has 204 characters, so the path is over 179 wherever the temporary
    // directory lies. The refusal then acts like a cancel, with a message on stderr in addition.
    ASSERT_GT(path.size(), 179u);
    scene.screenshotPath = "before.ppm";
    answer(path + "\n");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    onKey(scene, viewer, 's', 0, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FileName before.ppm\n");
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
    EXPECT_EQ(scene.screenshotPending, 0);
    EXPECT_EQ(scene.screenshotPath, "before.ppm");
}

// The answer holds three numbers from 0 to 255, stored divided by 255, so 128 becomes about 0.502.
// They wait in viewer.display together with a flag that tells background (B, 1) from text (T, 0).
TEST_F(DialogKeyTest, ColourChoiceWaitsForTheNextFrame) {
    answer("255 128 0\n");
    onKey(scene, viewer, 'B', 0, 0);
    EXPECT_EQ(viewer.display.colorChoicePending, 1);
    EXPECT_EQ(viewer.display.colorChoiceForBackground, 1);
    EXPECT_FLOAT_EQ(viewer.display.chosenColor[0], 1.0f);
    EXPECT_FLOAT_EQ(viewer.display.chosenColor[1], 128 / 255.0f);
    EXPECT_FLOAT_EQ(viewer.display.chosenColor[2], 0.0f);
    EXPECT_FLOAT_EQ(scene.backgroundColor[0], 0.2f);  // not yet applied

    // No frame is drawn here that would take up the choice, so the flag is cleared by hand;
    // otherwise the last check would see the request left by B.
    viewer.display.colorChoicePending = 0;
    answer("");  // cancel
    onKey(scene, viewer, 'T', 0, 0);
    EXPECT_EQ(viewer.display.colorChoiceForBackground, 0);  // set also on cancel
    EXPECT_EQ(viewer.display.colorChoicePending, 0);
}

}  // namespace
}  // namespace kelvor
