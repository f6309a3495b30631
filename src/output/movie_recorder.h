// The bookkeeping of a rotation movie between capture calls: the frame index with its
// completion and stop rules, the encoder of the movie being recorded, and what happens
// after an error (the movie is dropped and the next start begins a new one). The
// caller draws, reads the pixels, turns the view and shows messages.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "output/movie_encoder.h"

namespace kelvor {

class MovieRecorder {
public:
    // Starts a movie: refuses an unusable rotation step (message naming the setting)
    // and everything the encoder refuses, leaving the recorder idle; then the frame
    // index is 0 until the first frame is written.
    bool start(const MovieOptions& options, double stepDegrees, std::string& error);

    // Writes one frame (frame size of the encoder, RGB, bottom row first). `advance`
    // is false while a running rotation is recorded: the index then stays where it is.
    // On an error the movie is dropped (no file), the recorder is idle again and
    // `error` says why.
    bool writeFrame(std::span<const std::uint8_t> rgbBottomUp, bool advance, std::string& error);

    // The stop request of the recorded rotation: the index jumps to 360 / step
    // truncated, so that complete() holds once the next frame has been written
    // (or at once, when 360 / step is whole).
    void requestStop();

    // True once the frame index is no longer below 360 / step.
    bool complete() const;

    // Completes the file and makes the recorder idle. Also the exit action for a movie
    // still being recorded.
    bool finish(std::string& error);

    bool recording() const { return encoder_ != nullptr; }
    int frameIndex() const { return frameIndex_; }
    long framesWritten() const { return encoder_ ? encoder_->framesWritten() : 0; }
    int frameWidth() const { return encoder_ ? encoder_->frameWidth() : 0; }
    int frameHeight() const { return encoder_ ? encoder_->frameHeight() : 0; }
    const std::string& fileName() const { return fileName_; }
    // The encoder's note on the movie started last (another encoder than the chosen one).
    const std::string& note() const { return note_; }

    // "frame k of n" for a full turn; "frame k" while a running rotation is recorded,
    // whose length is open.
    std::string progressText(bool recordsRotation) const;

private:
    std::unique_ptr<MovieEncoder> encoder_;
    double step_ = 2.0;
    int frameIndex_ = 0;
    std::string fileName_;
    std::string note_;
};

}  // namespace kelvor
