/*
 * Writes one field in several file formats, reads each text back through its own parser and
 * demands the same grid from them. The reads are gathered in a vector: expectAllAgree compares
 * them with the field itself, then expectSameAtoms compares their atom lists with one another. The
 * success of a read is asserted in the first helper, so it is called before the second. Other
 * tests compare two files from disk and check the element-name and cell-axes helpers.
 */
#include "input/cell_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/ccp4_reader.h"
#include "input/cube_reader.h"
#include "input/vasp_reader.h"
#include "input/xsf_reader.h"
#include "support/cell_grid_fixtures.h"
#include "support/grid_results.h"

namespace kelvor {
namespace {

using test::CellField;

struct Read {
    const char* format;
    GridReadResult result;
};

// The same field through every reader: the same points (counts, first point, steps),
// the same values, and, where the file lists atoms, the same atoms.
void expectAllAgree(const CellField& field, const std::vector<Read>& reads) {
    const auto lattice = field.lattice();
    for (const Read& r : reads) {
        SCOPED_TRACE(r.format);
        // A failed ASSERT returns from this helper only; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(r.result.ok()) << r.result.error->message;
        const GridData& g = r.result.grid;
        ASSERT_EQ(g.nx, field.n[0]);
        ASSERT_EQ(g.ny, field.n[1]);
        ASSERT_EQ(g.nz, field.n[2]);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(g.firstPoint[a], 0.0, 1e-9);
            // Row a of the lattice is a whole cell edge, so it is divided by that axis's point
            // count: an edge of 5.0 over 4 points gives a step of 1.25.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.step[a][c], lattice[a][c] / field.n[a], 1e-6) << a << " " << c;
        }
        ASSERT_TRUE(g.valuesRead);
        for (int k = 0; k < g.nz; ++k)
            for (int j = 0; j < g.ny; ++j)
                for (int i = 0; i < g.nx; ++i) {
                    const float expected = field.point(i, j, k);
                    // x runs fastest: with nx = 5, point (2, 3, 0) is value 2 + 5 * 3 = 17.
                    const float got = g.values[static_cast<std::size_t>(i + g.nx * (j + g.ny * k))];
                    ASSERT_NEAR(got, expected, 1e-6f * std::fabs(expected)) << i << " " << j << " " << k;
                }
    }
}

// Atoms: same elements and unit-box positions in each reader that lists them.
void expectSameAtoms(const std::vector<Read>& reads) {
    // The first read that lists atoms becomes the reference for the later ones; with fewer than
    // two such reads nothing is compared. Atoms are paired by index, so their order counts too.
    // The pointer looks into the vector, which must not change meanwhile.
    const GridData* first = nullptr;
    for (const Read& r : reads) {
        const GridData& g = r.result.grid;
        if (!g.atomsRead || g.atoms.empty()) continue;
        if (!first) {
            first = &g;
            continue;
        }
        SCOPED_TRACE(r.format);
        ASSERT_EQ(g.atoms.size(), first->atoms.size());
        for (std::size_t a = 0; a < g.atoms.size(); ++a) {
            EXPECT_EQ(g.atoms[a].element, first->atoms[a].element);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(g.atoms[a].position[c], first->atoms[a].position[c], 1e-5);
        }
    }
}

// Edges and point counts differ on every axis, so exchanged axes show up as a wrong count or step.
// The next field differs from this one only in the angle, 90 in place of 105.
const CellField kMonoclinic{4.0, 5.0, 4.5, 105.0, {5, 4, 6}, {{"C", 6, {0.1, 0.2, 0.3}}, {"O", 8, {0.6, 0.5, 0.7}}}};
const CellField kOrthorhombic{4.0, 5.0, 4.5, 90.0, {5, 4, 6}, {{"C", 6, {0.1, 0.2, 0.3}}, {"O", 8, {0.6, 0.5, 0.7}}}};

TEST(CellGridFormats, OneSkewedCellReadsAlikeFromChgcarXsfAndMapsInEveryAxisOrder) {
    const CellField& f = kMonoclinic;
    std::vector<Read> reads;
    reads.push_back({"CHGCAR", parseVaspText(test::chgcarText(f), "CHGCAR", test::onePass())});
    reads.push_back({"XSF", parseXsfText(test::xsfText(f), "cell.xsf", test::onePass())});
    // Whichever order the map stores, the result must come out with x fastest, because
    // expectAllAgree indexes it that way.
    const int orders[][3] = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}, {3, 2, 1}};
    for (const auto& order : orders)
        reads.push_back({"CCP4", parseCcp4Bytes(test::ccp4Bytes(f, order), "cell.ccp4", test::onePass())});
    expectAllAgree(f, reads);
    expectSameAtoms(reads);
    for (const Read& r : reads) EXPECT_TRUE(r.result.grid.periodic) << r.format;
}

