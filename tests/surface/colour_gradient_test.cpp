// Colour gradient lookup, gradient files, contour texels and legend labels.
#include "surface/colour_gradient.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_work_dir.h"
#include "surface/surface_builder.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;

// Compares the four components one by one, so a failure names the component that is off. A
// tolerance of 0 demands exact equality; the callers use it where a colour must be copied, not
// computed.
void expectColour(const GradientRgba& got, const GradientRgba& want, double tolerance, const std::string& what) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " component " << c;
}

// Linear mix in which w is the share of b: mix(s[1], s[2], 0.25) is three quarters of s[1] and one
// quarter of s[2].
GradientRgba mix(const GradientRgba& a, const GradientRgba& b, double w) {
    GradientRgba out;
    for (int c = 0; c < 4; ++c) out[c] = (1 - w) * a[c] + w * b[c];
    return out;
}

// Runs a test body inside a fresh temporary working directory (gradient files are
// looked up in the working directory).
class WorkingDirectory {
public:
    // The stream is a temporary, so the file is flushed and closed when the statement ends and can
    // be read at once. Writing to an existing name replaces its contents. Binary mode keeps the
    // line endings as given.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(work_.path() / name, std::ios::binary) << text;
    }

private:
    testing_support::TempWorkDir work_{"kelvor_colours"};
};

// Returns everything written since the stream was opened, not just the newest part. Reading runs
// to the end of the file and leaves the stream open there, so later log output is appended and a
// further call sees old and new text together.
std::string readLog(std::FILE* f) {
    std::rewind(f);
    std::string s;
    // A line longer than the buffer arrives in several pieces, which the loop joins again without
    // loss.
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) s += buf;
    return s;
}

TEST(ColourGradient, LookupAtAndBeyondTheRangeEnds) {
    ColorGradient g;
    // A reference, so the expected colours are the very stops that the lookup uses.
    const auto& s = g.gradientStops;
    // Range [-1, 1]; t = 0.000001 and 0.999999 at the clamped ends.
    struct Case {
        // The expected mixes follow from six stops, which make five intervals. For v = -0.5 the
        // fraction is (-0.5 + 1) / 2 = 0.25 and 0.25 * 5 = 1.25, a quarter of the way from stop 1
        // to stop 2. For v = 0 it is 2.5, halfway between stops 2 and 3.
        float v;
        GradientRgba want;
        const char* what;
    } cases[] = {
        {-1.0f, s[0], "at valueMin"},
        {-7.0f, s[0], "below valueMin"},
        {-std::numeric_limits<float>::infinity(), s[0], "minus infinity"},
        {1.0f, s[5], "at valueMax (last stop in use, not row 6)"},
        {50.0f, s[5], "above valueMax"},
        {0.0f, mix(s[2], s[3], 0.5), "middle of the range"},
        {-0.5f, mix(s[1], s[2], 0.25), "quarter"},
    };
    // The tolerance has to absorb the clamping: a fraction of 0.000001 times five intervals mixes
    // in 0.000005 of the next stop, well below 1e-4.
    for (const auto& c : cases) expectColour(gradientColour(g, c.v, -1.0f, 1.0f), c.want, 1e-4, c.what);
    // Beyond the ends the colour is exactly the one at the end.
    EXPECT_EQ(gradientColour(g, -7.0f, -1.0f, 1.0f), gradientColour(g, -1.0f, -1.0f, 1.0f));
    EXPECT_EQ(gradientColour(g, 50.0f, -1.0f, 1.0f), gradientColour(g, 1.0f, -1.0f, 1.0f));
}

TEST(ColourGradient, SevenStopsMakeRowSixTheTop) {
    ColorGradient g;
    // Row 6 exists in the array but takes no part in the lookup while the stop count is 6, so the
    // row is filled and the count is then raised to 7.
    g.gradientStops[6] = {0.1, 0.2, 0.3, 0.4};
    g.gradientStopCount = 7;
    // Seven stops make six intervals, so the upper end of the range now lands on row 6 instead of
    // row 5.
    expectColour(gradientColour(g, 10.0f, 0.0f, 10.0f), g.gradientStops[6], 1e-4, "top of seven");
    expectColour(gradientColour(g, 0.0f, 0.0f, 10.0f), g.gradientStops[0], 1e-4, "bottom of seven");
}

