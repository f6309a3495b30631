#include "input/xd_grid_reader.h"
#include "support/damaged_text.h"
#include "support/file_text.h"
#include "support/grid_results.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelvor {
namespace {

// A 3 x 2 x 2 grid, box 6 x 4 x 2 Angstrom, values 0..11 in file order.
const char* const kSmallGrid =
    "3DGRDFIL  0\n"
    "test grid\n"
    "! Gridpoints, Origin, Physical Dimensions\n"
    "     3      2      2\n"
    "  -3.0 -2.0 -1.0\n"
    "   6.0  4.0  2.0\n"
    "! Objects\n"
    "2\n"
    "C(1)   0.0  0.0  0.0  extra text\n"
    "O(1)   3.0 -2.0  1.0\n"
    "! Connections\n"
    "0\n"
    "! Values\n"
    "  0.0 1.0 2.0 3.0 4.0 5.0\n"
    "  6.0 7.0 8.0 9.0 10.0 11.0 99.0 98.0\n";

std::string withCrlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(XdAtomWord, ElementAndLabelRules) {
    struct Case {
        const char* word;
        const char* element;
        const char* label;
    };
    const Case cases[] = {
        {"C(12)", "C", "12"}, {"Cl(1)", "Cl", "1"},  {"CL1", "Cl", "1"},     {"O1A", "O", "1A"},
        {"N", "N", ""},       {"X1_C(1)", "C", "1"}, {"X12_C(1)", "C", "1"}, {"H(1)", "H", "1"},
        {"X", "", ""},        {"X1", "", ""},        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        std::string element, label;
        splitXdAtomWord(c.word, element, label);
        EXPECT_EQ(element, c.element);
        EXPECT_EQ(label, c.label);
    }
}

TEST(XdGridReader, SmallGridHeaderAtomsAndValues) {
    for (const std::string& text : {std::string(kSmallGrid), withCrlf(kSmallGrid)}) {
        GridReadResult r = parseXdGridText(text, "small.grd", GridReadOptions{});
        ASSERT_TRUE(r.ok()) << r.error->message;
        const GridData& g = r.grid;
        EXPECT_EQ(g.nx, 3);
        EXPECT_EQ(g.ny, 2);
        EXPECT_EQ(g.nz, 2);
        EXPECT_EQ(g.origin, (std::array<double, 3>{-3, -2, -1}));
        EXPECT_EQ(g.edge, (std::array<double, 3>{6, 4, 2}));
        EXPECT_EQ(g.declaredAtomCount, 2);
        ASSERT_EQ(g.atoms.size(), 2u);
        EXPECT_EQ(g.atoms[0].element, "C");
        EXPECT_EQ(g.atoms[0].label, "1");
        EXPECT_EQ(g.atoms[0].position, (std::array<float, 3>{0.5f, 0.5f, 0.5f}));
        // x = edgeX/2 lies at 1.0; y and z are divided by the x edge as well.
        EXPECT_EQ(g.atoms[1].position, (std::array<float, 3>{1.0f, static_cast<float>(-2.0 / 6.0 + 0.5), static_cast<float>(1.0 / 6.0 + 0.5)}));
        ASSERT_TRUE(g.valuesRead);
        ASSERT_EQ(g.values.size(), 12u);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(g.values[i], static_cast<float>(i));  // extra tokens ignored
        EXPECT_TRUE(g.warnings.empty());
    }
}

TEST(XdGridReader, FortranExponentsLongLinesAndSkippedParts) {
    std::string text = kSmallGrid;
    // One line of 12 values, far longer than 120 characters, with Fortran exponents.
    std::string values = "! Values\n -0.1250000000000-100";
    for (int i = 1; i < 12; ++i) values += std::string(1 + i % 3, ' ') + "0.1250000000000-100";
    text = text.substr(0, text.find("! Values")) + values + "\n";
    text.insert(text.find("! Gridpoints"), "comment " + std::string(300, '*') + "\n");
    GridReadResult r = parseXdGridText(text, "f.grd", GridReadOptions{});
    ASSERT_TRUE(r.ok()) << r.error->message;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.grid.values[i], 0.0f);
    EXPECT_TRUE(std::signbit(r.grid.values[0]));

    // Atoms already known and a stored surface in use: neither section is needed.
    std::string bare = "3DGRDFIL 0\nGridpoints\n2 2 2\n0 0 0\n1 1 1\n";
    GridReadOptions options;
    options.atomsLoaded = true;
    options.valuesWanted = false;
    r = parseXdGridText(bare, "bare.grd", options);
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_TRUE(r.grid.headerRead);
    EXPECT_FALSE(r.grid.atomsRead);
    EXPECT_EQ(r.grid.declaredAtomCount, -1);
    EXPECT_FALSE(r.grid.valuesRead);
    EXPECT_TRUE(r.grid.values.empty());
}

