// Colour gradient lookup, gradient files, contour texels and legend labels.
#include "surface/colour_gradient.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "surface/surface_builder.h"

#include "platform/replace_file.h"

namespace kelvor {

namespace {

// An empty line counts as blank too. '\r' must be in the set because parseGradientRows cuts at
// '\n' only, so an empty line of a "\r\n" file arrives here as "\r".
bool isBlank(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\v' && c != '\f') return false;
    return true;
}

// Parses one number at `pos` after skipping white space, as scanf's %lf would (a leading
// '+' is accepted). Returns false and leaves `pos` alone when there is none.
bool parseNumber(std::string_view line, std::size_t& pos, double& out) {
    // Works on a copy, so that `pos` moves only past a number that was read.
    std::size_t p = pos;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
    // std::from_chars takes a leading '-' but no '+', so the plus has to be stepped over here.
    if (p < line.size() && line[p] == '+') ++p;
    const char* first = line.data() + p;
    const char* last = line.data() + line.size();
    // Takes the longest numeric start and stops there: in "0.5,0.2" the first call reads 0.5 and
    // the next one fails at the comma. A number beyond double range is an error and counts as
    // none, while "inf" and "nan" do parse and are left to the caller's finite test.
    auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec != std::errc()) return false;
    pos = static_cast<std::size_t>(ptr - line.data());
    return true;
}

// A file that opens and reads whole; a folder of the name is said to be one.
bool readOptionalFile(const std::string& path, std::string& text, std::FILE* log) {
    // An empty optional means success. Only the folder case is reported, and it is recognised by
    // the exact wording of the failure, so that text and this comparison must change together.
    // Other failures, such as an absent file, return false without a message. `log` must not be
    // null.
    const std::optional<std::string> failure = readWholeFile(path, text);
    if (failure && *failure == "it is a folder")
        std::fprintf(log, "%s is a folder, not a file; it is ignored.\n", path.c_str());
    return !failure;
}

// Parameter of value v over [lo, hi] before clamping; defined for empty ranges and NaN.
float rangeFraction(float v, float lo, float hi) {
    if (std::isnan(v)) return 0.0f;
    // Must come before the division, which for v == lo == hi would be 0/0.
    if (hi == lo) return v < lo ? 0.0f : (v > hi ? 1.0f : 0.5f);
    // A reversed range needs no case of its own: lo = 10, hi = 0, v = 2.5 gives -7.5 / -10 = 0.75.
    float t = (v - lo) / (hi - lo);
    // Infinite operands can still make a NaN here (infinity over infinity); it is read as the low
    // end like a NaN value.
    return std::isnan(t) ? 0.0f : t;
}

}  // namespace

int parseGradientRows(std::string_view text, std::array<GradientRgba, kMaxGradientStops>& stops,
                      const std::string& fileName, std::FILE* err) {
    int rows = 0;
    // Counts the lines of the file, blank and skipped ones included, so that messages give the
    // true place, whereas `rows` counts accepted colours only and is the index into `stops`.
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its '\n'; `start` then becomes size + 1, which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (isBlank(line)) continue;
        // Stands after the blank test, so that blank lines after the seventh colour cause no
        // message, and before the write to stops[rows], which would be out of bounds at this
        // count.
        if (rows == kMaxGradientStops) {
            if (err)
                std::fprintf(err, "%s:%d: a gradient holds at most %d colours; this line and those after it are ignored.\n",
                             fileName.c_str(), lineNumber, kMaxGradientStops);
            break;
        }
        std::size_t pos = 0;
        double values[4];
        // Counts the numbers the line starts with, at most four; whatever follows them on the line
        // is ignored.
        int got = 0;
        while (got < 4 && parseNumber(line, pos, values[got])) ++got;
        // A line of words is no colour; counting it would shift every later colour.
        if (got == 0) {
            if (err)
                std::fprintf(err, "%s:%d: not a colour (four numbers R G B A); the line is skipped.\n",
                             fileName.c_str(), lineNumber);
            continue;
        }
        // Tested before anything is stored: a line such as "0.1 nan 0.3 1" leaves its row
        // untouched, and the next good line fills that row.
        bool finite = true;
        for (int c = 0; c < got; ++c) finite = finite && std::isfinite(values[c]);
        if (!finite) {
            if (err)
                std::fprintf(err, "%s:%d: a colour component is not a finite number; the line is skipped.\n",
                             fileName.c_str(), lineNumber);
            continue;
        }
        if (got < 4 && err)
            std::fprintf(err, "%s:%d: only %d of the four numbers R G B A; the others keep their colour.\n",
                         fileName.c_str(), lineNumber, got);
        // With the built-in stops, "1 0" as the second colour turns {0.6, 0.5, 0.0, 0.5} into {1,
        // 0, 0.0, 0.5}.
        for (int c = 0; c < got; ++c) stops[rows][c] = values[c];
        ++rows;
    }
    return rows;
}

