/*
 * Runs one rotation movie at a time: start opens an encoder, writeFrame feeds it, and finish or an
 * error drops it. A non-null encoder_ is what marks a movie as being recorded. The frame index
 * counts towards 360 / step, separately from the encoder's own count of written frames, so a stop
 * request can move it without touching the file.
 */
#include "output/movie_recorder.h"

#include "output/movie_rules.h"

namespace kelvor {

bool MovieRecorder::start(const MovieOptions& options, double stepDegrees, std::string& error) {
    std::string ignored;
    // An earlier movie is completed before the new step is checked, so even a refused start ends
    // it; its error is dropped.
    if (encoder_) finish(ignored);
    frameIndex_ = 0;
    if (auto problem = movieStepProblem(stepDegrees)) {
        error = *problem;
        return false;
    }
    auto encoder = std::make_unique<MovieEncoder>();
    if (!encoder->open(options)) {
        error = encoder->error();
        return false;
    }
    step_ = stepDegrees;
    fileName_ = encoder->fileName();
    note_ = encoder->note();
    encoder_ = std::move(encoder);
    return true;
}

bool MovieRecorder::writeFrame(std::span<const std::uint8_t> rgbBottomUp, bool advance, std::string& error) {
    if (!encoder_) {
        error = "No movie is being recorded.";
        return false;
    }
    if (!encoder_->writeFrame(rgbBottomUp)) {
        error = encoder_->error();
        // The encoder has removed its file; a later capture starts a new movie.
        encoder_.reset();
        frameIndex_ = 0;
        return false;
    }
    // The first frame counts even without advance, so index 0 means nothing was written yet.
    if (advance || frameIndex_ == 0) ++frameIndex_;
    return true;
}

void MovieRecorder::requestStop() {
    // Step 7 gives 51, still below 51.4; one more advancing frame makes 52 and completes the
    // movie.
    if (encoder_) frameIndex_ = movieStopIndex(step_);
}

bool MovieRecorder::complete() const { return encoder_ && movieComplete(frameIndex_, step_); }

bool MovieRecorder::finish(std::string& error) {
    if (!encoder_) return true;
    const bool ok = encoder_->finish();
    if (!ok) error = encoder_->error();
    encoder_.reset();
    frameIndex_ = 0;
    return ok;
}

std::string MovieRecorder::progressText(bool recordsRotation) const {
    std::string text = "frame " + std::to_string(framesWritten());
    if (!recordsRotation) text += " of " + std::to_string(movieFrameCount(step_));
    return text;
}

}  // namespace kelvor