TEST(CellGridFormats, AnOrthogonalCellReadsAlikeAlsoFromACubeFile) {
    const CellField& f = kOrthorhombic;
    std::vector<Read> reads;
    reads.push_back({"CHGCAR", parseVaspText(test::chgcarText(f), "CHGCAR", test::onePass())});
    reads.push_back({"XSF", parseXsfText(test::xsfText(f), "cell.xsf", test::onePass())});
    reads.push_back({"CCP4", parseCcp4Bytes(test::ccp4Bytes(f), "cell.ccp4", test::onePass())});
    // Kept out of the vector, so it is compared with the CHGCAR result by edges and values only.
    GridReadResult cube = parseCubeText(test::cubeText(f), "cell.cube", test::onePass());
    ASSERT_TRUE(cube.ok()) << cube.error->message;
    // The cube reader fills the box only; its points lie where the others' do.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(cube.grid.edge[a], reads[0].result.grid.edge[a], 1e-6);
    for (std::size_t i = 0; i < cube.grid.values.size(); ++i)
        ASSERT_NEAR(cube.grid.values[i], reads[0].result.grid.values[i], 1e-6f * std::fabs(cube.grid.values[i])) << i;
    expectAllAgree(f, reads);
    expectSameAtoms(reads);
    // The box of an axis-aligned cell is the cell, and atoms lie where the engine puts
    // the points: point (i, j, k) at ((i + 0.5)/nx, ...) of the box.
    const GridData& g = reads[0].result.grid;
    EXPECT_NEAR(g.edge[0], 4.0, 1e-9);
    EXPECT_NEAR(g.edge[1], 5.0, 1e-9);
    EXPECT_NEAR(g.edge[2], 4.5, 1e-9);
    // Point (2, 3, 0) of 5 x 4 x 6: grid fraction ((2.5/5, 3.5/4, 0.5/6) - 0.5) times the
    // edges from the centre, all divided by the x edge.
    const std::array<float, 3> p = unitBoxPosition(g, Vec3{2 * 0.8, 3 * 1.25, 0.0});
    // The y value is 0.5 + 0.375 * 1.25 = 0.96875 and the z value 0.5 - 0.41667 * 1.125 = 0.03125;
    // x lies at the centre, as 2.5/5 is 0.5.
    EXPECT_NEAR(p[0], 0.5, 1e-6);
    EXPECT_NEAR(p[1], 0.5 + (3.5 / 4 - 0.5) * 5.0 / 4.0, 1e-6);
    EXPECT_NEAR(p[2], 0.5 + (0.5 / 6 - 0.5) * 4.5 / 4.0, 1e-6);
}

// A file that cannot be opened gives an empty string and no failure, so the caller has to check
// the parse result. Binary mode keeps the bytes of a map as they are where text mode would
// translate line ends.
std::string dataFile(const char* name) {
    std::FILE* f = std::fopen((std::string(KELVOR_TEST_DATA) + "/" + name).c_str(), "rb");
    std::string bytes;
    if (!f) return bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// The same triclinic field as ASE writes a CHGCAR and gemmi a CCP4 map: the same points
// (the lattice vectors over the point counts), and the same values to float rounding.
TEST(CellGridFormats, FilesOfOtherProgramsReadAlike) {
    const GridReadResult chgcar = parseVaspText(dataFile("cell_triclinic_ase.CHGCAR"), "CHGCAR", test::onePass());
    const GridReadResult map = parseCcp4Bytes(dataFile("cell_triclinic_gemmi.ccp4"), "cell.ccp4", test::onePass());
    ASSERT_TRUE(chgcar.ok()) << chgcar.error->message;
    ASSERT_TRUE(map.ok()) << map.error->message;
    // One axis vector per row, in Angstrom; the third divided by its 6 points gives the step
    // (0.05, 0.0667, 0.75).
    const double lattice[3][3] = {{4, 0, 0}, {0.5, 5, 0}, {0.3, 0.4, 4.5}};
    const int n[3] = {5, 4, 6};
    for (const GridData* g : {&chgcar.grid, &map.grid}) {
        EXPECT_EQ(g->nx, 5);
        EXPECT_EQ(g->ny, 4);
        EXPECT_EQ(g->nz, 6);
        EXPECT_TRUE(g->periodic);
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(g->step[a][c], lattice[a][c] / n[a], 2e-6) << a << c;
    }
    ASSERT_EQ(chgcar.grid.values.size(), 120u);
    ASSERT_EQ(map.grid.values.size(), 120u);
    // The tolerance is a millionth of the value itself, taken without its absolute value, so the
    // comparison relies on a positive field.
    for (std::size_t i = 0; i < 120; ++i)
        EXPECT_NEAR(chgcar.grid.values[i], map.grid.values[i], 1e-6f * map.grid.values[i]) << i;
    EXPECT_GT(map.grid.values[0], 0.0f);
    ASSERT_EQ(chgcar.grid.atoms.size(), 2u);
    EXPECT_EQ(chgcar.grid.atoms[1].element, "O");
}

TEST(CellGrid, ElementNamesAsPeriodicCodesWriteThem) {
    const std::pair<const char*, const char*> cases[] = {
        {"Fe_pv", "Fe"}, {"O_s", "O"}, {"H.75", "H"}, {"CL", "Cl"}, {"si", "Si"}, {"I", "J"},
        {"Ir", "Ir"},    {"C", "C"},   {"Xx", ""},   {"1", ""},    {"", ""},     {"J", ""},
    };
    for (const auto& [name, symbol] : cases) EXPECT_EQ(elementSymbolOfName(name), symbol) << name;
}

TEST(CellGrid, AxesThatSpanNoCellAreRefused) {
    EXPECT_EQ(checkCellAxes({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}), "");
    EXPECT_EQ(checkCellAxes({{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}}), "");  // face-centred primitive cell
    // The third axis is the sum of the first two, so the volume is zero; in the next case one axis
    // has no length.
    EXPECT_NE(checkCellAxes({{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}), "");
    EXPECT_NE(checkCellAxes({{{1, 0, 0}, {0, 0, 0}, {0, 0, 1}}}), "");
    // NaN makes every ordering comparison false, so a plain test for a volume below some limit
    // would let it pass.
    EXPECT_NE(checkCellAxes({{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}}}), "");
}

}  // namespace
}  // namespace kelvor
