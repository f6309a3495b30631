// CIF reading: real files from crystallographic software and small strings for the
// matching rules.
#include "input/cif_reader.h"

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/structure_fixtures.h"

namespace kelvor {
namespace {

using namespace kelvor::test;

namespace cif = gemmi::cif;

// Counts the match notes whose index equals the atom count, which is how a row without an atom is
// reported. "C3==X9  i=4 atmax=4 \n" gives "4" twice and counts; "F1==F1  i=0 atmax=18 \n" gives
// "0" and "18" and does not.
int unmatchedRows(const StructureDisplacements& d) {
    return static_cast<int>(std::count_if(d.notes.begin(), d.notes.end(), [](const std::string& n) {
        auto i = n.find("  i=");
        auto m = n.find(" atmax=");
        // The second cut takes 9 off the remaining length: 7 for " atmax=" and 2 for the closing
        // blank and line end. Notes without the index marker, such as the summary, stop at the
        // npos test before anything is cut.
        return i != std::string::npos && n.substr(i + 4, m - i - 4) == n.substr(m + 7, n.size() - m - 9);
    }));
}

TEST(CifRealFiles, ReadsCellAnisoAndFrameOfEachFile) {
    struct Case {
        const char* file;
        double cellA, cellBeta;
        int atoms, anisoRows;
        bool frame;
        const char* isotropicAtom;  // an atom without aniso row ("" when none)
        double uiso;
    } cases[] = {
        {"molecule_thpp.cif", 6.920, 90.637, 18, 16, true, "N3", 0.020782},
        {"molecule_cu3182sup1.cif", 7.2057, 90, 92, 52, true, "H12C", 0.020},
        {"molecule_si_2104737.cif", 5.43096, 90, 1, 1, false, "", 0},
    };
    for (const auto& c : cases) {
        std::string text = fixtureText(c.file);
        Atoms atoms = atomListOf(text);
        ASSERT_EQ(static_cast<int>(atoms.elements.size()), c.atoms) << c.file;
        UnitCell cell;
        StructureDisplacements d = parseCif(text, c.file, cell, atoms.view(), kBox);
        // The message is put together only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(d.warnings.empty()) << c.file << ": " << d.warnings.front();
        EXPECT_DOUBLE_EQ(cell.cellA, c.cellA) << c.file;
        EXPECT_DOUBLE_EQ(cell.cellBeta, c.cellBeta) << c.file;
        // One note for each aniso row, then the summary and the closing line: 16 rows make 18
        // notes.
        ASSERT_EQ(static_cast<int>(d.notes.size()), c.anisoRows + 2) << c.file;
        EXPECT_EQ(d.notes.back(), "CIF-File scaned!\n");
        EXPECT_EQ(unmatchedRows(d), 0) << c.file;
        ASSERT_TRUE(d.displacement) << c.file;
        ASSERT_EQ(static_cast<int>(d.displacement->size()), c.atoms);
        // The silicon file has a single atom site, too few to fix a frame, so no rotation is
        // expected for it.
        EXPECT_EQ(d.frameRotation.has_value(), c.frame) << c.file;
        if (c.frame) {
            // The rotation is worked out from atom places alone and must give back the fixed
            // change of axes between grid and crystal.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR((*d.frameRotation)[i][j], kGridToCrystal[i][j], 1e-4) << c.file;
        }

        // Every aniso row's atom holds its converted tensor.
        cif::Document doc = cif::read_string(text);
        // The expected tensors come from a second, direct reading of the table with gemmi. Column
        // 0 is the label, and the six U columns follow in the order convertDisplacement takes
        // them.
        cif::Table aniso = doc.blocks[0].find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_12", "U_13", "U_23"});
        ASSERT_TRUE(aniso.ok()) << c.file;
        for (std::size_t r = 0; r < aniso.length(); ++r) {
            auto row = aniso[r];
            std::array<double, 6> u;
            // as_number drops an uncertainty in brackets, so 0.0125(7) counts as 0.0125. The + 1
            // steps over the label column.
            for (int k = 0; k < 6; ++k) u[k] = cif::as_number(row[k + 1]);
            std::string label = cif::as_string(row[0]);
            // The search has no upper bound: it relies on the aniso label being the element and
            // label of an atom in the list.
            int atom = 0;
            while (atoms.elements[atom] + atoms.labels[atom] != label) ++atom;
            // Exact equality can be asked for, since the same six numbers go through the same
            // conversion. It uses the cell that parseCif filled, so it must come after that call.
            EXPECT_EQ((*d.displacement)[atom], convertDisplacement(cell, u)) << c.file << " " << label;
        }
        // An empty name begins with the terminating zero, which skips the block for the file
        // without such an atom.
        if (*c.isotropicAtom) {
            int atom = 0;
            while (atoms.elements[atom] + atoms.labels[atom] != c.isotropicAtom) ++atom;
            // An isotropic U goes on the diagonal as it stands, without convertDisplacement, and
            // the three mixed terms stay zero.
            EXPECT_EQ((*d.displacement)[atom], (std::array<double, 6>{c.uiso, c.uiso, c.uiso, 0, 0, 0}));
        }
    }
}

TEST(CifRealFiles, FirstRowsOfThppPrintTheMatchLines) {
    std::string text = fixtureText("molecule_thpp.cif");
    Atoms atoms = atomListOf(text);
    UnitCell cell;
    StructureDisplacements d = parseCif(text, "thpp.cif", cell, atoms.view(), kBox);
    // The strings are compared to the last blank; unmatchedRows cuts these notes by position and
    // depends on the same layout.
    EXPECT_EQ(d.notes[0], "F1==F1  i=0 atmax=18 \n");
    EXPECT_EQ(d.notes[3], "C9==C9  i=4 atmax=18 \n");  // N3 (index 3) has no aniso row
}

// Displacement parameters go to the atom at the site's place, whatever the grid file
// calls its atoms and in whatever order, atoms moved by whole cells included; a CIF of
// another structure places nothing, and the atoms left without values are named.
TEST(CifRealFiles, AtomsFindTheirSitesByPosition) {
    const std::string text = fixtureText("molecule_thpp.cif");
    const Atoms reference = atomListOf(text);
    const int n = static_cast<int>(reference.elements.size());
    // Reversed, renumbered from 101, and every other atom one cell edge a (6.920 A along
    // the crystal's x, the grid's y) away.
    Atoms atoms;
    // Counting down puts reference atom q at place n - 1 - q of the new list; the tensor check
    // below uses that index to find it again.
    for (int q = n - 1; q >= 0; --q) {
        std::array<float, 3> p = reference.positions[static_cast<std::size_t>(q)];
        // Positions are fractions of the box edge, so the shift in Angstrom is divided by kBox.
        if (q % 2) p[1] += static_cast<float>(6.920 / kBox);
        atoms.add(reference.elements[static_cast<std::size_t>(q)], std::to_string(101 + q), p);
    }
    UnitCell cell;
    StructureDisplacements d = parseCif(text, "thpp.cif", cell, atoms.view(), kBox);
    EXPECT_TRUE(d.warnings.empty()) << d.warnings.front();
    // The new numbers no longer fit the CIF's labels, so all 18 atoms can be served only through
    // their places.
    EXPECT_EQ(d.notes[d.notes.size() - 2], "thpp.cif: displacement parameters for 18 of 18 atoms, matched by position\n");
    ASSERT_TRUE(d.frameRotation);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR((*d.frameRotation)[i][j], kGridToCrystal[i][j], 1e-4);
    cif::Document doc = cif::read_string(text);
    cif::Table aniso = doc.blocks[0].find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_12", "U_13", "U_23"});
    ASSERT_TRUE(aniso.ok());
    for (std::size_t r = 0; r < aniso.length(); ++r) {
        auto row = aniso[r];
        std::array<double, 6> u;
        for (int k = 0; k < 6; ++k) u[k] = cif::as_number(row[k + 1]);
        const std::string label = cif::as_string(row[0]);
        int q = 0;
        while (reference.elements[static_cast<std::size_t>(q)] + reference.labels[static_cast<std::size_t>(q)] != label) ++q;
        // The label is looked up in the reference list, which still has the CIF's names, and its
        // index is then turned into the reversed one.
        EXPECT_EQ((*d.displacement)[static_cast<std::size_t>(n - 1 - q)], convertDisplacement(cell, u)) << label;
    }

    // The CIF of another structure: no placement fits, no label matches.
    UnitCell other;
    StructureDisplacements none = parseCif(fixtureText("molecule_cu3182sup1.cif"), "cu.cif", other, atoms.view(), kBox);
    // The summary says "by label" because that is the way left when no placement fits, even if it
    // finds nothing either.
    EXPECT_EQ(none.notes[none.notes.size() - 2], "cu.cif: displacement parameters for 0 of 18 atoms, matched by label\n");
    ASSERT_FALSE(none.warnings.empty());
    // The blank after the name makes sure that the whole name was matched and not just the start
    // of a longer one.
    EXPECT_NE(none.warnings.back().find("cu.cif: no displacement parameters for 18 atoms: " + atoms.view().name(0) + " "),
              std::string::npos)
        << none.warnings.back();
}

// A small CIF: cell, atom-site loop with isotropic U, aniso loop.
std::string smallCif(const std::string& atomSiteRows, const std::string& anisoRows, bool anisoFirst = false) {
    std::string head =
        "# comment line\n"
        "data_small\n"
        "_cell_length_a 10.123(4)\n_cell_length_b 10\n_cell_length_c 10\n"
        "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
        "_publ_section_title\n;\n text field with loop_ and _atom_site_fract_x inside\n;\n";
    std::string sites = "loop_\n  _atom_site_label\n  _atom_site_fract_x\n  _atom_site_fract_y\n"
                        "  _atom_site_fract_z\n  _atom_site_U_iso_or_equiv\n" + atomSiteRows;
    std::string aniso = "loop_\n    _atom_site_aniso_label\n    _atom_site_aniso_U_11\n    _atom_site_aniso_U_22\n"
                        "    _atom_site_aniso_U_33\n    _atom_site_aniso_U_12\n    _atom_site_aniso_U_13\n"
                        "    _atom_site_aniso_U_23\n" + anisoRows;
    // Rows handed in must end with a line end, or the word that follows would run into the last
    // value.
    return anisoFirst ? head + aniso + sites : head + sites + aniso;
}

TEST(CifStrings, MatchesAnisoLabelsInBothFormsFromTheLastMatchOn) {
    Atoms atoms;
    atoms.add("C", "1");
    atoms.add("C", "2");
    atoms.add("H", "2");
    atoms.add("C", "3");
    std::string sites = "C1 0 0 0 0.011\nC2 0 0 0 0.012\nH2 0 0 0 0.0125(7)\nC3 0 0 0 ?\n";
    std::string aniso = "C(1) 0.01 0.02 0.03 0 0 0\n'C2' 0.02 0.02 0.02 0.001 0 0\nX9 0.5 0.5 0.5 0 0 0\n"
                        "C3 0.03 0.04 0.05 0 . ?\nC3 0.06 0.07 0.08 0 0 0\n";
    UnitCell cell;
    StructureDisplacements d = parseCif(smallCif(sites, aniso), "small.cif", cell, atoms.view(), 20);
    EXPECT_DOUBLE_EQ(cell.cellA, 10.123);
    // X9 fits none of the atoms, so its index runs up to 4 and the name on the left is merely the
    // last atom's. The second C3 row finds index 3 again: a match does not use its atom up. The
    // summary still reaches 4 of 4, because H2 counts through its isotropic value.
    const std::vector<std::string> notes{"C(1)==C(1)  i=0 atmax=4 \n", "C2==C2  i=1 atmax=4 \n",
                                         "C3==X9  i=4 atmax=4 \n",     "C3==C3  i=3 atmax=4 \n",
                                         "C3==C3  i=3 atmax=4 \n",
                                         "small.cif: displacement parameters for 4 of 4 atoms, matched by label\n",
                                         "CIF-File scaned!\n"};
    EXPECT_EQ(d.notes, notes);
    ASSERT_TRUE(d.displacement);
    const auto& u = *d.displacement;
    EXPECT_EQ(u[0], convertDisplacement(cell, {0.01, 0.02, 0.03, 0, 0, 0}));
    EXPECT_EQ(u[2], (std::array<double, 6>{0.0125, 0.0125, 0.0125, 0, 0, 0}));  // H2 keeps Uiso
    EXPECT_EQ(u[3], convertDisplacement(cell, {0.06, 0.07, 0.08, 0, 0, 0}));    // the second C3 row wins
    // Four rows, but all at one place: no frame can be fixed, the identity is used.
    ASSERT_TRUE(d.frameRotation);
    // The optional holds a value even in this case, so the fallback can be told from a real frame
    // only by the warning.
    EXPECT_EQ(*d.frameRotation, identityMatrix());
    ASSERT_EQ(d.warnings.size(), 1u);
    EXPECT_NE(d.warnings[0].find("small.cif: the first three atoms do not fix a frame"), std::string::npos);
}

TEST(CifStrings, MissingValuesLeaveTheirTargetsUnchanged) {
    Atoms atoms;
    atoms.add("C", "1");
    atoms.add("O", "1");
    UnitCell cell;
    StructureDisplacements d = parseCif(smallCif("C1 0 0 0 ?\nO1 0 0 0 0.02\n", "O1 . 0.03 0.04 ? 0 0\n"), "s.cif",
                                        cell, atoms.view(), 20);
    const auto& u = *d.displacement;
    // C1 has "?" for its U and no aniso row, so it keeps the zeros its entry starts with.
    EXPECT_EQ(u[0], (std::array<double, 6>{}));
    // U11 and U12 keep the isotropic values (0.02 and 0) before the conversion.
    EXPECT_EQ(u[1], convertDisplacement(cell, {0.02, 0.03, 0.04, 0, 0, 0}));
}

TEST(CifStrings, ImplausibleUValuesAreRefusedWithTheirLine) {
    Atoms atoms;
    atoms.add("C", "1");
    atoms.add("O", "1");
    atoms.add("N", "1");
    UnitCell cell;
    // Both loops start at line 13 and line 22 of the small CIF.
    StructureDisplacements d =
        parseCif(smallCif("C1 0 0 0 1e300\nO1 0 0 0 0.02\nN1 0 0 0 -10\n", "O1 0.01 0.03 -1e300 0 0 0\nN1 0.01 0.02 0.03 0 0 nan\n"),
                 "u.cif", cell, atoms.view(), 20);
    // A refused number discards its whole aniso row, plausible neighbours included, so O1 falls
    // back to 0.02. A nan is treated as a missing value instead: only that one term keeps what it
    // had, and the rest of the row of N1 is used.
    const auto& u = *d.displacement;
    EXPECT_EQ(u[0], (std::array<double, 6>{}));                              // refused Uiso: none
    EXPECT_EQ(u[1], (std::array<double, 6>{0.02, 0.02, 0.02, 0, 0, 0}));     // refused row: Uiso kept
    EXPECT_EQ(u[2], convertDisplacement(cell, {0.01, 0.02, 0.03, 0, 0, 0}));  // at the limit; nan is "no number"
    const std::vector<std::string> expected{
        "u.cif line 13 (the loop's row 1): U_iso_or_equiv 1E+300 is not plausible (at most 10 Angstrom^2 in size); it is not used\n",
        "u.cif line 22 (the loop's row 1): U value -1E+300 of O1 is not plausible (at most 10 Angstrom^2 in size); the row is not used\n",
    };
    // Only the first two warnings are compared, so later ones on other matters do not disturb the
    // check. The size is asserted first because the range below reaches two elements in.
    ASSERT_GE(d.warnings.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(d.warnings.begin(), d.warnings.begin() + 2), expected);
}

TEST(CifStrings, AnisoLoopBeforeTheAtomSiteLoopGivesTheSameResult) {
    Atoms atoms;
    atoms.add("C", "1");
    atoms.add("O", "1");
    std::string sites = "C1 0 0 0 0.011\nO1 0 0 0 0.02\n";
    std::string aniso = "C1 0.01 0.02 0.03 0.001 0.002 0.003\n";
    UnitCell a, b;
    StructureDisplacements first = parseCif(smallCif(sites, aniso, false), "a.cif", a, atoms.view(), 20);
    // With the aniso rows read first, the later isotropic value of C1 must not overwrite its
    // tensor, while O1, which has no aniso row, must still receive its 0.02.
    StructureDisplacements second = parseCif(smallCif(sites, aniso, true), "b.cif", b, atoms.view(), 20);
    ASSERT_TRUE(first.displacement && second.displacement);
    EXPECT_EQ(*first.displacement, *second.displacement);
    EXPECT_EQ((*second.displacement)[0], convertDisplacement(b, {0.01, 0.02, 0.03, 0.001, 0.002, 0.003}));
    // Aniso rows alone still get their storage.
    UnitCell c;
    std::string onlyAniso = smallCif("", aniso, true);
    // Cuts the text where the site loop starts, leaving the head and the aniso loop. The two
    // blanks in the search string matter: the aniso tags are indented by four, so their loop is
    // not found.
    onlyAniso = onlyAniso.substr(0, onlyAniso.find("loop_\n  _atom_site_label"));
    StructureDisplacements third = parseCif(onlyAniso, "c.cif", c, atoms.view(), 20);
    ASSERT_TRUE(third.displacement);
    // O1 appears in no loop of this text, yet it has an entry, which stays zero.
    EXPECT_EQ((*third.displacement)[1], (std::array<double, 6>{}));
}

TEST(CifStrings, AlignsTheFrameOnTheFourthRow) {
    Atoms atoms;
    // Cubic cell of 10.123 x 10 x 10: crystal positions 10 x fractional (a: 10.123).
    const Vec3 f[4] = {{0.1, 0.2, 0.3}, {0.2, 0.2, 0.3}, {0.1, 0.35, 0.3}, {0.5, 0.5, 0.5}};
    const double edges[3] = {10.123, 10, 10};
    for (int k = 0; k < 4; ++k) {
        // Fraction times edge is enough for a crystal position because all three angles are 90
        // degrees.
        Vec3 c{f[k][0] * edges[0], f[k][1] * edges[1], f[k][2] * edges[2]};
        Vec3 g = toGrid(c);
        // Box positions run from 0 to 1 with the centre at 0.5. The divisor 20 is the box size
        // passed to parseCif below; the two must agree, or the distances between atoms would not
        // fit those of the sites.
        atoms.add("C", std::to_string(k + 1),
                  {static_cast<float>(g[0] / 20 + 0.5), static_cast<float>(g[1] / 20 + 0.5),
                   static_cast<float>(g[2] / 20 + 0.5)});
    }
    std::string rows;
    for (int k = 0; k < 4; ++k)
        rows += "C" + std::to_string(k + 1) + " " + std::to_string(f[k][0]) + " " + std::to_string(f[k][1]) + " " +
                std::to_string(f[k][2]) + " 0.01\n";
    UnitCell cell;
    StructureDisplacements d = parseCif(smallCif(rows, ""), "f.cif", cell, atoms.view(), 20);
    ASSERT_TRUE(d.frameRotation);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR((*d.frameRotation)[i][j], kGridToCrystal[i][j], 1e-5);
    // Three rows: no frame.
    std::string three = rows.substr(0, rows.rfind("C4"));
    // Cutting at the last "C4" leaves three site rows while the atom list still holds four, so the
    // number of rows in the CIF decides.
    UnitCell cell3;
    EXPECT_FALSE(parseCif(smallCif(three, ""), "f.cif", cell3, atoms.view(), 20).frameRotation);
}

TEST(CifStrings, UsesTheFirstBlockWithStructureData) {
    Atoms atoms;
    atoms.add("C", "1");
    std::string text = "data_publication\n_journal_year 2022\n" + smallCif("C1 0 0 0 0.03\n", "") +
           "data_later\n_cell_length_a 55\n";
    UnitCell cell;
    StructureDisplacements d = parseCif(text, "blocks.cif", cell, atoms.view(), 20);
    // The first block has neither cell nor sites and is passed over; a length of 55 would show
    // that the later block had replaced the values.
    EXPECT_DOUBLE_EQ(cell.cellA, 10.123);
    EXPECT_EQ((*d.displacement)[0], (std::array<double, 6>{0.03, 0.03, 0.03, 0, 0, 0}));
}

TEST(CifStrings, SyntaxErrorsAndEmptyFilesAreReported) {
    Atoms atoms;
    atoms.add("C", "1");
    struct Case {
        const char* what;
        std::string text;
        const char* warning;
    } cases[] = {
        {"unterminated text field", "data_x\n_cell_length_a 5\n_publ_section_title\n;\nno end\n", "bad.cif"},
        {"loop with a missing value", "data_x\nloop_\n_atom_site_label\n_atom_site_fract_x\nC1 0.1\nC2\n", "bad.cif"},
        {"no structure block", "data_x\n_journal_year 2022\n", "no data block with cell or atom-site data"},
    };
    // The loop case has two tags but three values, so its last row is incomplete.
    for (const auto& c : cases) {
        UnitCell cell;
        StructureDisplacements d = parseCif(c.text, "bad.cif", cell, atoms.view(), 20);
        ASSERT_EQ(d.warnings.size(), 1u) << c.what;
        EXPECT_NE(d.warnings[0].find(c.warning), std::string::npos) << c.what << ": " << d.warnings[0];
        EXPECT_FALSE(d.displacement) << c.what;
        // In the first case a cell length of 5 stands before the syntax error. The cell must stay
        // at 0 all the same: nothing is taken over from a text that fails to parse.
        EXPECT_EQ(cell.cellA, 0) << c.what;
    }
}

}  // namespace
}  // namespace kelvor
