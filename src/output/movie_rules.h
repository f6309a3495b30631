// Rules of the rotation movie that need no video library: the file name, the frame
// size, and how many frames one full turn takes for a rotation step.
#pragma once

#include <optional>
#include <string>

namespace kelvor {

// The container a movie file is written in.
enum class MovieContainer { Avi, Mp4, Matroska, WebM };

// The file name a movie is written to and its container. Names ending in ".mp4",
// ".mkv" or ".webm" (any letter case) keep their name and container; every other name
// is an AVI file and gets ".avi" appended unless it contains "avi" anywhere.
struct MovieTarget {
    std::string fileName;
    MovieContainer container = MovieContainer::Avi;
};
MovieTarget movieTarget(const std::string& chosenName);

// A frame dimension: the window dimension rounded down to a multiple of 4 (0 for
// windows smaller than that).
inline int movieFrameDimension(int windowDimension) {
    return windowDimension > 0 ? windowDimension / 4 * 4 : 0;
}

// The rotation step is usable when it is above 0 and at most 360 degrees; otherwise
// the text of the message that refuses the movie.
std::optional<std::string> movieStepProblem(double stepDegrees);

// A movie is complete once the number of frames written is no longer below
// 360 / step: step 2 gives 180 frames, step 7 gives 52 (51.4 is passed only by the
// 52nd frame). Only for usable steps.
bool movieComplete(int framesWritten, double stepDegrees);
int movieFrameCount(double stepDegrees);

// The frame index a stop request of the recorded rotation jumps to: 360 / step
// truncated, so that the next capture call completes the movie.
int movieStopIndex(double stepDegrees);

}  // namespace kelvor
