// XD master and result files: reading model, records, conversion and frame alignment.
#include "input/xd_result_reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/structure_fixtures.h"

namespace kelvor {
namespace {

using namespace kelvor::test;

// The last three characters are cut off without looking at them and "mas" is appended, so "abc"
// becomes just "mas". A name shorter than three characters, the empty one included, keeps what it
// has, gets ".mas" added and leaves a note for the user.
TEST(XdMasterPath, ReplacesTheLastThreeCharacters) {
    struct Case {
        const char* structure;
        const char* master;
        bool note;
    } cases[] = {{"xd.res", "xd.mas", false}, {"../run2/xd.res", "../run2/xd.mas", false},
                 {"abc", "mas", false},      {"ab", "ab.mas", true},
                 {"", ".mas", true}};
    for (const auto& c : cases) {
        std::string note;
        EXPECT_EQ(masterFilePathFor(c.structure, &note), c.master) << c.structure;
        EXPECT_EQ(!note.empty(), c.note) << c.structure;
    }
}

// The first line with CELL anywhere in it decides, indented or not. A comment that mentions CELL
// therefore hides a good line further down, and a second CELL line is ignored. Numbers are read
// until one fails: in "5.1(2) 6 7" the bracket stops the reading after 5.1, so valuesRead is 1
// although the cell counts as found.
TEST(XdMasterCell, TakesTheFirstLineContainingCell) {
    struct Case {
        const char* text;
        bool found;
        int values;
        double a;
    } cases[] = {
        {"TITLE x\n\n   CELL 5 6 7 90 120 90\nCELL 1 1 1 90 90 90\n", true, 6, 5},
        {"! CELL in a comment comes first\nCELL 5 6 7 90 120 90\n", false, 0, 0},
        {"CELL 5.1(2) 6 7 90 90 90\n", true, 1, 5.1},
        {"CELL 5 6 7\r\n", true, 3, 5},
        {"no cell here\n", false, 0, 0},
    };
    for (const auto& c : cases) {
        XdMasterCell cell = parseXdMasterCell(c.text);
        EXPECT_EQ(cell.found, c.found) << c.text;
        EXPECT_EQ(cell.valuesRead, c.values) << c.text;
        if (c.values) {
            EXPECT_DOUBLE_EQ(cell.values[0], c.a) << c.text;
        }
    }
}

TEST(XdResult, ReadsRecordsWithTheLineReadingModel) {
    XdResultText r = parseXdResult(fixtureText("molecule_xd.res"), 10, "molecule_xd.res");
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.messages.empty()) << r.messages.front();
    EXPECT_TRUE(r.usageFound);
    EXPECT_EQ(r.usageCount, 4);
    // An ASSERT, because the lines below index records 0 to 3.
    ASSERT_EQ(r.records.size(), 4u);
    // Lines are counted from 1 at the top of the file, not from the USAGE line.
    EXPECT_EQ(r.records[0].line, 9);
    EXPECT_TRUE(r.records[0].coordinatesRead);
    EXPECT_EQ(r.records[0].fractional, (Vec3{0.1, 0.2, 0.3}));
    // A lone first U value with five zeros is an isotropic atom. The parser keeps it as written;
    // applyXdResult later spreads it over the diagonal.
    EXPECT_EQ(r.records[0].u, (std::array<double, 6>{0.0153, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.records[1].fractional, (Vec3{0.4, 0.1, 0.3}));  // lower-case name counts as an atom line
    EXPECT_EQ(r.records[1].u, (std::array<double, 6>{0.020, 0.030, 0.040, 0.001, 0.002, 0.003}));
    EXPECT_FALSE(r.records[3].coordinatesRead);  // only the first three are parsed
    EXPECT_EQ(r.records[3].u[0], 0.030);
    // The atom list limits the records read.
    EXPECT_EQ(parseXdResult(fixtureText("molecule_xd.res"), 2, "x").records.size(), 2u);
}

TEST(XdResult, ProblemsGiveMessagesAndDefinedValues) {
    const std::string head = "1\n2\n3\n4\n5\n6\n";
    struct Case {
        const char* what;
        std::string text;
        std::size_t records;
        const char* message;  // part of the first message
    } cases[] = {
        {"no USAGE line", head + "NOTUSAGE 3\nC(1) 1 1 1 1 1 1 1 1 1 1 1 0.1 0.2 0.3\n0.01 0 0 0 0 0\n", 0,
         " line 7: the seventh line is not \"USAGE"},
        {"USAGE without a number", head + "USAGE x\n", 0, " line 7"},
        {"file ends in the header", "1\n2\n3\n", 0, ": the file ends before its seventh line"},
        {"too few integers", head + "USAGE 1\nC(1) 1 1 1 1 0.1 0.2 0.3\n0.01 0.02 0.03 0 0 0\n", 1,
         " line 8: atom line \"C(1) 1 1 1 1 0.1 0.2 0.3\" does not have"},
        {"U values cut short", head + "USAGE 2\nC(1) 1 1 1 1 1 1 1 1 1 1 1 0.1 0.2 0.3\n0.01 0.02\nC(2) 1 1 1 1 1 1 1 1 1 1 1 0.1 0.2 0.3\n0.01 0 0 0 0 0\n",
         2, " line 8: only 2 of the six U values"},
        {"U value far beyond any crystal", head + "USAGE 1\nC(1) 1 1 1 1 1 1 1 1 1 1 1 0.1 0.2 0.3\n0.01 0.02 1e300 0 0 0\n", 1,
         " line 8: U value 1E+300 of the atom is not plausible (at most 10 Angstrom^2 in size); its six U values are 0\n"},
        {"U value that is no number", head + "USAGE 1\nC(1) 1 1 1 1 1 1 1 1 1 1 1 0.1 0.2 0.3\n0.01 0.02 nan 0 0 0\n", 1,
         " line 8: U value NAN of the atom is not plausible"},
    };
    // The atom limit of 5 is above every record count in the table, so the text alone decides how
    // many records come out. An atom line with too few integers still yields its record.
    for (const auto& c : cases) {
        XdResultText r = parseXdResult(c.text, 5, "t.res");
        ASSERT_EQ(r.records.size(), c.records) << c.what;
        ASSERT_FALSE(r.messages.empty()) << c.what;
        EXPECT_NE(r.messages[0].find(std::string("t.res") + c.message), std::string::npos)
            << c.what << ": " << r.messages[0];
    }
    // The record cut short keeps its two values and zeros; the next atom line is still found.
    XdResultText cut = parseXdResult(cases[4].text, 5, "t.res");
    EXPECT_EQ(cut.records[0].u, (std::array<double, 6>{0.01, 0.02, 0, 0, 0, 0}));
    EXPECT_EQ(cut.records[1].fractional, (Vec3{0.1, 0.2, 0.3}));
    // One implausible or non-numeric value clears all six, also the 0.01 and 0.02 read before it,
    // unlike the record cut short. The numbers 4, 5 and 6 are positions in the table above, so new
    // rows belong at its end.
    for (int k : {5, 6}) EXPECT_EQ(parseXdResult(cases[k].text, 5, "t.res").records[0].u, (std::array<double, 6>{}));
}

TEST(XdResult, ConvertsAlignsAndCopiesToSymmetryEquivalents) {
    XdResultText r = parseXdResult(fixtureText("molecule_xd.res"), 10, "molecule_xd.res");
    // Six atoms face four records: C1 appears twice, as a symmetry copy does, and N9 has no
    // record. Records are matched by element and label, not by position in the list.
    Atoms atoms = atomsFor({{0.1, 0.2, 0.3}, {0.4, 0.1, 0.3}, {0.3, 0.5, 0.1}},
                           {{"C", "1"}, {"O", "1"}, {"N", "1"}, {"H", "1"}, {"C", "1"}, {"N", "9"}});
    UnitCell cell = monoclinic();
    StructureDisplacements d = applyXdResult(r, cell, atoms.view(), 20, "molecule_xd.res");
    ASSERT_TRUE(d.displacement);
    const auto& u = *d.displacement;
    ASSERT_EQ(u.size(), 6u);
    // The isotropic 0.0153 becomes three equal diagonal values with zero off-diagonal ones.
    EXPECT_EQ(u[0], (std::array<double, 6>{0.0153, 0.0153, 0.0153, 0, 0, 0}));
    EXPECT_EQ(u[1], convertDisplacement(cell, {0.020, 0.030, 0.040, 0.001, 0.002, 0.003}));
    // The fourth record has no parsed coordinates but its U value is still applied.
    EXPECT_EQ(u[3], (std::array<double, 6>{0.030, 0.030, 0.030, 0, 0, 0}));
    EXPECT_EQ(u[4], u[0]);  // C1 again: a symmetry copy
    // An atom without a record gets zeros, so the list stays as long as the atom list, and the
    // warning below names the atom.
    EXPECT_EQ(u[5], (std::array<double, 6>{}));
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_NE(d.warnings[0].find("atom N9"), std::string::npos) << d.warnings[0];
    ASSERT_TRUE(d.frameRotation);
    // A quarter turn about the z axis.
    const Mat3 expected{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR((*d.frameRotation)[i][j], expected[i][j], 1e-5);
}

TEST(XdResult, NoFrameWithThreeRecordsAndIdentityForADegenerateTriad) {
    std::string three = fixtureText("molecule_xd.res");
    // Both strings have seven characters, so the rest of the file stays where it was. Four atoms
    // are allowed, so it is the USAGE count that limits the records to three. That is too few for
    // a frame rotation, but the displacements are still set.
    three.replace(three.find("USAGE 4"), 7, "USAGE 3");
    Atoms atoms = atomsFor({{0.1, 0.2, 0.3}, {0.4, 0.1, 0.3}, {0.3, 0.5, 0.1}},
                           {{"C", "1"}, {"O", "1"}, {"N", "1"}, {"H", "1"}});
    UnitCell cell = monoclinic();
    StructureDisplacements d = applyXdResult(parseXdResult(three, 4, "x"), cell, atoms.view(), 20, "x");
    EXPECT_FALSE(d.frameRotation);
    EXPECT_NE((*d.displacement)[2], (std::array<double, 6>{}));

    Atoms collinear = atoms;
    // With two of the three points in one place the triad has no plane. The result is then an
    // identity rotation with a warning, not a missing rotation as with three records.
    collinear.positions[1] = collinear.positions[0];
    cell = monoclinic();
    d = applyXdResult(parseXdResult(fixtureText("molecule_xd.res"), 4, "x"), cell, collinear.view(), 20, "x");
    ASSERT_TRUE(d.frameRotation);
    EXPECT_EQ(*d.frameRotation, identityMatrix());
    ASSERT_FALSE(d.warnings.empty());
    EXPECT_NE(d.warnings[0].find("do not fix a frame"), std::string::npos);
}

TEST(XdResult, UnusableCellKeepsValuesUnconvertedWithAWarning) {
    Atoms atoms = atomsFor({}, {{"C", "1"}, {"O", "1"}});
    // Default-constructed, with no lengths or angles given, so there is nothing to convert with.
    UnitCell never;
    std::string text = "1\n2\n3\n4\n5\n6\nUSAGE 2\nC(1) 1 1 1 1 1 1 1 1 1 1 1 0.1 0.2 0.3\n0.01 0.02 0.03 0.001 0 0\n"
                       "O(1) 1 1 1 1 1 1 1 1 1 1 1 0.1 0.2 0.3\n0.01 0 0 0 0 0\n";
    StructureDisplacements d = applyXdResult(parseXdResult(text, 2, "x"), never, atoms.view(), 20, "x");
    EXPECT_EQ((*d.displacement)[0], (std::array<double, 6>{0.01, 0.02, 0.03, 0.001, 0, 0}));
    // One warning for the whole structure, not one for each of the two atoms.
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_NE(d.warnings[0].find("cannot be used"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
