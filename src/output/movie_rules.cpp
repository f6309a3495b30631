#include "output/movie_rules.h"
#include "platform/folders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace kelvor {

namespace {

bool endsWithNoCase(const std::string& s, const char* suffix) {
    const std::string tail(suffix);
    if (s.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), s.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

MovieTarget movieTarget(const std::string& chosenName) {
    if (endsWithNoCase(chosenName, ".mp4")) return {chosenName, MovieContainer::Mp4};
    if (endsWithNoCase(chosenName, ".mkv")) return {chosenName, MovieContainer::Matroska};
    if (endsWithNoCase(chosenName, ".webm")) return {chosenName, MovieContainer::WebM};
    // The rule looks at the file name only: "navigation/turn" is no AVI name.
    if (fileNameOf(chosenName).find("avi") != std::string::npos) return {chosenName, MovieContainer::Avi};
    return {chosenName + ".avi", MovieContainer::Avi};
}

std::optional<std::string> movieStepProblem(double stepDegrees) {
    // NaN fails both comparisons and is refused with the rest.
    if (stepDegrees > 0 && stepDegrees <= 360) return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text,
                  "The rotation step MoviStepSize[degree] is %g; it must be above 0 and at most 360. No movie written.",
                  stepDegrees);
    return std::string(text);
}

bool movieComplete(int framesWritten, double stepDegrees) {
    return !(framesWritten < 360.0 / stepDegrees);
}

int movieFrameCount(double stepDegrees) {
    // The same comparison the capture makes, so the count and the capture agree also
    // where 360 / step is not exact in floating point.
    int frames = static_cast<int>(std::floor(360.0 / stepDegrees));
    while (frames > 0 && movieComplete(frames - 1, stepDegrees)) --frames;
    while (!movieComplete(frames, stepDegrees)) ++frames;
    return frames;
}

int movieStopIndex(double stepDegrees) { return static_cast<int>(360.0 / stepDegrees); }

}  // namespace kelvor
