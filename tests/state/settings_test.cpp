// Settings file and atom appearance table: key search, formats written at exit,
// the file search (working directory, HOME, dialog) and the appearance table's limits.
#include "state/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "model/element_table.h"
#include "platform/dialogs.h"
#include "support/file_text.h"
#include "support/temp_work_dir.h"

namespace kelvor {
namespace {

using kelvor::test::readFile;
using kelvor::test::streamText;

namespace fs = std::filesystem;

// Drives the settings code through text and through real files. The parser tests hand a string to
// parsed(), look at the resulting SceneState and the messages, and often format the state again to
// see what a save would keep. The appearance tests do the same for the atom table through
// appearance(). The SettingsFiles fixture covers the whole read and save in a temporary working
// directory with its own HOME, where dialogs are answered from streams. Failures that need a
// process to end or a write to fail run in a child process, so the test program and its limits
// stay untouched.
void writeFile(const fs::path& p, const std::string& text) {
    // A bare name such as kelvor.ini has an empty parent path, which names no folder to create, so
    // it is mapped to the current one.
    fs::create_directories(p.parent_path().empty() ? fs::path(".") : p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Text written to a temporary stream so far.
struct Streams {
    // tmpfile opens for reading and writing and deletes the file on close, so the text can be read
    // back as long as the struct lives and nothing is left behind.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ~Streams() {
        std::fclose(out);
        std::fclose(err);
    }
};

// Parses the text into a scene with start values. The messages replace the content of errors, or
// are dropped when no string is given. They carry the prefix kelvor.ini because that is the name
// passed to the parser here.
SceneState parsed(const std::string& text, std::string* errors = nullptr) {
    SceneState s;
    Streams io;
    parseSettings(text, s, "kelvor.ini", io.err);
    // Has to happen before the return, since the destructor of io closes the stream.
    if (errors) *errors = streamText(io.err);
    return s;
}

// ---------------------------------------------------------------------------
// Writing

TEST(SettingsFormat, WritesTheTwentyKeysInOrderWithSixDecimals) {
    SceneState s;
    s.isoGridPath = "formamide_rho.grd";
    s.mapGridPath = "formamide_esp.grd";
    s.isoValue2 = s.isoValue;  // one iso value: "%f " with a trailing blank
    s.ellipsoidsEnabled = 0;
    // Comparing the whole text fixes the order of the keys as well as their formats. The start
    // value 0.0067483 has seven decimals, so it appears as 0.006748.
    EXPECT_EQ(formatSettings(s),
              "Iso_Grid=formamide_rho.grd\n"
              "Map_Grid=formamide_esp.grd\n"
              "Refl_Texture=\n"
              "Iso_Value=0.006748 \n"
              "CutPlaneAtoms 0 1 2 1\n"
              "Sphere_Detail=8\n"
              "XD_RES_PATH=xd.res\n"
              "Use_Stored_Surface=\n"
              "Store_Surface=\n"
              "Transparency_Mode=NICE\n"
              "Enable_Ellipsoids=NO\n"
              "Ellipsoide_Probability=50\n"
              "Regular_Iterations=0\n"
              "Background_Color=0.200000 0.200000 0.300000 1.000000\n"
              "Text_Color=1.000000 1.000000 1.000000 1.000000\n"
              "Mouse_Interaction=0\n"
              "Legend_Unit_Conversion_Factor=1.000000\n"
              "Legend_Unit_Label=e/Ang\n"
              "MoviStepSize[degree]=2.000000\n"
              "Movi_ffmpeg_Codec=flv\n");
    // The bundled example is exactly what the program writes for it.
    EXPECT_EQ(formatSettings(s), readFile(fs::path(KELVOR_EXAMPLES) / "kelvor.ini"));
}

TEST(SettingsFormat, TwoIsoValuesFastAndYes) {
    SceneState s;
    s.isoValue = 0.01f;
    s.isoValue2 = -0.01f;
    s.niceTransparency = 0;
    s.ellipsoidsEnabled = 1;
    std::string text = formatSettings(s);
    // The search text starts with a line break so that the key must stand at the start of a line.
    // The very first line of the file could not be found this way.
    EXPECT_NE(text.find("\nIso_Value=0.010000 -0.010000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nTransparency_Mode=FAST\n"), std::string::npos);
    EXPECT_NE(text.find("\nEnable_Ellipsoids=YES\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Round trip: what is written reads back as the same state.

TEST(SettingsRoundTrip, WrittenStateReadsBackUnchanged) {
    SceneState single;
    // Equal iso values are written as one number and must come back as a count of 1.
    single.isoValue = single.isoValue2 = 0.01f;
    SceneState changed;
    // storedSurfacePath keeps its start value in this state, because reading forgets a stored
    // surface that does not open.
    changed.isoGridPath = "/data/run 1/rho.grd  ";  // trailing blanks belong to a path
    changed.mapGridPath = "esp.cube";
    changed.structurePath = "x.cif";
    changed.reflectionTexturePath = "shine.ppm";
    changed.storeSurfacePath = "surface.txt";
    changed.legendUnitLabel = "kcal/mol";
    changed.legendUnitFactor = 627.5;
    changed.movieCodec = "mpeg4";
    changed.movieStepDegrees = 0.5;
    // Six decimals are enough for 0.02 and -0.015. A value that needs more would not come back the
    // same, so new values here have to fit the written format.
    changed.isoValue = 0.02f;
    changed.isoValue2 = -0.015f;
    changed.cutPlaneAtom1 = 7;
    changed.cutPlaneAtom2 = 3;
    changed.cutPlaneAtom3 = 11;
    changed.cutPlaneUsesIsoGrid = 0;
    changed.mouseInteraction = 1;
    changed.regularIterations = 3;
    changed.niceTransparency = 0;
    changed.ellipsoidsEnabled = 0;
    changed.ellipsoidProbability = 90;
    // These components are exact in binary and in six decimals, for example 0.125, which is why
    // the arrays can be compared with plain equality below.
    changed.backgroundColor = {0.5f, 0.25f, 0.125f, 1.0f};
    changed.textColor = {0.0f, 0.75f, 1.0f, 0.5f};
    changed.sphereDetail = 3;

    for (const SceneState* original : {&single, &changed}) {
        SceneState back = parsed(formatSettings(*original));
        EXPECT_EQ(back.isoGridPath, original->isoGridPath);
        EXPECT_EQ(back.mapGridPath, original->mapGridPath);
        EXPECT_EQ(back.structurePath, original->structurePath);
        EXPECT_EQ(back.reflectionTexturePath, original->reflectionTexturePath);
        EXPECT_EQ(back.storeSurfacePath, original->storeSurfacePath);
        EXPECT_EQ(back.legendUnitLabel, original->legendUnitLabel);
        EXPECT_EQ(back.legendUnitFactor, original->legendUnitFactor);
        EXPECT_EQ(back.movieCodec, original->movieCodec);
        EXPECT_EQ(back.movieStepDegrees, original->movieStepDegrees);
        EXPECT_FLOAT_EQ(back.isoValue, original->isoValue);
        EXPECT_FLOAT_EQ(back.isoValue2, original->isoValue2);
        // The count is derived from the written line: one number for equal values, two for
        // different ones. It is not copied from the original state.
        EXPECT_EQ(back.isoValueCount, original->isoValue == original->isoValue2 ? 1 : 2);
        EXPECT_EQ(back.cutPlaneAtom1, original->cutPlaneAtom1);
        EXPECT_EQ(back.cutPlaneAtom2, original->cutPlaneAtom2);
        EXPECT_EQ(back.cutPlaneAtom3, original->cutPlaneAtom3);
        EXPECT_EQ(back.cutPlaneUsesIsoGrid, original->cutPlaneUsesIsoGrid);
        EXPECT_EQ(back.mouseInteraction, original->mouseInteraction);
        EXPECT_EQ(back.regularIterations, original->regularIterations);
        EXPECT_EQ(back.niceTransparency, original->niceTransparency);
        EXPECT_EQ(back.ellipsoidsEnabled, original->ellipsoidsEnabled);
        EXPECT_EQ(back.ellipsoidProbability, original->ellipsoidProbability);
        EXPECT_EQ(back.backgroundColor, original->backgroundColor);
        EXPECT_EQ(back.textColor, original->textColor);
        EXPECT_EQ(back.sphereDetail, original->sphereDetail);
        // The sign that asks for wire spheres is not written, so a state read from a saved file
        // has solid ones.
        EXPECT_EQ(back.wireSpheres, 0);
        // Comparing the texts also covers written keys that have no line of their own above.
        EXPECT_EQ(formatSettings(back), formatSettings(*original));
    }
}

// ---------------------------------------------------------------------------
// Reading: one case per rule of the key search.

struct ParseCase {
    // Shown by SCOPED_TRACE when a check fails, since the failing line alone does not tell which
    // text was parsed.
    const char* name;
    // A std::string and not a C string, because the NUL case needs its full length of 20: 14
    // characters up to a.grd, the NUL, four of junk and the line break.
    std::string text;
    std::function<void(const SceneState&)> check;
};

// Each case parses its own text from start values, so the cases do not depend on their order. The
// checks look at the fields a rule touches, and some also look at the line that would be written.
TEST(SettingsParse, KeySearchRules) {
    const std::vector<ParseCase> cases = {
        {"no Iso_Value line: both iso values are the first start value", "Iso_Grid=a.grd\n",
         [](const SceneState& s) {
             // A count of 0 tells that the value is the start value and did not come from the
             // file, which the two numbers alone cannot show.
             EXPECT_EQ(s.isoValueCount, 0);
             EXPECT_FLOAT_EQ(s.isoValue, 0.0067483f);
             EXPECT_FLOAT_EQ(s.isoValue2, 0.0067483f);
         }},
        {"single iso value", "Iso_Value=0.01\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.isoValueCount, 1);
             EXPECT_FLOAT_EQ(s.isoValue, 0.01f);
             // With one number in the file the second value follows the first, and equal values
             // are what the writer takes as a single iso value.
             EXPECT_FLOAT_EQ(s.isoValue2, 0.01f);
             EXPECT_NE(formatSettings(s).find("\nIso_Value=0.010000 \n"), std::string::npos);
         }},
        {"two iso values", "Iso_Value=0.01 -0.01\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.isoValueCount, 2);
             EXPECT_FLOAT_EQ(s.isoValue, 0.01f);
             EXPECT_FLOAT_EQ(s.isoValue2, -0.01f);
         }},
        {"an Iso_Value line without a number does not end the search", "Iso_Value=abc\nIso_Value=0.5\n",
         [](const SceneState& s) {
             // The text abc gives no number, so the search moves on to the next line with the key
             // and takes 0.5 from there.
             EXPECT_EQ(s.isoValueCount, 1);
             EXPECT_FLOAT_EQ(s.isoValue, 0.5f);
         }},
        {"the first Iso_Value line with a number ends the search", "Iso_Value=0.3\nIso_Value=0.1 0.2\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.isoValueCount, 1);
             // Had the search gone on to the second line, the count would be 2 and the second
             // value 0.2.
             EXPECT_FLOAT_EQ(s.isoValue2, 0.3f);
         }},
        {"negative sphere detail: wire spheres, stored positive", "Sphere_Detail=-4\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.sphereDetail, 4);
             EXPECT_EQ(s.wireSpheres, 1);
             // The file gets 4 and not -4, so saving turns wire spheres back into solid ones for
             // the next start.
             EXPECT_NE(formatSettings(s).find("\nSphere_Detail=4\n"), std::string::npos);
         }},
        {"empty text value counts as not found", "Refl_Texture=\nLegend_Unit_Label=\nLegend_Unit_Label=au\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.reflectionTexturePath, "");
             // The start label is e/Ang. Getting au shows that the empty line neither cleared the
             // label nor ended the search.
             EXPECT_EQ(s.legendUnitLabel, "au");
         }},
        {"lower-case nice is FAST, lower-case no keeps ellipsoids",
         "Transparency_Mode=nice\nEnable_Ellipsoids=no\n",
         [](const SceneState& s) {
             // The words are compared exactly, with different fallbacks: a value other than NICE
             // switches to FAST, while a value other than NO leaves the ellipsoids on.
             EXPECT_EQ(s.niceTransparency, 0);
             EXPECT_EQ(s.ellipsoidsEnabled, 1);
         }},
        {"exact NICE and NO", "Transparency_Mode=NICE\nEnable_Ellipsoids=NO\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.niceTransparency, 1);
             EXPECT_EQ(s.ellipsoidsEnabled, 0);
         }},
        {"a trailing blank is part of a text value", "Transparency_Mode=NICE \nIso_Grid=my grid.grd  \n",
         [](const SceneState& s) {
             // With the blank the value is no longer equal to NICE, so it counts as FAST. The path
             // keeps both of its blanks for the same reason.
             EXPECT_EQ(s.niceTransparency, 0);
             EXPECT_EQ(s.isoGridPath, "my grid.grd  ");
         }},
        {"Text_Color before Background_Color",
         "Text_Color=0.1 0.2 0.3 0.4\nBackground_Color=0.5 0.6 0.7 0.8\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.textColor, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
             EXPECT_EQ(s.backgroundColor, (std::array<float, 4>{0.5f, 0.6f, 0.7f, 0.8f}));
         }},
        {"a short colour line assigns what it has and the search goes on",
         "Background_Color=0.9 0.8\nText_Color=0.5\n",
         [](const SceneState& s) {
             // Only red and green are given. Blue 0.3 and alpha 1.0 are left from the start
             // colour.
             EXPECT_EQ(s.backgroundColor, (std::array<float, 4>{0.9f, 0.8f, 0.3f, 1.0f}));
             EXPECT_EQ(s.textColor, (std::array<float, 4>{0.5f, 1.0f, 1.0f, 1.0f}));
         }},
        {"a later full line overrides a short one", "Background_Color=0.9\nBackground_Color=0.1 0.2 0.3 0.4\n",
         [](const SceneState& s) {
             // The short first line has set red to 0.9, but it does not end the search, so the
             // full line after it replaces all four components.
             EXPECT_EQ(s.backgroundColor, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
         }},
        {"CutPlaneAtoms has no equals sign; leading blanks of a line are skipped",
         "   CutPlaneAtoms 4 5 6 0\nCutPlaneAtoms=7 8 9 1\n",
         [](const SceneState& s) {
             // Taking the second line would give 7 8 9 and a flag of 1, so these values show that
             // the indented line without an equals sign is the one that counts.
             EXPECT_EQ(s.cutPlaneAtom1, 4);
             EXPECT_EQ(s.cutPlaneAtom2, 5);
             EXPECT_EQ(s.cutPlaneAtom3, 6);
             EXPECT_EQ(s.cutPlaneUsesIsoGrid, 0);
         }},
        {"the first line with a key wins", "Iso_Grid=first.grd\nIso_Grid=second.grd\n",
         [](const SceneState& s) { EXPECT_EQ(s.isoGridPath, "first.grd"); }},
        {"doubles and ints", "Legend_Unit_Conversion_Factor=627.5\nMoviStepSize[degree]=0.25\n"
                             "Ellipsoide_Probability=99\nRegular_Iterations=4\nMouse_Interaction=1\n",
         [](const SceneState& s) {
             EXPECT_EQ(s.legendUnitFactor, 627.5);
             EXPECT_EQ(s.movieStepDegrees, 0.25);
             EXPECT_EQ(s.ellipsoidProbability, 99);
             EXPECT_EQ(s.regularIterations, 4);
             EXPECT_EQ(s.mouseInteraction, 1);
         }},
        {"an integer beyond int range is not taken", "Mouse_Interaction=99999999999\nRegular_Iterations=7x\n",
         [](const SceneState& s) {
             // 99999999999 is above 2147483647, so the start value stays and is not replaced by a
             // cut-off number. Trailing letters are different: 7x is read as 7.
             EXPECT_EQ(s.mouseInteraction, 0);
             EXPECT_EQ(s.regularIterations, 7);
         }},
        {"the most negative sphere detail does not overflow", "Sphere_Detail=-2147483648\n",
         [](const SceneState& s) {
             // The positive counterpart of -2147483648 does not fit an int, so the value has to be
             // brought into range before its sign is removed.
             EXPECT_EQ(s.sphereDetail, kMaxSphereDetail);
             EXPECT_EQ(s.wireSpheres, 1);
         }},
        {"every trailing carriage return is dropped", "Iso_Grid=rho.grd\r\r\nMap_Grid=esp.grd\r\r\r\n",
         [](const SceneState& s) {
             // Removing just one carriage return, as a plain Windows line end needs, would leave
             // another one at the end of the path.
             EXPECT_EQ(s.isoGridPath, "rho.grd");
             EXPECT_EQ(s.mapGridPath, "esp.grd");
         }},
        {"a stored surface that does not open is forgotten",
         "Use_Stored_Surface=/nonexistent/kelvor/surface.txt\n",
         [](const SceneState& s) { EXPECT_EQ(s.storedSurfacePath, ""); }},
        {"a stored surface that opens is kept", "Use_Stored_Surface=" KELVOR_EXAMPLES "/kelvor.ini\n",
         [](const SceneState& s) { EXPECT_EQ(s.storedSurfacePath, KELVOR_EXAMPLES "/kelvor.ini"); }},
        {"text after a NUL byte does not count", std::string("Iso_Grid=a.grd\0junk\n", 20),
         [](const SceneState& s) { EXPECT_EQ(s.isoGridPath, "a.grd"); }},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The parsed scene is a temporary that lives until the check returns, so a check must not
        // keep a reference to it.
        c.check(parsed(c.text));
    }
}