TEST(XdGridReader, OverlongAtomWordsAreCutWithWarning) {
    std::string text = kSmallGrid;
    const std::string longWord = "Cl(" + std::string(30, '7') + ")";
    text.replace(text.find("O(1)"), 4, longWord);
    GridReadResult r = parseXdGridText(text, "long.grd", GridReadOptions{});
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(r.grid.atoms[1].element, "Cl");
    // The word is cut to 23 characters, its label (without brackets) to 19.
    EXPECT_EQ(r.grid.atoms[1].label, std::string(19, '7'));
    ASSERT_EQ(r.grid.warnings.size(), 2u);
    EXPECT_NE(r.grid.warnings[0].find("long.grd line 10: atom name"), std::string::npos) << r.grid.warnings[0];
    EXPECT_NE(r.grid.warnings[1].find("atom label"), std::string::npos) << r.grid.warnings[1];
}

using kelvor::test::expectSameResult;

TEST(XdGridReader, PiecesOnSeveralThreadsGiveTheOnePassResult) {
    // As for cube files: a good file, faults at several places (the first in the file
    // is reported), damaged files; read in pieces, the result is the one-pass result.
    std::string big = kSmallGrid;
    big.replace(big.find("     3      2      2"), 20, "5 4 3");
    big = big.substr(0, big.find("! Values\n") + 9);
    for (int i = 0; i < 60; ++i) big += (i % 9 == 0 ? "  " : " ") + std::to_string(i) + ".25" + (i % 8 == 7 ? "\n" : "");
    big += "\n";
    std::vector<std::string> texts = {kSmallGrid, big};
    std::string bad = big;
    bad.replace(bad.find(" 41.25"), 6, " inf");
    bad.replace(bad.find(" 12.25"), 6, " 1,5");
    texts.push_back(bad);
    texts.push_back(big.substr(0, big.size() - 12));
    std::mt19937 random(31);
    for (int trial = 0; trial < 80; ++trial) {
        // The alphabet takes the literal's closing NUL as a character too.
        texts.push_back(test::damagedText(big, 1 + trial % 3, std::string_view(" \n-+.E0123456789xn", 19), random, 2));
    }
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        GridReadOptions one;
        one.threads = 1;
        const GridReadResult expected = parseXdGridText(text, "p.grd", one);
        for (int threads : {2, 3, 4}) {
            for (std::size_t pieceBytes : {3, 40}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << pieceBytes);
                GridReadOptions options;
                options.threads = threads;
                options.pieceBytes = pieceBytes;
                expectSameResult(parseXdGridText(text, "p.grd", options), expected);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(XdGridReader, FailuresNameFileLineAndStatus) {
    auto replaced = [](const std::string& from, const std::string& to) {
        std::string text = kSmallGrid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string text;
        GridReadOptions options;
        std::string message;  // start of the expected message
        int line;
    };
    GridReadOptions mismatch;
    mismatch.requiredDims = std::array<int, 3>{3, 2, 3};
    const Case cases[] = {
        {replaced("3DGRDFIL", "3DGRIDFILE"), {},
         "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\nPlease start with 3D-XD-grid file!!\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
         "bad.grd is not an XD grid file\n", 1},
        {"", {}, "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\nPlease start", 1},
        {replaced("Gridpoints", "Gridpunkte"), {}, "bad.grd: no line containing \"Gridpoints\"", 0},
        {replaced("     3      2      2", "3 2.5 2"), {}, "bad.grd line 4: grid dimensions expected (three whole numbers), found \"2.5\"", 4},
        {replaced("     3      2      2", "3 0 2"), {}, "bad.grd line 4: grid dimensions must be positive (3 0 2)", 4},
        {replaced("   6.0  4.0  2.0", "6.0 x 2.0"), {}, "bad.grd line 6: origin and edge lengths expected (six numbers), found \"x\"", 6},
        {replaced("   6.0  4.0  2.0", "6.0 -4.0 2.0"), {}, "bad.grd line 6: box edge lengths must be positive", 6},
        // Beyond any molecule's box (areas and volumes would overflow) and beyond any atom.
        {replaced("   6.0  4.0  2.0", "1e300 4.0 2.0"), {}, "bad.grd line 6: a box edge of length 1E+300 is not plausible (1e-4 to 1e6 Angstrom)", 6},
        {replaced("   6.0  4.0  2.0", "6.0 4.0 1e-300"), {}, "bad.grd line 6: a box edge of length 1E-300 is not plausible", 6},
        {replaced("  -3.0 -2.0 -1.0", "-3.0 -2e7 -1.0"), {}, "bad.grd line 6: the origin (-3 -2E+07 -1) is not plausible", 6},
        {replaced("O(1)   3.0 -2.0  1.0", "O(1) 3.0 -2.0 1e300"), {}, "bad.grd line 10: the atom position (3 -2 1E+300 Angstrom) is not plausible", 10},
        {"3DGRDFIL 0\nGridpoints\n3 2\n", {}, "bad.grd line 4: grid dimensions expected (three whole numbers), found the end of the file", 4},
        {replaced("! Objects", "!Objects"), {}, "bad.grd: no line \"! Objects\"", 0},
        {replaced("! Objects\n2", "! Objects\n-2"), {}, "bad.grd line 8: atom count expected after \"! Objects\", found \"-2\"", 8},
        {replaced("O(1)   3.0 -2.0  1.0", "O(1) 3.0 -2.0"), {}, "bad.grd line 10: atom line needs a name and three coordinates", 10},
        {replaced("! Objects\n2", "! Objects\n20"), {}, "bad.grd line 11: atom line needs a name and three coordinates: \"! Connections\"", 11},
        {replaced("! Values", "! Values:"), {}, "bad.grd: no line \"! Values\"", 0},
        // The line on which the file ends, not the number of values read (6).
        {replaced("  6.0 7.0 8.0 9.0 10.0 11.0 99.0 98.0\n", ""), {}, "Read error in bad.grd line 14 \n", 14},
        {replaced("  6.0 7.0 8.0 9.0 10.0 11.0 99.0 98.0\n", "  6.0 7.0"), {}, "Read error in bad.grd line 15 \n", 15},
        {replaced("9.0", "9,0"), {}, "bad.grd line 15: value \"9,0\" is not a number\n", 15},
        {replaced("9.0", "9E99"), {}, "bad.grd line 15: value \"9E99\" is out of range\n", 15},
        // Bytes of a garbage file reach the terminal escaped, never as a control sequence.
        {replaced("9.0", "9\x1b[31m"), {}, "bad.grd line 15: value \"9\\x1B[31m\" is not a number\n", 15},
        {kSmallGrid, mismatch, "bad.grd line 6: a grid of 3 x 2 x 2 points does not match the IsoGrid's 3 x 2 x 3\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        GridReadResult r = parseXdGridText(c.text, "bad.grd", c.options);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->message.substr(0, c.message.size()), c.message) << r.error->message;
        EXPECT_EQ(r.error->line, c.line);
        EXPECT_EQ(r.error->exitStatus, 1);
        EXPECT_EQ(r.error->path, "bad.grd");
    }
}

TEST(XdGridReader, NonFiniteValuesAreRefusedWithTheirLine) {
    // Every spelling the number conversions take for NaN and infinity; one such
    // value would spoil the surface, its statistics and the volume without a word.
    const char* const tokens[] = {"nan", "NaN", "-nan", "+nan", "nan(123)", "inf", "-inf", "+INF", "Infinity", "-infinity"};
    for (const char* token : tokens) {
        SCOPED_TRACE(token);
        std::string text = kSmallGrid;
        text.replace(text.find("9.0"), 3, token);
        GridReadResult r = parseXdGridText(text, "nan.grd", GridReadOptions{});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error->message, "nan.grd line 15: value \"" + std::string(token) + "\" is not a finite number\n");
        EXPECT_EQ(r.error->line, 15);
        EXPECT_EQ(r.error->exitStatus, 1);
    }
    // Past the last value needed the token is not read at all.
    std::string text = kSmallGrid;
    text.replace(text.find("99.0"), 4, "nan");
    EXPECT_TRUE(parseXdGridText(text, "nan.grd", GridReadOptions{}).ok());
}

TEST(XdGridReader, FileEndingAtEveryPlaceFailsCleanly) {
    // Every prefix of a valid file is either an error or (past the values) fine;
    // none may hang or read past its end.
    const std::string text = kSmallGrid;
    // The last token cut short ("1", "11", "11.") is still a number.
    const std::size_t valuesEnd = text.find("11.0") + 1;
    for (std::size_t n = 0; n < text.size(); ++n) {
        GridReadResult r = parseXdGridText(std::string_view(text).substr(0, n), "cut.grd", GridReadOptions{});
        EXPECT_EQ(r.ok(), n >= valuesEnd) << n;
    }
}

TEST(XdGridReader, TruncatedHeaderClaimingAHugeGridReservesLittle) {
    std::string text = kSmallGrid;
    text.replace(text.find("     3      2      2"), 20, "1000 1000 1000");
    GridReadResult r = parseXdGridText(text, "huge.grd", GridReadOptions{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "Read error in huge.grd line 15 \n");  // the file's last line
    EXPECT_LT(r.grid.values.size(), 100u);
}

TEST(XdGridReader, UnreadableFileSaysSo) {
    // A folder opens as a file here, but every read fails.
    std::FILE* folder = std::fopen(KELVOR_TEST_DATA, "r");
    ASSERT_NE(folder, nullptr);
    GridReadResult r = parseXdGridFile(folder, "data", GridReadOptions{});
    std::fclose(folder);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message, "data: reading failed: Is a directory\n");
    EXPECT_EQ(r.error->exitStatus, 1);
}

TEST(XdGridReader, DamagedFilesNeverCrash) {
    // Seeded damage: characters replaced, removed or doubled. Each result is an
    // error or a complete grid (under the sanitizers: no read out of bounds).
    const std::string original = kSmallGrid;
    const std::string alphabet = " \n\r\t-+.E0123456789X_()!a";
    std::mt19937 random(11);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string text = test::damagedText(original, 1 + trial % 4, alphabet, random);
        GridReadOptions options;
        options.atomsLoaded = trial % 5 == 0;
        GridReadResult r = parseXdGridText(text, "damaged.grd", options);
        if (r.ok()) {
            ASSERT_EQ(r.grid.values.size(), static_cast<std::size_t>(r.grid.nx) * r.grid.ny * r.grid.nz) << text;
        } else {
            ASSERT_FALSE(r.error->message.empty());
        }
    }
}

TEST(XdGridReader, RealFormamideFile) {
    const std::string path = std::string(KELVOR_EXAMPLES) + "/formamide_rho.grd";
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    GridReadOptions onePass;
    onePass.threads = 1;
    GridReadResult r = parseXdGridFile(file, path, onePass);
    std::fclose(file);
    ASSERT_TRUE(r.ok()) << r.error->message;
    const GridData& g = r.grid;
    EXPECT_EQ(g.nx, 66);
    EXPECT_EQ(g.ny, 57);
    EXPECT_EQ(g.nz, 53);
    EXPECT_DOUBLE_EQ(g.origin[0], -3.43965212);
    EXPECT_DOUBLE_EQ(g.edge[0], 6.98513969);
    EXPECT_DOUBLE_EQ(g.edge[1], 6.03262064);
    EXPECT_DOUBLE_EQ(g.edge[2], 5.60927884);
    ASSERT_EQ(g.atoms.size(), 6u);
    const char* names[6][2] = {{"N", "1"}, {"C", "1"}, {"O", "1"}, {"H", "1"}, {"H", "2"}, {"H", "3"}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.atoms[i].element, names[i][0]);
        EXPECT_EQ(g.atoms[i].label, names[i][1]);
    }
    EXPECT_FLOAT_EQ(g.atoms[0].position[0], static_cast<float>(-0.7329719 / 6.98513969 + 0.5));
    ASSERT_EQ(g.values.size(), 66u * 57u * 53u);
    EXPECT_FLOAT_EQ(g.values[0], 2.62425E-10f);
    EXPECT_FLOAT_EQ(g.values[6], 3.94333E-09f);

    // Read from the file in small pieces on three threads, the next piece of the file
    // read while the last is parsed: the same values.
    for (int threads : {2, 3}) {
        file = std::fopen(path.c_str(), "r");
        ASSERT_NE(file, nullptr);
        GridReadOptions pieces;
        pieces.threads = threads;
        pieces.pieceBytes = 3000;
        GridReadResult p = parseXdGridFile(file, path, pieces);
        std::fclose(file);
        ASSERT_TRUE(p.ok()) << p.error->message;
        ASSERT_EQ(p.grid.values.size(), g.values.size());
        ASSERT_EQ(std::memcmp(p.grid.values.data(), g.values.data(), g.values.size() * sizeof(float)), 0);
    }

    // The file read through the buffer and the same text in memory agree.
    GridReadResult m = parseXdGridText(test::readFile(path), path, GridReadOptions{});
    ASSERT_TRUE(m.ok());
    ASSERT_EQ(m.grid.values.size(), g.values.size());
    for (std::size_t i = 0; i < g.values.size(); ++i) ASSERT_EQ(m.grid.values[i], g.values[i]) << i;
}

}  // namespace
}  // namespace kelvor
