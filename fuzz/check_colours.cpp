// The checks of the colour files: Gradient.dat and minmax.in.
#include <cmath>
#include <cstdio>

#include "checks.h"
#include "surface/colour_gradient.h"

namespace kelvor::fuzz {

namespace {

// Opened once, on the first call, and shared by both checks for the life of the process, so
// repeated inputs open no further handles.
std::FILE* sink() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

}  // namespace

std::string checkGradient(std::string_view data) {
    ColorGradient gradient;
    const int rows = parseGradientRows(data, gradient.gradientStops, "fuzz.dat", sink());
    if (rows < 0 || rows > kMaxGradientStops) return "gradient rows: " + std::to_string(rows);
    // Covers the whole stop table, including entries beyond the rows just read.
    for (const GradientRgba& stop : gradient.gradientStops)
        for (double c : stop)
            if (!std::isfinite(c)) return "a gradient stop is not finite";
    // The parser is handed only the stops, so the count must be set here before any lookup; a file
    // giving 0 rows uses the default count.
    gradient.gradientStopCount = rows == 0 ? kDefaultGradientStopCount : rows;
    // With the range 0 to 1, -1 and 2 probe values outside it, 0 and 1 its ends.
    for (float v : {-1.0f, 0.0f, 0.3f, 0.5f, 0.99f, 1.0f, 2.0f}) {
        const GradientRgba colour = gradientColour(gradient, v, 0.0f, 1.0f);
        for (double c : colour)
            if (!std::isfinite(c)) return "a colour from the gradient is not finite";
    }
    return "";
}

std::string checkMinmax(std::string_view data) {
    float lower = 0, upper = 0;
    // The ends are examined only when the parse succeeds; a refused text passes whatever it left
    // in them.
    if (parseRangeText(data, "minmax.in", lower, upper, sink()) && (!std::isfinite(lower) || !std::isfinite(upper)))
        return "a range file gave an end that is not finite";
    return "";
}

}  // namespace kelvor::fuzz
