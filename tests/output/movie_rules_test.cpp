// File name, frame size and frame count rules of the rotation movie.
#include "output/movie_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvor {
namespace {

TEST(MovieTarget, AviRuleAndContainersKeptByTheirEnding) {
    struct Case {
        const char* chosen;
        const char* file;
        MovieContainer container;
    } cases[] = {
        {"turn", "turn.avi", MovieContainer::Avi},
        {"turn.avi", "turn.avi", MovieContainer::Avi},
        {"myavifile", "myavifile", MovieContainer::Avi},  // contains "avi" anywhere: unchanged
        {"dir.avi/turn", "dir.avi/turn.avi", MovieContainer::Avi},  // the folder's name does not count
        {"navigation/turn", "navigation/turn.avi", MovieContainer::Avi},
        {"movies/myavifile", "movies/myavifile", MovieContainer::Avi},
        {"turn.AVI", "turn.AVI.avi", MovieContainer::Avi},  // the rule looks for lower-case "avi"
        {"turn.flv", "turn.flv.avi", MovieContainer::Avi},
        {"turn.mp4", "turn.mp4", MovieContainer::Mp4},
        {"turn.MP4", "turn.MP4", MovieContainer::Mp4},
        {"turn.mkv", "turn.mkv", MovieContainer::Matroska},
        {"turn.webm", "turn.webm", MovieContainer::WebM},
        {"turn.mp4.bak", "turn.mp4.bak.avi", MovieContainer::Avi},
        {"", ".avi", MovieContainer::Avi},
    };
    for (const auto& c : cases) {
        const MovieTarget t = movieTarget(c.chosen);
        EXPECT_EQ(t.fileName, c.file) << c.chosen;
        EXPECT_EQ(t.container, c.container) << c.chosen;
    }
}

TEST(MovieFrameDimension, RoundsDownToMultiplesOfFour) {
    const int cases[][2] = {{1023, 1020}, {767, 764}, {1024, 1024}, {4, 4}, {3, 0}, {0, 0}, {-8, 0}};
    for (const auto& c : cases) EXPECT_EQ(movieFrameDimension(c[0]), c[1]) << c[0];
}

TEST(MovieFrameCount, FullTurnAndTheCaptureAgree) {
    struct Case {
        double step;
        int frames;
    } cases[] = {{2.0, 180}, {7.0, 52}, {1.0, 360}, {360.0, 1}, {0.5, 720}, {100.0, 4}, {0.1, 3600}, {359.0, 2}};
    for (const auto& c : cases) {
        ASSERT_FALSE(movieStepProblem(c.step)) << c.step;
        EXPECT_EQ(movieFrameCount(c.step), c.frames) << c.step;
        // The capture stops exactly when the count is reached, never before.
        EXPECT_FALSE(movieComplete(c.frames - 1, c.step)) << c.step;
        EXPECT_TRUE(movieComplete(c.frames, c.step)) << c.step;
    }
}

TEST(MovieFrameCount, StopRequestJumpsToTheLastIndex) {
    // After the stop request the index is 360/step truncated; the next call completes.
    EXPECT_EQ(movieStopIndex(2.0), 180);
    EXPECT_TRUE(movieComplete(movieStopIndex(2.0), 2.0));
    EXPECT_EQ(movieStopIndex(7.0), 51);
    // With step 7 index 51 is still below 51.4: one more frame completes the movie.
    EXPECT_FALSE(movieComplete(movieStopIndex(7.0), 7.0));
}

TEST(MovieStep, UnusableStepsAreRefusedWithTheSettingNamed) {
    const double refused[] = {0.0, -2.0, 360.5, 1000.0, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (double step : refused) {
        const auto problem = movieStepProblem(step);
        ASSERT_TRUE(problem) << step;
        EXPECT_NE(problem->find("MoviStepSize[degree]"), std::string::npos) << *problem;
    }
    EXPECT_FALSE(movieStepProblem(360.0));
    EXPECT_FALSE(movieStepProblem(1e-3));
}

}  // namespace
}  // namespace kelvor
