// Command line, IsoGrid range scan, scene scale, farewell text and the dialog
// fallback of input files.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/exit_actions.h"
#include "app/input_file_location.h"
#include "platform/dialogs.h"
#include "state/scene_state.h"
#include "support/file_text.h"

namespace kelvor {
namespace {

using kelvor::test::streamText;

namespace fs = std::filesystem;

// Parses the words after the program name; what the parse reported goes to errors.
CommandLineOptions parseWords(const std::vector<std::string>& words, std::string& errors) {
    // The parser takes the program name as the first entry, as in argv, so the words under test
    // start at index 1.
    std::vector<std::string> args{"kelvor"};
    args.insert(args.end(), words.begin(), words.end());
    // The parser writes its messages to a stream, so a temporary file collects them. It has to be
    // read before fclose, because a tmpfile is deleted when it is closed.
    std::FILE* err = std::tmpfile();
    CommandLineOptions o = parseCommandLine(args, err);
    errors = streamText(err);
    std::fclose(err);
    return o;
}

// What a parse reported: nothing when `part` is empty, else a text holding `part`.
void expectErrors(const std::string& errors, const std::string& part) {
    // An empty part needs its own comparison: find("") succeeds at position 0 of every text, so
    // the search below would accept unexpected messages.
    if (part.empty())
        EXPECT_EQ(errors, "");
    else
        EXPECT_NE(errors.find(part), std::string::npos) << errors;
}

// One row of WordsAndOptions. The constructor's defaults let a row stop after the error text,
// which then expects no batch mode and empty screenshot and stats paths.
struct CommandLineCase {
    CommandLineCase(std::vector<std::string> a, std::optional<float> iso, std::string err, bool b = false,
                    std::string shot = "", std::string st = "")
        : args(std::move(a)), isoValue(iso), errors(std::move(err)), batch(b), screenshot(std::move(shot)),
          stats(std::move(st)) {}
    std::vector<std::string> args;  // after the program name
    std::optional<float> isoValue;
    std::string errors;
    bool batch;
    std::string screenshot;
    std::string stats;
};

// Compares the whole error text of each row, so a message too many, a missing one or a changed
// order fails as well as wrong wording.
TEST(CommandLine, WordsAndOptions) {
    const std::string unknown = " (known are: 0.5 (for Iso-Value))\n";
    // At 600 characters the word is long enough to show a message cut to a small fixed buffer; the
    // row expects it back whole.
    const std::string longWord(600, 'w');
    // Of several numbers the last one wins: 0.02 then -0.01 gives -0.01. A word made of number
    // characters gives its readable leading part, so 1.2.3 is 1.2, 5-3 is 5 and a lone point is 0.
    // The letter in 1e3 makes it an unknown option, not 1000, and the numbers around it still
    // count. Empty and blank words pass without a message. An option that takes a file name
    // consumes the next word, so 0.3 after --screenshot sets no iso value.
    const std::vector<CommandLineCase> cases = {
        {{}, std::nullopt, ""},
        {{"0.02", "-0.01"}, -0.01f, ""},
        {{"--"}, 0.0f, ""},
        {{"."}, 0.0f, ""},
        {{"-"}, 0.0f, ""},
        {{"--5"}, 0.0f, ""},  // only number characters: a number, not an option
        {{"1.2.3"}, 1.2f, ""},
        {{"-.5"}, -0.5f, ""},
        {{"5-3"}, 5.0f, ""},
        {{"abc"}, std::nullopt, "unknown option! abc" + unknown},
        {{"0.5", "1e3", "0.7"}, 0.7f, "unknown option! 1e3" + unknown},
        {{"  0.25 trailing words"}, 0.25f, ""},
        {{"", "   "}, std::nullopt, ""},
        {{longWord}, std::nullopt, "unknown option! " + longWord + unknown},
        {{"--batch"}, std::nullopt, "", true},
        {{"--batch=yes"}, std::nullopt, "unknown option! --batch=yes" + unknown},
        {{"--bogus", "-x"}, std::nullopt, "unknown option! --bogus" + unknown + "unknown option! -x" + unknown},
        {{"--screenshot", "a b.ppm", "--stats=s t.json", "0.1"}, 0.1f, "", false, "a b.ppm", "s t.json"},
        {{"--screenshot", "0.3"}, std::nullopt, "", false, "0.3"},  // the file name is taken as it is
        {{"0.4", "--stats"}, 0.4f, "--stats needs a file name; ignored\n"},
        {{"--screenshot="}, std::nullopt, "--screenshot needs a file name; ignored\n"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 80 characters so that the 600-character word does not flood a
        // failure report.
        SCOPED_TRACE(::testing::PrintToString(c.args).substr(0, 80));
        std::string errors;
        CommandLineOptions o = parseWords(c.args, errors);
        EXPECT_EQ(errors, c.errors);
        // Presence is asserted first because the value is dereferenced below, which is undefined
        // for an empty optional. A mismatch here leaves the whole test, so later rows do not run.
        ASSERT_EQ(o.isoValue.has_value(), c.isoValue.has_value());
        if (c.isoValue) {
            EXPECT_FLOAT_EQ(*o.isoValue, *c.isoValue);
        }
        EXPECT_EQ(o.batchMode, c.batch);
        EXPECT_EQ(o.screenshotPath, c.screenshot);
        EXPECT_EQ(o.statsJsonPath, c.stats);
        EXPECT_FALSE(o.showHelp);
        EXPECT_FALSE(o.showVersion);
    }
}

// The picture size has three states: 0 x 0 when no size was given, the parsed numbers, and -1 x -1
// when a size was given but refused.
TEST(CommandLine, FigureOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string view, pdf, movie, histogram;
        int width, height;
        std::string errors;
    };
    const std::string sizeHint = ": expected WIDTHxHEIGHT, e.g. 3000x2400\n";
    // A lower or upper case x separates the two numbers. A zero, missing, negative or very large
    // width or height refuses the whole size, so 0x10 gives -1 for both and not just for the
    // width. A bare --size has nothing to refuse and leaves 0 x 0, with a different message.
    const std::vector<Case> cases = {
        {{"--view", "m c.dat", "--pdf=f.pdf", "--movie", "t.mp4", "--histogram", "h.png"},
         "m c.dat", "f.pdf", "t.mp4", "h.png", 0, 0, ""},
        {{"--size", "3000x2400"}, "", "", "", "", 3000, 2400, ""},
        {{"--size=640X480"}, "", "", "", "", 640, 480, ""},
        {{"--size", "0x10"}, "", "", "", "", -1, -1, "--size 0x10" + sizeHint},
        {{"--size", "10x"}, "", "", "", "", -1, -1, "--size 10x" + sizeHint},
        {{"--size", "-5x10"}, "", "", "", "", -1, -1, "--size -5x10" + sizeHint},
        {{"--size", "99999999x10"}, "", "", "", "", -1, -1, "--size 99999999x10" + sizeHint},
        {{"--size"}, "", "", "", "", 0, 0, "--size needs a size WIDTHxHEIGHT; ignored\n"},
        {{"--pdf"}, "", "", "", "", 0, 0, "--pdf needs a file name; ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string errors;
        const CommandLineOptions o = parseWords(c.args, errors);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(o.viewPath, c.view);
        EXPECT_EQ(o.pdfPath, c.pdf);
        EXPECT_EQ(o.moviePath, c.movie);
        EXPECT_EQ(o.histogramPath, c.histogram);
        EXPECT_EQ(o.pictureWidth, c.width);
        EXPECT_EQ(o.pictureHeight, c.height);
    }
}

// Words that name existing files are the grids (first the IsoGrid, then the MapGrid),
// named by the whole argument; numbers stay iso values even where such a file exists.
TEST(CommandLine, FilesAreGrids) {
    // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/kelvor_cmdline_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The blank in the first name checks that an argument naming a file is not split, although a
    // number followed by other words is read as that number.
    const std::string a = dir + "/a rho.cube", b = dir + "/b.grd", c = dir + "/c.grd";
    // The files stay empty: this parse decides by whether a name exists, not by what the file
    // holds.
    for (const std::string& f : {a, b, c}) std::fclose(std::fopen(f.c_str(), "w"));
    // The last three members have defaults, so rows without a structure, surface or mesh leave
    // them off and expect empty paths.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> grids;
        std::string errors;
        std::string structure = "", surface = "", mesh = "";
    };
    // In the --structure row, c and b are consumed as option values. They do not count as grids,
    // so a alone remains in the grid list and no message about a third grid appears.
    const std::vector<Case> cases = {
        {{a}, {a}, ""},
        {{a, "0.02", b}, {a, b}, ""},
        {{a, b, c}, {a, b}, c + ": only two grid files are read (the IsoGrid and the MapGrid); ignored\n"},
        {{dir}, {}, dir + " is a folder, not a grid file; ignored\n"},
        {{dir + "/missing.grd"}, {}, "unknown option! " + dir + "/missing.grd (known are: 0.5 (for Iso-Value))\n"},
        {{"--structure", c, "--load-surface=" + b, "--mesh", "m.glb", a}, {a}, "", c, b, "m.glb"},
        {{"--structure"}, {}, "--structure needs a file name; ignored\n"},
        {{"--quiet=1"}, {}, "unknown option! --quiet=1 (known are: 0.5 (for Iso-Value))\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::PrintToString(k.args));
        std::string errors;
        const CommandLineOptions o = parseWords(k.args, errors);
        EXPECT_EQ(errors, k.errors);
        EXPECT_EQ(o.gridPaths, k.grids);
        EXPECT_EQ(o.structurePath, k.structure);
        EXPECT_EQ(o.loadSurfacePath, k.surface);
        EXPECT_EQ(o.meshPath, k.mesh);
        const SettingsOverrides over = settingsOverridesFor(o);
        // Naming at least one grid is what makes the settings file optional; a run without named
        // grids still depends on it.
        EXPECT_EQ(over.settingsFileOptional, !k.grids.empty());
        if (!k.grids.empty()) {
            EXPECT_EQ(over.isoGridPath, k.grids[0]);
            // With one grid named, back() is the same entry as grids[0]: both paths are then
            // equal, which the grid loader treats as one file read as the IsoGrid.
            EXPECT_EQ(over.mapGridPath, k.grids.back());
            // The settings' stored surface waits for a run without named grids.
            EXPECT_EQ(over.storedSurfacePath, k.surface);
        }
    }
    std::filesystem::remove_all(dir);
}

// The colour options: a map by name, a shared range of two numbers (negative ones are
// not taken for iso values), the credit line; bad values are reported and ignored.
TEST(CommandLine, ColourOptions) {
    struct Case {
        std::vector<std::string> args;
        std::optional<ColourMapId> map;
        std::optional<std::pair<float, float>> range;
        bool noCredit;
        std::optional<float> iso;
        std::string errorPart;  // expected in the errors; empty: none
    };
    // The two words after --range are consumed even when the range is refused: after "--range 1 1"
    // no iso value of 1 appears. Equal ends and nan are refused, while a falling range such as 0.2
    // to -0.2 is accepted and keeps its order.
    const std::vector<Case> cases = {
        {{"--colour-map", "rwb", "--range", "-0.05", "0.05", "0.01"}, ColourMapId::RedWhiteBlue,
         std::make_pair(-0.05f, 0.05f), false, 0.01f, ""},
        {{"--colour-map=viridis", "--no-credit"}, ColourMapId::Viridis, std::nullopt, true, std::nullopt, ""},
        {{"--colour-map", "jet"}, std::nullopt, std::nullopt, false, std::nullopt, "--colour-map jet: not a colour map"},
        {{"--range", "1", "x"}, std::nullopt, std::nullopt, false, std::nullopt, "--range needs two"},
        {{"--range", "1", "1"}, std::nullopt, std::nullopt, false, std::nullopt, "--range needs two"},
        {{"--range", "nan", "1"}, std::nullopt, std::nullopt, false, std::nullopt, "--range needs two"},
        {{"--range", "0.2", "-0.2"}, std::nullopt, std::make_pair(0.2f, -0.2f), false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string errors;
        const CommandLineOptions o = parseWords(c.args, errors);
        expectErrors(errors, c.errorPart);
        // Comparing whole optionals checks presence and value together, so no assertion has to
        // guard a dereference here. The floats must match exactly, which holds when the text is
        // rounded to the same float as the literal.
        EXPECT_EQ(o.colourMap, c.map);
        EXPECT_EQ(o.range, c.range);
        EXPECT_EQ(o.noCreditLine, c.noCredit);
        EXPECT_EQ(o.isoValue, c.iso);
    }
}

// --cell-repeat takes three whole counts 1..10 (never iso values); anything else is
// reported and leaves the setting's repeat in use.
TEST(CommandLine, CellRepeat) {
    struct Case {
        std::vector<std::string> args;
        std::optional<CellRepeat> repeat;
        std::optional<float> iso;
        std::string errorPart;  // expected in the errors; empty: none
    };
    // Both limits are covered: 10 is accepted, 0 and 11 are not. One bad count refuses all three,
    // and in the refused rows the iso value stays unset, so leftover counts such as the 2 2 of the
    // last row do not become a surface level.
    const std::vector<Case> cases = {
        {{"--cell-repeat", "2", "2", "1", "0.01"}, CellRepeat{2, 2, 1}, 0.01f, ""},
        {{"--cell-repeat", "10", "1", "3"}, CellRepeat{10, 1, 3}, std::nullopt, ""},
        {{"--cell-repeat", "0", "2", "2"}, std::nullopt, std::nullopt, "--cell-repeat needs three whole numbers"},
        {{"--cell-repeat", "2", "11", "2"}, std::nullopt, std::nullopt, "--cell-repeat needs three whole numbers"},
        {{"--cell-repeat", "2", "1.5", "2"}, std::nullopt, std::nullopt, "--cell-repeat needs three whole numbers"},
        {{"--cell-repeat", "2", "2"}, std::nullopt, std::nullopt, "--cell-repeat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::string errors;
        const CommandLineOptions o = parseWords(c.args, errors);
        expectErrors(errors, c.errorPart);
        EXPECT_EQ(o.cellRepeat, c.repeat);
        EXPECT_EQ(o.isoValue, c.iso);
    }
}

// A returned number is the exit status of a run that is already finished; nullopt means that the
// start-up goes on.
TEST(CommandLine, EarlyOptions) {
    // The unknown word in front of --version must not keep the version from being printed.
    std::vector<std::string> words{"kelvor", "abc", "--version"};
    std::vector<char*> argv;
    // The pointers refer to the buffers of the strings in words, so words must stay unchanged for
    // as long as argv is used.
    for (auto& w : words) argv.push_back(w.data());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(applyEarlyOptions(static_cast<int>(argv.size()), argv.data(), "1.2.3"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "kelvor 1.2.3\n");

    words = {"kelvor", "0.5", "--batch"};
    // Assigning new words may release or overwrite the old strings, so the pointers are dropped
    // and collected again.
    argv.clear();
    for (auto& w : words) argv.push_back(w.data());
    // Besides returning nullopt, this call makes the console the preferred dialog backend, which
    // the check further down relies on.
    EXPECT_EQ(applyEarlyOptions(static_cast<int>(argv.size()), argv.data(), "1.2.3"), std::nullopt);
    // A batch run takes dialog answers from the console even with a display.
    const char* display = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    const std::optional<std::string> savedDisplay = display ? std::optional<std::string>(display) : std::nullopt;
    // A display is set and KELVOR_DIALOGS is removed, so neither of them can be the reason for the
    // console backend; the preference left by --batch has to be.
    setenv("DISPLAY", ":0", 1);
    unsetenv("KELVOR_DIALOGS");
    EXPECT_EQ(dialogBackend(), DialogBackend::console);
    // The preference outlives the call that set it, so it is taken back for the tests that run
    // later in this process.
    setConsolePreferred(false);
    if (savedDisplay)
        setenv("DISPLAY", savedDisplay->c_str(), 1);
    else
        unsetenv("DISPLAY");
    EXPECT_NE(helpText().find("--screenshot FILE"), std::string::npos);
    // rfind with position 0 can match at the very start and nowhere else, so this checks that the
    // help begins with the usage line.
    EXPECT_EQ(helpText().rfind("Usage: kelvor [OPTIONS] ISOGRID [MAPGRID] [ISOVALUE]\n", 0), 0u);
    // Every option of the table is explained.
    for (const char* option : {"--batch", "--quiet", "--screenshot", "--stats", "--view", "--size", "--pdf", "--movie",
                               "--histogram", "--mesh", "--structure", "--load-surface", "--help", "--version"})
        EXPECT_NE(helpText().find(std::string("  ") + option + " "), std::string::npos) << option;
}

TEST(ValueRange, StartValuesTakePart) {
    struct Case {
        std::vector<float> values;
        float min, max;
    };
    const std::vector<Case> cases = {
        {{0.5f, -0.25f, 3.0f}, -0.25f, 3.0f},
        {{25.0f, 30.0f}, 20.0f, 30.0f},      // all above 20: the minimum stays 20
        {{-25.0f, -30.0f}, -30.0f, -20.0f},  // all below -20: the maximum stays -20
        {{}, 20.0f, -20.0f},
    };
    for (const auto& c : cases) {
        // The caller supplies the start values and the scan narrows or widens from there. For 25
        // and 30 the maximum goes from -20 to 25 to 30, while no value lies below 20 and the
        // minimum stays. Without values the minimum remains above the maximum.
        float min = 20.0f, max = -20.0f;
        scanValueRange(c.values.data(), c.values.size(), min, max);
        EXPECT_EQ(min, c.min);
        EXPECT_EQ(max, c.max);
    }
}

TEST(SceneScale, TenDrawingUnitsPerAngstrom) {
    EXPECT_EQ(sceneScaleFor(12.5), 125.0f);
    EXPECT_EQ(sceneScaleFor(0.0), 0.0f);
    // The product is formed in double and rounded to float once; rounding 1/3 to float first could
    // give a different last digit.
    EXPECT_EQ(sceneScaleFor(1.0 / 3.0), static_cast<float>(10.0 / 3.0));
}

// The start-up in two halves scans the IsoGrid's range where the values are read
// (on the reading thread when the files are read beside other work) and gives the
// range and scene scale that scanning after the reading gives.
TEST(StartupHalves, RangeAndSceneScaleAsAfterTheReading) {
    SceneState scene;
    // The first axis has 2 points with a step of 1.5 bohr, which gives an edge of 2 * 1.5 * a0,
    // about 1.59 Angstrom. The values run from -0.5 to 40.
    const char* const cube =
        "cube\nsmall\n    1 -1.0 -1.0 -1.0\n    2 1.5 0.0 0.0\n    2 0.0 1.0 0.0\n    2 0.0 0.0 1.0\n"
        "  8 0.0 0.0 0.0 0.0\n -0.5 2 30 40 0.25 6 7 21.5\n";
    // An edge of 3.0 and values from -25 to 7 differ from those of the cube, so a result shows
    // which file it was taken from.
    const char* const xd =
        "3DGRDFIL 0\n! Gridpoints, Origin, Physical Dimensions\n2 2 2\n-1 -1 -1\n3.0 2.0 2.0\n"
        "! Objects\n1\nO(1) 0.0 0.0 0.0\n! Values\n-25 1 2 3 4 5 6 7\n";
    const char* const triangle =
        "3\n0       0.100000  0.100000  0.100000    0.000000  0.000000  1.000000     0.0100000\n"
        "1       0.200000  0.100000  0.100000    0.000000  0.000000  1.000000     0.0200000\n"
        "2       0.100000  0.200000  0.100000    0.000000  0.000000  1.000000     0.0300000\n"
        "     0      1      2 \n";
    char pattern[] = "/tmp/kelvor_startup_halves_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    auto write = [&](const char* name, const char* text) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed on.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    };
    const std::string cubePath = write("rho.cube", cube), xdPath = write("esp.grd", xd);
    const std::string storedPath = write("surface.txt", triangle);
    const double a0 = 0.5291772108;
    // The range follows the IsoGrid and the scale follows the file read last. In the first row the
    // cube gives -0.5 to 40, while the XD file's edge of 3.0 gives a scale of 30. With a stored
    // surface there are no values to scan, so the start values remain, but the headers still
    // supply the edge.
    const struct {
        const char* name;
        std::string iso, map, stored;
        float min, max;  // 20 and -20 are the start values of the scan
        double edgeX;    // of the file read last
    } cases[] = {
        {"cube then XD, read beside", cubePath, xdPath, "", -0.5f, 40.0f, 3.0},
        {"XD then cube, read beside", xdPath, cubePath, "", -25.0f, 7.0f, 2 * 1.5 * a0},
        {"one file, read at once", cubePath, cubePath, "", -0.5f, 40.0f, 2 * 1.5 * a0},
        {"stored surface, no values", cubePath, xdPath, storedPath, 20.0f, -20.0f, 3.0},
    };
    char program[] = "kelvor";
    char* argv[] = {program, nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is shared by the rows, so it is reset to keep the grids, atoms and range of
        // one row out of the next.
        scene = SceneState{};
        scene.isoGridPath = c.iso;
        scene.mapGridPath = c.map;
        scene.storedSurfacePath = c.stored;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The scene is checked after finishStartup and not between the halves, because the files
        // may still be being read on another thread until then.
        StartupReading reading = beginStartup(scene, 1, argv);
        finishStartup(scene, reading);
        // The text is dropped, but both captures must be ended here: GoogleTest allows one capture
        // of each stream at a time, and the next row starts new ones.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(scene.isoGridMin, c.min);
        EXPECT_EQ(scene.isoGridMax, c.max);
        EXPECT_EQ(scene.sceneScale, sceneScaleFor(c.edgeX));
    }
    fs::remove_all(dir);
}

TEST(Farewell, TextWithTheFourWindowNumbers) {
    // The second number is 0 in both texts; the three arguments fill the first, third and fourth
    // places in order.
    EXPECT_EQ(farewellText(1, 2, 3),
              "Kelvor has been terminated.\nThank you for using!\nGood Bye! _1_ _0_ _2_ _3_");
    EXPECT_EQ(farewellText(0, 0, 0),
              "Kelvor has been terminated.\nThank you for using!\nGood Bye! _0_ _0_ _0_ _0_");
}

// ---------------------------------------------------------------------------

class InputFileLocation : public ::testing::Test {
protected:
    void SetUp() override {
        // Forces the console dialogs, so the tests need no display and read their answers from the
        // stream set below.
        setenv("KELVOR_DIALOGS", "console", 1);
        answers_ = std::tmpfile();
        prompts_ = std::tmpfile();
        setConsoleDialogStreams(answers_, prompts_);
    }
    void TearDown() override {
        // The dialogs let go of the streams before these are closed; otherwise a later dialog
        // could use a closed file.
        setConsoleDialogStreams(nullptr, nullptr);
        unsetenv("KELVOR_DIALOGS");
        std::fclose(answers_);
        std::fclose(prompts_);
    }
    // Writes at the current position and rewinds, so that the dialog reads from the start. Several
    // lines answer several questions in turn.
    void answer(const std::string& text) {
        std::fputs(text.c_str(), answers_);
        std::rewind(answers_);
    }
    std::FILE* answers_;
    std::FILE* prompts_;
};

TEST_F(InputFileLocation, TitleAndFiltersFollowThePath) {
    const std::string example = std::string(KELVOR_EXAMPLES) + "/formamide_esp.grd";
    struct Case {
        std::string path;
        std::string firstFilter;
    };
    // The filter comes from the text after the last point of the file name, so run.old.cube gives
    // cube and not old.cube. None of these paths may exist where the test runs, since an openable
    // file would bring up no prompt to compare.
    const std::vector<Case> cases = {
        {"xd_esp.grd", "*.grd-file (*.grd)"},
        {"run.old.cube", "*.cube-file (*.cube)"},
        {"data.v2/density", "*-file (*)"},  // a point in a folder name is no extension
        {"noextension", "*-file (*)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // ftruncate leaves the stream position where it was. Without going back to the start
        // first, the next prompt would be written behind a gap of zero bytes and the comparison at
        // position 0 would fail.
        std::rewind(prompts_);
        std::fflush(prompts_);
        ASSERT_EQ(ftruncate(fileno(prompts_), 0), 0);
        std::rewind(answers_);
        // Cutting the file to nothing keeps the previous row's answer from remaining behind a new
        // one.
        ASSERT_EQ(ftruncate(fileno(answers_), 0), 0);
        answer(example + "\n");
        LocatedFile located = locateInputFile(c.path, "r");
        // The caller receives an open file and has to close it; the assertion keeps a null pointer
        // from reaching fclose.
        ASSERT_NE(located.file, nullptr);
        std::fclose(located.file);
        EXPECT_EQ(located.path, example);
        EXPECT_EQ(streamText(prompts_).rfind("Open " + c.path + "\n  file types: " + c.firstFilter +
                                               ", all-files (*.*)\nFile name (empty line cancels): ",
                                           0),
                  0u);
    }
}

TEST_F(InputFileLocation, FoldersAndUnknownNamesAreAskedAgain) {
    const std::string example = std::string(KELVOR_EXAMPLES) + "/formamide_rho.grd";
    // Each refused answer uses up one line: the folder, then the missing file, then the example,
    // which ends the questions.
    answer(std::string(KELVOR_EXAMPLES) + "\n/nonexistent/x.grd\n" + example + "\n");
    LocatedFile located = locateInputFile("xd_rho.grd", "r");
    EXPECT_EQ(located.path, example);
    ASSERT_NE(located.file, nullptr);
    std::fclose(located.file);
    const std::string prompts = streamText(prompts_);
    EXPECT_NE(prompts.find("\" is a folder\n"), std::string::npos);
    EXPECT_NE(prompts.find("No such file: \"/nonexistent/x.grd\"\n"), std::string::npos);
}

TEST_F(InputFileLocation, CancelEndsWithStatusTwo) {
    answer("\n");
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. The
    // empty pattern accepts whatever is written to stderr; the status is what counts.
    EXPECT_EXIT(locateInputFile("xd_esp.grd", "r"), ::testing::ExitedWithCode(2), "");
    answer("");
    EXPECT_EXIT(locateInputFile("xd_esp.grd", "r"), ::testing::ExitedWithCode(2), "");
}

// Options that only a batch run carries out are named in a run with a window, so that
// nobody waits for a file that is never written.
TEST(BatchOnlyOptions, ARunWithAWindowSaysItDoesNotWriteThem) {
    // The note is compared whole: one line for each affected option, and nothing at all when
    // --batch is given. --stats and --mesh bring no line even without --batch, and --size has its
    // own wording because it names no file.
    struct Case {
        std::vector<std::string> args;
        std::string note;
    } cases[] = {
        {{"--batch", "--screenshot", "a.png", "--pdf", "a.pdf", "--size", "800x600"}, ""},
        {{"--stats", "s.json", "--mesh", "m.ply"}, ""},
        {{"--screenshot", "a.png", "--histogram", "h.svg"},
         "--screenshot a.png is carried out only with --batch; this run with a window does not write it (key s saves a picture).\n"
         "--histogram h.svg is carried out only with --batch; this run with a window does not write it (key H writes the histogram).\n"},
        {{"--pdf", "p.pdf", "--movie", "t.mp4", "--size", "800x600"},
         "--pdf p.pdf is carried out only with --batch; this run with a window does not write it (key p writes a PDF page).\n"
         "--movie t.mp4 is carried out only with --batch; this run with a window does not write it (key f records a movie).\n"
         "--size is used only with --batch; the window keeps its own size.\n"},
    };
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(batchOnlyOptionsNote(parseWords(c.args, errors)), c.note) << errors;
    }
}

}  // namespace
}  // namespace kelvor
