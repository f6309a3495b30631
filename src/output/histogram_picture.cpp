// Bar chart of the area histogram through cairo: an image surface saved as PNG, or an
// SVG surface; the same drawing code for both.
#include "output/histogram_picture.h"

#include <algorithm>
#include <cairo-svg.h>
#include <cairo.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string_view>

#include "platform/replace_file.h"

namespace kelvor {

namespace {

// Draws an area histogram as a bar chart and saves it as PNG or SVG, chosen by the file name's
// ending. writeHistogramPicture checks its input first, since drawChart relies on at least one bin
// and a positive bin width. It then creates the matching cairo surface inside the replaceFile
// callback, lets drawChart paint it and reports the first failure as text. tickStep and tickText
// serve both axes, and showText places every label.
enum class PictureType { Png, Svg, Unknown };

PictureType pictureTypeOf(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return PictureType::Unknown;
    // The last dot of the whole path counts, so "out.v2/chart" gives "v2/chart" and is Unknown.
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "png") return PictureType::Png;
    if (ext == "svg") return PictureType::Svg;
    return PictureType::Unknown;
}

// A round step (1, 2 or 5 times a power of ten) giving at most about `count` ticks.
double tickStep(double span, int count) {
    // Callers divide by the step and loop with it, so a zero, negative or non-finite span gets 1.
    if (!(span > 0) || !std::isfinite(span)) return 1.0;
    const double raw = span / count;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    // Span 7 with count 6 gives raw 1.17 and decade 1, so the step is 2. Span 37 gives raw 6.17,
    // more than 5, and falls through to 10.
    for (double step : {1.0, 2.0, 5.0})
        if (step * decade >= raw) return step * decade;
    return 10 * decade;
}

// A step of 0.05 needs two decimals, one of 5 none. The small 1e-9 keeps rounding in the logarithm
// from adding a decimal to steps such as 0.1.
std::string tickText(double value, double step) {
    // As many decimals as the step needs, so that neighbouring ticks differ.
    const int decimals = std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 10);
    char text[64];
    // Repeated adding can leave a tiny remainder where the tick should be zero, which could print
    // as "-0.0".
    std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-9 ? 0.0 : value);
    return text;
}

void showText(cairo_t* cr, double x, double y, const std::string& text, double alignX, double alignY) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // Subtracting the bearings makes (x, y) refer to the inked box of the text: alignment 0 is its
    // left or top edge, 0.5 its middle, 1 its right or bottom edge.
    cairo_move_to(cr, x - e.x_bearing - alignX * e.width, y - e.y_bearing - alignY * e.height);
    cairo_show_text(cr, text.c_str());
}