TEST(SettingsParse, WindowsLineEndsReadLikeUnixOnes) {
    SceneState s = parsed(readFile(fs::path(KELVOR_TEST_DATA) / "settings_crlf.ini"));
    // Backslashes and the blank inside the path are kept as they stand. Only the line end is
    // removed.
    EXPECT_EQ(s.isoGridPath, "C:\\data\\water rho.grd");
    EXPECT_EQ(s.mapGridPath, "water_esp.cube");
    EXPECT_EQ(s.reflectionTexturePath, "");
    EXPECT_EQ(s.isoValueCount, 2);
    EXPECT_FLOAT_EQ(s.isoValue, 0.01f);
    EXPECT_FLOAT_EQ(s.isoValue2, -0.02f);
    EXPECT_EQ(s.cutPlaneAtom3, 5);
    EXPECT_EQ(s.cutPlaneUsesIsoGrid, 0);
    EXPECT_EQ(s.sphereDetail, 4);
    EXPECT_EQ(s.wireSpheres, 1);
    EXPECT_EQ(s.structurePath, "water.cif");
    EXPECT_EQ(s.storeSurfacePath, "stored.txt");
    // Words are compared exactly, so a carriage return left on the value would give FAST here and
    // keep the ellipsoids on in the next check.
    EXPECT_EQ(s.niceTransparency, 1);
    EXPECT_EQ(s.ellipsoidsEnabled, 0);
    EXPECT_EQ(s.ellipsoidProbability, 30);
    EXPECT_EQ(s.regularIterations, 2);
    EXPECT_EQ(s.textColor, (std::array<float, 4>{0.5f, 0.6f, 0.7f, 0.8f}));
    EXPECT_EQ(s.mouseInteraction, 1);
    EXPECT_EQ(s.legendUnitFactor, 627.5);
    EXPECT_EQ(s.legendUnitLabel, "kcal/mol");
    EXPECT_EQ(s.movieStepDegrees, 1.5);
    EXPECT_EQ(s.movieCodec, "mpeg4");
}

