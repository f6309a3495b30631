// The view-state file and the console matrix: exact text, round trips, and inputs that
// must leave the view as it was.
#include "output/view_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/external_tools.h"

namespace kelvor {
namespace {

using testing_tools::TempFolder;

// Gives every part of the state values that differ from one another or from a plain run of ones.
// Some matrix entries are negative or fractional, and the first eleven switches mix 1 and 0, so
// values read in the wrong order tend to show. The last two switches, 70 and 6, are the ellipsoid
// probability and the label font index.
ViewState sampleState() {
    ViewState s;
    s.matrix = {0.5f, -0.25f, 0.125f, 0, 1, 2, 3, 4, -5, 6, 7, 8, 0.1f, -0.2f, -200, 1};
    s.backgroundColor = {0.2f, 0.2f, 0.3f};
    s.textColor = {1, 0.5f, 0};
    s.switches = {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 70, 6};
    return s;
}

void expectSame(const ViewState& a, const ViewState& b) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.matrix[i], b.matrix[i], 1e-6) << i;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(a.backgroundColor[i], b.backgroundColor[i], 1e-6);
        EXPECT_NEAR(a.textColor[i], b.textColor[i], 1e-6);
    }
    // The loops above skip the switches; comparing the formatted texts covers them, and repeats
    // the numbers at nine decimals.
    EXPECT_EQ(formatViewState(a), formatViewState(b));
}

TEST(ViewState, WrittenLetterForLetter) {
    ViewState s;
    s.matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2.5f, 1};
    s.backgroundColor = {0.2f, 0.2f, 0.3f};
    s.textColor = {1, 1, 1};
    s.switches.labelFontIndex = 6;
    // Eight matrix entries go on a line, each with a place for the sign in front and a blank
    // behind, so -2.5 uses the place that is blank for 1. The colours show the nearest float, 0.2f
    // as 0.200000003. Only labelFontIndex was set among the switches, so the last line also pins
    // the defaults of the other twelve. The text ends with a blank after the final newline, and
    // that blank counts in the comparison.
    const std::string expected =
        " 1.000000000  0.000000000  0.000000000  0.000000000  0.000000000  1.000000000  0.000000000  0.000000000 \n"
        " 0.000000000  0.000000000  1.000000000  0.000000000  0.000000000  0.000000000 -2.500000000  1.000000000 \n"
        " 0.200000003  0.200000003  0.300000012  1.000000000  1.000000000  1.000000000\n"
        " 1 1 1 1 1 0 0 0 0 1 1 50 6\n ";
    EXPECT_EQ(formatViewState(s), expected);
}

TEST(ViewState, FileRoundTripRestoresMatrixColoursAndSwitches) {
    TempFolder dir;
    const Expected<void> written = writeViewStateFile(dir.file(kViewStateFileName), sampleState());
    ASSERT_TRUE(written) << written.error().message;
    std::string error;
    // The listing must hold this one name, so a helper file left beside it by the writer would
    // fail here.
    EXPECT_EQ(dir.listing(), "mconf.dat");
    ViewState loaded;
    ASSERT_EQ(loadViewStateFile(dir.file(kViewStateFileName), loaded, error), ViewStateLoad::Loaded) << error;
    expectSame(loaded, sampleState());
    EXPECT_EQ(loaded.switches.ellipsoidProbability, 70);
    EXPECT_EQ(loaded.switches.labelFontIndex, 6);
}

TEST(ViewState, WhiteSpaceIsFree) {
    // The numbers may be laid out in any white space, as the original reading allowed.
    std::string text = formatViewState(sampleState());
    for (char& c : text)
        if (c == ' ') c = '\n';
    const Expected<ViewState> loaded = parseViewState(text);
    ASSERT_TRUE(loaded) << loaded.error().message;
    expectSame(*loaded, sampleState());
}

