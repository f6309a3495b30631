// Dialog services: the console back end with piped answers, the zenity argument
// vectors and answers, the back-end choice, and a real zenity run through a stand-in
// program that records what it was given.
#include "platform/dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "support/file_text.h"

namespace kelvor {
namespace {

using kelvor::test::readFile;
using kelvor::test::streamText;

namespace fs = std::filesystem;

// A temporary folder, answers to read and a stream that collects the prompts.
class ConsoleDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/kelvor_dialogs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        in_ = std::tmpfile();
        prompt_ = std::tmpfile();
    }
    void TearDown() override {
        // Both streams come from tmpfile, so closing them also deletes their files; only the
        // folder has to be removed by hand.
        std::fclose(in_);
        std::fclose(prompt_);
        fs::remove_all(dir_);
    }
    // Writes at the current position of the input file and goes back to its start, ready for
    // reading. A test that calls this more than once must first rewind and truncate in_, or
    // remains of a longer earlier answer would be read as well. The stream stays owned by the
    // fixture.
    std::FILE* answers(const std::string& text) {
        std::fputs(text.c_str(), in_);
        std::rewind(in_);
        return in_;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void touch(const std::string& name) const { std::ofstream(dir_ / name) << "x"; }

    fs::path dir_;
    std::FILE* in_ = nullptr;
    std::FILE* prompt_ = nullptr;
};

// Each filter is a label followed by its pattern. The "*.*" entry matters to the zenity tests,
// where it has to turn into "*".
const std::vector<FileFilter> kGridFilters{{"*.grd-file", "*.grd"}, {"all-files", "*.*"}};

TEST_F(ConsoleDialogs, OpenFileCancelsOnEmptyLineOrEndOfInput) {
    // The four inputs are end of input, an empty line, a line of blanks and an empty line with a
    // Windows ending.
    for (const char* input : {"", "\n", "   \n", "\r\n"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(input)));
        std::rewind(in_);
        // Without the cut, "\r\n" would overwrite just the first two bytes of the earlier "   \n"
        // and leave a blank and a newline behind it. The rewind before it puts the next write at
        // offset 0.
        ASSERT_EQ(ftruncate(fileno(in_), 0), 0);
        EXPECT_EQ(console_dialogs::chooseOpenFile(answers(input), prompt_, "Open xd_esp.grd", kGridFilters),
                  std::nullopt);
    }
    // With position 0, rfind can match only at the start, so this asks whether the collected
    // prompts begin with the text. The prompts of all four runs are in the file; the first run is
    // the one compared.
    EXPECT_EQ(streamText(prompt_).rfind("Open xd_esp.grd\n  file types: *.grd-file (*.grd), all-files (*.*)\n"
                                      "File name (empty line cancels): ",
                                      0),
              0u);
}

TEST_F(ConsoleDialogs, OpenFileTakesOnlyExistingFiles) {
    touch("rho file.grd");
    // One call consumes three answers: a missing file and a folder are refused with a message and
    // asked again, and the third is accepted.
    auto chosen = console_dialogs::chooseOpenFile(
        answers(path("missing.grd") + "\n" + dir_.string() + "\n" + path("rho file.grd") + "\r\n"), prompt_,
        "Open xd_rho.grd", kGridFilters);
    EXPECT_EQ(chosen, path("rho file.grd"));  // blanks kept, the Windows line end dropped
    const std::string p = streamText(prompt_);
    EXPECT_NE(p.find("No such file: \"" + path("missing.grd") + "\"\n"), std::string::npos) << p;
    EXPECT_NE(p.find("\"" + dir_.string() + "\" is a folder\n"), std::string::npos) << p;
}