void drawChart(cairo_t* cr, const AreaHistogram& h, const std::string& unitLabel, const HistogramBarColour& colour,
               int width, int height) {
    // Margins, ticks and line widths derive from the font size, so the chart scales as a whole: a
    // shorter side of 1080 gives 30, and below 324 the minimum of 9 holds.
    const double fontSize = std::max(9.0, std::min(width, height) / 36.0);
    const double left = fontSize * 6, right = fontSize * 1.5, top = fontSize * 1.5, bottom = fontSize * 4.5;
    const double plotW = width - left - right, plotH = height - top - bottom;

    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, fontSize);

    const double xLow = h.binLower(0), xHigh = h.binUpper(h.areas.size() - 1);
    double areaMax = 0;
    for (double a : h.areas) areaMax = std::max(areaMax, std::isfinite(a) ? a : 0.0);
    const double yStep = tickStep(areaMax > 0 ? areaMax : 1.0, 6);
    // Rounds the axis up to a whole number of steps: a largest area of 37 has step 10 and ends at
    // 40.
    const double yHigh = std::max(yStep, std::ceil((areaMax > 0 ? areaMax : 1.0) / yStep) * yStep);
    auto px = [&](double v) { return left + (v - xLow) / (xHigh - xLow) * plotW; };
    // Cairo's y axis points down, so a larger area gives a smaller y and py(0) is the base line.
    auto py = [&](double a) { return top + plotH - a / yHigh * plotH; };

    // Bars, each in the colour of the value at its middle.
    for (std::size_t k = 0; k < h.areas.size(); ++k) {
        const double a = h.areas[k];
        if (!(a > 0) || !std::isfinite(a)) continue;
        // Without a colour function the bars are grey.
        const GradientRgba c = colour ? colour((h.binLower(k) + h.binUpper(k)) / 2) : GradientRgba{0.5, 0.5, 0.5, 1};
        cairo_set_source_rgb(cr, std::clamp(c[0], 0.0, 1.0), std::clamp(c[1], 0.0, 1.0), std::clamp(c[2], 0.0, 1.0));
        const double x0 = px(h.binLower(k)), x1 = px(h.binUpper(k));
        cairo_rectangle(cr, x0, py(a), x1 - x0, py(0) - py(a));
        cairo_fill(cr);
    }

    // Axes, ticks and labels.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, std::max(1.0, fontSize / 12));
    cairo_move_to(cr, left, top);
    cairo_line_to(cr, left, top + plotH);
    cairo_line_to(cr, left + plotW, top + plotH);
    cairo_stroke(cr);
    const double tick = fontSize * 0.4;
    const double xStep = tickStep(xHigh - xLow, std::max(2, int(plotW / (fontSize * 6))));
    // Starts at the first multiple of the step inside the range: -0.03 with step 0.02 starts at
    // -0.02. The tolerance keeps the last tick when the sum has drifted slightly past xHigh.
    for (double v = std::ceil(xLow / xStep) * xStep; v <= xHigh + xStep * 1e-9; v += xStep) {
        cairo_move_to(cr, px(v), top + plotH);
        cairo_line_to(cr, px(v), top + plotH + tick);
        cairo_stroke(cr);
        showText(cr, px(v), top + plotH + tick * 1.5, tickText(v, xStep), 0.5, 0.0);
    }
    for (double a = 0; a <= yHigh + yStep * 1e-9; a += yStep) {
        cairo_move_to(cr, left - tick, py(a));
        cairo_line_to(cr, left, py(a));
        cairo_stroke(cr);
        showText(cr, left - tick * 1.5, py(a), tickText(a, yStep), 1.0, 0.5);
    }
    if (xLow < 0 && xHigh > 0) {
        // The sign change, where the colours of the two parts meet.
        const double dash = fontSize / 3;
        cairo_set_dash(cr, &dash, 1, 0);
        cairo_move_to(cr, px(0), top);
        cairo_line_to(cr, px(0), top + plotH);
        cairo_stroke(cr);
        // Back to solid lines, as the dash pattern would stay set in the context.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    showText(cr, left + plotW / 2, height - fontSize * 0.5, "Surface value (" + unitLabel + ")", 0.5, 1.0);
    cairo_save(cr);
    // Moving the origin first makes the rotation turn about the label's own place. The quarter
    // turn makes the text read upwards, and the restore undoes both.
    cairo_translate(cr, fontSize * 0.5, top + plotH / 2);
    cairo_rotate(cr, -std::numbers::pi / 2);
    showText(cr, 0, 0, "Surface area (\u00C5\u00B2)", 0.5, 0.0);
    cairo_restore(cr);
}

}  // namespace

bool writeHistogramPicture(const std::string& path, const AreaHistogram& histogram, const std::string& unitLabel,
                           const HistogramBarColour& colour, std::string* error, HistogramPictureSize size) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = "can't write histogram picture " + path + ": " + reason;
        return false;
    };
    const PictureType type = pictureTypeOf(path);
    if (type == PictureType::Unknown) return fail("the name must end in .png or .svg");
    if (histogram.areas.empty() || !(histogram.binWidth > 0)) return fail("the surface is empty");
    if (size.width < 64 || size.height < 64 || size.width > 10000 || size.height > 10000)
        return fail("picture size out of range");

    // An SVG surface writes to its file as it goes, a PNG one when asked: both go to
    // the temporary file.
    const std::optional<std::string> failure = replaceFile(path, [&](const std::string& partPath) -> std::optional<std::string> {
        cairo_surface_t* surface =
            type == PictureType::Png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height)
                                     : cairo_svg_surface_create(partPath.c_str(), size.width, size.height);
        // Destroys the surface on every way out of the callback, including the early return below.
        std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owner(surface, cairo_surface_destroy);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
            return std::string(cairo_status_to_string(cairo_surface_status(surface)));
        cairo_t* cr = cairo_create(surface);
        drawChart(cr, histogram, unitLabel, colour, size.width, size.height);
        // A cairo context keeps its first error and ignores later drawing, so one check after the
        // whole chart is enough.
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        if (status == CAIRO_STATUS_SUCCESS) {
            if (type == PictureType::Png) {
                status = cairo_surface_write_to_png(surface, partPath.c_str());
            } else {
                // Finishing writes out the rest of the SVG, so a write error may show in the
                // status only afterwards; destroying the surface later would lose it.
                cairo_surface_finish(surface);
                status = cairo_surface_status(surface);
            }
        }
        if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
        return std::nullopt;
    });
    if (failure) return fail(*failure);
    return true;
}

}  // namespace kelvor
