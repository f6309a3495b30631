// The iso-value window's rules: mouse areas, slider ends and range, typing and its
// number conversion, Backspace and the arrow-key cut, the field capacity, OK/Enter and
// cancel; the one-window rule; the about window's texts.
#include "viewer/iso_value_dialog_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kelvor {
namespace {

IsoValueDialogModel openedModel(float iso1 = 0.5f, float iso2 = -0.1f, float min = -1.0f, float max = 2.0f) {
    IsoValueDialogModel m;
    m.open(iso1, iso2, min, max);
    return m;
}

void type(IsoValueDialogModel& m, const std::string& keys) {
    for (char c : keys) m.key(static_cast<unsigned char>(c));
}

TEST(IsoValueDialog, OpeningFillsTheFieldsWithoutPaddingAndSelected) {
    const IsoValueDialogModel m = openedModel(0.0067483f, -0.1f);
    EXPECT_EQ(m.field1, "0.0067483");
    EXPECT_EQ(m.field2, "-0.1");
    EXPECT_TRUE(m.selected1);
    EXPECT_TRUE(m.selected2);
    EXPECT_FALSE(m.linked);
    EXPECT_FLOAT_EQ(m.value1, 0.0067483f);
    EXPECT_EQ(m.activeField, 1);
    struct Case { float value; const char* text; };
    for (const Case c : {Case{0.5f, "0.5"}, Case{297.0f, "297"}, Case{0.0f, "0"}, Case{-0.0f, "0"},
                         Case{1.96e-13f, "0.000000000000196"}, Case{123456.7f, "123457"}, Case{-2.25f, "-2.25"}})
        EXPECT_EQ(formatDialogField(c.value), c.text) << c.value;
}

// One surface at opening (equal values): editing the first moves both, by typing, by
// its slider, by the arrows; editing the second on its own unlinks them.
TEST(IsoValueDialog, EqualValuesMoveTogetherUntilTheSecondIsEdited) {
    IsoValueDialogModel m = openedModel(0.5f, 0.5f);
    EXPECT_TRUE(m.linked);
    type(m, "0.25");
    EXPECT_FLOAT_EQ(m.value1, 0.25f);
    EXPECT_FLOAT_EQ(m.value2, 0.25f);
    EXPECT_EQ(m.field2, "0.25");
    m.motion(340, 50);
    EXPECT_FLOAT_EQ(m.value2, 2.0f);
    m.specialKey(kDialogKeyLeft, 0);
    EXPECT_FLOAT_EQ(m.value2, m.value1);
    m.key(' ');
    type(m, "1");
    EXPECT_FALSE(m.linked);
    EXPECT_FLOAT_EQ(m.value2, 1.0f);
    m.key(' ');
    type(m, "7");
    EXPECT_FLOAT_EQ(m.value2, 1.0f);
    // The lower slider unlinks too; different values at opening are never linked.
    IsoValueDialogModel s = openedModel(0.5f, 0.5f);
    s.motion(40, 80);
    EXPECT_FALSE(s.linked);
    s.motion(340, 50);
    EXPECT_FLOAT_EQ(s.value2, -1.0f);
    IsoValueDialogModel two = openedModel(0.5f, -0.1f);
    type(two, "0.3");
    EXPECT_FLOAT_EQ(two.value2, -0.1f);
}

TEST(IsoValueDialog, MouseAreas) {
    struct Case {
        int button, state, x, y;
        DialogAction action;
    };
    const Case cases[] = {
        {0, 0, 80, 225, DialogAction::Accept},  // OK, on the press already
        {0, 1, 80, 225, DialogAction::Accept},
        {0, 1, 40, 225, DialogAction::None},    // the borders are outside
        {0, 1, 120, 225, DialogAction::None},
        {0, 1, 80, 210, DialogAction::None},
        {0, 1, 170, 225, DialogAction::Cancel},
        {0, 1, 130, 225, DialogAction::None},
        {0, 1, 250, 150, DialogAction::Redisplay},  // field selector
        {1, 1, 80, 225, DialogAction::None},        // middle button
        {2, 1, 170, 225, DialogAction::None},       // right button
        {0, 1, 10, 10, DialogAction::None},
    };
    for (const Case& c : cases) {
        IsoValueDialogModel m = openedModel();
        EXPECT_EQ(m.mouse(c.button, c.state, c.x, c.y), c.action) << c.button << " " << c.x << "," << c.y;
    }
}

TEST(IsoValueDialog, SelectorClicksAlternateTheFields) {
    IsoValueDialogModel m = openedModel();
    const int expected[] = {0, 0, 1, 1, 0, 0};  // press and release of a click count twice
    for (int e : expected) {
        m.mouse(0, 0, 250, 150);
        EXPECT_EQ(m.activeField, e);
    }
    // The space key switches too; the selector keeps its own count.
    m.key(' ');
    EXPECT_EQ(m.activeField, 1);
    m.mouse(0, 0, 250, 150);
    EXPECT_EQ(m.activeField, 1);  // sixth event: (6 / 2) mod 2
}

TEST(IsoValueDialog, SliderEndsAndRange) {
    struct Case {
        int x, y;
        float value1, value2;
    };
    const Case cases[] = {
        {340, 50, 2.0f, -0.1f},   // right end: the grid maximum
        {40, 50, -1.0f, -0.1f},   // left end: the grid minimum
        {190, 50, 0.5f, -0.1f},   // middle
        {340, 80, 0.5f, 2.0f},    // lower slider
        {40, 80, 0.5f, -1.0f},
        {341, 50, 0.5f, -0.1f},   // outside the band: unchanged
        {39, 80, 0.5f, -0.1f},
        {200, 45, 0.5f, -0.1f},   // on the band's edge
        {200, 65, 0.5f, -0.1f},   // between the halves
        {200, 95, 0.5f, -0.1f},
    };
    for (const Case& c : cases) {
        IsoValueDialogModel m = openedModel();
        EXPECT_EQ(m.motion(c.x, c.y), DialogAction::Redisplay);
        EXPECT_FLOAT_EQ(m.value1, c.value1) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(m.value2, c.value2) << c.x << "," << c.y;
        // The fields show what the sliders hold.
        EXPECT_EQ(m.field1, formatDialogField(m.value1));
        EXPECT_EQ(m.field2, formatDialogField(m.value2));
    }
    // Awkward float ranges still end exactly on the grid's values.
    IsoValueDialogModel m = openedModel(0.1f, 0.1f, -0.1234567f, 0.3333333f);
    m.motion(340, 50);
    EXPECT_EQ(m.value1, 0.3333333f);
    m.motion(40, 50);
    EXPECT_EQ(m.value1, -0.1234567f);
    EXPECT_DOUBLE_EQ(m.sliderX(-0.1234567f), -0.8);
    EXPECT_NEAR(m.sliderX(0.3333333f), 0.7, 1e-12);
    // A flat grid has no range: markers stay at the left end instead of dividing by 0.
    const IsoValueDialogModel flat = openedModel(1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(flat.sliderX(1), -0.8);
}

TEST(IsoValueDialog, TypingConvertsTheLongestNumber) {
    IsoValueDialogModel m = openedModel();
    m.field1.clear();
    type(m, "1.5");
    EXPECT_EQ(m.field1, "1.5");
    EXPECT_FLOAT_EQ(m.value1, 1.5f);
    type(m, ".2");
    EXPECT_EQ(m.field1, "1.5.2");
    EXPECT_FLOAT_EQ(m.value1, 1.5f);  // the conversion stops at the second point
    // Typed values are not held to the grid's range (-1 .. 2).
    m.field1.clear();
    type(m, "75");
    EXPECT_FLOAT_EQ(m.value1, 75.0f);
    // Letters and other keys do nothing.
    EXPECT_EQ(m.key('x'), DialogAction::None);
    EXPECT_EQ(m.field1, "75");
    // The second field after space: its selected text is replaced by what is typed.
    m.key(' ');
    type(m, "3");
    EXPECT_EQ(m.field2, "3");
    EXPECT_FLOAT_EQ(m.value2, 3.0f);
    type(m, "5");
    EXPECT_EQ(m.field2, "35");
    // Sign keys reformat the active field.
    m.key('-');
    EXPECT_EQ(m.field2, "-35");
    m.key('+');
    EXPECT_EQ(m.field2, "35");
    EXPECT_FLOAT_EQ(m.value2, 35.0f);
    // Fifty digits would be an infinite float: the digit that overflows is refused.
    IsoValueDialogModel big = openedModel();
    type(big, std::string(50, '9'));
    EXPECT_TRUE(std::isfinite(big.value1));
    EXPECT_EQ(big.field1, std::string(38, '9'));
    EXPECT_EQ(big.key('9'), DialogAction::None);

    struct Conversion {
        const char* text;
        float value;
    };
    for (const Conversion c : {Conversion{"", 0}, Conversion{".", 0}, Conversion{"-", 0}, Conversion{"  -2.25", -2.25f},
                               Conversion{"007", 7}, Conversion{"1.5.2", 1.5f}, Conversion{".5", 0.5f}})
        EXPECT_FLOAT_EQ(dialogFieldValue(c.text), c.value) << c.text;
}

TEST(IsoValueDialog, FieldHoldsAtMost71Characters) {
    IsoValueDialogModel m = openedModel();
    type(m, "0." + std::string(69, '1'));
    EXPECT_EQ(m.field1.size(), 71u);
    EXPECT_EQ(m.key('2'), DialogAction::None);  // the 72nd is ignored
    EXPECT_EQ(m.field1, "0." + std::string(69, '1'));
    // The formatted value of a huge float fits too.
    EXPECT_LE(formatDialogField(3.4e38f).size(), kDialogFieldCapacity);
    EXPECT_LE(formatDialogField(-3.4e38f).size(), kDialogFieldCapacity);
}

TEST(IsoValueDialog, BackspaceAndTheArrowKeys) {
    IsoValueDialogModel m = openedModel(0.5f);
    // Backspace on the selected text empties the field.
    EXPECT_EQ(m.key(8), DialogAction::Redisplay);
    EXPECT_EQ(m.field1, "");
    EXPECT_FLOAT_EQ(m.value1, 0.0f);
    m.field1 = "1.25";
    EXPECT_EQ(m.key(8), DialogAction::Redisplay);
    EXPECT_EQ(m.field1, "1.2");
    EXPECT_FLOAT_EQ(m.value1, 1.2f);
    EXPECT_EQ(m.textLength, 3);
    // The right arrow rewrites the first field whole from its value.
    m.specialKey(kDialogKeyRight, 0);
    EXPECT_FLOAT_EQ(m.value1, 1.21f);
    EXPECT_EQ(m.field1, "1.21");
    m.selected1 = false;
    // Backspace down to empty, then once more: nothing happens.
    m.field1 = "7";
    m.key(8);
    EXPECT_EQ(m.field1, "");
    EXPECT_FLOAT_EQ(m.value1, 0.0f);
    EXPECT_EQ(m.textLength, 0);
    EXPECT_EQ(m.key(8), DialogAction::None);
    EXPECT_EQ(m.field1, "");
    EXPECT_EQ(m.textLength, 0);
}

TEST(IsoValueDialog, ArrowStepsStayInsideTheRange) {
    struct Case {
        float start;
        int key, modifiers;
        float after;
    };
    const Case cases[] = {
        {0.5f, kDialogKeyRight, 0, 0.51f},
        {0.5f, kDialogKeyLeft, 0, 0.49f},
        {0.5f, kDialogKeyRight, kDialogShift, 0.501f},
        {0.5f, kDialogKeyRight, kDialogCtrl, 0.6f},
        {0.5f, kDialogKeyRight, kDialogAlt, 1.5f},
        {0.5f, kDialogKeyRight, kDialogShift | kDialogCtrl, 0.51f},  // a combination: plain step
        {1.95f, kDialogKeyRight, kDialogCtrl, 1.95f},  // would pass the maximum 2
        {1.85f, kDialogKeyRight, kDialogCtrl, 1.95f},  // stays below it
        {-0.95f, kDialogKeyLeft, kDialogCtrl, -0.95f},  // would pass the minimum -1
        {0.5f, 101, 0, 0.5f},                            // up arrow: only the field is rewritten
    };
    for (const Case& c : cases) {
        IsoValueDialogModel m = openedModel(c.start);
        m.key(' ');  // the arrows change the first value whichever field is active
        EXPECT_EQ(m.specialKey(c.key, c.modifiers), DialogAction::Redisplay);
        EXPECT_NEAR(m.value1, c.after, 1e-6) << c.start << " key " << c.key << " mod " << c.modifiers;
        EXPECT_EQ(m.field1, formatDialogField(m.value1));
    }
}

// A grid of non-negative values (a density) gets a logarithmic slider from 1e-10 of its
// maximum up; a grid with negative values keeps the linear one. Marker and value agree.
TEST(IsoValueDialog, LogarithmicSliderForDensities) {
    IsoValueDialogModel m = openedModel(0.0067483f, 0.0067483f, 1.96e-13f, 297.0f);
    ASSERT_TRUE(m.sliderIsLogarithmic());
    m.motion(190, 50);  // the middle: the geometric mean of 2.97e-8 and 297
    EXPECT_NEAR(m.value1, std::sqrt(297.0 * 297.0e-10), 1e-6);
    for (float v : {0.001f, 0.0067483f, 0.5f, 50.0f}) {
        const double x = m.sliderX(v);
        const int pixel = static_cast<int>(std::lround((x + 0.8) / 1.5 * 300 + 40));
        EXPECT_NEAR(std::log10(m.sliderValueAt(pixel)), std::log10(v), 0.05) << v;
    }
    // One pixel moves a density iso value by a few per cent, not by 1 e/A^3.
    const float a = m.sliderValueAt(200), b = m.sliderValueAt(201);
    EXPECT_LT(b / a, 1.1f);
    m.motion(340, 50);
    EXPECT_EQ(m.value1, 297.0f);
    EXPECT_FALSE(openedModel().sliderIsLogarithmic());
}

TEST(IsoValueDialog, EnterAcceptsEscAndQCancel) {
    IsoValueDialogModel m = openedModel();
    m.motion(340, 50);
    m.field1.clear();
    type(m, "1.5");  // typing after the slider: the typed value counts
    EXPECT_EQ(m.key(13), DialogAction::Accept);
    EXPECT_FLOAT_EQ(m.value1, 1.5f);
    EXPECT_EQ(m.key(27), DialogAction::Cancel);
    EXPECT_EQ(m.key('q'), DialogAction::Cancel);
    // Opening again takes the iso values afresh but keeps the field choice.
    m.key(' ');
    m.open(0.25f, 0.75f, -1, 2);
    EXPECT_FLOAT_EQ(m.value1, 0.25f);
    EXPECT_EQ(m.field2, "0.75");
    EXPECT_EQ(m.activeField, 0);
}

TEST(SingleWindowRule, OpeningTwiceGivesOneWindow) {
    SingleWindow w;
    EXPECT_TRUE(w.beginOpen());
    w.created(7);
    EXPECT_FALSE(w.beginOpen());
    EXPECT_EQ(w.windowId, 7);
    w.closed();
    EXPECT_EQ(w.windowId, 0);
    EXPECT_TRUE(w.beginOpen());
}

TEST(AboutWindow, TextsNameTheProgramAndItsVersionOnly) {
    const auto lines = aboutWindowLines("1.2.3");
    ASSERT_EQ(lines.size(), 10u);
    std::string all;
    for (const AboutLine& l : lines) all += l.text + "\n";
    EXPECT_NE(all.find("the Kelvor developers"), std::string::npos);
    EXPECT_EQ(lines.front().text, "This program is written by: ");
    EXPECT_EQ(lines.back().text, "Click here to close this Window.");
    EXPECT_DOUBLE_EQ(lines.back().x, -0.6);
    EXPECT_DOUBLE_EQ(lines.back().y, -0.9);
    // The warning in red, the citation in dark blue asking for this program and version.
    EXPECT_EQ(lines[7].colour, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(lines[7].text.rfind("!!USE AT YOUR OWN RISK!!", 0), 0u);
    EXPECT_EQ(lines[8].colour, (std::array<float, 3>{0, 0, 0.7f}));
    EXPECT_NE(lines[8].text.find("cite Kelvor 1.2.3"), std::string::npos);
    // Nothing else is credited: no address, no other programme or journal.
    for (const char* absent : {"@", "http", "University", "J.", "Journal", "X-Button"})
        EXPECT_EQ(all.find(absent), std::string::npos) << absent;
    // Each line fits the 400-pixel window from its start (Helvetica 12 is at most
    // about 7 pixels per character on average).
    for (const AboutLine& l : lines) EXPECT_LE(l.text.size() * 6.5, 200.0 * (1.0 - l.x) + 0.5) << l.text;
}

}  // namespace
}  // namespace kelvor