TEST(SettingsParse, ByteOrderMarkBeforeTheFirstKeyIsSkipped) {
    SceneState s = parsed("\xEF\xBB\xBFIso_Grid=rho.cube\nMap_Grid=esp.cube\n");
    EXPECT_EQ(s.isoGridPath, "rho.cube");
    EXPECT_EQ(s.mapGridPath, "esp.cube");
}

TEST(SettingsParse, LongLines) {
    // Longer than the 183 characters of the old line buffer: taken whole, not split
    // into a second line that could be mistaken for a key.
    const std::string longPath = "/" + std::string(250, 'p') + "Map_Grid=evil.grd";
    std::string errors;
    SceneState s = parsed("Iso_Grid=" + longPath + "\n", &errors);
    // The path has 268 characters: the slash, 250 times p and the 17 of the tail that looks like a
    // key.
    EXPECT_EQ(s.isoGridPath, longPath);
    // Still the start value, so the tail was not read as a line of its own.
    EXPECT_EQ(s.mapGridPath, "xd_esp.grd");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(parsed(formatSettings(s)).isoGridPath, longPath);

    // Beyond any sensible length: the line is skipped with a message naming it.
    s = parsed("Iso_Value=0.5\nIso_Grid=" + std::string(5000, 'x') + "\nMap_Grid=m.grd\n", &errors);
    // The skipped line leaves the start value in place, and reading goes on with the line after
    // it.
    EXPECT_EQ(s.isoGridPath, "xd_rho.grd");
    EXPECT_EQ(s.mapGridPath, "m.grd");
    // Lines are counted from 1. The string holds only this message because parsed() overwrites
    // what the earlier call stored.
    EXPECT_EQ(errors, "kelvor.ini:2: line longer than 4095 characters ignored\n");
}

// ---------------------------------------------------------------------------
// Valid ranges: a value outside its range is named with its key, replaced, and the
// replacement is what the file gets back.

struct RangeCase {
    // Held without a line break, so it can serve as the trace text. The loop adds the break before
    // parsing.
    std::string line;
    std::function<void(const SceneState&)> check;
    std::string message;     // part of the message on the error stream
    // Compared as a complete line, including the trailing blank that a single iso value gets.
    std::string writtenBack; // line of the written file
};

// Each case goes through four steps: parse and check the state, find the message, find the line in
// the formatted text, then parse that text again. The last step matters because a replacement that
// was itself out of range would be reported at every start.
TEST(SettingsRanges, ValuesOutsideTheirRangeAreReportedReplacedAndWrittenBack) {
    const std::vector<RangeCase> cases = {
        {"Sphere_Detail=1000000", [](const SceneState& s) { EXPECT_EQ(s.sphereDetail, 50); },
         "Sphere_Detail=1000000 is outside -50..50; 50 is used instead", "Sphere_Detail=50"},
        {"Sphere_Detail=400000000", [](const SceneState& s) { EXPECT_EQ(s.sphereDetail, 50); },
         "Sphere_Detail=400000000", "Sphere_Detail=50"},
        {"Sphere_Detail=-2147483648",
         [](const SceneState& s) {
             // The limit is applied first, giving -50. The sign then selects wire spheres and 50
             // is stored.
             EXPECT_EQ(s.sphereDetail, 50);
             EXPECT_EQ(s.wireSpheres, 1);
         },
         "Sphere_Detail=-2147483648 is outside -50..50; -50 is used instead", "Sphere_Detail=50"},
        {"Regular_Iterations=100000", [](const SceneState& s) { EXPECT_EQ(s.regularIterations, 100); },
         "Regular_Iterations=100000 is outside 0..100; 100 is used instead", "Regular_Iterations=100"},
        {"Regular_Iterations=-3", [](const SceneState& s) { EXPECT_EQ(s.regularIterations, 0); },
         "Regular_Iterations=-3", "Regular_Iterations=0"},
        {"Ellipsoide_Probability=250", [](const SceneState& s) { EXPECT_EQ(s.ellipsoidProbability, 100); },
         "Ellipsoide_Probability=250", "Ellipsoide_Probability=100"},
        {"Mouse_Interaction=7", [](const SceneState& s) { EXPECT_EQ(s.mouseInteraction, 1); },
         "Mouse_Interaction=7 is neither 0 nor 1", "Mouse_Interaction=1"},
        {"CutPlaneAtoms -1 4 5 2",
         [](const SceneState& s) {
             // Only the bad parts are replaced: atom -1 becomes 0, the flag 2 becomes 1, and atoms
             // 4 and 5 stay.
             EXPECT_EQ(s.cutPlaneAtom1, 0);
             EXPECT_EQ(s.cutPlaneAtom2, 4);
             EXPECT_EQ(s.cutPlaneUsesIsoGrid, 1);
         },
         "CutPlaneAtoms atom number -1 is negative", "CutPlaneAtoms 0 4 5 1"},
        {"Iso_Value=nan", [](const SceneState& s) { EXPECT_FLOAT_EQ(s.isoValue, 0.0067483f); },
         "Iso_Value=nan is not a finite number", "Iso_Value=0.006748 "},
        {"Iso_Value=0.02 inf",
         [](const SceneState& s) {
             EXPECT_FLOAT_EQ(s.isoValue, 0.02f);
             // A second value that is not finite is dropped, so the line counts as a single value
             // of 0.02 and is written with one number.
             EXPECT_FLOAT_EQ(s.isoValue2, 0.02f);
         },
         "the second Iso_Value inf is not a finite number", "Iso_Value=0.020000 "},
        {"Legend_Unit_Conversion_Factor=nan", [](const SceneState& s) { EXPECT_EQ(s.legendUnitFactor, 1.0); },
         "Legend_Unit_Conversion_Factor=nan", "Legend_Unit_Conversion_Factor=1.000000"},
        {"Legend_Unit_Conversion_Factor=0", [](const SceneState& s) { EXPECT_EQ(s.legendUnitFactor, 1.0); },
         "Legend_Unit_Conversion_Factor=0", "Legend_Unit_Conversion_Factor=1.000000"},
        {"MoviStepSize[degree]=0", [](const SceneState& s) { EXPECT_EQ(s.movieStepDegrees, 2.0); },
         "MoviStepSize[degree]=0", "MoviStepSize[degree]=2.000000"},
        {"MoviStepSize[degree]=-720", [](const SceneState& s) { EXPECT_EQ(s.movieStepDegrees, -180.0); },
         "MoviStepSize[degree]=-720", "MoviStepSize[degree]=-180.000000"},
        {"Background_Color=nan 2 -1 0.5",
         [](const SceneState& s) {
             // Numbers outside the range go to the nearest edge, 2 to 1 and -1 to 0. A nan has no
             // nearest edge, so it takes the start value of its component, 0.2 for red.
             EXPECT_EQ(s.backgroundColor, (std::array<float, 4>{0.2f, 1.0f, 0.0f, 0.5f}));
         },
         "Background_Color component nan is outside 0..1; 0.2 is used instead",
         "Background_Color=0.200000 1.000000 0.000000 0.500000"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.line);
        std::string errors;
        SceneState s = parsed(c.line + "\n", &errors);
        c.check(s);
        // These messages carry the file name but no line number, unlike the message for a line
        // that is too long.
        EXPECT_NE(errors.find("kelvor.ini: " + c.message), std::string::npos) << errors;
        const std::string written = formatSettings(s);
        EXPECT_NE(written.find("\n" + c.writtenBack + "\n"), std::string::npos) << written;
        std::string again;
        // The inner call fills again, which the next check reads, so the two checks have to stay
        // in this order.
        EXPECT_EQ(formatSettings(parsed(written, &again)), written);
        EXPECT_EQ(again, "");
    }
    // The edges of every range are valid and pass without a word.
    std::string errors;
    // The returned scene is not needed here, only the messages. A negative conversion factor is
    // valid as well, since only zero and values that are not finite are refused.
    parsed("Sphere_Detail=-50\nRegular_Iterations=100\nEllipsoide_Probability=0\nMouse_Interaction=1\n"
           "Legend_Unit_Conversion_Factor=-0.0001\nMoviStepSize[degree]=180\nBackground_Color=0 1 0 1\n",
           &errors);
    EXPECT_EQ(errors, "");
}

