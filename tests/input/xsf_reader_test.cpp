/*
 * Feeds XSF and BXSF text held in memory to the parser and checks the grid, atoms, notes or error
 * that come back. The helpers build data grids whose values equal their own position in the file,
 * so a wrong axis order or a wrongly dropped point shows up as a wrong number. The main rule under
 * test is that a grid spanning a whole crystal cell repeats its first points at the far ends and
 * loses them, while other grids keep all points. Tests that parse assert ok() or its opposite
 * first, because the grid is meaningful only on success and the message only on failure.
 */
#include "input/xsf_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/grid_results.h"

namespace kelvor {
namespace {

// Values 0, 1, 2, ... of an n0 x n1 x n2 general grid, x fastest.
std::string counting(int n0, int n1, int n2) {
    // Lines break after six values, not after n0, so the parser has to count values and not rows.
    // With 60 values the last one already ends its line, and the final newline leaves a blank line
    // before the end keyword.
    std::string t;
    for (int v = 0; v < n0 * n1 * n2; ++v) t += " " + std::to_string(v) + (v % 6 == 5 ? "\n" : "");
    return t + "\n";
}

// The span goes in as it is and must hold three complete lines with their newlines. The origin is
// fixed at zero, and the number of values always fits the three counts.
std::string gridBlock(const std::string& name, int n0, int n1, int n2, const std::string& span) {
    return "BEGIN_BLOCK_DATAGRID_3D\n my block\n BEGIN_DATAGRID_3D_" + name + "\n " + std::to_string(n0) + " " +
           std::to_string(n1) + " " + std::to_string(n2) + "\n 0.0 0.0 0.0\n" + span + counting(n0, n1, n2) +
           " END_DATAGRID_3D\nEND_BLOCK_DATAGRID_3D\n";
}

// One vector per line. The third leans along x, so a mix-up of rows and columns changes the steps.
const std::string kCell = " 3.0 0.0 0.0\n 0.0 4.0 0.0\n 1.0 0.0 5.0\n";

TEST(XsfReader, ACrystalGridOverTheWholeCellDropsItsRepeatedPointsAndIsPeriodic) {
    const std::string text = "# comment\nCRYSTAL\nPRIMVEC\n" + kCell + "PRIMCOORD\n 2 1\n 14 0.0 0.0 0.0\n O 1.5 2.0 2.5\n" +
                             gridBlock("rho", 4, 3, 5, kCell);
    const GridReadResult r = parseXsfText(text, "si.xsf", test::onePass());
    ASSERT_TRUE(r.ok()) << r.error->message;
    const GridData& g = r.grid;
    EXPECT_TRUE(g.periodic);
    // The 4 x 3 x 5 points include both ends of each axis, and the last point repeats the first,
    // so 3 x 2 x 4 remain.
    EXPECT_EQ(g.nx, 3);
    EXPECT_EQ(g.ny, 2);
    EXPECT_EQ(g.nz, 4);
    // A step is the spanning vector divided by the intervals, one fewer than the points in the
    // file: 3.0 / 3 = 1.0 along x, and 1.0 / 4 = 0.25 and 5.0 / 4 = 1.25 for the third vector.
    EXPECT_DOUBLE_EQ(g.step[0][0], 1.0);
    EXPECT_DOUBLE_EQ(g.step[2][0], 0.25);
    EXPECT_DOUBLE_EQ(g.step[2][2], 1.25);
    // Point (i, j, k) of the file holds i + 4*(j + 3*k); the kept ones in order.
    ASSERT_EQ(g.values.size(), 24u);
    // The last kept point (2, 1, 3) is value 2 + 3 * (1 + 2 * 3) = 23 of the grid and holds 2 + 4
    // * (1 + 3 * 3) = 42 from the file.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(g.values[static_cast<std::size_t>(i + 3 * (j + 2 * k))], float(i + 4 * (j + 3 * k)));
    ASSERT_EQ(g.atoms.size(), 2u);
    // The file gives this atom as the number 14 and the next as the symbol O; both forms end up as
    // symbols.
    EXPECT_EQ(g.atoms[0].element, "Si");
    EXPECT_EQ(g.atoms[1].element, "O");
    EXPECT_EQ(g.atoms[1].label, "1");
}

TEST(XsfReader, GridsThatAreNotAWholeCellKeepEveryPoint) {
    // Half the cell along x, and a third vector without the lean of kCell, so this span does not
    // match PRIMVEC.
    const std::string half = " 1.5 0.0 0.0\n 0.0 4.0 0.0\n 0.0 0.0 5.0\n";
    struct Case {
        const char* what;
        std::string text;
    };
    // The first two grids have the same span as the periodic one above but no crystal cell to
    // repeat in. The third has a cell but covers only part of it.
    const Case cases[] = {
        {"a molecule", "MOLECULE\nATOMS\n 6 0.0 0.0 0.0\n 8 1.2 0.0 0.0\n" + gridBlock("rho", 4, 3, 5, kCell)},
        {"atoms without a periodicity keyword", "ATOMS\n 6 0.0 0.0 0.0\n 8 1.2 0.0 0.0\n" + gridBlock("rho", 4, 3, 5, kCell)},
        {"part of a crystal's cell",
         "CRYSTAL\nPRIMVEC\n" + kCell + "PRIMCOORD\n 2 1\n 6 0 0 0\n 8 1.2 0 0\n" + gridBlock("rho", 4, 3, 5, half)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GridReadResult r = parseXsfText(c.text, "m.xsf", test::onePass());
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_FALSE(r.grid.periodic);
        EXPECT_EQ(r.grid.nx, 4);
        EXPECT_EQ(r.grid.nz, 5);
        // Value 59 is the last of 4 * 3 * 5 = 60, which shows that no point was dropped.
        EXPECT_EQ(r.grid.values[59], 59.0f);
        ASSERT_EQ(r.grid.atoms.size(), 2u);
        EXPECT_EQ(r.grid.atoms[0].element, "C");
    }
}

TEST(XsfReader, OfSeveralGridsTheFirstIsReadAndTheOthersNamed) {
    // The second grid starts with DATAGRID_3D_ without BEGIN_, and both spellings have to be
    // counted. The first holds 1 to 8 and the second only nines, so values[0] tells which one was
    // read.
    const std::string text = "CRYSTAL\nPRIMVEC\n" + kCell + "PRIMCOORD\n 1 1\n 6 0 0 0\n" +
                             "BEGIN_BLOCK_DATAGRID_3D\n two\n BEGIN_DATAGRID_3D_first\n 2 2 2\n 0 0 0\n" + kCell +
                             " 1 2 3 4 5 6 7 8\n END_DATAGRID_3D\n DATAGRID_3D_second\n 2 2 2\n 0 0 0\n" + kCell +
                             " 9 9 9 9 9 9 9 9\n END_DATAGRID_3D\nEND_BLOCK_DATAGRID_3D\n";
    const GridReadResult r = parseXsfText(text, "two.xsf", test::onePass());
    ASSERT_TRUE(r.ok()) << r.error->message;
    // Two points across the whole cell leave one after the repeated point is dropped.
    EXPECT_EQ(r.grid.nx, 1);
    EXPECT_EQ(r.grid.values[0], 1.0f);
    bool named = false;
    // The notes may hold other remarks, so all are searched, but the count and both grid names
    // must be in the same one. The grid line is quoted with its leading blank.
    for (const std::string& n : r.grid.notes)
        named = named || (n.find("holds 2 data grids; the first, \" BEGIN_DATAGRID_3D_first\", is read") != std::string::npos &&
                          n.find("DATAGRID_3D_second") != std::string::npos);
    EXPECT_TRUE(named);
}

TEST(XsfReader, TheFirstBandOfABandGrid) {
    const std::string text = "BEGIN_INFO\n Fermi Energy: 0.5\nEND_INFO\nBEGIN_BLOCK_BANDGRID_3D\n bands\n"
                             " BEGIN_BANDGRID_3D_fermi\n 2\n 3 3 3\n 0 0 0\n" +
                             kCell + " BAND: 1\n" + counting(3, 3, 3) + " BAND: 2\n" + counting(3, 3, 3) +
                             " END_BANDGRID_3D\nEND_BLOCK_BANDGRID_3D\n";
    const GridReadResult r = parseXsfText(text, "fs.bxsf", test::onePass());
    ASSERT_TRUE(r.ok()) << r.error->message;
    // A band grid is periodic without any CRYSTAL or PRIMVEC line.
    EXPECT_TRUE(r.grid.periodic);
    EXPECT_EQ(r.grid.nx, 2);
    // The kept point has index 1 + 2 * (1 + 2 * 1) = 7, while its value 13 counts in the file's 3
    // x 3 x 3 points.
    EXPECT_EQ(r.grid.values[7], float(1 + 3 * (1 + 3 * 1)));  // kept point (1, 1, 1) from file point (1, 1, 1)
    EXPECT_TRUE(r.grid.atoms.empty());
}

TEST(XsfReader, DamagedFilesAreRefusedWithFileLineAndWhatWasExpected) {
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"", "x.xsf line 1: no BEGIN_BLOCK_DATAGRID_3D before the end of the file"},
        {"CRYSTAL\nPRIMVEC\n 1 0 0\n 0 1\n", "x.xsf line 4: a cell vector (three numbers) expected, found \" 0 1\""},
        {"CRYSTAL\nPRIMCOORD\n 2 1\n 6 0 0 0\n", "x.xsf line 5: the file ends after 1 of 2 atoms"},
        {"CRYSTAL\nPRIMCOORD\n 1 1\n Qq 0 0 0\n", "x.xsf line 4: atom line (an element and three coordinates within 1e6 Angstrom) expected"},
        {"CRYSTAL\nPRIMCOORD\n 1 1\n C 0 1e300 0\n", "x.xsf line 4: atom line (an element and three coordinates within"},
        {"BEGIN_BLOCK_DATAGRID_3D\n b\n 2 2 2\n", "x.xsf line 3: BEGIN_DATAGRID_3D (the start of a grid) expected"},
        {"BEGIN_BLOCK_DATAGRID_3D\n b\n DATAGRID_3D_x\n 2 1 2\n", "x.xsf line 4: a grid of 2 x 1 x 2 points: at least 2 points"},
        {"BEGIN_BLOCK_DATAGRID_3D\n b\n DATAGRID_3D_x\n 2 2 2\n 0 0 0\n 1 0 0\n 0 1 0\n 1 1 0\n",
         "x.xsf line 8: the three axis vectors do not span a cell"},
        {"BEGIN_BLOCK_DATAGRID_3D\n b\n DATAGRID_3D_x\n 2 2 2\n 0 0 0\n 1 0 0\n 0 1 0\n",
         "x.xsf line 8: the file ends before a spanning vector of the grid"},
        {"BEGIN_BLOCK_DATAGRID_3D\n b\n DATAGRID_3D_x\n 2 2 2\n 0 0 0\n 1 0 0\n 0 1 0\n 0 0 1\n 1 2 3\n",
         "x.xsf line 9: the file ends after 3 of 8 values"},
        {"BEGIN_BLOCK_DATAGRID_3D\n b\n DATAGRID_3D_x\n 2 2 2\n 0 0 0\n 1 0 0\n 0 1 0\n 0 0 1\n 1 2 inf\n",
         "x.xsf line 9: value \"inf\" is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const GridReadResult r = parseXsfText(c.text, "x.xsf", test::onePass());
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->message;
    }
}

// Comments and blank lines before the keyword are skipped. CRYSTAL followed by other words is not
// the keyword, but ATOMS may have a number after it.
TEST(XsfReader, RecognisedByItsFirstKeyword) {
    EXPECT_TRUE(looksLikeXsf("# made by a program\n\nCRYSTAL\nPRIMVEC\n"));
    EXPECT_TRUE(looksLikeXsf("ATOMS 3\n"));
    EXPECT_TRUE(looksLikeXsf("BEGIN_BLOCK_DATAGRID_3D\n"));
    EXPECT_FALSE(looksLikeXsf("CRYSTAL density of the cell\nsecond line\n"));  // a cube file's title
    EXPECT_FALSE(looksLikeXsf("3DGRDFIL 0\n"));
    EXPECT_FALSE(looksLikeXsf(""));
}

}  // namespace
}  // namespace kelvor