bool parseRangeText(std::string_view text, const std::string& fileName, float& lower, float& upper,
                    std::FILE* err) {
    // The numbers are gathered here and handed over only at the end, which keeps the caller's
    // range intact on each failing return.
    float values[2];
    int got = 0;
    int line = 1;
    std::size_t pos = 0;
    while (got < 2) {
        // The cast is needed because std::isspace is undefined for negative char values, which
        // bytes above 127 can be.
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
            if (text[pos] == '\n') ++line;
            ++pos;
        }
        std::size_t endWord = pos;
        while (endWord < text.size() && !std::isspace(static_cast<unsigned char>(text[endWord]))) ++endWord;
        // An empty word means the text ended before two numbers were found.
        if (endWord == pos) return false;
        // strtof needs a terminating zero, which a string_view does not promise, hence the copy.
        const std::string word(text.substr(pos, endWord - pos));
        char* stop = nullptr;
        const float v = std::strtof(word.c_str(), &stop);
        if (stop == word.c_str()) return false;
        // A non-finite end (or one beyond float range) would give one flat colour and
        // "nan" in the legend.
        if (!std::isfinite(v)) {
            if (err)
                std::fprintf(err, "%s:%d: '%s' is not a finite number; the file is ignored.\n", fileName.c_str(), line,
                             word.c_str());
            return false;
        }
        values[got++] = v;
        // "%f %f" reads the number's characters only; what follows it ends the scan.
        if (*stop != '\0') {
            // Trailing characters are fatal after the first number but harmless after the second:
            // "0abc 5" is refused, "0 5abc" gives 0 and 5.
            if (got < 2) return false;
            break;
        }
        pos = endWord;
    }
    lower = values[0];
    upper = values[1];
    return true;
}

bool readRangeFileChecked(const std::string& path, float& lower, float& upper, std::FILE* err) {
    std::string text;
    if (!readOptionalFile(path, text, err)) return false;
    return parseRangeText(text, path, lower, upper, err);
}

bool loadGradientFile(ColorGradient& gradient, bool isCutPlane, std::FILE* log) {
    // Reset before a file is looked for, so a shorter count from an earlier file does not carry
    // over. The stops themselves are not reset: rows read earlier stay in use until overwritten.
    gradient.gradientStopCount = kDefaultGradientStopCount;
    std::string text;
    const char* name = nullptr;
    // A cut plane goes on to Gradient.dat only when PGradient.dat cannot be read; one that is
    // readable but holds no colour still ends the search.
    if (isCutPlane && readOptionalFile("PGradient.dat", text, log)) {
        name = "PGradient.dat";
    } else if (readOptionalFile("Gradient.dat", text, log)) {
        name = "Gradient.dat";
    } else {
        return false;
    }
    std::fprintf(log, "Reading %s\n", name);
    // Starts from the stops in use, not the built-in ones, so components missing from a short line
    // keep their present value, and the echo below shows the merged rows.
    std::array<GradientRgba, kMaxGradientStops> stops = gradient.gradientStops;
    int rows = parseGradientRows(text, stops, name, stderr);
    for (int r = 0; r < rows; ++r)
        std::fprintf(log, "%f %f %f %f\n", stops[r][0], stops[r][1], stops[r][2], stops[r][3]);
    gradient.gradientStops = stops;
    std::fprintf(log, "%d Color gradient colors.\n", rows);
    std::fflush(log);
    if (rows == 0) {
        // An empty file must not leave a gradient of no stops: keep the colours in use.
        std::fprintf(stderr, "%s holds no colour; the %d colours in use are kept.\n", name,
                     kDefaultGradientStopCount);
    } else {
        // Fewer rows spread over the whole range: three rows put their colours at fractions 0, 0.5
        // and 1.
        gradient.gradientStopCount = rows;
        if (rows == 1)
            std::fprintf(stderr, "%s holds one colour; every value is drawn in it.\n", name);
    }
    return true;
}

// The ends are tested as !(lo > 0) so that a NaN end is also read linearly. On a log scale from 1
// to 1000 the value 10 gives 1/3.
float scaleFraction(float v, float lo, float hi, ColourScale scale) {
    // A log range needs two distinct positive ends; anything else is read linearly.
    if (scale == ColourScale::Linear || !(lo > 0.0f) || !(hi > 0.0f) || lo == hi) return rangeFraction(v, lo, hi);
    if (std::isnan(v)) return 0.0f;
    // On a reversed range the smaller end is `hi`, so the fraction is 1 there.
    if (v <= 0.0f) return lo < hi ? 0.0f : 1.0f;  // no decade of its own: the low end
    // Computed in double, so that the logarithms of two nearly equal float ends still differ and
    // the divisor is not zero.
    const double t = (std::log10(double(v)) - std::log10(double(lo))) / (std::log10(double(hi)) - std::log10(double(lo)));
    return static_cast<float>(t);
}