TEST_F(ConsoleDialogs, SaveFileAddsExtensionChecksFolderAndAsksBeforeReplacing) {
    const FileFilter ppm{"Portable Pixel Map(*.ppm)", "*.ppm"};
    touch("old.ppm");
    struct Case {
        std::string input;
        std::optional<std::string> result;
        std::string promptPart;
    };
    // The extension is added before the check for an existing file: "old" becomes old.ppm, which
    // exists, so the question is asked. Answering n leads back to the file name, where "new" gives
    // new.ppm. "shot.v1.png" already has an extension and stays as typed. An empty promptPart is
    // found in any text, so those cases check the result alone.
    const std::vector<Case> cases = {
        {path("shot") + "\n", path("shot.ppm"), "File name (empty line cancels; .ppm is added when none is typed): "},
        {path("shot.v1.png") + "\n", path("shot.v1.png"), ""},
        {path("nofolder/shot") + "\n" + path("b") + "\n", path("b.ppm"),
         "No such folder: \"" + path("nofolder") + "\"\n"},
        {path("old") + "\ny\n", path("old.ppm"), "\"" + path("old.ppm") + "\" already exists. Replace it? [y/N] "},
        {path("old") + "\nn\n" + path("new") + "\n", path("new.ppm"), ""},
        {path("old") + "\n", std::nullopt, ""},  // end of input at the question
        {"\n", std::nullopt, "Kelvor Save Sceensot As\n  file type: Portable Pixel Map(*.ppm) (*.ppm)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::rewind(in_);
        ASSERT_EQ(ftruncate(fileno(in_), 0), 0);
        // The prompt file is emptied as well, so that a promptPart can only be found in the output
        // of its own case.
        std::rewind(prompt_);
        ASSERT_EQ(ftruncate(fileno(prompt_), 0), 0);
        EXPECT_EQ(console_dialogs::chooseSaveFile(answers(c.input), prompt_, "Kelvor Save Sceensot As", ppm, "ppm"),
                  c.result);
        EXPECT_NE(streamText(prompt_).find(c.promptPart), std::string::npos) << streamText(prompt_);
    }
}

TEST_F(ConsoleDialogs, ColourFormsCancelAndCustomColours) {
    struct Case {
        std::string input;
        std::optional<RgbColour> result;
    };
    // The fourth case puts three refusals in one input: 256 is above the channel limit, "1 2"
    // lacks a number and "red" is a word. Only then is "7 8 9" taken. A refused colour followed by
    // end of input gives no colour.
    const std::vector<Case> cases = {
        {"255 0 10\n", RgbColour{255, 0, 10}},
        {"rgb(1,2,3)\n", RgbColour{1, 2, 3}},
        {"  RGB( 4 , 5 , 6 ) \r\n", RgbColour{4, 5, 6}},
        {"256 0 0\n1 2\nred\n7 8 9\n", RgbColour{7, 8, 9}},
        {"\n", std::nullopt},
        {"", std::nullopt},
        {"300 1 1\n", std::nullopt},  // refused, then end of input
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::rewind(in_);
        ASSERT_EQ(ftruncate(fileno(in_), 0), 0);
        // A fresh set for each case, since choosing a colour stores it among the custom ones.
        CustomColours custom{};
        EXPECT_EQ(console_dialogs::chooseColour(answers(c.input), prompt_, custom), c.result);
    }
    // The prompts were not cleared between cases, so one search after the loop still finds the
    // refusal.
    EXPECT_NE(streamText(prompt_).find("Not a colour: \"256 0 0\"\n"), std::string::npos);

    // A chosen colour is kept among the custom colours and can be picked again.
    CustomColours custom{};
    custom[0] = 0x00030201;  // 0x00BBGGRR
    std::rewind(in_);
    ASSERT_EQ(ftruncate(fileno(in_), 0), 0);
    EXPECT_EQ(console_dialogs::chooseColour(answers("10 20 30\n"), prompt_, custom), (RgbColour{10, 20, 30}));
    // Entry 0 is occupied, so the new colour goes to entry 1. Its bytes run blue, green, red: 30
    // is 1e, 20 is 14 and 10 is 0a.
    EXPECT_EQ(custom[1], 0x001e140au);
    std::rewind(in_);
    ASSERT_EQ(ftruncate(fileno(in_), 0), 0);
    // The numbers typed after c count from 1, so c1 is entry 0, whose value 0x00030201 reads back
    // as red 1, green 2, blue 3. Before that, c17 and c3 are passed over; the entry behind c3 is
    // still zero.
    EXPECT_EQ(console_dialogs::chooseColour(answers("c17\nc3\nc1\n"), prompt_, custom), (RgbColour{1, 2, 3}));
    // Picking a stored colour must not store it a second time in the next entry.
    EXPECT_EQ(custom[2], 0u);
}

TEST(ConsoleMessage, InformationToOutputErrorsToErrorStream) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    console_dialogs::showMessage(out, err, "Good Bye!", "two\nlines", MessageKind::information);
    console_dialogs::showMessage(out, err, "Error", "bad", MessageKind::error);
    // Both streams are compared in full, so a message sent to the wrong one fails on both sides.
    EXPECT_EQ(streamText(out), "[Good Bye!]\ntwo\nlines\n");
    EXPECT_EQ(streamText(err), "[Error]\nbad\n");
    std::fclose(out);
    std::fclose(err);
}

