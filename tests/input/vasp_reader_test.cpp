#include "input/vasp_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/grid_results.h"

namespace kelvor {
namespace {

// A cubic cell of edge 2 * 1.5 = 3 Angstrom (scale 1.5), a 2 x 2 x 3 grid.
std::string header(const std::string& speciesLines, const std::string& coordinates = "Direct\n 0 0 0\n 0.5 0.5 0.5\n") {
    // Both arguments must end with a line end, since the pieces are joined as they are. An added
    // or dropped line here shifts the line numbers expected in the refusal messages.
    return "Si O\n 1.5\n 2 0 0\n 0 2 0\n 0 0 2\n" + speciesLines + coordinates;
}
// The leading line end makes the blank line between the atoms and the point counts. The 2 * 2 * 3
// = 12 values are deliberately spread over lines of unequal length.
const std::string kValues = "\n 2 2 3\n 1 2 3 4 5\n 6 7 8 9 10\n 11 12\n";

TEST(VaspReader, HeaderAtomsAndValuesOfAChgcar) {
    // The text behind the twelfth value is not numeric, so parsing succeeds only if reading stops
    // once the point counts are satisfied.
    const GridReadResult r = parseVaspText(header("Si O\n1 1\n") + kValues + "augmentation occupancies 1 2\n 0.5 0.5\n",
                                           "run/CHGCAR", test::onePass());
    // The streamed message is evaluated only when the check fails, so r.error is dereferenced just
    // for a result that is not ok.
    ASSERT_TRUE(r.ok()) << r.error->message;
    const GridData& g = r.grid;
    EXPECT_EQ(g.nx, 2);
    EXPECT_EQ(g.ny, 2);
    EXPECT_EQ(g.nz, 3);
    EXPECT_TRUE(g.periodic);
    // The step is the edge divided by the number of points, not by the gaps between them: 3 / 2 =
    // 1.5 along x and 3 / 3 = 1 along z.
    EXPECT_DOUBLE_EQ(g.step[0][0], 1.5);
    EXPECT_DOUBLE_EQ(g.step[2][2], 1.0);
    EXPECT_DOUBLE_EQ(g.edge[2], 3.0);
    // Values are stored times the cell volume (27 Angstrom^3), x fastest as in the file.
    ASSERT_EQ(g.values.size(), 12u);
    // Value i of the file is i + 1, so the first is expected as 1 / 27 and the last as 12 / 27.
    for (std::size_t i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(g.values[i], float((i + 1) / 27.0)) << i;
    EXPECT_EQ(g.valueUnit, "e/Ang^3");
    ASSERT_EQ(g.notes.size(), 1u);
    EXPECT_NE(g.notes[0].find("divided by the cell volume (27 Ang^3)"), std::string::npos) << g.notes[0];
    ASSERT_EQ(g.atoms.size(), 2u);
    EXPECT_EQ(g.atoms[0].element, "Si");
    EXPECT_EQ(g.atoms[0].label, "1");
    EXPECT_EQ(g.atoms[1].element, "O");
    // The first point lies at ((0.5)/nx, ...) of the box: x = 0 is 0.25 of the 3 Angstrom edge.
    EXPECT_NEAR(g.atoms[0].position[0], 0.25, 1e-6);
    // The same half-step shift applies to the second atom: (0.5 * 2 + 0.5) / 2 = 0.75.
    EXPECT_NEAR(g.atoms[1].position[0], 0.75, 1e-6);
}

// Different spellings of the header must lead to the same 3 Angstrom cell, so the loop can check
// one edge length for all cases.
TEST(VaspReader, HeaderVariants) {
    struct Case {
        const char* what;
        std::string text;
        const char* path;
        // Labels number the atoms within their species, starting again at 1: counts "1 2" for Si
        // and O give 1, 1, 2.
        std::vector<std::string> elements, labels;
        double firstX;        // unit-box x of the first atom
        float firstValue;
        bool warned;
    };
    // With a negative scale the factor follows from the volume: the unit vectors span 1, so -27
    // gives the cube root of 27 / 1 = 3 and again an edge of 3. Where no species can be named, the
    // element becomes X and a warning is due.
    const Case cases[] = {
        {"VASP 4: the comment line names the species", header("1 2\n", "Direct\n 0 0 0\n 0.5 0 0\n 0 0.5 0\n") + kValues,
         "CHGCAR", {"Si", "O", "O"}, {"1", "1", "2"}, 0.25, float(1 / 27.0), false},
        {"VASP 4 without names", "no names here\n 1.5\n 2 0 0\n 0 2 0\n 0 0 2\n 2\nDirect\n 0 0 0\n 0.5 0 0\n" + kValues,
         "CHGCAR", {"X", "X"}, {"1", "2"}, 0.25, float(1 / 27.0), true},
        {"Cartesian coordinates are scaled", header("Si O\n1 1\n", "Cartesian\n 0 0 0\n 1 1 1\n") + kValues, "CHGCAR",
         {"Si", "O"}, {"1", "1"}, 0.25, float(1 / 27.0), false},
        {"selective dynamics, POTCAR-style names, CRLF",
         "c\r\n 1.5\r\n 2 0 0\r\n 0 2 0\r\n 0 0 2\r\nSi_pv O_s\r\n1 1\r\nSelective dynamics\r\nDirect\r\n 0 0 0 T T T\r\n 0.5 0.5 0.5 F F F\r\n\r\n 2 2 3\r\n 1 2 3 4 5 6 7 8 9 10 11 12\r\n",
         "CHGCAR", {"Si", "O"}, {"1", "1"}, 0.25, float(1 / 27.0), false},
        {"a negative scale is the cell volume", "c\n -27\n 1 0 0\n 0 1 0\n 0 0 1\nSi O\n1 1\nDirect\n 0 0 0\n 0.5 0.5 0.5\n" + kValues,
         "CHGCAR", {"Si", "O"}, {"1", "1"}, 0.25, float(1 / 27.0), false},
        {"LOCPOT values stay as written", header("Si O\n1 1\n") + kValues, "LOCPOT", {"Si", "O"}, {"1", "1"}, 0.25, 1.0f,
         false},
        {"ELFCAR values stay as written", header("Si O\n1 1\n") + kValues, "dir/ELFCAR", {"Si", "O"}, {"1", "1"}, 0.25, 1.0f,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GridReadResult r = parseVaspText(c.text, c.path, test::onePass());
        ASSERT_TRUE(r.ok()) << r.error->message;
        // A failed ASSERT leaves the whole test, which keeps the loop below from indexing atoms
        // that are not there.
        ASSERT_EQ(r.grid.atoms.size(), c.elements.size());
        for (std::size_t a = 0; a < c.elements.size(); ++a) {
            EXPECT_EQ(r.grid.atoms[a].element, c.elements[a]);
            EXPECT_EQ(r.grid.atoms[a].label, c.labels[a]);
        }
        EXPECT_NEAR(r.grid.atoms[0].position[0], c.firstX, 1e-6);
        EXPECT_NEAR(r.grid.edge[0], 3.0, 1e-9);
        EXPECT_FLOAT_EQ(r.grid.values[0], c.firstValue);
        // The division by the volume is reported in notes, not in warnings, so ordinary CHGCAR
        // cases still expect no warnings.
        EXPECT_EQ(!r.grid.warnings.empty(), c.warned);
    }
}

TEST(VaspReader, DamagedFilesAreRefusedWithFileLineAndWhatWasExpected) {
    const std::string good = header("Si O\n1 1\n") + kValues;
    struct Case {
        std::string text;
        const char* message;  // "CHGCAR line N: ..." in part
    };
    const Case cases[] = {
        {"", "CHGCAR line 1: the file ends before the comment line"},
        {"c\n x\n", "CHGCAR line 2: scale factor (a number other than 0) expected, found \" x\""},
        {"c\n 0\n", "CHGCAR line 2: scale factor"},
        {"c\n 1\n 1 0 0\n 0 1\n", "CHGCAR line 4: lattice vector b (three numbers) expected"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 1 1 0\n", "CHGCAR line 5: the three axis vectors do not span a cell"},
        {"c\n 1e-9\n 1 0 0\n 0 1 0\n 0 0 1\n", "CHGCAR line 5: scaled by line 2, an axis of length 1E-09 is not plausible"},
        {"c\n 1\n 3e-46 0 0\n 0 1 0\n 0 0 1\n", "CHGCAR line 5: an axis of length 3E-46 is not plausible"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 0 0 1\nSi Qq\n", "CHGCAR line 6: species names or atom counts expected; \"Qq\" is no element"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 0 0 1\nSi O\n1\n", "CHGCAR line 7: 1 atom counts for 2 species names"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 0 0 1\nSi\n-1\n", "CHGCAR line 7: atom counts must not be negative"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 0 0 1\nSi\n1\nFractional\n", "CHGCAR line 8: \"Direct\" or \"Cartesian\" expected"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 0 0 1\nSi\n2\nDirect\n 0 0 0\n", "CHGCAR line 10: the file ends after 1 of 2 atom positions"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 0 0 1\nSi\n1\nDirect\n 0 0 x\n", "CHGCAR line 9: atom position (three numbers) expected"},
        {"c\n 1\n 1 0 0\n 0 1 0\n 0 0 1\nSi\n1\nDirect\n 0 0 5e41\n", "CHGCAR line 9: atom position (0 0 5E+41 Angstrom) is not plausible"},
        {header("Si O\n1 1\n") + "\n 2 2\n", "CHGCAR line 12: the grid's point counts (three whole numbers) expected"},
        {header("Si O\n1 1\n") + "\n 2 0 3\n", "CHGCAR line 12: grid dimensions must be positive"},
        {header("Si O\n1 1\n") + "\n 2 2 3\n 1 2 3\n", "CHGCAR line 13: the file ends after 3 of 12 values"},
        {header("Si O\n1 1\n") + "\n 2 2 3\n 1 2 nan 4\n", "CHGCAR line 13: value \"nan\" is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const GridReadResult r = parseVaspText(c.text, "CHGCAR", test::onePass());
        ASSERT_FALSE(r.ok());
        // Only a part of the message is compared, so wording that follows the expected text may
        // change without breaking a case.
        EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->message;
        EXPECT_EQ(r.error->exitStatus, 1);
    }
    // A MapGrid on other points than the IsoGrid's is refused at its point counts.
    GridReadOptions options = test::onePass();
    options.requiredDims = std::array<int, 3>{2, 2, 4};
    const GridReadResult r = parseVaspText(good, "LOCPOT", options);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error->message.find("LOCPOT line 12: a grid of 2 x 2 x 3 points does not match the IsoGrid's 2 x 2 x 4"),
              std::string::npos)
        << r.error->message;
}

// Splitting the text among threads must not change a value, so the same text is read both ways and
// compared.
TEST(VaspReader, PiecesOnSeveralThreadsGiveTheOnePassValues) {
    std::string text = header("Si O\n1 1\n") + "\n 7 5 6\n";
    // 7 * 5 * 6 = 210 values, five to a line, make 42 lines.
    for (int i = 0; i < 210; ++i) text += " " + std::to_string(i * 0.25) + (i % 5 == 4 ? "\n" : "");
    GridReadOptions pieces;
    pieces.threads = 3;
    // A line of five values takes about 50 bytes, so pieces of 64 bytes spread the values over
    // many pieces and their results have to be joined in file order.
    pieces.pieceBytes = 64;
    const GridReadResult a = parseVaspText(text, "CHGCAR", test::onePass());
    const GridReadResult b = parseVaspText(text, "CHGCAR", pieces);
    ASSERT_TRUE(a.ok() && b.ok());
    // The comparison is exact, without a tolerance, because both ways must yield the same float.
    for (std::size_t i = 0; i < 210; ++i) EXPECT_EQ(a.grid.values[i], b.grid.values[i]);
}

// The kind is taken from the last part of the path, and a name that points to neither LOCPOT nor
// ELFCAR falls under timesVolume here, as si.vasp does.
TEST(VaspReader, KindOfValuesFromTheFileName) {
    EXPECT_EQ(vaspValuesOfPath("a/CHGCAR"), VaspValues::timesVolume);
    EXPECT_EQ(vaspValuesOfPath("PARCHG.0012"), VaspValues::timesVolume);
    EXPECT_EQ(vaspValuesOfPath("si.vasp"), VaspValues::timesVolume);
    EXPECT_EQ(vaspValuesOfPath("LOCPOT"), VaspValues::asWritten);
    // The name is recognised in lower case and behind a prefix.
    EXPECT_EQ(vaspValuesOfPath("run_elfcar"), VaspValues::asWritten);
    // A folder name must not decide: LOCPOT in the folder is ignored because the file itself is a
    // CHGCAR.
    EXPECT_EQ(vaspValuesOfPath("LOCPOT_dir/CHGCAR"), VaspValues::timesVolume);
}

}  // namespace
}  // namespace kelvor
