// Mapped values to colours: the colour gradient (up to 7 RGBA stops, components 0..1,
// stop 0 at a builder's valueMin and the last stop in use at its valueMax), the texel
// data of the contour-line texture and the values and texts of the legend labels.
// Pure computation; the GL side lives in surface_drawing, legend_drawing and textures_gl.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model/scene_types.h"
#include "surface/colour_maps.h"

namespace kelvor {

class SurfaceBuilder;

inline constexpr int kMaxGradientStops = 7;
inline constexpr int kDefaultGradientStopCount = 6;

// The colour gradient the builders of one scene share: a builder that finds no
// gradient file of its own uses the rows an earlier builder read.
struct ColorGradient {
    std::array<GradientRgba, kMaxGradientStops> gradientStops{{
        {0.6, 0.0, 0.0, 0.5},
        {0.6, 0.5, 0.0, 0.5},
        {0.0, 0.5, 0.0, 0.5},
        {0.0, 0.5, 0.9, 0.5},
        {0.0, 0.0, 0.9, 0.5},
        {0.6, 0.0, 0.9, 0.5},
        {0.6, 0.0, 0.0, 0.5},
    }};
    int gradientStopCount = kDefaultGradientStopCount;
    // The map the colours come from: Classic uses the stops above; a named map its own
    // table, with the stops' transparency of the built-in gradient (kNamedMapAlpha).
    ColourMapId colourMap = ColourMapId::Classic;
};

inline constexpr double kNamedMapAlpha = 0.5;

// Rows of a gradient file: up to 7 colour lines of "R G B A" (any white space, "\n" or
// "\r\n" line ends). The n-th colour line replaces row n of the stops; a line that holds
// fewer than four numbers sets the components it has and leaves the rest of that row as
// it was. Returns the number of rows read. Blank lines are skipped. Reported on `err`
// (when not null) with `fileName` and the line number:
//  - a line that starts with no number (a line of words) is skipped, not counted;
//  - a line with a component that is NaN or infinite is skipped, not counted;
//  - a line short of four numbers is taken as above, with a note;
//  - colour lines beyond the seventh are ignored (said once, at the first of them).
int parseGradientRows(std::string_view text, std::array<GradientRgba, kMaxGradientStops>& stops,
                      const std::string& fileName = "Gradient.dat", std::FILE* err = nullptr);

// A range file ("minmax.in", "Pminmax.in"): the first two numbers, read as "%f %f" would,
// become `lower` and `upper`. The larger number first is kept as it is: it reverses the
// colour scale. Returns false (outputs untouched) when the text does not start with two
// numbers, or when either is NaN or infinite (also beyond float range) — the latter is
// reported on `err` (when not null) with the file name and line, and the file is ignored.
bool parseRangeText(std::string_view text, const std::string& fileName, float& lower, float& upper,
                    std::FILE* err);
// Reads the range file at `path` and parses it; false when it does not open.
bool readRangeFileChecked(const std::string& path, float& lower, float& upper, std::FILE* err);

// The lookup of a builder's first colour: count back to 6, then "PGradient.dat" (cut
// plane only) or else "Gradient.dat" from the working directory, echoing what it reads
// on `log` ("Reading Gradient.dat", each row, "%d Color gradient colors.").
// A file without rows leaves the count at 6; no file leaves stops and count alone.
// Returns true when a file was read.
bool loadGradientFile(ColorGradient& gradient, bool isCutPlane, std::FILE* log = stdout);

// The colour of value v over [valueMin, valueMax]: t = (v - min)/(max - min) held inside
// (0.000001, 0.999999), interpolated between the two stops around t. Values at or
// beyond the ends get (practically) the first or last stop in use.
// Defined for every input: an empty range (max == min) gives the first stop below it,
// the last above it and the middle of the gradient on it; a NaN value gives the first
// stop; a gradient of fewer than two stops gives stop 0 everywhere.
// With a named map the same t picks the map's colour (alpha kNamedMapAlpha).
GradientRgba gradientColour(const ColorGradient& gradient, float v, float valueMin, float valueMax);

// The 1D texture coordinate of value v: (v - min)/(max - min), not clamped (the contour
// texture repeats). An empty range gives 0 below, 0.5 on and 1 above it; NaN gives 0.
float gradientTexCoord(float v, float valueMin, float valueMax);

// The builder's colours are about to be used for the first time: reads the gradient file
// into `gradient` (loadGradientFile) when the builder's coloursPending is set, and clears
// it. The build steps call it before they draw, so that a gradient file is read once per
// builder and edits take effect at the next build.
void prepareBuilderColours(ColorGradient& gradient, SurfaceBuilder& builder, std::FILE* log = stdout);

// setColourForValue without the GL call: the colour of v over the builder's range from
// `gradient` as it stands; it reads no file.
GradientRgba colourForValue(const ColorGradient& gradient, const SurfaceBuilder& builder, float v);

// The 512 RGBA texels of the contour texture: texel i is (0, 0, 0, 120) when
// i mod period <= lineWidth, else (255, 255, 255, 255). Empty when period < 1.
inline constexpr int kContourTexels = 512;
std::vector<std::uint8_t> contourTexels(int period, int lineWidth);

// The legend: a bar of 256 colour steps and six labels, in the unit square of the legend
// viewport. Values step by 0.0039 of the range per bar step and 0.2 per label.
inline constexpr int kLegendBarSteps = 256;
inline constexpr int kLegendLabelCount = 6;
struct LegendStep {
    float value;     // the value whose colour the step takes
    float texCoord;  // p * 0.0039
    float y;         // p * 0.00156 + 0.55
};
struct LegendLabel {
    float value;       // unscaled; its colour is the label's colour
    float y;           // q * 0.08 + 0.55; x is 0.2
    std::string text;  // value * unitFactor as "%5.3f", the top one "%5.3f %s" with the unit
};
LegendStep legendStep(int p, float valueMin, float valueMax);
std::array<LegendLabel, kLegendLabelCount> legendLabels(float valueMin, float valueMax, double unitFactor,
                                                        std::string_view unitLabel);

}  // namespace kelvor