TEST(ViewState, ShortOrBrokenFilesChangeNothing) {
    const std::string good = formatViewState(sampleState());
    struct Case {
        std::string text;
        const char* mentions;
    } cases[] = {
        {"", "matrix entry 1 of 16"},
        {good.substr(0, good.find('\n')), "line 1: the file ends before matrix entry 9"},
        {good.substr(0, good.find(" 0.200000003")), "line 2: the file ends before background colour component 1"},
        {good.substr(0, good.rfind(" 70 ")), "ellipsoidProbability"},
        {good.substr(0, good.rfind(" 6\n")), "labelFontIndex"},
        {"1 2 3 x 5", "line 1: matrix entry 4 of 16 is \"x\""},
        {"1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 nan\n", "line 2: matrix entry 16"},
        {"1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 1e999\n", "matrix entry 16"},
        {"1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 16\n0.1 0.2 0.3q", "line 3: the background colour component 3"},
        {"1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 16\n0 0 0 1 1 1\n 1 1 1.5 1 1 1 1 1 1 1 1 50 0",
         "line 4: the switch showLabels is \"1.5\""},
        // A NUL byte once made the word splitter stand still and grow without end.
        {std::string("1 0 0 0 0 1 0 0 0 0 1 0 0 0 -100 1\0", 35), "line 1: a NUL byte"},
        {good.substr(0, good.find(" 0.200000003")) + std::string("\0 1 1", 5) + good.substr(good.find(" 0.2")),
         "line 3: a NUL byte"},
        {good + std::string(1, '\0'), "line 5: a NUL byte"},
    };
    for (const auto& c : cases) {
        const Expected<ViewState> parsed = parseViewState(c.text);
        ASSERT_FALSE(parsed) << c.text;
        const std::string& error = parsed.error().message;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST(ViewState, MissingAndMalformedFilesAreToldApart) {
    TempFolder dir;
    // The target starts with known values, so the comparison at the end shows whether either
    // failed load wrote into it.
    ViewState target = sampleState();
    std::string error;
    EXPECT_EQ(loadViewStateFile(dir.file("mconf.dat"), target, error), ViewStateLoad::Missing);
    {
        std::ofstream f(dir.file("mconf.dat"));
        f << "1 2 3\n";
    }
    EXPECT_EQ(loadViewStateFile(dir.file("mconf.dat"), target, error), ViewStateLoad::Malformed);
    EXPECT_NE(error.find(dir.file("mconf.dat")), std::string::npos) << error;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
    expectSame(target, sampleState());
}

TEST(ViewState, UnwritableFileIsAnErrorAndLeavesNoTrace) {
    TempFolder dir;
    // The folder "missing" does not exist and the writer must not create it. The empty listing
    // checks for that and for leftover files.
    const Expected<void> written = writeViewStateFile(dir.file("missing/mconf.dat"), sampleState());
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message.find("missing/mconf.dat"), std::string::npos);
    EXPECT_EQ(dir.listing(), "");
}

TEST(Orientation, PrintedLineReadsBackToItsPrecision) {
    const ViewMatrix m = sampleState().matrix;
    const std::string printed = formatOrientation(m);
    // One entry takes 13 characters: sign place, eleven for the digits and point, and a blank. The
    // first 26 are therefore exactly two entries.
    EXPECT_EQ(printed.substr(0, 26), " 0.500000000 -0.250000000 ");
    EXPECT_EQ(printed.back(), '\n');
    std::istringstream in(printed);
    const auto back = readOrientation(in);
    ASSERT_TRUE(back);
    // Printing rounds to nine decimals, so the texts are compared and not the floats: what was
    // read must print the same again.
    EXPECT_EQ(formatOrientation(*back), printed);
}

TEST(Orientation, FewerThanSixteenOrNonNumbersGiveNothing) {
    const char* inputs[] = {"", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15", "1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 x"};
    for (const char* text : inputs) {
        std::istringstream in(text);
        EXPECT_FALSE(readOrientation(in)) << text;
    }
}

TEST(Orientation, ReadingStopsAfterTheSixteenthNumber) {
    // The matrix is spread over four lines here, not two, and -3 is the fifteenth number, hence
    // index 14. The word behind it must stay in the stream for the next reader.
    std::istringstream in("1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 -3 1\nrest");
    const auto m = readOrientation(in);
    ASSERT_TRUE(m);
    EXPECT_EQ((*m)[14], -3.0f);
    std::string rest;
    in >> rest;
    EXPECT_EQ(rest, "rest");
}

}  // namespace
}  // namespace kelvor