// Inputs that would divide by zero or index outside the stops if the plain formula were applied to
// them.
TEST(ColourGradient, DegenerateInputsGiveDefinedColours) {
    ColorGradient g;
    const auto& s = g.gradientStops;
    // Empty range: below, on and above it.
    expectColour(gradientColour(g, 1.0f, 2.0f, 2.0f), s[0], 1e-4, "below an empty range");
    // An empty range has no slope to interpolate with. A value equal to both ends counts as
    // fraction 0.5, and 0.5 * 5 = 2.5 gives the even mix of stops 2 and 3.
    expectColour(gradientColour(g, 2.0f, 2.0f, 2.0f), mix(s[2], s[3], 0.5), 1e-4, "on an empty range");
    expectColour(gradientColour(g, 3.0f, 2.0f, 2.0f), s[5], 1e-4, "above an empty range");
    // NaN fails every ordered comparison, so clamping by comparison alone need not catch it; it
    // must come out as the low end.
    expectColour(gradientColour(g, std::nanf(""), 0.0f, 1.0f), s[0], 1e-4, "NaN value");
    // A range left at the start values of a surface without vertices (min > max).
    GradientRgba r = gradientColour(g, 0.0f, 1e38f, -1e38f);
    // Just finiteness is required for such a reversed, huge range; which colour comes out is left
    // open.
    for (double c : r) EXPECT_TRUE(std::isfinite(c));

    // Fewer than two stops: stop 0 everywhere.
    for (int count : {1, 0, -3}) {
        // With a count of 1 there is no interval to interpolate in, and with 0 or -3 an index of
        // count - 1 would be negative. The tolerance of 0 below asks for an unmixed stop 0.
        g.gradientStopCount = count;
        for (float v : {-1.0f, 0.0f, 1.0f})
            expectColour(gradientColour(g, v, -1.0f, 1.0f), s[0], 0, "count " + std::to_string(count));
    }
}

