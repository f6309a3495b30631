// The state and rules of the iso-value window (two sliders, two text fields, OK and
// cancel) and the texts of the about window, without any window or OpenGL: the window
// code feeds events in and draws what the model holds.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kelvor {

// Event values as GLUT delivers them.
inline constexpr int kDialogLeftButton = 0;
inline constexpr int kDialogKeyLeft = 100;
inline constexpr int kDialogKeyRight = 102;
inline constexpr int kDialogShift = 1;
inline constexpr int kDialogCtrl = 2;
inline constexpr int kDialogAlt = 4;

// Window geometry: 400 x 300 pixels, origin top left; the sliders span x = 40 .. 340.
inline constexpr int kDialogWidth = 400;
inline constexpr int kDialogHeight = 300;
inline constexpr int kSliderLeftX = 40;
inline constexpr int kSliderRightX = 340;

// A field holds at most this many characters; further typing is ignored.
inline constexpr std::size_t kDialogFieldCapacity = 71;

// What the window must do after an event.
enum class DialogAction {
    None,       // nothing changed
    Redisplay,  // draw again
    Accept,     // store value1 / value2 as the iso values, request the rebuild, close
    Cancel,     // close without storing
};

struct IsoValueDialogModel {
    float value1 = 0, value2 = 0;     // the values being edited
    std::string field1, field2;       // texts of the two fields
    int activeField = 1;              // 1: first field receives typing, 0: the second
    int selectorEvents = 0;           // mouse events so far in the field-selector area
    int textLength = 60;              // length of the active field after the last Backspace
    float gridMin = 0, gridMax = 0;   // slider range: the IsoGrid's values
    // A field's text is selected: the next digit or point replaces it, Backspace
    // empties it. Set when the field is (re)written from its value.
    bool selected1 = false, selected2 = false;
    // The two values were equal at opening (one surface): they move together until the
    // second is edited on its own (typed, its slider, its sign).
    bool linked = false;

    // Opening: copies the iso values and writes them into the fields (formatDialogField),
    // both selected; links the values when they are equal. The active field and the
    // selector count carry over from earlier openings.
    void open(float isoValue, float isoValue2, float isoGridMin, float isoGridMax);

    // Left button, press and release alike: OK area (40 < x < 120, 210 < y < 240),
    // cancel area (130 < x < 210), field selector (200 < x < 310, 100 < y < 190), whose
    // every second event switches the field. Other buttons do nothing.
    DialogAction mouse(int button, int state, int x, int y);
    // Drag with a button held: for 40 <= x <= 340 the upper slider (45 < y < 65) or the
    // lower one (65 < y < 95) takes the value at x, within the grid's range, and its
    // field shows it (selected).
    DialogAction motion(int x, int y);
    // Enter accepts; Esc and q cancel; space switches the field; + and - set the sign
    // of the active value; digits and "." extend the active field (the value is the
    // longest number the text starts with) or replace its selected text; Backspace drops
    // the last character (empties a selected field). A character that would make the
    // value infinite is refused. Typed values are not held to the grid's range.
    DialogAction key(unsigned char key);
    // Left and right arrows move the first value by 0.01 (Shift 0.001, Ctrl 0.1,
    // Alt 1; only the one modifier alone) while it stays inside the grid's range; any
    // special key then rewrites the first field from the value.
    DialogAction specialKey(int key, int modifiers);

    // The slider is logarithmic over a grid of values that are all non-negative (a
    // density: its interesting iso values span decades), from the larger of the grid's
    // minimum and 1e-10 of its maximum up to the maximum; linear otherwise.
    bool sliderIsLogarithmic() const;
    // Slider marker position in the window's -1 .. 1 drawing square.
    double sliderX(float value) const;
    float sliderValueAt(int x) const;

private:
    void firstValueChanged();
    void secondValueEdited();
};

// A value as a field shows it: six significant digits in fixed notation without padding
// or trailing zeros ("0.0067483", "-0.1", "297"), at most kDialogFieldCapacity characters.
std::string formatDialogField(float value);
// The longest decimal number the text starts with (after leading blanks); 0 when none.
float dialogFieldValue(const std::string& text);

// A small window that exists at most once: opening while open does nothing.
struct SingleWindow {
    int open = 0;
    int windowId = 0;
    // True when the caller should create the window (it was closed); marks it open.
    bool beginOpen();
    void created(int id) { windowId = id; }
    void closed();
};

// One line of the about window: position in the -1 .. 1 square, colour, text.
struct AboutLine {
    double x = -0.9;
    double y = 0;
    std::array<float, 3> colour{0, 0, 0};
    std::string text;
};
// The lines of the about window for the program's version text.
std::vector<AboutLine> aboutWindowLines(const std::string& version);

}  // namespace kelvor
