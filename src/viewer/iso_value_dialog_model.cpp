// Rules of the iso-value window and texts of the about window.
#include "viewer/iso_value_dialog_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvor {

// Turns mouse, drag and key events into two edited iso values, their field texts and an action for
// the window to carry out. After open() has copied in the values and the grid range, a change to a
// value is followed by a call that keeps or ends the coupling of the two. Text and number are
// converted by the two free functions at the top, pixels and numbers by sliderValueAt and its
// counterpart sliderX.
std::string formatDialogField(float value) {
    const double v = static_cast<double>(value);
    int decimals = 6;
    // Six significant digits need 5 minus the decimal exponent places: 0.0067483 has exponent -3
    // and gets 8 decimals, 297 has 2 and gets 3. Zero and non-finite values have no usable
    // logarithm and keep 6.
    if (v != 0 && std::isfinite(v)) decimals = 5 - static_cast<int>(std::floor(std::log10(std::fabs(v))));
    decimals = std::clamp(decimals, 0, 45);
    // At most 39 integer digits, a sign, a point and 45 decimals.
    char text[128];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    std::string field(text);
    if (field.find('.') != std::string::npos) {
        while (!field.empty() && field.back() == '0') field.pop_back();
        if (!field.empty() && field.back() == '.') field.pop_back();
    }
    if (field == "-0") field = "0";
    if (field.size() > kDialogFieldCapacity) field.resize(kDialogFieldCapacity);
    return field;
}

float dialogFieldValue(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first != last && (*first == ' ' || *first == '\t')) ++first;
    double value = 0;
    // from_chars skips no blanks itself, hence the loop above. The fixed format stops at an
    // exponent letter, so 1e5 reads as 1; a lone point or minus sign is an error and gives 0.
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return 0.0f;
    return static_cast<float>(value);
}

void IsoValueDialogModel::open(float isoValue, float isoValue2, float isoGridMin, float isoGridMax) {
    value1 = isoValue;
    value2 = isoValue2;
    gridMin = isoGridMin;
    gridMax = isoGridMax;
    field1 = formatDialogField(value1);
    field2 = formatDialogField(value2);
    selected1 = selected2 = true;
    linked = isoValue == isoValue2;
}

// Callers set value1 first, since this copies it. The second field comes out selected, so a digit
// typed there next starts a new number.
void IsoValueDialogModel::firstValueChanged() {
    if (!linked) return;
    value2 = value1;
    field2 = formatDialogField(value2);
    selected2 = true;
}

void IsoValueDialogModel::secondValueEdited() { linked = false; }

DialogAction IsoValueDialogModel::mouse(int button, int /*state*/, int x, int y) {
    if (button != kDialogLeftButton) return DialogAction::None;
    if (x > 40 && x < 120 && y > 210 && y < 240) return DialogAction::Accept;
    if (x > 130 && x < 210 && y > 210 && y < 240) return DialogAction::Cancel;
    if (x > 200 && x < 310 && y > 100 && y < 190) {
        // A click delivers a press and a release, so the count is halved: events 0 and 1 choose
        // the second field (0), events 2 and 3 the first (1). The count decides, whatever the
        // space key did in between.
        activeField = (selectorEvents / 2) % 2;
        selectorEvents += 1;
        return DialogAction::Redisplay;
    }
    return DialogAction::None;
}

namespace {
constexpr double kLogSliderDecadesBelowMax = 1e-10;

// The value at the left end of a logarithmic slider.
double logSliderLow(float gridMin, float gridMax) {
    // With a minimum of 0 and a maximum of 10 this is 1e-9; a positive low end keeps ratio and
    // logarithm defined.
    return std::max(static_cast<double>(gridMin), gridMax * kLogSliderDecadesBelowMax);
}
}  // namespace

bool IsoValueDialogModel::sliderIsLogarithmic() const {
    return gridMin >= 0 && gridMax > 0 && std::isfinite(gridMax);
}

float IsoValueDialogModel::sliderValueAt(int x) const {
    if (x <= kSliderLeftX) return gridMin;
    if (x >= kSliderRightX) return gridMax;
    const double t = static_cast<double>(x - kSliderLeftX) / (kSliderRightX - kSliderLeftX);
    double value = gridMin + (static_cast<double>(gridMax) - gridMin) * t;
    if (sliderIsLogarithmic()) {
        const double low = logSliderLow(gridMin, gridMax);
        // Equal pixel steps multiply the value by equal factors: over 0 to 10, x = 190 gives t =
        // 0.5 and 1e-9 * sqrt(1e10) = 1e-4. The left end itself still returns the grid minimum,
        // here 0.
        value = low * std::pow(gridMax / low, t);
    }
    // Rounding to float may step just past an end, and std::clamp needs its bounds in order even
    // for a reversed range.
    const float low = std::min(gridMin, gridMax), high = std::max(gridMin, gridMax);
    return std::clamp(static_cast<float>(value), low, high);
}

DialogAction IsoValueDialogModel::motion(int x, int y) {
    if (x >= kSliderLeftX && x <= kSliderRightX) {
        // The fields follow the sliders, so that what OK stores is what both show.
        if (y > 45 && y < 65) {
            value1 = sliderValueAt(x);
            field1 = formatDialogField(value1);
            selected1 = true;
            firstValueChanged();
        }
        if (y > 65 && y < 95) {
            value2 = sliderValueAt(x);
            field2 = formatDialogField(value2);
            selected2 = true;
            secondValueEdited();
        }
    }
    return DialogAction::Redisplay;
}