// The coordinate is the plain fraction (v - min) / (max - min), for example 0.5 / 2 = 0.25. Unlike
// the colour lookup it may leave the interval 0 to 1.
TEST(ColourGradient, TextureCoordinate) {
    EXPECT_FLOAT_EQ(gradientTexCoord(0.5f, 0.0f, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ(gradientTexCoord(4.0f, 0.0f, 2.0f), 2.0f);  // not clamped: the texture repeats
    // With equal ends the fraction is replaced by 0 below, 0.5 on and 1 above the single value,
    // the same rule that gradientColour follows for an empty range.
    EXPECT_FLOAT_EQ(gradientTexCoord(1.0f, 3.0f, 3.0f), 0.0f);
    EXPECT_FLOAT_EQ(gradientTexCoord(3.0f, 3.0f, 3.0f), 0.5f);
    EXPECT_FLOAT_EQ(gradientTexCoord(5.0f, 3.0f, 3.0f), 1.0f);
    // NaN goes to the low end here too, so textured and directly coloured surfaces agree on it.
    EXPECT_FLOAT_EQ(gradientTexCoord(std::nanf(""), 0.0f, 1.0f), 0.0f);
}

TEST(ColourGradient, ParseRows) {
    // The default stops, kept as the reference for components that a row leaves out.
    const std::array<GradientRgba, kMaxGradientStops> original = ColorGradient{}.gradientStops;
    // The expected return value is the number of rows filled, while row selects the one whose
    // contents are compared. Blank lines do not count: two colours separated by empty lines still
    // fill rows 0 and 1.
    struct Case {
        const char* text;
        int rows;
        int row;
        GradientRgba want;
    } cases[] = {
        {"0.1 0.2 0.3 0.4\n1 1 1 1\n", 2, 0, {0.1, 0.2, 0.3, 0.4}},
        {"0.1 0.2 0.3 0.4\r\n0.5\t0.6  0.7 0.8\r\n", 2, 1, {0.5, 0.6, 0.7, 0.8}},
        {"\n\n0.1 0.2 0.3 0.4\n\n   \n0.9 0.9 0.9 0.9", 2, 1, {0.9, 0.9, 0.9, 0.9}},
        // A short row keeps the rest of its old contents and does not eat the next line.
        {"0.1 0.2 0.3\n0.5 0.5 0.5 0.5\n", 2, 0, {0.1, 0.2, 0.3, original[0][3]}},
        {"0.1 0.2 0.3\n0.5 0.5 0.5 0.5\n", 2, 1, {0.5, 0.5, 0.5, 0.5}},
        {"0.1 x 0.3 0.4\n", 1, 0, {0.1, original[0][1], original[0][2], original[0][3]}},
        {"+0.25 1e-1 .5 1\n", 1, 0, {0.25, 0.1, 0.5, 1.0}},
        {"1 0 0 1\n1 0 0 1\n1 0 0 1\n1 0 0 1\n1 0 0 1\n1 0 0 1\n0 1 0 1\n0 0 1 1\n", 7, 6, {0, 1, 0, 1}},
        {"", 0, 0, original[0]},
    };
    for (const auto& c : cases) {
        // Each case starts from a new copy; otherwise components kept from an earlier case could
        // be mistaken for defaults.
        auto stops = original;
        EXPECT_EQ(parseGradientRows(c.text, stops), c.rows) << c.text;
        // The narrow tolerance needs the numbers to be read as double: 0.1 stored as a float is
        // already off by about 1.5e-9.
        expectColour(stops[c.row], c.want, 1e-12, c.text);
        // The eighth colour is blue and row 6 is green, so an overwritten last row would show up.
        if (c.rows == 7) expectColour(stops[6], {0, 1, 0, 1}, 0, "eighth line ignored");
    }
}

// Returns the whole contents of the stream and closes it, so it can be called once per stream and
// the handle must not be used afterwards. The flush and rewind are needed to switch from writing
// to reading.
std::string drain(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buffer[1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    std::fclose(f);
    return s;
}

TEST(ColourGradient, FaultyGradientLinesAreNamedAndSkipped) {
    const std::array<GradientRgba, kMaxGradientStops> original = ColorGradient{}.gradientStops;
    const std::string seven = "1 0 0 1\n1 0 0 1\n1 0 0 1\n1 0 0 1\n1 0 0 1\n1 0 0 1\n0 1 0 1\n";
    // The message is compared in full, including how often it appears: two surplus colours at the
    // end of a file still give one message, not two.
    struct Case {
        const char* name;
        std::string text;
        int rows;
        int row;       // a row to check
        GradientRgba want;
        std::string message;  // whole error text
    } cases[] = {
        {"a line of words is no colour", "red green blue alpha\n0 0 1 1\n0 1 0 1\n", 2, 0, {0, 0, 1, 1},
         "Gradient.dat:1: not a colour (four numbers R G B A); the line is skipped.\n"},
        {"NaN component", "0 0 1 1\nnan 0 0 1\n0 1 0 1\n", 2, 1, {0, 1, 0, 1},
         "Gradient.dat:2: a colour component is not a finite number; the line is skipped.\n"},
        {"infinite component", "0 0 1 inf\n0 1 0 1\n", 1, 0, {0, 1, 0, 1},
         "Gradient.dat:1: a colour component is not a finite number; the line is skipped.\n"},
        {"more than seven colours", seven + "\n0 0 1 1\n0 0 1 1\n", 7, 6, {0, 1, 0, 1},
         "Gradient.dat:9: a gradient holds at most 7 colours; this line and those after it are ignored.\n"},
        {"a short line keeps the rest of its row, with a note", "0.1 0.2\n", 1, 0,
         {0.1, 0.2, original[0][2], original[0][3]},
         "Gradient.dat:1: only 2 of the four numbers R G B A; the others keep their colour.\n"},
        {"a sound file says nothing", "0 0 1 1\r\n0 1 0 1\r\n", 2, 1, {0, 1, 0, 1}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stops = original;
        std::FILE* err = std::tmpfile();
        // The name passed here is just the prefix of the messages; the text itself comes from
        // c.text and no file is opened.
        EXPECT_EQ(parseGradientRows(c.text, stops, "Gradient.dat", err), c.rows);
        expectColour(stops[c.row], c.want, 1e-12, c.name);
        // Checks all filled rows, not just the chosen one, so that no NaN or infinity gets into
        // the gradient through a partly read line.
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(stops[r][k]));
        // Also closes err, which is opened anew for each case.
        EXPECT_EQ(drain(err), c.message);
    }
}

// The text needs two finite numbers, which may stand on different lines. Too few numbers or plain
// words are refused silently, while a number that is not finite is refused with a message naming
// its line.
TEST(ColourGradient, RangeFiles) {
    struct Case {
        const char* name;
        std::string text;
        bool taken;
        // For a refused text these are the start values of the outputs, since nothing may be
        // stored in that case.
        float lower, upper;
        std::string message;
    } cases[] = {
        {"two numbers", "-0.05 0.07\n", true, -0.05f, 0.07f, ""},
        {"larger first: a reversed scale, kept", "0.07 -0.05\n", true, 0.07f, -0.05f, ""},
        {"on two lines", "-1\n2\n", true, -1.0f, 2.0f, ""},
        {"text after the second number ends the scan", "1 2 three\n", true, 1.0f, 2.0f, ""},
        {"NaN", "nan 1\n", false, 0, 0, "minmax.in:1: 'nan' is not a finite number; the file is ignored.\n"},
        {"infinity on line 2", "-1\ninf\n", false, 0, 0,
         "minmax.in:2: 'inf' is not a finite number; the file is ignored.\n"},
        {"beyond float range", "-1 1e39\n", false, 0, 0,
         "minmax.in:1: '1e39' is not a finite number; the file is ignored.\n"},
        {"one number", "0.5\n", false, 0, 0, ""},
        {"words", "low high\n", false, 0, 0, ""},
        {"empty", "", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start values of 0 show whether a refused text leaves the outputs alone. With "0.5" alone
        // the first number is readable, yet lower must stay 0 because the second is missing.
        float lower = 0, upper = 0;
        std::FILE* err = std::tmpfile();
        // The limits are floats, so 1e39 is refused although a double could hold it: the largest
        // float is about 3.4e38.
        EXPECT_EQ(parseRangeText(c.text, "minmax.in", lower, upper, err), c.taken);
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
        EXPECT_EQ(drain(err), c.message);
    }
}

TEST(ColourGradient, GradientFilesFromTheWorkingDirectory) {
    // Has to exist before the first load, because loadGradientFile is given no path and looks in
    // the current directory.
    WorkingDirectory dir;
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);

    // No file: stops untouched, count back to 6.
    ColorGradient g;
    // A count other than the default makes the reset to 6 visible even though no file is found.
    g.gradientStopCount = 3;
    EXPECT_FALSE(loadGradientFile(g, false, log));
    EXPECT_EQ(g.gradientStopCount, 6);
    EXPECT_EQ(readLog(log), "");

    // Two rows, so the stop count alone tells later which file was read: PGradient.dat is given
    // three.
    dir.write("Gradient.dat", "1 0 0 1\n0 0 1 1\n");
    EXPECT_TRUE(loadGradientFile(g, false, log));
    EXPECT_EQ(g.gradientStopCount, 2);
    expectColour(g.gradientStops[1], {0, 0, 1, 1}, 0, "row 1");
    // Loading overwrites just the rows that the file supplies. Row 2 keeps its default but is out
    // of use while the count is 2.
    expectColour(g.gradientStops[2], ColorGradient{}.gradientStops[2], 0, "row 2 kept");
    // The log names the file, repeats each row with six decimals and ends with the number of rows.
    // The earlier failed load added nothing to it.
    EXPECT_EQ(readLog(log),
              "Reading Gradient.dat\n1.000000 0.000000 0.000000 1.000000\n"
              "0.000000 0.000000 1.000000 1.000000\n2 Color gradient colors.\n");

    // A cut plane falls back to Gradient.dat without PGradient.dat, and prefers it when present.
    ColorGradient p;
    // A second stream, so that the messages about the cut plane can be checked from their own
    // beginning.
    std::FILE* log2 = std::tmpfile();
    EXPECT_TRUE(loadGradientFile(p, true, log2));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(readLog(log2).rfind("Reading Gradient.dat\n", 0), 0u);
    dir.write("PGradient.dat", "0 1 0 1\n0 1 1 1\n1 1 1 1\n");
    EXPECT_TRUE(loadGradientFile(p, true, log2));
    EXPECT_EQ(p.gradientStopCount, 3);
    expectColour(p.gradientStops[0], {0, 1, 0, 1}, 0, "plane row 0");
    // A surface never reads PGradient.dat.
    EXPECT_TRUE(loadGradientFile(p, false, log2));
    // The gradient held three stops from PGradient.dat just before, so a count of 2 proves that it
    // was replaced from Gradient.dat.
    EXPECT_EQ(p.gradientStopCount, 2);

    // A file without rows keeps six colours in use; one row paints everything in it.
    dir.write("Gradient.dat", "\n  \n");
    ColorGradient e;
    // The result says that a file was found, not that it held colours, so a blank file still
    // returns true.
    EXPECT_TRUE(loadGradientFile(e, false, log2));
    EXPECT_EQ(e.gradientStopCount, 6);
    dir.write("Gradient.dat", "0.3 0.3 0.3 1\n");
    EXPECT_TRUE(loadGradientFile(e, false, log2));
    EXPECT_EQ(e.gradientStopCount, 1);
    // With one stop there is nothing to interpolate, so 0.7 gets the row exactly as written.
    expectColour(gradientColour(e, 0.7f, 0.0f, 1.0f), {0.3, 0.3, 0.3, 1}, 0, "single stop");
    std::fclose(log);
    std::fclose(log2);
}

// The builder carries a pending flag that prepareBuilderColours clears once it has read the file
// into the gradient. Lookups through colourForValue leave both alone, so preparation has to come
// before the first colour that should show the file.
TEST(ColourGradient, BuilderReadsTheFileOnceBeforeItsFirstColour) {
    WorkingDirectory dir;
    ColorGradient gradient;
    dir.write("Gradient.dat", "1 0 0 1\n0 0 1 1\n");
    SurfaceBuilder b;
    // colourForValue takes its range from the builder; with 0 to 1 the value 0 lies at the low end
    // and shows the first stop.
    b.valueMin = 0.0f;
    b.valueMax = 1.0f;
    ASSERT_EQ(b.coloursPending, 1);
    // The colouring itself reads no file: the gradient is what it was given.
    expectColour(colourForValue(gradient, b, 0.0f), gradientColour(ColorGradient{}, 0.0f, 0.0f, 1.0f), 0,
                 "before preparing");
    // A lookup must not count as preparation, or the file would never be read for this builder.
    EXPECT_EQ(b.coloursPending, 1);
    std::FILE* log = std::tmpfile();
    prepareBuilderColours(gradient, b, log);
    std::fclose(log);
    // Clamping to 0.000001 mixes a trace of blue into the red, hence a tolerance of 1e-5 and not
    // 0.
    expectColour(colourForValue(gradient, b, 0.0f), {1, 0, 0, 1}, 1e-5, "first colour");
    EXPECT_EQ(b.coloursPending, 0);
    // The first stop changes from red to green, so a second read of the file would be visible in
    // the next lookup.
    dir.write("Gradient.dat", "0 1 0 1\n0 1 0 1\n");
    prepareBuilderColours(gradient, b, nullptr);  // not read again: nothing is logged
    expectColour(colourForValue(gradient, b, 0.0f), {1, 0, 0, 1}, 1e-5, "file not read again");
    // The pending flag belongs to the builder and not to the gradient: the same gradient is loaded
    // again when a new builder is prepared with it.
    SurfaceBuilder fresh;
    fresh.valueMin = 0.0f;
    fresh.valueMax = 1.0f;
    log = std::tmpfile();
    prepareBuilderColours(gradient, fresh, log);
    std::fclose(log);
    expectColour(colourForValue(gradient, fresh, 0.0f), {0, 1, 0, 1}, 1e-5, "a new builder reads it again");
}

// Stops of the published tables, exactly as matplotlib ships them.
TEST(ColourMaps, PublishedStopsNamesAndCycle) {
    // The parameter t is a fraction of the table from 0 to 1. When 256 entries are spread evenly,
    // 128/255 falls exactly on entry 128, so no mixing enters the expected colour.
    struct Case { ColourMapId map; double t; std::array<double, 3> rgb; };
    const Case cases[] = {
        {ColourMapId::Viridis, 0.0, {0.267004, 0.004874, 0.329415}},
        {ColourMapId::Viridis, 128.0 / 255.0, {0.127568, 0.566949, 0.550556}},
        {ColourMapId::Viridis, 1.0, {0.993248, 0.906157, 0.143936}},
        {ColourMapId::Cividis, 0.0, {0.000000, 0.135112, 0.304751}},
        {ColourMapId::Cividis, 128.0 / 255.0, {0.488697, 0.485318, 0.471008}},
        {ColourMapId::Cividis, 1.0, {0.995737, 0.909344, 0.217772}},
        {ColourMapId::RedWhiteBlue, 0.0, {0.40392156862745099, 0.0, 0.12156862745098039}},
        {ColourMapId::RedWhiteBlue, 0.5, {0.96862745098039216, 0.96862745098039216, 0.96862745098039216}},
        {ColourMapId::RedWhiteBlue, 1.0, {0.0196078431372549, 0.18823529411764706, 0.38039215686274508}},
        {ColourMapId::CoolWarm, 0.0, {0.2298057, 0.298717966, 0.753683153}},
        {ColourMapId::CoolWarm, 0.5, {0.865395197, 0.86541021, 0.865395561}},
        {ColourMapId::CoolWarm, 1.0, {0.705673158, 0.01555616, 0.150232812}},
    };
    for (const Case& c : cases) {
        const auto rgb = tableColourMapColour(c.map, c.t);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], c.rgb[k], 1e-7) << colourMapName(c.map) << " t=" << c.t << " component " << k;
    }
    // Between two entries the colour is their linear mix.
    const auto a = tableColourMapColour(ColourMapId::RedWhiteBlue, 0.0), b = tableColourMapColour(ColourMapId::RedWhiteBlue, 0.1);
    // The value 0.05 is halfway between the neighbouring entries at 0.0 and 0.1, so each component
    // must be the mean of theirs.
    const auto mid = tableColourMapColour(ColourMapId::RedWhiteBlue, 0.05);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mid[k], (a[k] + b[k]) / 2, 1e-7);

    EXPECT_EQ(colourMapNameList(), "classic, viridis, cividis, rwb, coolwarm");
    // Starting from classic, five steps visit each map once and return to classic, so the loop
    // also covers the wrap at the end of the list.
    ColourMapId m = ColourMapId::Classic;
    for (const char* name : {"viridis", "cividis", "rwb", "coolwarm", "classic"}) {
        m = nextColourMap(m);
        EXPECT_EQ(colourMapName(m), name);
        // Name and map must convert both ways, or a map chosen by name could differ from the one
        // shown under it.
        EXPECT_EQ(colourMapFromName(name), m);
    }
    // Names are matched with their case, and an unknown name gives no map instead of falling back
    // to classic.
    EXPECT_FALSE(colourMapFromName("Viridis"));
    EXPECT_FALSE(colourMapFromName(""));
    EXPECT_TRUE(isDivergingColourMap(ColourMapId::RedWhiteBlue));
    EXPECT_TRUE(isDivergingColourMap(ColourMapId::CoolWarm));
    EXPECT_FALSE(isDivergingColourMap(ColourMapId::Viridis));
    // Black against white has the largest contrast there is: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(contrastRatio({0, 0, 0}, {1, 1, 1}), 21.0, 1e-9);
    // Two light colours hardly stand out from each other, and the answer is black; a dark first
    // colour with white as the second gives white.
    EXPECT_EQ(readableTextColour({1, 1, 1}, {1, 1, 0.9}), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(readableTextColour({0.2, 0.2, 0.3}, {1, 1, 1}), (std::array<double, 3>{1, 1, 1}));
}

// Over a range symmetric about zero, a diverging map gives zero its neutral middle, the
// negative end red; values beyond the range take the end colours; classic is unchanged.
TEST(ColourMaps, GradientLookupThroughAMap) {
    ColorGradient rwb;
    rwb.colourMap = ColourMapId::RedWhiteBlue;
    const GradientRgba zero = gradientColour(rwb, 0.0f, -0.127f, 0.127f);
    // The tables hold three components per colour, so the fourth comes from kNamedMapAlpha and not
    // from the gradient stops.
    expectColour(zero, {0.968627, 0.968627, 0.968627, kNamedMapAlpha}, 1e-5, "zero");
    const GradientRgba low = gradientColour(rwb, -5.0f, -0.127f, 0.127f);
    // The red end of the table has red 0.404 and blue 0.122, so these bounds tell it from the blue
    // end, where red is about 0.02.
    EXPECT_GT(low[0], 0.4);
    EXPECT_LT(low[2], 0.13);
    expectColour(low, gradientColour(rwb, -0.127f, -0.127f, 0.127f), 1e-5, "below the range");
    expectColour(gradientColour(rwb, 9.0f, -0.127f, 0.127f), gradientColour(rwb, 0.127f, -0.127f, 0.127f), 1e-5,
                 "above the range");
    // A gradient whose map was never set keeps using its own stops.
    ColorGradient classic;
    expectColour(gradientColour(classic, 0.0f, 0.0f, 1.0f), classic.gradientStops[0], 1e-5, "classic");
}

TEST(ContourTexture, DefaultPeriodAndWidth) {
    std::vector<std::uint8_t> t = contourTexels(16, 2);
    ASSERT_EQ(t.size(), 512u * 4);
    int dark = 0;
    for (int i = 0; i < 512; ++i) {
        // A width of 2 darkens remainders 0, 1 and 2, so a line is one texel wider than the number
        // says.
        bool wantDark = i % 16 <= 2;
        // Four bytes per texel in the order R, G, B, A, hence the factor 4. Dark texels are partly
        // transparent with alpha 120, the others opaque.
        const std::uint8_t* p = &t[i * 4];
        if (wantDark) {
            ++dark;
            EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 120) << "texel " << i;
        } else {
            EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) << "texel " << i;
        }
    }
    EXPECT_EQ(dark, 32 * 3);  // 512 / 16 lines, 3 texels each
}

