// The capture bookkeeping driven the way the capture calls drive it: full turns,
// recording a running rotation until it is stopped, errors in the middle of a movie.
#include "output/movie_recorder.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/external_tools.h"

namespace kelvor {
namespace {

using testing_tools::probeMovie;
using testing_tools::TempFolder;

// One frame of three bytes per pixel, every byte set to level. The size comes from the recorder,
// so start() must have succeeded first; 64 x 48 gives 9216 bytes.
std::vector<std::uint8_t> grey(const MovieRecorder& r, std::uint8_t level) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(r.frameWidth()) * r.frameHeight() * 3, level);
}

// 67 x 50 is no multiple of four in either direction, so the recorder rounds it down to 64 x 48.
MovieOptions small(const std::string& name) { return {name, "flv", 67, 50, 30}; }

TEST(MovieRecorder, FullTurnWritesTheFrameCountOfTheStep) {
    struct Case {
        double step;
        // A started step counts as a frame: 360 / 7 = 51.4 gives 52 and 360 / 100 = 3.6 gives 4.
        int frames;
    } cases[] = {{7.0, 52}, {100.0, 4}, {360.0, 1}};
    for (const auto& c : cases) {
        TempFolder dir;
        MovieRecorder r;
        std::string error;
        ASSERT_TRUE(r.start(small(dir.file("turn")), c.step, error)) << error;
        EXPECT_EQ(r.frameWidth(), 64);
        EXPECT_EQ(r.frameHeight(), 48);
        int calls = 0;
        // The bound ends the loop if complete() never turns true; the count check below then
        // fails.
        while (!r.complete() && calls < 1000) {
            ASSERT_TRUE(r.writeFrame(grey(r, static_cast<std::uint8_t>(calls)), true, error)) << error;
            ++calls;
        }
        EXPECT_EQ(calls, c.frames) << c.step;
        ASSERT_TRUE(r.finish(error)) << error;
        EXPECT_FALSE(r.recording());
        // Probed only after finish(). The count is taken from the file itself, so frames that
        // writeFrame() accepted but that never reached the movie would show.
        EXPECT_EQ(probeMovie(dir.file("turn.avi"))["nb_read_frames"], std::to_string(c.frames)) << c.step;
    }
}

TEST(MovieRecorder, RecordedRotationRunsUntilStoppedThenEnds) {
    struct Case {
        double step;
        // With step 2 the stop index is 180, and 180 * 2 reaches 360, so the frame written before
        // the request is the only one. With step 7 it is 51, and 51 * 7 = 357 falls short, so one
        // more frame follows.
        int framesBeforeStop;
        int framesAfterStop;  // frames still written before complete()
    } cases[] = {{2.0, 5, 1}, {7.0, 5, 2}};
    for (const auto& c : cases) {
        TempFolder dir;
        MovieRecorder r;
        std::string error;
        ASSERT_TRUE(r.start(small(dir.file("spin.avi")), c.step, error)) << error;
        for (int i = 0; i < c.framesBeforeStop; ++i) {
            ASSERT_TRUE(r.writeFrame(grey(r, 40), false, error)) << error;
            EXPECT_EQ(r.frameIndex(), 1);  // the index stays while a rotation is recorded
            EXPECT_FALSE(r.complete());
        }
        // While a rotation is recorded the text counts written frames and gives no total, since
        // the index stands still and the end is not known.
        EXPECT_EQ(r.progressText(true), "frame " + std::to_string(c.framesBeforeStop));
        // The F key again: no longer recording the rotation, and the stop request.
        int after = 0;
        ASSERT_TRUE(r.writeFrame(grey(r, 80), true, error));
        ++after;
        r.requestStop();
        while (!r.complete() && after < 100) {
            ASSERT_TRUE(r.writeFrame(grey(r, 80), true, error));
            ++after;
        }
        EXPECT_EQ(after, c.framesAfterStop) << c.step;
        ASSERT_TRUE(r.finish(error));
        EXPECT_EQ(probeMovie(dir.file("spin.avi"))["nb_read_frames"],
                  std::to_string(c.framesBeforeStop + c.framesAfterStop));
    }
}

TEST(MovieRecorder, ErrorDropsTheMovieAndTheNextStartBeginsAnew) {
    TempFolder dir;
    MovieRecorder r;
    std::string error;
    ASSERT_TRUE(r.start(small(dir.file("first.avi")), 2.0, error));
    ASSERT_TRUE(r.writeFrame(grey(r, 1), true, error));
    ASSERT_TRUE(r.writeFrame(grey(r, 2), true, error));
    // 10 bytes instead of 9216: the wrong size ends the whole movie, not just this frame.
    EXPECT_FALSE(r.writeFrame(std::vector<std::uint8_t>(10), true, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(r.recording());
    EXPECT_EQ(r.frameIndex(), 0);
    // The size is spelled out here so that it doesn't depend on what an idle recorder reports.
    EXPECT_FALSE(r.writeFrame(std::vector<std::uint8_t>(64 * 48 * 3), true, error));  // nothing to write to
    // The two good frames go too: no partial file stays behind.
    EXPECT_EQ(dir.listing(), "");

    ASSERT_TRUE(r.start(small(dir.file("second.avi")), 2.0, error)) << error;
    ASSERT_TRUE(r.writeFrame(grey(r, 3), true, error));
    EXPECT_EQ(r.frameIndex(), 1);
    // 360 / 2 = 180 frames, and the count restarts at 1 instead of going on from the dropped
    // movie.
    EXPECT_EQ(r.progressText(false), "frame 1 of 180");
    // Finishing after 1 of 180 frames still keeps the movie.
    ASSERT_TRUE(r.finish(error));
    EXPECT_EQ(dir.listing(), "second.avi");
}

TEST(MovieRecorder, UnusableStepOrEncoderLeavesItIdle) {
    TempFolder dir;
    struct Case {
        MovieOptions options;
        double step;
        const char* mentions;
    } cases[] = {
        {small(dir.file("a")), 0.0, "MoviStepSize[degree]"},
        {small(dir.file("b")), 400.0, "MoviStepSize[degree]"},
        {{dir.file("c"), "no-such-codec", 64, 48, 30}, 2.0, "no-such-codec"},
    };
    for (const auto& c : cases) {
        MovieRecorder r;
        std::string error;
        EXPECT_FALSE(r.start(c.options, c.step, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        EXPECT_FALSE(r.recording());
        EXPECT_FALSE(r.complete());
    }
    // Holds for the codec case too, where the step is good and the failure comes from the encoder.
    EXPECT_EQ(dir.listing(), "");
}

}  // namespace
}  // namespace kelvor