TEST(ColourAnswers, ConsoleAndZenityForms) {
    struct Case {
        std::string text;
        std::optional<RgbColour> console, zenity;
    };
    // The console takes bare numbers and rgb(), while zenity answers come as rgb(), rgba() or hex.
    // The alpha part of rgba() is dropped. Twelve hex digits mean four per channel: ffff, 8080 and
    // 0000 scale down to 255, 128 and 0. "00000255 1 1" is refused despite its value being in
    // range, and so is a comma with nothing behind it.
    const std::vector<Case> cases = {
        {"0 128 255", RgbColour{0, 128, 255}, std::nullopt},
        {"rgb(255,0,0)", RgbColour{255, 0, 0}, RgbColour{255, 0, 0}},
        {"rgba(1,2,3,0.5)", std::nullopt, RgbColour{1, 2, 3}},
        {"#ff8000", std::nullopt, RgbColour{255, 128, 0}},
        {"#ffff80800000", std::nullopt, RgbColour{255, 128, 0}},
        {"rgb(1,2)", std::nullopt, std::nullopt},
        {"rgb(1,2,3,)", std::nullopt, std::nullopt},
        {"1 2 3 4", std::nullopt, std::nullopt},
        {"-1 2 3", std::nullopt, std::nullopt},
        {"00000255 1 1", std::nullopt, std::nullopt},
        {"#ff80", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseConsoleColour(c.text), c.console);
        EXPECT_EQ(zenity_dialogs::parseColourAnswer(c.text), c.zenity);
    }
}

TEST(DefaultExtension, AddedOnlyWhenTheFileNameHasNone) {
    EXPECT_EQ(withDefaultExtension("shot", "ppm"), "shot.ppm");
    EXPECT_EQ(withDefaultExtension("shot.PPM", "ppm"), "shot.PPM");
    // The dot in the folder name does not count as an extension; only the last part of the path is
    // looked at.
    EXPECT_EQ(withDefaultExtension("a.dir/shot", "pdf"), "a.dir/shot.pdf");
    // An empty extension must not leave a lone dot at the end of the name.
    EXPECT_EQ(withDefaultExtension("shot", ""), "shot");
}

TEST(ZenityArguments, VectorsForTheFourServices) {
    using V = std::vector<std::string>;
    // "*.*" becomes "*" because, as a glob, it would hide names that contain no dot.
    EXPECT_EQ(zenity_dialogs::openFileArguments("Open xd_esp.grd", kGridFilters),
              (V{"--file-selection", "--title=Open xd_esp.grd", "--file-filter=*.grd-file | *.grd",
                 "--file-filter=all-files | *"}));
    // Patterns separated by semicolons become separated by blanks, the form zenity expects behind
    // the bar.
    EXPECT_EQ(zenity_dialogs::saveFileArguments("Export", {"Adobe PDF(*.pdf)", "*.pdf;*.PDF"}),
              (V{"--file-selection", "--save", "--confirm-overwrite", "--title=Export",
                 "--file-filter=Adobe PDF(*.pdf) | *.pdf *.PDF"}));
    EXPECT_EQ(zenity_dialogs::colourArguments(), (V{"--color-selection", "--show-palette"}));
    // The text holds one backslash before "new", and the argument must hold two: zenity expands
    // escapes in --text, so a single one would turn "\n" into a line break. The option --no-markup
    // keeps "<b>&" from being parsed as markup.
    EXPECT_EQ(zenity_dialogs::messageArguments("Error", "C:\\new <b>&", MessageKind::error),
              (V{"--error", "--title=Error", "--text=C:\\\\new <b>&", "--no-markup"}));
    EXPECT_EQ(zenity_dialogs::messageArguments("Good Bye!", "a\nb", MessageKind::information)[0], "--info");
}

// Environment changes undone at the end of each test.
class DialogEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"KELVOR_DIALOGS", "DISPLAY", "PATH"}) {
            const char* v = std::getenv(name);
            // The value is copied, since a later setenv can invalidate the pointer from getenv. An
            // unset variable is stored as nullopt, so TearDown can unset it again rather than
            // leave it empty.
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        char pattern[] = "/tmp/kelvor_zenity_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        // A test may have closed the streams it installed, so the pointers to them are dropped
        // here.
        setConsoleDialogStreams(nullptr, nullptr);
        fs::remove_all(dir_);
    }
    // A stand-in zenity that records its arguments and two environment variables,
    // prints `answer` and ends with `status`.
    void fakeZenity(const std::string& answer, int status) {
        const fs::path script = dir_ / "zenity";
        // Each argument is printed on its own line, which makes the argument boundaries visible.
        // The answer stands between single quotes in the script and so must not contain one. The
        // temporary stream closes at the end of this statement; a script still open for writing
        // could not be started. Calling this again replaces the earlier script.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" > '" << (dir_ / "args").string() << "'\n"
                              << "printf '%s %s\\n' \"$GSETTINGS_BACKEND\" \"$NO_AT_BRIDGE\" > '"
                              << (dir_ / "env").string() << "'\n"
                              << "printf '%s\\n' '" << answer << "'\n"
                              << "exit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
        // PATH holds nothing but the test folder, so an installed zenity cannot be picked up
        // instead.
        setenv("PATH", dir_.c_str(), 1);
        setenv("DISPLAY", ":99", 1);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    fs::path dir_;
};