TEST(ContourTexture, OtherParameters) {
    // Counts by alpha alone: i steps from texel to texel and i + 3 is the alpha byte.
    auto darkCount = [](const std::vector<std::uint8_t>& t) {
        int n = 0;
        for (std::size_t i = 0; i < t.size(); i += 4) n += t[i + 3] == 120;
        return n;
    };
    // The counts follow from i % period <= width. Period 4 with width 1 darkens 2 of every 4
    // texels, which is 256. A width of period - 1 or more darkens all 512, and a negative width
    // none.
    struct Case {
        int period, width, dark;
    } cases[] = {
        {1, 0, 512}, {16, 15, 512}, {16, 20, 512}, {512, 0, 1}, {4, 1, 256}, {3, -1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(darkCount(contourTexels(c.period, c.width)), c.dark) << c.period << " " << c.width;
    // A remainder needs a period above zero, so for 0 or less there is no texture at all.
    EXPECT_TRUE(contourTexels(0, 2).empty());
    EXPECT_TRUE(contourTexels(-4, 2).empty());
}

TEST(Legend, LabelsCarryTheUnitOnlyOnTheTopOne) {
    // Six labels divide the range into five equal steps: 2.5 / 5 = 0.5 from one label to the next.
    // They sit 0.08 apart in height, from 0.55 to 0.95.
    auto labels = legendLabels(-0.5f, 2.0f, 1.0, "e/Ang");
    const char* want[] = {"-0.500", "0.000", "0.500", "1.000", "1.500", "2.000 e/Ang"};
    for (int q = 0; q < 6; ++q) {
        EXPECT_EQ(labels[q].text, want[q]) << q;
        EXPECT_NEAR(labels[q].y, 0.55 + 0.08 * q, 1e-6);
        EXPECT_EQ(labels[q].text.find("e/Ang") != std::string::npos, q == 5);
    }
    EXPECT_FLOAT_EQ(labels[0].value, -0.5f);
    EXPECT_FLOAT_EQ(labels[5].value, 2.0f);

    // The unit factor scales the shown text, not the value that picks the colour.
    auto scaled = legendLabels(0.0f, 1.0f, 1000.0, "kcal/mol");
    // Label 1 has the value 0.2, shown as 0.2 * 1000 = 200.
    EXPECT_EQ(scaled[1].text, "200.000");
    EXPECT_EQ(scaled[5].text, "1000.000 kcal/mol");
    EXPECT_NEAR(scaled[5].value, 1.0f, 1e-6);

    // A huge range (a plane that missed the box) still formats.
    auto huge = legendLabels(1e38f, -1e38f, 1.0, "u");
    // In fixed notation 1e38 has 39 digits before the point, so the text must not be cut to the
    // length of an ordinary label.
    EXPECT_GT(huge[0].text.size(), 30u);
}

// Each step advances the fraction by 0.0039, so step 255 reaches 0.9945 and not 1: its value is
// about 0.989 on a range ending at 1. In height a step is 0.4 * 0.0039 = 0.00156.
TEST(Legend, BarSteps) {
    LegendStep first = legendStep(0, -1.0f, 1.0f);
    LegendStep last = legendStep(255, -1.0f, 1.0f);
    EXPECT_FLOAT_EQ(first.value, -1.0f);
    EXPECT_FLOAT_EQ(first.y, 0.55f);
    EXPECT_FLOAT_EQ(first.texCoord, 0.0f);
    EXPECT_NEAR(last.value, -1.0 + 255 * 0.0039 * 2, 1e-6);
    EXPECT_NEAR(last.y, 0.55 + 255 * 0.00156, 1e-6);
    EXPECT_NEAR(last.texCoord, 255 * 0.0039, 1e-6);
}

// A log scale spreads each decade over the same share of the colours: 1e-3..1 maps its
// decades to thirds; values at or below zero fall to the low end; a range that is not
// positive on both ends is read linearly.
TEST(LogScale, DecadesTakeEqualShares) {
    struct Case {
        float v, lo, hi;
        float t;
    };
    // The fraction is (log v - log lo) / (log hi - log lo). For 1e-2 over 1e-3 to 1 that is (-2 +
    // 3) / 3 = 1/3. It is not clamped, so 1e-4 gives -1/3, while zero and negative values, which
    // have no logarithm, give 0.
    const Case cases[] = {
        {1e-3f, 1e-3f, 1.0f, 0.0f},         {1e-2f, 1e-3f, 1.0f, 1.0f / 3},    {1e-1f, 1e-3f, 1.0f, 2.0f / 3},
        {1.0f, 1e-3f, 1.0f, 1.0f},          {0.0316228f, 1e-3f, 1.0f, 0.5f},    {1e-4f, 1e-3f, 1.0f, -1.0f / 3},
        {0.0f, 1e-3f, 1.0f, 0.0f},          {-5.0f, 1e-3f, 1.0f, 0.0f},         {NAN, 1e-3f, 1.0f, 0.0f},
        {1e-2f, 1.0f, 1e-3f, 2.0f / 3},     // larger number first: reversed
        {0.5f, -1.0f, 1.0f, 0.75f},         // not positive: linear
        {2.0f, 2.0f, 2.0f, 0.5f},           // empty: as linear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " over " << c.lo << ".." << c.hi);
        EXPECT_NEAR(scaleFraction(c.v, c.lo, c.hi, ColourScale::Log), c.t, 1e-6);
    }
    // The colour follows the fraction: 10^-1.5 gets the middle of the gradient.
    ColorGradient g;
    // With two stops the fraction is directly the share of the second colour, so red and green are
    // both 0.5 in the middle.
    g.gradientStopCount = 2;
    g.gradientStops[0] = {1, 0, 0, 1};
    g.gradientStops[1] = {0, 1, 0, 1};
    const GradientRgba mid = gradientColour(g, 0.0316228f, 1e-3f, 1.0f, ColourScale::Log);
    EXPECT_NEAR(mid[0], 0.5, 1e-5);
    EXPECT_NEAR(mid[1], 0.5, 1e-5);
    // The legend bar runs through the decades at equal steps.
    EXPECT_NEAR(legendStep(0, 1e-3f, 1.0f, ColourScale::Log).value, 1e-3, 1e-9);
    // Step 85 lies at 85 * 0.0039 = 0.3315 of the bar, which is 0.9945 of a decade above 1e-3, or
    // about 0.00987.
    EXPECT_NEAR(legendStep(85, 1e-3f, 1.0f, ColourScale::Log).value, std::pow(10.0, -3 + 3 * 85 * 0.0039), 1e-7);
    // A range with a negative end falls back to the linear scale, so both calls must agree.
    EXPECT_NEAR(legendStep(128, -1.0f, 1.0f, ColourScale::Log).value, legendStep(128, -1.0f, 1.0f).value, 1e-7);
}

// Log legends label the ends and the round decades between them, each where its colour
// is on the bar, with the unit and "(log)" on the top one.
TEST(LogScale, LegendLabelsAtTheDecades) {
    // The texts and fractions run from the bottom of the bar to the top. A fraction f belongs to
    // the height 0.55 + 0.4 * f.
    struct Case {
        float lo, hi;
        double factor;
        std::vector<std::string> texts;
        std::vector<double> fractions;
    };
    // In the second case 10 would sit at about 0.99 of the bar, too close to the end label. In the
    // last case 50 / 2 = 25 is under two decades, and a quarter of the bar is 2 * 25^0.25 = 4.47.
    const Case cases[] = {
        {1e-3f, 1.0f, 1.0, {"0.001", "0.01", "0.1", "1 u (log)"}, {0, 1.0 / 3, 2.0 / 3, 1}},
        // Decades within 0.06 of an end are left out (10 would print over 11).
        {2.87e-4f, 11.0f, 1.0, {"0.000287", "0.001", "0.01", "0.1", "1", "11 u (log)"},
         {0, 0.11828, 0.33645, 0.55462, 0.77280, 1}},
        // The decades are those of the shown values.
        {1e-3f, 1.0f, 10.0, {"0.01", "0.1", "1", "10 u (log)"}, {0, 1.0 / 3, 2.0 / 3, 1}},
        // Less than two decades: quarters of the bar.
        {2.0f, 50.0f, 1.0, {"2", "4.47", "10", "22.4", "50 u (log)"}, {0, 0.25, 0.5, 0.75, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " x" << c.factor);
        const std::vector<LegendLabel> labels = logLegendLabels(c.lo, c.hi, c.factor, "u");
        // Stops the test when the counts differ, because the loop below uses the index of a label
        // for c.texts and c.fractions as well.
        ASSERT_EQ(labels.size(), c.texts.size());
        std::vector<LegendLabel> sorted = labels;
        // The order in which the labels are returned is left open, so they are sorted by height
        // before the comparison.
        std::sort(sorted.begin(), sorted.end(), [](const LegendLabel& a, const LegendLabel& b) { return a.y < b.y; });
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            EXPECT_EQ(sorted[i].text, c.texts[i]);
            EXPECT_NEAR(sorted[i].y, 0.55 + 0.4 * c.fractions[i], 2e-4) << sorted[i].text;
        }
    }
}

}  // namespace
}  // namespace kelvor