DialogAction IsoValueDialogModel::key(unsigned char key) {
    float& value = activeField == 1 ? value1 : value2;
    std::string& field = activeField == 1 ? field1 : field2;
    bool& selected = activeField == 1 ? selected1 : selected2;
    const auto edited = [this] {
        if (activeField == 1)
            firstValueChanged();
        else
            secondValueEdited();
    };
    switch (key) {
        case 13: return DialogAction::Accept;
        case 27:
        case 'q': return DialogAction::Cancel;
        case ' ': activeField = activeField == 1 ? 0 : 1; return DialogAction::Redisplay;
        case '+':
        case '-':
            // The selection stays as it was: after typing 5, a minus gives -5 and a 2 then gives
            // -52, but in a selected field the next digit replaces the sign as well.
            value = key == '+' ? std::fabs(value) : -std::fabs(value);
            field = formatDialogField(value);
            edited();
            return DialogAction::Redisplay;
        case 8:
            if (selected) {
                field.clear();
                selected = false;
                textLength = 0;
                value = 0;
                edited();
                return DialogAction::Redisplay;
            }
            if (field.empty()) return DialogAction::None;
            textLength = static_cast<int>(field.size()) - 1;
            field.pop_back();
            value = dialogFieldValue(field);
            edited();
            return DialogAction::Redisplay;
        default:
            if ((key >= '0' && key <= '9') || key == '.') {
                // The new text is tried on a copy, so a refused character leaves field, value and
                // selection untouched.
                const std::string next = (selected ? std::string() : field) + static_cast<char>(key);
                if (next.size() > kDialogFieldCapacity) return DialogAction::None;
                // Fifty digits are beyond any float: refused rather than taken as infinity.
                const float nextValue = dialogFieldValue(next);
                if (!std::isfinite(nextValue)) return DialogAction::None;
                field = next;
                selected = false;
                value = nextValue;
                edited();
                return DialogAction::Redisplay;
            }
            return DialogAction::None;
    }
}

DialogAction IsoValueDialogModel::specialKey(int key, int modifiers) {
    double step = 1;
    if (modifiers == kDialogShift)
        step = 0.1;
    else if (modifiers == kDialogCtrl)
        step = 10;
    else if (modifiers == kDialogAlt)
        step = 100;
    const double delta = step * 0.01;
    // The moved value is compared strictly, so a step that would reach or cross the bound is
    // dropped whole: at 0.005 over 0 to 1, left does nothing and Ctrl with right gives 0.105.
    if (key == kDialogKeyLeft && gridMin < value1 - delta) value1 = static_cast<float>(value1 - delta);
    if (key == kDialogKeyRight && gridMax > value1 + delta) value1 = static_cast<float>(value1 + delta);
    field1 = formatDialogField(value1);
    selected1 = true;
    firstValueChanged();
    return DialogAction::Redisplay;
}

double IsoValueDialogModel::sliderX(float value) const {
    if (sliderIsLogarithmic()) {
        const double low = logSliderLow(gridMin, gridMax);
        // The negated comparison sends NaN to the left end too, along with values at or below the
        // low end.
        if (!(value > low)) return -0.8;
        if (!(gridMax > low)) return -0.8;
        // Undoes sliderValueAt: over 0 to 10 the value 1e-4 lies halfway along the logarithmic
        // span, at -0.05, which is pixel 190 of 400. Values above the maximum stay at the right
        // end, 0.7.
        return -0.8 + 1.5 * std::min(1.0, std::log(value / low) / std::log(gridMax / low));
    }
    const double range = static_cast<double>(gridMax) - gridMin;
    if (!(range != 0) || !std::isfinite(range)) return -0.8;
    return -0.8 + 1.5 * (static_cast<double>(value) - gridMin) / range;
}

bool SingleWindow::beginOpen() {
    if (open == 1) return false;
    // Marked open before the window exists; windowId stays 0 until created().
    open = 1;
    return true;
}

void SingleWindow::closed() {
    open = 0;
    windowId = 0;
}

std::vector<AboutLine> aboutWindowLines(const std::string& version) {
    const std::array<float, 3> black{0, 0, 0};
    return {
        {-0.9, 0.9, black, "This program is written by: "},
        {-0.9, 0.6, black, "the Kelvor developers"},
        {-0.9, 0.45, black, "Kelvor " + version},
        {-0.9, 0.3, black, "             isosurfaces of charge-density grids,"},
        {-0.9, 0.15, black, "coloured by a second grid such as the potential"},
        {-0.9, -0.15, black, "Questions and fault reports: the Kelvor developers."},
        {-0.9, -0.3, black, "Version " + version},
        {-0.9, -0.45, {1, 0, 0}, "!!USE AT YOUR OWN RISK!!  Closing the main window quits."},
        {-0.9, -0.6, {0, 0, 0.7f}, "Results shown with it: please cite Kelvor " + version + "."},
        {-0.6, -0.9, black, "Click here to close this Window."},
    };
}

}  // namespace kelvor