TEST_F(DialogEnvironment, BackendChoice) {
    setenv("KELVOR_DIALOGS", "console", 1);
    EXPECT_EQ(dialogBackend(), DialogBackend::console);
    setenv("KELVOR_DIALOGS", "zenity", 1);
    EXPECT_EQ(dialogBackend(), DialogBackend::zenity);

    fakeZenity("", 0);
    // "auto" and an empty value behave alike. The display and the program are taken away one at a
    // time and put back, so each console result has a single cause.
    for (const char* choice : {"auto", ""}) {
        setenv("KELVOR_DIALOGS", choice, 1);
        EXPECT_EQ(dialogBackend(), DialogBackend::zenity);
        unsetenv("DISPLAY");
        EXPECT_EQ(dialogBackend(), DialogBackend::console);  // no display
        setenv("DISPLAY", ":99", 1);
        setenv("PATH", "/nonexistent", 1);
        EXPECT_EQ(dialogBackend(), DialogBackend::console);  // no zenity
        setenv("PATH", dir_.c_str(), 1);
    }
}

TEST_F(DialogEnvironment, ZenityRunsWithoutShellAndItsAnswersAreUsed) {
    setenv("KELVOR_DIALOGS", "zenity", 1);
    fakeZenity("rgb(10,20,30)", 0);
    CustomColours custom{};
    EXPECT_EQ(chooseColour(custom), (RgbColour{10, 20, 30}));
    // The script records GSETTINGS_BACKEND and NO_AT_BRIDGE in that order; the test does not set
    // them, so it expects the launching code to pass them to the child.
    EXPECT_EQ(readFile(dir_ / "env"), "memory 1\n");

    // Texts reach zenity as single arguments, never through a shell.
    fakeZenity(path("chosen.grd"), 0);
    const std::string title = "Open $(touch " + (dir_ / "pwned").string() + "); x";
    EXPECT_EQ(chooseOpenFile(title, kGridFilters, "r"), path("chosen.grd"));
    // The title, with its blanks, dollar sign and semicolon, must arrive unchanged as one line,
    // that is, as one argument.
    EXPECT_EQ(readFile(dir_ / "args"), "--file-selection\n--title=" + title +
                                           "\n--file-filter=*.grd-file | *.grd\n--file-filter=all-files | *\n");
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));

    // The answer has no extension, so the default one has to be added to what zenity returns too.
    fakeZenity(path("out"), 0);
    EXPECT_EQ(chooseSaveFile("Export", {"Adobe PDF(*.pdf)", "*.pdf"}, "pdf"), path("out.pdf"));

    fakeZenity("", 1);  // the user pressed Cancel
    EXPECT_EQ(chooseOpenFile("Open x", kGridFilters, "r"), std::nullopt);
    EXPECT_EQ(chooseColour(custom), std::nullopt);
    fakeZenity("", 5);  // any other status counts as cancel
    EXPECT_EQ(chooseSaveFile("Export", {"Adobe PDF(*.pdf)", "*.pdf"}, "pdf"), std::nullopt);
    fakeZenity("", 0);
    showMessage("Good Bye!", "text", MessageKind::information);
    EXPECT_EQ(readFile(dir_ / "args"), "--info\n--title=Good Bye!\n--text=text\n--no-markup\n");
}

TEST_F(DialogEnvironment, WithoutZenityTheConsoleAnswers) {
    setenv("KELVOR_DIALOGS", "zenity", 1);
    // The back end is forced to zenity while no program can be found, so the start fails. The call
    // must then report this on the error stream and still get its colour from the console.
    setenv("PATH", "/nonexistent", 1);
    std::FILE* in = std::tmpfile();
    std::FILE* prompts = std::tmpfile();
    std::fputs("1 2 3\n", in);
    std::rewind(in);
    // The streams have to be installed before the call, or the fallback would not read the
    // prepared answer.
    setConsoleDialogStreams(in, prompts);
    CustomColours custom{};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(chooseColour(custom), (RgbColour{1, 2, 3}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot start zenity"), std::string::npos);
    std::fclose(in);
    std::fclose(prompts);
}

}  // namespace
}  // namespace kelvor