GradientRgba gradientColourAt(const ColorGradient& gradient, float t) {
    if (std::isnan(t)) t = 0.0f;
    // Both limits apply before the branch below, so a named map also gets t strictly between 0 and
    // 1.
    if (t >= 1.0f) t = 0.999999f;
    if (t <= 0.0f) t = 0.000001f;
    if (gradient.colourMap != ColourMapId::Classic) {
        const std::array<double, 3> rgb = tableColourMapColour(gradient.colourMap, t);
        return {rgb[0], rgb[1], rgb[2], kNamedMapAlpha};
    }

    int count = gradient.gradientStopCount;
    if (count > kMaxGradientStops) count = kMaxGradientStops;
    // Also keeps the step below from dividing by zero when the count is 1.
    if (count < 2) return gradient.gradientStops[0];

    double step = 1.0 / (count - 1);
    // With six stops and t = 0.5 the step is 0.2, n = 2, base = 0.4 and w = 0.5: halfway between
    // stops 2 and 3, which for the built-in colours is {0, 0.5, 0.45, 0.5}.
    int n = static_cast<int>(t / step);
    if (n > count - 2) n = count - 2;  // rounding must not reach past the last stop
    if (n < 0) n = 0;
    double base = n * step;
    double w = (t - base) / step;
    const GradientRgba& a = gradient.gradientStops[n];
    const GradientRgba& b = gradient.gradientStops[n + 1];
    GradientRgba out;
    for (int c = 0; c < 4; ++c) out[c] = (1.0 - w) * a[c] + w * b[c];
    return out;
}

GradientRgba gradientColour(const ColorGradient& gradient, float v, float valueMin, float valueMax, ColourScale scale) {
    return gradientColourAt(gradient, scaleFraction(v, valueMin, valueMax, scale));
}

float gradientTexCoord(float v, float valueMin, float valueMax) {
    return rangeFraction(v, valueMin, valueMax);
}

float texCoordForValue(const SurfaceBuilder& builder, float v) {
    // Uses the same fraction as colourForValue, so contour lines and colours follow one scale; a
    // change to one must reach the other.
    return scaleFraction(v, builder.valueMin, builder.valueMax, builder.colourScale);
}

void prepareBuilderColours(ColorGradient& gradient, SurfaceBuilder& builder, std::FILE* log) {
    if (!builder.coloursPending) return;
    loadGradientFile(gradient, builder.isCutPlane != 0, log);
    // Cleared whether or not a file was found, so a missing file is not searched for again for
    // this builder.
    builder.coloursPending = 0;
}

GradientRgba colourForValue(const ColorGradient& gradient, const SurfaceBuilder& builder, float v) {
    return gradientColour(gradient, v, builder.valueMin, builder.valueMax, builder.colourScale);
}

std::vector<std::uint8_t> contourTexels(int period, int lineWidth) {
    std::vector<std::uint8_t> texels;
    // Also guards the remainder below against a zero period.
    if (period < 1) return texels;
    texels.resize(kContourTexels * 4);
    for (int i = 0; i < kContourTexels; ++i) {
        std::uint8_t* t = &texels[i * 4];
        // The comparison includes lineWidth, so a line is lineWidth + 1 texels wide: period 64 and
        // width 3 darken texels 0 to 3, 64 to 67 and so on, eight lines in all. A period that does
        // not divide 512 leaves a shorter gap where the texture repeats.
        if (i % period <= lineWidth) {
            t[0] = t[1] = t[2] = 0;
            t[3] = 120;
        } else {
            t[0] = t[1] = t[2] = t[3] = 255;
        }
    }
    return texels;
}

LegendStep legendStep(int p, float valueMin, float valueMax) {
    LegendStep s;
    s.value = static_cast<float>(valueMin + p * 0.0039 * (valueMax - valueMin));
    s.texCoord = static_cast<float>(p * 0.0039);
    // 0.00156 is 0.4 * 0.0039, so a step lies at 0.55 + 0.4 * its fraction, the same rule the
    // labels follow. The constants must change together or labels drift from their colours.
    s.y = static_cast<float>(p * 0.00156 + 0.55);
    return s;
}

LegendStep legendStep(int p, float valueMin, float valueMax, ColourScale scale) {
    // Position and texture coordinate come from the linear step; only the value is replaced. From
    // 1 to 100, step 128 has fraction 0.4992 and takes about 9.96 instead of 50.4.
    LegendStep s = legendStep(p, valueMin, valueMax);
    if (scale == ColourScale::Log && valueMin > 0.0f && valueMax > 0.0f)
        s.value = static_cast<float>(valueMin * std::pow(double(valueMax) / valueMin, p * 0.0039));
    return s;
}

