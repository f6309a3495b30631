// Writes a movie frame by frame through FFmpeg's libraries. Frames arrive as RGB rows
// with the bottom row first (as glReadPixels delivers them) and are stored upright.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "output/movie_rules.h"

struct AVCodec;

namespace kelvor {

struct MovieOptions {
    // The name as chosen by the user; movieTarget() decides the file name and container.
    std::string chosenName;
    // An FFmpeg encoder name (the setting Movi_ffmpeg_Codec). For .mp4, .mkv and .webm
    // names a codec the container cannot hold is replaced by one that fits.
    std::string codec = "flv";
    // Window size; the frames are this size rounded down to multiples of 4.
    int windowWidth = 0;
    int windowHeight = 0;
    int framesPerSecond = 30;
};

class MovieEncoder {
public:
    MovieEncoder();
    // Completes a movie that is still open, so that the file is playable.
    ~MovieEncoder();
    MovieEncoder(const MovieEncoder&) = delete;
    MovieEncoder& operator=(const MovieEncoder&) = delete;

    // Prepares the encoder and starts the file. The frames are written to a temporary
    // file next to the target, renamed into place by finish(). On failure (unknown
    // encoder, a size the encoder cannot take, a path that cannot be written) nothing
    // is left on disk, error() says why, and the encoder stays failed.
    bool open(const MovieOptions& options);

    // Encodes one frame of frameWidth() x frameHeight() RGB pixels, rows bottom first,
    // each row frameWidth() * 3 bytes. Refused (false, nothing written) when the encoder
    // is not open, has failed before, or the pixel count does not match.
    bool writeFrame(std::span<const std::uint8_t> rgbBottomUp);

    // Flushes the encoder, writes the trailer and moves the file into place. Returns
    // false when that fails (the temporary file is then removed). Does nothing when
    // the movie is not open.
    bool finish();

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    // The file the finished movie is (or will be) in, and the encoder in use.
    const std::string& fileName() const { return fileName_; }
    const std::string& codecName() const { return codecName_; }
    // Set by open when the chosen encoder cannot go into the container and another one
    // is used: a line that says so, for the console; empty otherwise.
    const std::string& note() const { return note_; }
    int frameWidth() const { return width_; }
    int frameHeight() const { return height_; }
    long framesWritten() const { return frames_; }

private:
    struct Impl;
    bool fail(std::string message);
    const AVCodec* chooseEncoder(const Impl& impl, MovieContainer container, const std::string& name);
    bool openEncoder(Impl& impl, const AVCodec* codec, int framesPerSecond);
    bool prepareFrames(Impl& impl);
    bool openFile(Impl& impl);
    void discard();
    bool encode(bool flush);

    std::unique_ptr<Impl> impl_;
    bool failed_ = false;
    std::string error_;
    std::string fileName_;
    std::string tempName_;
    std::string codecName_;
    std::string note_;
    int width_ = 0;
    int height_ = 0;
    long frames_ = 0;
};

// Encoder names of the list shown with an error, those this FFmpeg build has.
std::string workingMovieEncoders();

}  // namespace kelvor
