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

// The fraction of the colour range [lo, hi] at value v, not clamped. Linear:
// (v - lo)/(hi - lo), with an empty range giving 0 below, 0.5 on and 1 above it and NaN
// giving 0. Log (both ends positive and distinct, else read linearly):
// (log v - log lo)/(log hi - log lo); zero, negative values and NaN give the low end (0).
float scaleFraction(float v, float lo, float hi, ColourScale scale);

// The colour at fraction t of the range: t held inside (0.000001, 0.999999) (NaN: the low
// end), interpolated between the two stops around t, so values at or beyond the ends get
// (practically) the first or last stop in use. A gradient of fewer than two stops gives
// stop 0 everywhere. With a named map the same t picks the map's colour (alpha
// kNamedMapAlpha).
GradientRgba gradientColourAt(const ColorGradient& gradient, float t);

// The colour of value v over [valueMin, valueMax]: gradientColourAt(scaleFraction(...)).
GradientRgba gradientColour(const ColorGradient& gradient, float v, float valueMin, float valueMax,
                            ColourScale scale = ColourScale::Linear);

// The 1D texture coordinate of value v: (v - min)/(max - min), not clamped (the contour
// texture repeats). An empty range gives 0 below, 0.5 on and 1 above it; NaN gives 0.
float gradientTexCoord(float v, float valueMin, float valueMax);
// The same over a builder's range on its scale (a log scale puts contours at equal ratios).
float texCoordForValue(const SurfaceBuilder& builder, float v);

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
// On a log scale the step's value is valueMin * (valueMax/valueMin)^(p * 0.0039), so that
// the bar shows the colours the scale gives; texCoord and y are as above.
LegendStep legendStep(int p, float valueMin, float valueMax, ColourScale scale);
std::array<LegendLabel, kLegendLabelCount> legendLabels(float valueMin, float valueMax, double unitFactor,
                                                        std::string_view unitLabel);

// The labels of a log legend over [lo, hi] (both positive): the two ends ("%.3g", the top
// one with the unit and "(log)"), and between them the round decades of the shown value
// (value * unitFactor) that are not within 0.06 of the bar's length of an end, or, when
// fewer than two decades fit, the values at a quarter, half and three quarters of the
// bar. y is 0.55 + 0.4 * the value's fraction of the range, as on the linear legend.
std::vector<LegendLabel> logLegendLabels(float lo, float hi, double unitFactor, std::string_view unitLabel);
// The labels of a builder's legend on its scale: legendLabels, or logLegendLabels.
std::vector<LegendLabel> builderLegendLabels(const SurfaceBuilder& builder, double unitFactor,
                                             std::string_view unitLabel);

}  // namespace kelvor