std::array<LegendLabel, kLegendLabelCount> legendLabels(float valueMin, float valueMax, double unitFactor,
                                                        std::string_view unitLabel) {
    std::array<LegendLabel, kLegendLabelCount> labels;
    for (int q = 0; q < kLegendLabelCount; ++q) {
        LegendLabel& l = labels[q];
        l.value = static_cast<float>(valueMin + q * 0.2 * (valueMax - valueMin));
        l.y = static_cast<float>(q * 0.08 + 0.55);
        double shown = l.value * unitFactor;
        std::string unit(unitLabel);
        // The first call only measures. The text is then sized for the terminating zero that
        // snprintf writes, and cut back by one afterwards.
        int n = q == kLegendLabelCount - 1 ? std::snprintf(nullptr, 0, "%5.3f %s", shown, unit.c_str())
                                           : std::snprintf(nullptr, 0, "%5.3f", shown);
        l.text.resize(static_cast<std::size_t>(n) + 1);
        if (q == kLegendLabelCount - 1)
            std::snprintf(l.text.data(), l.text.size(), "%5.3f %s", shown, unit.c_str());
        else
            std::snprintf(l.text.data(), l.text.size(), "%5.3f", shown);
        l.text.resize(static_cast<std::size_t>(n));
    }
    return labels;
}

namespace {

// `format` must take a double first and may then take a string. `unit` is passed even when the
// format has no %s, as printf ignores surplus arguments.
std::string formatted(const char* format, double value, const std::string& unit = {}) {
    const int n = std::snprintf(nullptr, 0, format, value, unit.c_str());
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value, unit.c_str());
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

// The ends must be positive and distinct, which builderLegendLabels checks before calling.
std::vector<LegendLabel> logLegendLabels(float lo, float hi, double unitFactor, std::string_view unitLabel) {
    std::vector<LegendLabel> labels;
    auto add = [&](double value, const std::string& text) {
        const float f = scaleFraction(static_cast<float>(value), lo, hi, ColourScale::Log);
        labels.push_back({static_cast<float>(value), static_cast<float>(0.55 + 0.4 * f), text});
    };
    add(lo, formatted("%.3g", lo * unitFactor));
    // Round decades of the shown values between the ends; one too near an end would
    // print over its label (the labels are about 0.02 of the panel's height apart there).
    constexpr double kNearEnd = 0.06;
    const double factor = unitFactor > 0 ? unitFactor : 1.0;
    // Ordered by size, so that the loop counts upwards for a reversed range too.
    const double shownLo = std::min(lo, hi) * factor, shownHi = std::max(lo, hi) * factor;
    std::vector<double> inside;
    for (int k = static_cast<int>(std::ceil(std::log10(shownLo))); k <= static_cast<int>(std::floor(std::log10(shownHi)));
         ++k) {
        // The decade is round in the shown unit and is divided back to a raw value: with a factor
        // of 2, the label 10 belongs to raw 5.
        const double raw = std::pow(10.0, k) / factor;
        const float f = scaleFraction(static_cast<float>(raw), lo, hi, ColourScale::Log);
        // From 0.9 to 2000 with factor 1, the decade 1 lies at about 0.014 and is dropped, while
        // 10, 100 and 1000 are kept.
        if (f >= kNearEnd && f <= 1.0 - kNearEnd) inside.push_back(raw);
    }
    // Less than two decades inside: steps of a quarter of the range instead.
    if (inside.size() < 2) {
        inside.clear();
        // Equal fractions of a log range are equal ratios: 2 to 32 has only the decade 10 inside,
        // so 4, 8 and 16 are labelled instead.
        for (double f : {0.25, 0.5, 0.75}) inside.push_back(lo * std::pow(double(hi) / lo, f));
    }
    for (double raw : inside) add(raw, formatted("%.3g", raw * unitFactor));
    add(hi, formatted("%.3g %s (log)", hi * unitFactor, std::string(unitLabel)));
    return labels;
}

std::vector<LegendLabel> builderLegendLabels(const SurfaceBuilder& builder, double unitFactor,
                                             std::string_view unitLabel) {
    // The same conditions under which scaleFraction uses logarithms; if they differed, the labels
    // would not match the colours beside them.
    if (builder.colourScale == ColourScale::Log && builder.valueMin > 0.0f && builder.valueMax > 0.0f &&
        builder.valueMin != builder.valueMax)
        return logLegendLabels(builder.valueMin, builder.valueMax, unitFactor, unitLabel);
    const auto linear = legendLabels(builder.valueMin, builder.valueMax, unitFactor, unitLabel);
    return {linear.begin(), linear.end()};
}

}  // namespace kelvor