TEST(SettingsRanges, TwoIsoValuesThatPrintAlikeAreWrittenAsOne) {
    // The second pair prints as "0.000000 -0.000000", which reads back as one value
    // (0 equals -0); found by the settings fuzz target.
    for (const char* line : {"Iso_Value=0.0000001 0.0000002\n", "Iso_Value=0.000000001 -0\n"}) {
        SCOPED_TRACE(line);
        SceneState s = parsed(line);
        // Whether one or two numbers are written must depend on the printed text. 0.0000001 and
        // 0.0000002 differ as floats but both print as 0.000000, so writing both would read back
        // as a single value and change the text at the next save.
        const std::string written = formatSettings(s);
        EXPECT_NE(written.find("\nIso_Value=0.000000 \n"), std::string::npos) << written;
        EXPECT_EQ(formatSettings(parsed(written)), written);
    }
}

// ---------------------------------------------------------------------------
// Lines that the written file would not carry.

TEST(SettingsKeep, LinesNotWrittenBackAreCounted) {
    // The count decides whether a save would lose something of the user's. Lines that carry no
    // information, such as blank lines and keys without a value, must not raise it.
    SceneState defaults;
    const struct {
        const char* name;
        std::string text;
        // One for each line whose content a save would drop or change. A comment and an unknown
        // key in one text therefore give 2.
        int expected;
    } cases[] = {
        {"a file the program wrote", formatSettings(defaults), 0},
        {"the same with Windows line ends and blank lines", "\r\n\nIso_Grid=a.grd\r\nRefl_Texture=\r\n\n", 0},
        {"a comment and an unknown key", "! my settings\nIso_Grid=a.grd\nColour_Scheme=warm\n", 2},
        {"a second line of a key", "Iso_Grid=a.grd\nIso_Grid=b.grd\n", 1},
        {"a line of words", "this is not a setting\n", 1},
        {"a value that could not be read", "Regular_Iterations=many\n", 1},
        {"a value replaced by its range", "Sphere_Detail=1000000\n", 1},
        {"a line too long to be read", "Iso_Grid=" + std::string(5000, 'x') + "\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes only the text of the file, without a scene, so the answer does not depend on
        // changes made while the program ran.
        EXPECT_EQ(settingsLinesNotWrittenBack(c.text), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Atom appearance table

struct AppearanceRun {
    // One entry for each accepted line, in the order of the lines.
    std::vector<AtomTypeStyle> styles;
    // Stored in hundredths of the unit used in the table, at the atomic number minus 1. Oxygen,
    // number 8, is at index 7, and 0.66 is kept as 66.
    CovalentRadii radii;
    std::string out, err;
};

// Parses a table given as text and collects everything it changes or prints. The report argument
// selects the formats of the printed lines.
AppearanceRun appearance(const std::string& text, AppearanceReport report = AppearanceReport::local) {
    AppearanceRun run;
    // The parser changes only the radii that the table names, so the others must hold their
    // defaults beforehand.
    run.radii = kDefaultCovalentRadii;
    Streams io;
    parseAtomAppearance(text, report, run.styles, run.radii, "Atomcolors.dat", io.out, io.err);
    run.out = streamText(io.out);
    run.err = streamText(io.err);
    return run;
}

TEST(AtomAppearance, OxygenExampleSetsColourRadiusAndCovalentRadius) {
    const double oldRadius = kDefaultCovalentRadii[7] / 100.0;
    AppearanceRun run = appearance(readFile(fs::path(KELVOR_TEST_DATA) / "settings_atomcolors.dat"));

    ASSERT_EQ(run.styles.size(), 3u);  // comment, 4-number line and blank line skipped
    EXPECT_EQ(run.styles[0].atomicNumber, 8);
    EXPECT_EQ(run.styles[0].color, (std::array<float, 4>{1, 0, 0, 1}));
    EXPECT_FLOAT_EQ(run.styles[0].radius, 0.7f);
    EXPECT_EQ(run.styles[1].atomicNumber, 1);
    EXPECT_EQ(run.styles[2].atomicNumber, 7);
    EXPECT_EQ(run.radii[7], 66);
    // 0.29 x 100 lies just below 29 in binary: truncation gives 28.
    EXPECT_EQ(run.radii[6], 28);
    // Index 0 is hydrogen, whose line is among the accepted ones but gives no covalent radius.
    EXPECT_EQ(run.radii[0], kDefaultCovalentRadii[0]);  // no seventh number: unchanged

    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "ATOMTYPE: 8 color: 1.000000 0.000000 0.000000 1.000000 radius: 0.700000\n"
                  "Kovalenzradius of ATOMTYPE: 8 changed from %4.2f to 0.66\n",
                  oldRadius);
    // rfind limited to position 0 tests whether the output begins with this text. The lines for
    // the other atoms follow and are not compared.
    EXPECT_EQ(run.out.rfind(expected, 0), 0u) << run.out;
    // The whole error text is compared, so the skipped comment and the blank line must not cause a
    // message.
    EXPECT_EQ(run.err, "Atomcolors.dat:4: fewer than six numbers; line ignored\n");
}

TEST(AtomAppearance, InstalledTableReportsWithItsOwnFormats) {
    AppearanceRun run = appearance("8 1 0 0 1 0.7 0.66\n", AppearanceReport::installed);
    // The number formats are swapped against the local table: two decimals for the display radius
    // and six for the covalent one, where the local report prints 0.700000 and 0.66.
    EXPECT_NE(run.out.find("radius: 0.70\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" to 0.660000\n"), std::string::npos) << run.out;
}

TEST(AtomAppearance, MoreThanEighteenLinesStayWithinTheTable) {
    std::string text;
    // Only the last of the 20 lines carries a covalent radius. It lies beyond the limit of 18, so
    // its 1.5 must not reach the radii, where it would appear as 150.
    for (int z = 1; z <= 20; ++z) text += std::to_string(z) + " 0.5 0.5 0.5 1 0.3" + (z == 20 ? " 1.5\n" : "\n");
    AppearanceRun run = appearance(text);
    // The limit counts accepted lines. The numbers here run from 1 without a gap, so the last
    // entry kept is atom 18.
    ASSERT_EQ(run.styles.size(), 18u);
    EXPECT_EQ(run.styles.back().atomicNumber, 18);
    EXPECT_EQ(run.err,
              "Atomcolors.dat:19: more than 18 atom types; line ignored\n"
              "Atomcolors.dat:20: more than 18 atom types; line ignored\n");
    EXPECT_EQ(run.radii[19], kDefaultCovalentRadii[19]);  // the ignored line changes nothing
}

// The radius table holds atomic numbers 1 to 109, so 0, 110 and -3 would give an index outside it.
// A radius of 1e9 times 100 would not fit a 32-bit int.
TEST(AtomAppearance, CovalentRadiiOutsideTheTableAreIgnored) {
    AppearanceRun run = appearance("0 1 1 1 1 0 1.0\n110 1 1 1 1 0 1.0\n-3 1 1 1 1 0 1.0\n6 1 1 1 1 0 1e9\n"
                                   "6 1 1 1 1 0 nan\n109 1 1 1 1 0 2.5\n");
    auto expected = kDefaultCovalentRadii;
    // Atom 109 is the last valid number, at index 108, and its 2.5 becomes 250.
    expected[108] = 250;
    // Comparing the complete table shows that the five refused radii changed no other entry.
    EXPECT_EQ(run.radii, expected);
    // A refused covalent radius does not discard its line. Two of the lines name atom 6, and both
    // are kept as separate entries.
    EXPECT_EQ(run.styles.size(), 6u);  // the entries themselves are valid
    EXPECT_EQ(run.err,
              "Atomcolors.dat:1: no covalent radius is kept for atomic number 0; covalent radius ignored\n"
              "Atomcolors.dat:2: no covalent radius is kept for atomic number 110; covalent radius ignored\n"
              "Atomcolors.dat:3: no covalent radius is kept for atomic number -3; covalent radius ignored\n"
              "Atomcolors.dat:4: covalent radius 1000000000.000000 too large; covalent radius ignored\n"
              "Atomcolors.dat:5: covalent radius nan is not a length; covalent radius ignored\n");
}

TEST(AtomAppearance, ImplausibleDisplayRadiiFallBackToTheDefaultRule) {
    struct Case {
        const char* line;
        // A value of 0 stands for the default radius, which is what a refused number is turned
        // into.
        float radius;
        // The start of the expected message. Empty means that no message may appear at all.
        const char* err;
    };
    // The upper limit belongs to the range, so 10 passes without a message. The long number for
    // 1e30 is the nearest float printed in full, which shows that the radius is held as a float.
    const Case cases[] = {
        {"8 1 0 0 1 0.7\n", 0.7f, ""},
        {"8 1 0 0 1 10\n", 10.0f, ""},
        {"8 1 0 0 1 nan\n", 0.0f, "Atomcolors.dat:1: display radius nan is not plausible (0 to 10 Angstrom); the default radius is used\n"},
        {"8 1 0 0 1 -0.5\n", 0.0f, "Atomcolors.dat:1: display radius -0.500000 is not plausible (0 to 10 Angstrom); the default radius is used\n"},
        {"8 1 0 0 1 1e30\n", 0.0f, "Atomcolors.dat:1: display radius 1000000015047466219876688855040.000000 is not plausible"},
        {"8 1 0 0 1 0.7 -0.66\n", 0.7f, "Atomcolors.dat:1: covalent radius -0.660000 is not a length; covalent radius ignored\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        AppearanceRun run = appearance(c.line);
        ASSERT_EQ(run.styles.size(), 1u);  // the colour is kept
        EXPECT_EQ(run.styles[0].radius, c.radius);
        // Only as many characters as expected are compared, so a case may give just the beginning
        // of a long message.
        EXPECT_EQ(run.err.substr(0, std::strlen(c.err)), c.err);
        // An empty expectation matches any text in the comparison above, so silence needs a check
        // of its own.
        if (c.err[0] == 0) {
            EXPECT_EQ(run.err, "");
        }
        // Oxygen keeps its default covalent radius in each case, including the one whose seventh
        // number, -0.66, is refused.
        EXPECT_EQ(run.radii[7], kDefaultCovalentRadii[7]);
    }
}

// ---------------------------------------------------------------------------
// The whole read: where the file is found, what is printed, what is written.

// The program's dialog rule: a cancelled dialog ends the run with status 2.
LocatedFile locateOrExit(const std::string& path, const char* mode) {
    std::optional<LocatedFile> located = chooseInputFile(path, mode);
    // exit ends the whole process, so a test that cancels the dialog has to call this inside
    // EXPECT_EXIT, which runs it in a child.
    if (!located) std::exit(2);
    return *located;
}

// Gives each test an empty working directory, a HOME inside it and dialogs on the console, and
// puts the environment back afterwards. Relative names and paths built from dir_ lead to the same
// folder.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        work_.emplace("kelvor_settings");
        dir_ = work_->path();
        // Copied before HOME is changed, because the pointer from getenv need not stay valid after
        // setenv.
        if (const char* home = std::getenv("HOME")) oldHome_ = home;
        // The folder is only named here. It exists once a test writes a file into it.
        setenv("HOME", (dir_ / "home").c_str(), 1);
        setenv("KELVOR_DIALOGS", "console", 1);
    }
    void TearDown() override {
        // Tests close the streams they passed in, so the dialogs must not hold on to them for the
        // next test.
        setConsoleDialogStreams(nullptr, nullptr);
        if (oldHome_) setenv("HOME", oldHome_->c_str(), 1);
        unsetenv("KELVOR_DIALOGS");
        work_.reset();
    }
    // Runs a read that is expected to succeed, stores the result in the fixture's scene and
    // returns the printed text. An empty result from readSettings means that the program goes on,
    // and a number is the status it ends with.
    std::string readSettingsCapturingStdout() {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(readSettings(scene, locateOrExit), std::nullopt);
        return ::testing::internal::GetCapturedStdout();
    }

    // Optional, so that the folder can be made in SetUp and removed at a fixed point of TearDown.
    std::optional<testing_support::TempWorkDir> work_;
    fs::path dir_;
    // Empty when HOME was not set at all, which is not the same as being set to an empty string.
    std::optional<std::string> oldHome_;

    SceneState scene;
};

TEST_F(SettingsFiles, WorkingDirectoryFileAndAppearanceTable) {
    writeFile("kelvor.ini",
              "Iso_Grid=rho.grd\nMap_Grid=esp.grd\nRefl_Texture=tex.ppm\nIso_Value=0.01\nXD_RES_PATH=a.res\n");
    writeFile("Atomcolors.dat", "8 1 0 0 1 0.7 0.66\n");
    std::string out = readSettingsCapturingStdout();
    const std::string home = (dir_ / "home").string();
    // The complete output is compared, so the order counts too: the appearance table is searched
    // and reported first, and the paths from the settings file follow.
    EXPECT_EQ(out, "Searching for Atomcolors.dat in Working Directory,\nin \"" + home +
                       "/Documents\"\nand finaly in \"/usr/local/share\\Kelvor\".\n"
                       "ATOMTYPE: 8 color: 1.000000 0.000000 0.000000 1.000000 radius: 0.700000\n"
                       "Kovalenzradius of ATOMTYPE: 8 changed from 0.73 to 0.66\n"
                       "Path to iso-grid: \"rho.grd\"\n"
                       "Path to map-grid: \"esp.grd\"\n"
                       "Path to sphere-map texture: \"tex.ppm\"\n"
                       "Iso-value: \"0.010000\"\n"
                       "Path to xd.res: \"a.res\"\n");
    EXPECT_EQ(scene.settingsPath, "kelvor.ini");
    // The path in HOME is worked out even when the file in the working directory was found and
    // read.
    EXPECT_EQ(scene.alternativeSettingsPath, home + "/.kelvor/kelvor.ini");
    ASSERT_EQ(scene.atomStyles.size(), 1u);
    EXPECT_EQ(scene.covalentRadii[7], 66);
    // The change to 66 goes into the scene's own table. The shared defaults stay at 73.
    EXPECT_EQ(kDefaultCovalentRadii[7], 73);
}

TEST_F(SettingsFiles, HomeFileIsReadAndTheWorkingDirectoryOneWritten) {
    // There is no kelvor.ini in the working directory, so the search falls through to this file
    // without opening a dialog.
    writeFile(dir_ / "home/.kelvor/kelvor.ini", "Iso_Value=0.01 -0.01\nEnable_Ellipsoids=NO\n");
    std::string out = readSettingsCapturingStdout();
    const std::string alt = (dir_ / "home/.kelvor/kelvor.ini").string();
    // The file taken from HOME is named on the first line of the output. The test with a file in
    // the working directory has no such line.
    EXPECT_EQ(out.rfind("altini:" + alt + "\n", 0), 0u) << out;
    EXPECT_NE(out.find("\"" + (dir_ / "home").string() + "/.kelvor/Atomcolors.dat\"\nand "
                       "\"/usr/local/share/kelvor/Atomcolors.dat\" not found. Now Kelvor uses default values.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Iso-values: \"0.010000  -0.010000\"\n"), std::string::npos) << out;
    // The structure path is printed only when the file gives one. This file has no XD_RES_PATH
    // line.
    EXPECT_EQ(out.find("Path to xd.res"), std::string::npos);
    // The path for saving is not the path that was read. The file in HOME serves as a template and
    // is left alone, while the save below creates kelvor.ini in the working directory.
    EXPECT_EQ(scene.settingsPath, "kelvor.ini");

    ::testing::internal::CaptureStdout();
    writeSettings(scene);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving kelvor.ini ...\n");
    EXPECT_EQ(readFile("kelvor.ini"), formatSettings(scene));
    EXPECT_NE(readFile("kelvor.ini").find("\nIso_Value=0.010000 -0.010000\n"), std::string::npos);
}

TEST_F(SettingsFiles, WithoutHomeTheAlternativeIsTheWorkingDirectoryFile) {
    unsetenv("HOME");
    // An empty stream is at its end right away, which the console dialog takes as cancelling.
    std::FILE* answers = std::tmpfile();  // no answer: the dialog is cancelled
    std::FILE* prompts = std::tmpfile();
    setConsoleDialogStreams(answers, prompts);
    // Runs in a child process, so the exit with status 2 does not end the tests and the scene here
    // stays unchanged.
    EXPECT_EXIT(readSettings(scene, locateOrExit), ::testing::ExitedWithCode(2), "");
    std::fclose(answers);
    std::fclose(prompts);
    // With a file present and HOME unset, the documents folder is empty.
    writeFile("kelvor.ini", "Iso_Value=0.2\n");
    // The dialog streams are closed by now, so this read has to find its file without asking. The
    // file written just before makes sure of that.
    std::string out = readSettingsCapturingStdout();
    // Without HOME there is no folder to build the alternative from, so both searches use the same
    // name.
    EXPECT_EQ(scene.alternativeSettingsPath, "kelvor.ini");
    EXPECT_EQ(out.rfind("Searching for Atomcolors.dat in Working Directory,\nin \"\"\n", 0), 0u) << out;
    // The part that comes from HOME is empty, so the printed path begins at the root.
    EXPECT_NE(out.find("\"/kelvor/Atomcolors.dat\"\nand"), std::string::npos) << out;
}

TEST_F(SettingsFiles, DialogChoosesTheFileThatIsLaterWritten) {
    writeFile("elsewhere/my.ini", "Iso_Grid=chosen.grd\n");
    const std::string chosen = (dir_ / "elsewhere/my.ini").string();
    std::FILE* answers = std::tmpfile();
    std::FILE* prompts = std::tmpfile();
    std::fputs((chosen + "\n").c_str(), answers);
    // Puts the reading position back to the start. Without it the dialog would find the end of the
    // stream and count as cancelled.
    std::rewind(answers);
    setConsoleDialogStreams(answers, prompts);
    readSettingsCapturingStdout();
    // A file picked in the dialog becomes the target of the save as well, unlike a file found
    // through HOME.
    EXPECT_EQ(scene.settingsPath, chosen);
    EXPECT_EQ(scene.isoGridPath, "chosen.grd");
    // Only the beginning of the prompt is compared: the alternative path that is offered and the
    // file types.
    EXPECT_EQ(streamText(prompts).rfind("Open " + (dir_ / "home").string() + "/.kelvor/kelvor.ini\n"
                                      "  file types: *.ini-file (*.ini), all-files (*.*)\n",
                                      0),
              0u);
    std::fclose(answers);
    std::fclose(prompts);

    ::testing::internal::CaptureStdout();
    writeSettings(scene);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving " + chosen + " ...\n");
    EXPECT_EQ(readFile(chosen), formatSettings(scene));
}

// A settings file that is there but cannot be read is named with the reason; a batch
// run then ends with status 1, while a run with a user asks for another file.
TEST_F(SettingsFiles, UnreadableSettingsFileSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> make;
        // Also used as a regular expression for the child's error output further down, where each
        // dot matches any character.
        const char* why;
    } cases[] = {
        {"a folder", [] { fs::create_directory("kelvor.ini"); }, "kelvor.ini cannot be read: it is a folder.\n"},
        {"a loop of links", [] { fs::create_symlink("kelvor.ini", "kelvor.ini"); },
         "kelvor.ini cannot be read: its symbolic links form a loop.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, since neither the folder nor the link can be created
        // while the name is taken. Removing a name that does not exist is no error.
        fs::remove("kelvor.ini");
        c.make();
        SettingsOverrides batch;
        // Tells the read not to ask for another file, so that the reason is followed by status 1
        // and not by a dialog.
        batch.unreadableEndsRun = true;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(readSettings(scene, locateOrExit, batch), std::optional<int>(1));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.why);

        std::FILE* answers = std::tmpfile();
        std::FILE* prompts = std::tmpfile();
        setConsoleDialogStreams(answers, prompts);
        // Without the batch setting the same reason is printed first. The dialog then finds no
        // answer and ends the child with status 2.
        EXPECT_EXIT(readSettings(scene, locateOrExit), ::testing::ExitedWithCode(2), c.why);
        std::fclose(answers);
        std::fclose(prompts);
        // The next round starts with the batch read, and the streams set here are already closed
        // by then.
        setConsoleDialogStreams(nullptr, nullptr);
    }
    fs::remove("kelvor.ini");
}

TEST_F(SettingsFiles, ChosenFileThatDoesNotOpenGivesStatusNine) {
    // A socket exists (so the chooser takes it) but cannot be opened as a file.
    const std::string socketPath = (dir_ / "sock").string();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address has a fixed and rather short room for the path. Strictly smaller leaves a place
    // for the final NUL that strcpy writes.
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    // Binding is what creates the entry in the folder. It stays there after the descriptor is
    // closed and goes away with the temporary folder.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    std::FILE* answers = std::tmpfile();
    std::FILE* prompts = std::tmpfile();
    std::fputs((socketPath + "\n").c_str(), answers);
    std::rewind(answers);
    setConsoleDialogStreams(answers, prompts);
    // Status 9 stands for a file that was chosen but could not be opened, separate from 2 for a
    // cancelled dialog and 1 for an unreadable file in a batch run.
    EXPECT_EQ(readSettings(scene, locateOrExit), std::optional<int>(9));
    std::fclose(answers);
    std::fclose(prompts);
    close(fd);
}

// Runs writeSettings in a child process under a file size limit of 0 (as on a full disk
// every write fails) and returns what it printed on standard error. SIGXFSZ is ignored so
// that the write reports the failure instead of ending the process; standard error goes
// to a pipe, which the limit does not touch.
std::string writeSettingsWithoutRoom(SceneState& scene) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // Empties the buffers before the fork. Text still waiting in them would be copied into the
    // child and printed twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The child only writes. Its standard error is led into the pipe by the next line.
        close(fds[0]);
        dup2(fds[1], 2);
        std::signal(SIGXFSZ, SIG_IGN);
        // Zero for both the soft and the hard limit. A lowered hard limit cannot be raised again
        // by an ordinary process, which is one more reason to do this in a child.
        rlimit limit{};
        setrlimit(RLIMIT_FSIZE, &limit);
        writeSettings(scene);
        std::fflush(nullptr);
        // Ends the child without exit handlers and without returning into the test code, which
        // would otherwise run on twice. _exit does not flush the C streams, so that is done just
        // before.
        _exit(0);
    }
    // The parent has to give up its writing end, or the read loop would wait forever for an end of
    // the data.
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waits only after the pipe has been read to its end. A child with more text than the pipe can
    // hold would otherwise block while the parent waits for it.
    waitpid(child, &status, 0);
    // Tells a save that failed in an orderly way from a child that was ended by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return text;
}

TEST_F(SettingsFiles, FailedWriteKeepsTheOldFileAndSaysSo) {
    const std::string old = "! my comment\nIso_Grid=mine.grd\nIso_Value=0.02\n";
    // The two rounds fail at different steps. A file with lines of the user's own needs a copy
    // first, and that copy already fails. A file as the program writes it needs no copy, so the
    // save itself fails.
    for (const bool ownFile : {false, true}) {
        SCOPED_TRACE(ownFile ? "a file the program wrote" : "a file with lines of the user's own");
        // The scene keeps changed.grd from the first round, so in the second one the file already
        // holds the text to be saved. The save is attempted all the same.
        writeFile("kelvor.ini", ownFile ? formatSettings(scene) : old);
        const std::string before = readFile("kelvor.ini");
        scene.settingsPath = "kelvor.ini";
        scene.isoGridPath = "changed.grd";
        // The save runs in a child, so changes it makes to the scene are not seen here. Only the
        // files and the returned messages can be compared.
        const std::string errors = writeSettingsWithoutRoom(scene);
        if (ownFile) {
            EXPECT_NE(errors.find("kelvor.ini could not be saved ("), std::string::npos) << errors;
            EXPECT_NE(errors.find("File too large); the previous file is left as it was.\n"), std::string::npos)
                << errors;
        } else {
            // Without a copy the save is given up completely, because writing would lose the
            // comment for good.
            EXPECT_NE(errors.find("kelvor.ini holds lines that would not be written back, and no copy could be kept ("),
                      std::string::npos)
                << errors;
            EXPECT_NE(errors.find("it is left as it was and the settings are not saved.\n"), std::string::npos)
                << errors;
        }
        EXPECT_EQ(readFile("kelvor.ini"), before);
        // A failed save must not leave its unfinished file in the folder. Such files would be
        // recognised by .kelvor- in their names.
        for (const auto& entry : fs::directory_iterator(dir_))
            EXPECT_EQ(entry.path().filename().string().find(".kelvor-"), std::string::npos) << entry.path();
        fs::remove("kelvor.ini.bak");
    }
}

TEST_F(SettingsFiles, PreviousFileIsKeptAsBakWhenItHeldLinesNotWrittenBack) {
    const std::string old = "! my comment\nIso_Grid=mine.grd\nIso_Value=0.02\nUnknown_Key=1\n";
    writeFile("kelvor.ini", old);
    // The test sets the path itself and skips the read, so the save has to find the lines that
    // would be lost by looking at the file on disk.
    scene.settingsPath = "kelvor.ini";
    scene.isoGridPath = "mine.grd";
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    writeSettings(scene);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Saving kelvor.ini ...\n");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;  // said once
    EXPECT_NE(errors.find("kelvor.ini held lines that are not written back"), std::string::npos) << errors;
    EXPECT_NE(errors.find("kelvor.ini.bak"), std::string::npos) << errors;
    // The copy holds the old file byte for byte, including the comment and the unknown key.
    EXPECT_EQ(readFile("kelvor.ini.bak"), old);
    EXPECT_EQ(readFile("kelvor.ini"), formatSettings(scene));

    // The file now holds only what is written: the next save keeps no copy and says nothing.
    fs::remove("kelvor.ini.bak");
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    writeSettings(scene);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The copy was removed before the second save, so its absence shows that none was made and not
    // merely that an old one was left alone.
    EXPECT_FALSE(fs::exists("kelvor.ini.bak"));
}

TEST_F(SettingsFiles, SavingThroughASymbolicLinkReplacesTheFileItNames) {
    writeFile("real/kelvor.ini", formatSettings(scene));
    // The target is relative, so it is resolved from the folder that holds the link.
    fs::create_symlink("real/kelvor.ini", "kelvor.ini");
    scene.settingsPath = "kelvor.ini";
    scene.isoGridPath = "linked.grd";
    ::testing::internal::CaptureStdout();
    writeSettings(scene);
    ::testing::internal::GetCapturedStdout();
    // Moving a new file onto the name kelvor.ini would have replaced the link with an ordinary
    // file and left the real one out of date.
    EXPECT_TRUE(fs::is_symlink("kelvor.ini"));
    EXPECT_EQ(readFile("real/kelvor.ini"), formatSettings(scene));
}

TEST_F(SettingsFiles, UnwritableSettingsPathIsSilent) {
    scene.settingsPath = (dir_ / "no/such/folder/kelvor.ini").string();
    ::testing::internal::CaptureStdout();
    writeSettings(scene);
    // Standard output stays empty, so the line about saving appears only once there is a file to
    // save to.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

// The errors hold the message, or are empty when no message is expected.
void expectMessage(const std::string& errors, const char* message) {
    // An empty message demands silence. Searching for an empty text would succeed whatever the
    // errors hold.
    if (*message)
        EXPECT_NE(errors.find(message), std::string::npos) << errors;
    else
        EXPECT_EQ(errors, "");
}

// The analysis keys: read, held to their ranges, written back only when they differ
// from the start values, and read back to the same values.
TEST(SettingsAnalysisKeys, ReadRangedAndWrittenBackWhenSet) {
    struct Case {
        const char* line;
        // The values expected after reading. A number out of range gives the start value, 0.8, 10
        // or 0, and not the nearest edge as for Sphere_Detail.
        double merge, polar, binWidth;
        int showExtrema;
        const char* message;  // expected in the errors; empty: none
    };
    const Case cases[] = {
        {"", 0.8, 10.0, 0.0, 0, ""},
        {"Extrema_Merge_Distance[Ang]=0.5\n", 0.5, 10.0, 0.0, 0, ""},
        {"Extrema_Merge_Distance[Ang]=0\n", 0.0, 10.0, 0.0, 0, ""},
        {"Extrema_Merge_Distance[Ang]=-1\n", 0.8, 10.0, 0.0, 0, "Extrema_Merge_Distance[Ang]=-1 is outside 0..5"},
        {"Extrema_Merge_Distance[Ang]=nan\n", 0.8, 10.0, 0.0, 0, "Extrema_Merge_Distance[Ang]=nan is outside"},
        {"Polar_Threshold[kcal/mol]=15\n", 0.8, 15.0, 0.0, 0, ""},
        {"Polar_Threshold[kcal/mol]=5000\n", 0.8, 10.0, 0.0, 0, "Polar_Threshold[kcal/mol]=5000 is outside 0..1000"},
        {"Histogram_Bin_Width=0.005\n", 0.8, 10.0, 0.005, 0, ""},
        {"Histogram_Bin_Width=inf\n", 0.8, 10.0, 0.0, 0, "Histogram_Bin_Width=inf is outside"},
        {"Show_Extrema=1\n", 0.8, 10.0, 0.0, 1, ""},
        {"Show_Extrema=7\n", 0.8, 10.0, 0.0, 1, "Show_Extrema=7 is neither 0 nor 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string errors;
        // The added Iso_Value line keeps the first case from being an empty file and causes no
        // message of its own.
        const SceneState s = parsed(std::string("Iso_Value=0.01\n") + c.line, &errors);
        const AnalysisSettings& a = s.analysis;
        EXPECT_DOUBLE_EQ(a.extremaMergeDistance, c.merge);
        EXPECT_DOUBLE_EQ(a.polarThresholdKcal, c.polar);
        EXPECT_DOUBLE_EQ(a.histogramBinWidth, c.binWidth);
        EXPECT_EQ(s.showExtrema, c.showExtrema);
        expectMessage(errors, c.message);
        // Only keys that differ from their start values are written, and they read back.
        const std::string written = formatSettings(s);
        // A merge distance of 0 is valid and differs from 0.8, so it has to be written. Leaving it
        // out as if it were unset would bring 0.8 back at the next start.
        EXPECT_EQ(written.find("Extrema_Merge_Distance") != std::string::npos, c.merge != 0.8) << written;
        EXPECT_EQ(written.find("Show_Extrema") != std::string::npos, c.showExtrema != 0) << written;
        const SceneState s2 = parsed(written);
        EXPECT_EQ(formatSettings(s2), written);
        // The bin width 0.005 has to survive being printed, which a format with too few decimals
        // would turn into 0.
        EXPECT_DOUBLE_EQ(s2.analysis.histogramBinWidth, a.histogramBinWidth);
    }
    // A file that never set them is written exactly as before.
    SceneState plain;
    for (const char* key : {"Extrema_Merge_Distance", "Polar_Threshold", "Histogram_Bin_Width", "Show_Extrema"})
        EXPECT_EQ(formatSettings(plain).find(key), std::string::npos) << key;
    // Set keys are written back, so they are not counted as lines lost.
    EXPECT_EQ(settingsLinesNotWrittenBack("Polar_Threshold[kcal/mol]=12\nShow_Extrema=1\n"), 0);
}

// Colour map and credit line: read, refused with a message when unknown or out of range,
// written only when they differ from the defaults (a file that never set them stays).
TEST(SettingsColourKeys, ColourMapAndCreditLine) {
    // Each case gives the lines to read, the map and credit flag expected from them, and the start
    // of the message for a refused value.
    struct Case {
        const char* lines;
        ColourMapId map;
        int credit;
        const char* message;
    };
    const Case cases[] = {
        {"", ColourMapId::Classic, 1, ""},
        {"Colour_Map=cividis\n", ColourMapId::Cividis, 1, ""},
        {"Colour_Map=coolwarm\nShow_Credit_Line=0\n", ColourMapId::CoolWarm, 0, ""},
        {"Colour_Map=Jet\n", ColourMapId::Classic, 1, "Colour_Map=Jet is not a colour map"},
        {"Show_Credit_Line=3\n", ColourMapId::Classic, 1, "Show_Credit_Line=3 is neither 0 nor 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string errors;
        const SceneState s = parsed(std::string("Iso_Value=0.01\n") + c.lines, &errors);
        // The map is held twice: once where the surfaces take it from, and once as the value the
        // file keeps. Reading the file has to set both.
        EXPECT_EQ(s.surfaces.gradient.colourMap, c.map);
        EXPECT_EQ(s.settingsColourMap, c.map);
        EXPECT_EQ(s.showCreditLine, c.credit);
        expectMessage(errors, c.message);
        const std::string written = formatSettings(s);
        // A refused name such as Jet falls back to Classic, which is the default, so nothing is
        // written for it.
        EXPECT_EQ(written.find("Colour_Map=") != std::string::npos, c.map != ColourMapId::Classic) << written;
        EXPECT_EQ(written.find("Show_Credit_Line=0") != std::string::npos, c.credit == 0) << written;
        const SceneState back = parsed(written);
        EXPECT_EQ(back.settingsColourMap, c.map);
        EXPECT_EQ(formatSettings(back), written);
    }
    // A map chosen for one run only is not what the file keeps.
    SceneState run;
    // Only the map in use is changed, not settingsColourMap, so the formatted text must not
    // mention it.
    run.surfaces.gradient.colourMap = ColourMapId::Viridis;
    EXPECT_EQ(formatSettings(run).find("Colour_Map"), std::string::npos);
    EXPECT_EQ(settingsLinesNotWrittenBack("Colour_Map=rwb\n"), 0);
    // The refused name would disappear from the file at the next save, so it counts as one lost
    // line.
    EXPECT_EQ(settingsLinesNotWrittenBack("Colour_Map=nonsense\n"), 1);
}

// The cell keys: read, refused with a message when out of range (each count outside
// 1..10 becomes 1), written only when they differ from auto and 1 1 1, and read back
// to the same text.
TEST(SettingsCellKeys, ShowCellAndCellRepeat) {
    struct Case {
        const char* lines;
        CellOutlineMode mode;
        CellRepeat repeat;
        // The exact text that follows the lines of a plain file. Empty when both keys are at their
        // defaults.
        const char* written;  // what the file gets beyond the fixed lines
        const char* message;
    };
    const Case cases[] = {
        {"", CellOutlineMode::automatic, {1, 1, 1}, "", ""},
        {"Show_Cell=auto\nCell_Repeat=1 1 1\n", CellOutlineMode::automatic, {1, 1, 1}, "", ""},
        {"Show_Cell=1\nCell_Repeat=2 3 1\n", CellOutlineMode::on, {2, 3, 1}, "Show_Cell=1\nCell_Repeat=2 3 1\n", ""},
        {"Show_Cell=0\nCell_Repeat=10 1 10\n", CellOutlineMode::off, {10, 1, 10},
         "Show_Cell=0\nCell_Repeat=10 1 10\n", ""},
        {"Show_Cell=yes\n", CellOutlineMode::automatic, {1, 1, 1}, "", "Show_Cell=yes is neither 0, 1 nor auto"},
        {"Cell_Repeat=0 2 11\n", CellOutlineMode::automatic, {1, 2, 1}, "Cell_Repeat=1 2 1\n",
         "Cell_Repeat=0 2 11: each count must be 1..10; 1 2 1 is used instead"},
        {"Cell_Repeat=-3 2 2\n", CellOutlineMode::automatic, {1, 2, 2}, "Cell_Repeat=1 2 2\n",
         "Cell_Repeat=-3 2 2: each count must be 1..10"},
    };
    // What a file without cell keys is written as. It is formatted by the same code, so a change
    // to the other keys does not touch the cases.
    const std::string fixed = formatSettings(parsed("Iso_Value=0.01\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string errors;
        const SceneState s = parsed(std::string("Iso_Value=0.01\n") + c.lines, &errors);
        EXPECT_EQ(s.showCell, c.mode);
        // Each count is judged alone, and a bad one becomes 1 and not the nearest edge: 0 2 11
        // gives 1 2 1, not 1 2 10.
        EXPECT_EQ(s.cellRepeat, c.repeat);
        expectMessage(errors, c.message);
        const std::string written = formatSettings(s);
        // Comparing the whole text also fixes the place of the cell keys, which is the end of the
        // file.
        EXPECT_EQ(written, fixed + c.written);
        EXPECT_EQ(formatSettings(parsed(written)), written);
        // A replaced value is a line not written back as it stood, so the file is kept.
        EXPECT_EQ(settingsLinesNotWrittenBack(c.lines), *c.message ? 1 : 0);
    }
    // A repeat for one run (--cell-repeat) is not what the file keeps.
    SceneState run;
    // Held in a field apart from cellRepeat, which is the one the writer looks at.
    run.cellRepeatForRun = CellRepeat{2, 2, 2};
    EXPECT_EQ(formatSettings(run).find("Cell_Repeat"), std::string::npos);
}

// The cut plane's colour scale: linear unless the file says log; anything else is named
// and replaced; log is written back, linear (the default) is not, so old files stay.
TEST(SettingsColourKeys, CutPlaneScale) {
    struct Case {
        const char* lines;
        ColourScale scale;
        const char* message;
        // A linear line gives 0 although it is not written, since its absence means the same. LOG
        // gives 1 because the word itself would be lost.
        int notWrittenBack;
    };
    const Case cases[] = {
        {"", ColourScale::Linear, "", 0},
        {"Cut_Plane_Scale=log\n", ColourScale::Log, "", 0},
        {"Cut_Plane_Scale=linear\n", ColourScale::Linear, "", 0},
        {"Cut_Plane_Scale=LOG\n", ColourScale::Linear, "Cut_Plane_Scale=LOG is neither linear nor log", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::string errors;
        const SceneState s = parsed(std::string("Iso_Value=0.01\n") + c.lines, &errors);
        // The word is compared exactly, so LOG is refused and the scale stays linear.
        EXPECT_EQ(s.cutPlaneScale, c.scale);
        expectMessage(errors, c.message);
        const std::string written = formatSettings(s);
        EXPECT_EQ(written.find("Cut_Plane_Scale=log\n") != std::string::npos, c.scale == ColourScale::Log) << written;
        EXPECT_EQ(written.find("Cut_Plane_Scale=linear"), std::string::npos) << written;
        // Reading the text again gives the same scale in both cases, from the line for log and
        // from its absence for linear.
        EXPECT_EQ(parsed(written).cutPlaneScale, c.scale);
        EXPECT_EQ(settingsLinesNotWrittenBack(c.lines), c.notWrittenBack);
    }
}

}  // namespace
}  // namespace kelvor
