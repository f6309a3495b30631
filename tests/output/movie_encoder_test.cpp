// Movies written through FFmpeg and checked with ffprobe/ffmpeg: frame counts, sizes,
// key frames, the picture's orientation, containers, and the failures that must leave
// no file behind.
#include "output/movie_encoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/external_tools.h"

namespace kelvor {
namespace {

using testing_tools::probeMovie;
using testing_tools::runCommand;
using testing_tools::shellQuote;
using testing_tools::TempFolder;

// A frame as glReadPixels gives it (bottom row first): the lower half blue, the upper
// half red, with a green band on the left whose width grows with the frame number, so
// that frames differ.
std::vector<std::uint8_t> testFrame(int w, int h, int index) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p[(static_cast<std::size_t>(y) * w + x) * 3];
            const bool upper = y >= h / 2;
            const bool band = x < 4 + index % (w / 2);
            px[0] = band ? 0 : (upper ? 230 : 20);
            px[1] = band ? 220 : 20;
            px[2] = band ? 0 : (upper ? 20 : 230);
        }
    }
    return p;
}

// The first decoded frame as RGB, top row first.
std::vector<std::uint8_t> firstFrameRgb(const std::string& path) {
    const auto r = runCommand("ffmpeg -v error -i " + shellQuote(path) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return std::vector<std::uint8_t>(r.output.begin(), r.output.end());
}

bool haveEncoder(const char* name) { return avcodec_find_encoder_by_name(name) != nullptr; }

void writeFrames(MovieEncoder& movie, int count) {
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(movie.writeFrame(testFrame(movie.frameWidth(), movie.frameHeight(), i))) << movie.error();
}

TEST(MovieEncoder, FullTurnFrameCountsAndSizesAsFfprobeSeesThem) {
    struct Case {
        double step;
        int windowWidth, windowHeight;
        int frames;
        const char* width;
        const char* height;
    } cases[] = {
        {2.0, 163, 123, 180, "160", "120"},
        {7.0, 1023, 767, 52, "1020", "764"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        MovieEncoder movie;
        ASSERT_TRUE(movie.open({dir.file("turn"), "flv", c.windowWidth, c.windowHeight, 30})) << movie.error();
        EXPECT_EQ(movie.fileName(), dir.file("turn.avi"));
        writeFrames(movie, movieFrameCount(c.step));
        ASSERT_TRUE(movie.finish()) << movie.error();
        EXPECT_EQ(dir.listing(), "turn.avi");  // the temporary file is gone
        auto info = probeMovie(movie.fileName());
        SCOPED_TRACE(c.step);
        EXPECT_EQ(info["codec_name"], "flv1");
        EXPECT_EQ(info["width"], c.width);
        EXPECT_EQ(info["height"], c.height);
        EXPECT_EQ(info["nb_read_frames"], std::to_string(c.frames));
        EXPECT_EQ(info["key_packets"], std::to_string(c.frames));
    }
}

TEST(MovieEncoder, UprightKeyFramesInEveryContainer) {
    struct Case {
        const char* name;
        const char* codec;
        const char* file;
        const char* probedCodec;  // empty: whatever fits the container
        const char* needs;        // encoder this case needs in the FFmpeg build
        bool swapped;             // the container needs another encoder, which is said
    } cases[] = {
        {"flv", "flv", "flv.avi", "flv1", "flv", false},
        {"jpeg.avi", "mjpeg", "jpeg.avi", "mjpeg", "mjpeg", false},
        {"mp4.avi", "mpeg4", "mp4.avi", "mpeg4", "mpeg4", false},
        {"slides.mp4", "flv", "slides.mp4", "", "mpeg4", true},
        {"slides.mkv", "mjpeg", "slides.mkv", "mjpeg", "mjpeg", false},
        {"web.webm", "flv", "web.webm", "", "libvpx-vp9", true},
        {"raw.mp4", "rawvideo", "raw.mp4", "", "mpeg4", true},
    };
    for (const auto& c : cases) {
        if (!haveEncoder(c.needs)) {
            std::printf("skipping %s: no %s encoder in this FFmpeg\n", c.name, c.needs);
            continue;
        }
        SCOPED_TRACE(c.name);
        TempFolder dir;
        MovieEncoder movie;
        ASSERT_TRUE(movie.open({dir.file(c.name), c.codec, 96, 64, 30})) << movie.error();
        if (c.swapped) {
            EXPECT_EQ(movie.note(), std::string("The video encoder \"") + c.codec + "\" (Movi_ffmpeg_Codec) cannot be stored in " +
                                        dir.file(c.file) + "; " + movie.codecName() + " is used instead.");
        } else {
            EXPECT_EQ(movie.note(), "");
        }
        writeFrames(movie, 5);
        ASSERT_TRUE(movie.finish()) << movie.error();
        EXPECT_EQ(dir.listing(), c.file);
        auto info = probeMovie(dir.file(c.file));
        if (*c.probedCodec) {
            EXPECT_EQ(info["codec_name"], c.probedCodec);
        }
        EXPECT_EQ(info["nb_read_frames"], "5");
        EXPECT_EQ(info["key_packets"], "5");
        const auto rgb = firstFrameRgb(dir.file(c.file));
        ASSERT_EQ(rgb.size(), 96u * 64u * 3u);
        // Top right of the decoded picture is red, bottom right blue: not upside down.
        const std::uint8_t* top = &rgb[(5 * 96 + 90) * 3];
        const std::uint8_t* bottom = &rgb[(58 * 96 + 90) * 3];
        EXPECT_GT(top[0], 180);
        EXPECT_LT(top[2], 70);
        EXPECT_GT(bottom[2], 180);
        EXPECT_LT(bottom[0], 70);
        // Colours keep their range (a full-range/limited-range mix-up shifts them).
        EXPECT_NEAR(top[0], 230, 25);
        EXPECT_NEAR(bottom[2], 230, 25);
    }
}

TEST(MovieEncoder, FailuresLeaveNoFileAndNameTheCause) {
    TempFolder dir;
    std::filesystem::create_directory(dir.path() / "taken.avi");
    struct Case {
        MovieOptions options;
        const char* mentions;
    } cases[] = {
        {{dir.file("a"), "no-such-codec", 640, 480, 30}, "no-such-codec"},
        {{dir.file("b"), "aac", 640, 480, 30}, "aac"},            // not a video encoder
        {{dir.file("c"), "h263", 1023, 767, 30}, "1020 x 764"},   // h263 takes only its standard sizes
        {{dir.file("d"), "flv", 3, 480, 30}, "too small"},
        {{dir.file("missing/e"), "flv", 640, 480, 30}, "missing/e.avi"},
        {{dir.file("taken.avi"), "flv", 640, 480, 30}, "taken.avi"},
    };
    for (const auto& c : cases) {
        MovieEncoder movie;
        EXPECT_FALSE(movie.open(c.options)) << c.mentions;
        EXPECT_TRUE(movie.failed());
        EXPECT_NE(movie.error().find(c.mentions), std::string::npos) << movie.error();
        // No write after an error, and the first message stays.
        const std::string first = movie.error();
        EXPECT_FALSE(movie.writeFrame(std::vector<std::uint8_t>(640 * 480 * 3)));
        EXPECT_FALSE(movie.finish());
        EXPECT_EQ(movie.error(), first);
    }
    EXPECT_EQ(dir.listing(), "taken.avi");
}

TEST(MovieEncoder, UnknownCodecListsEncodersThatWork) {
    TempFolder dir;
    MovieEncoder movie;
    ASSERT_FALSE(movie.open({dir.file("a"), "no-such-codec", 64, 64, 30}));
    EXPECT_NE(movie.error().find("flv"), std::string::npos) << movie.error();
    EXPECT_NE(movie.error().find("mjpeg"), std::string::npos) << movie.error();
}

TEST(MovieEncoder, WrongFrameSizeEndsTheMovieAndRemovesTheFile) {
    TempFolder dir;
    MovieEncoder movie;
    ASSERT_TRUE(movie.open({dir.file("turn.avi"), "flv", 64, 48, 30}));
    writeFrames(movie, 2);
    EXPECT_FALSE(movie.writeFrame(testFrame(60, 48, 0)));
    EXPECT_TRUE(movie.failed());
    EXPECT_FALSE(movie.writeFrame(testFrame(64, 48, 0)));
    EXPECT_EQ(movie.framesWritten(), 2);
    EXPECT_EQ(dir.listing(), "");
}

TEST(MovieEncoder, AnOpenMovieIsCompletedWhenTheEncoderGoes) {
    // The exit action relies on this: a paused movie is still playable afterwards.
    TempFolder dir;
    {
        MovieEncoder movie;
        ASSERT_TRUE(movie.open({dir.file("paused.avi"), "flv", 64, 48, 30}));
        writeFrames(movie, 3);
        EXPECT_FALSE(std::filesystem::exists(dir.file("paused.avi")));  // written beside it until complete
    }
    auto info = probeMovie(dir.file("paused.avi"));
    EXPECT_EQ(info["nb_read_frames"], "3");
    EXPECT_EQ(dir.listing(), "paused.avi");
}

}  // namespace
}  // namespace kelvor
