#include "input/cube_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/xd_grid_reader.h"
#include "support/damaged_text.h"
#include "support/grid_results.h"

namespace kelvor {
namespace {

// A cube header: nx, ny, nz points of spacing 0.2 bohr, origin (-4, -4, -4) bohr,
// the given atom lines; `atomCount` may differ from the lines (orbital cubes).
std::string cubeHeader(int nx, int ny, int nz, int atomCount, const std::string& atomLines) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "comment line one\ncomment line two\n%5d -4.000000 -4.000000 -4.000000\n"
                  "%5d 0.200000 0.000000 0.000000\n%5d 0.000000 0.200000 0.000000\n%5d 0.000000 0.000000 0.200000\n",
                  atomCount, nx, ny, nz);
    return buffer + atomLines;
}

// Values 0, 1, 2, ... in file order, `perLine` to a line.
std::string countingValues(std::size_t count, int perLine = 6) {
    std::string text;
    for (std::size_t f = 0; f < count; ++f) {
        text += " " + std::to_string(f) + ".0E+00";
        if (f % perLine == static_cast<std::size_t>(perLine) - 1 || f + 1 == count) text += "\n";
    }
    return text;
}

using kelvor::test::expectSameResult;

TEST(CubeReader, PiecesOnSeveralThreadsGiveTheOnePassResult) {
    // Good files (one and several values per point, odd sizes), files with faults at
    // several places, and damaged files: read in pieces on 2 to 4 threads, everything
    // (values, message, line) is what one pass on one thread gives.
    std::vector<std::string> texts = {
        cubeHeader(3, 5, 7, 1, "  1 0.0 0.0 0.0 0.0\n") + countingValues(105, 5),
        cubeHeader(4, 3, 2, -1, "  8 0.0 0.0 0.0 0.0\n    3   12   13\n   14\n") + countingValues(72, 6),
        cubeHeader(2, 2, 2, 1, "  1 0.0 0.0 0.0 0.0\n") + countingValues(7),
    };
    std::string bad = texts[0];
    bad.replace(bad.find(" 40.0E+00"), 9, " nan");
    bad.replace(bad.find(" 90.0E+00"), 9, " 9x");
    texts.push_back(bad);
    bad = texts[0];
    bad.replace(bad.find(" 104.0E+00"), 10, " -inf");
    texts.push_back(bad);
    std::mt19937 random(23);
    for (int trial = 0; trial < 80; ++trial) {
        // The alphabet takes the literal's closing NUL as a character too.
        texts.push_back(test::damagedText(texts[trial % 2], 1 + trial % 3, std::string_view(" \n-+.Ee0123456789xn", 20),
                                          random, 3));
    }
    for (std::size_t t = 0; t < texts.size(); ++t) {
        SCOPED_TRACE(texts[t]);
        GridReadOptions one;
        one.threads = 1;
        const GridReadResult expected = parseCubeText(texts[t], "p.cube", one);
        for (int threads : {2, 3, 4}) {
            for (std::size_t pieceBytes : {3, 40}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << pieceBytes);
                GridReadOptions options;
                options.threads = threads;
                options.pieceBytes = pieceBytes;
                expectSameResult(parseCubeText(texts[t], "p.cube", options), expected);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(CubeReader, PartExampleHeaderAtomsAndCentre) {
    // 40 points of 0.2 bohr: every edge is 8 bohr; an atom at the bohr origin.
    const std::string text = cubeHeader(40, 40, 40, 3,
                                        " 53 0.0 0.0 0.0 0.0\n  6 0.0 -4.0 -4.0 -4.0\n  1 0.0 4.0 0.0 0.0\n");
    GridReadOptions options;
    options.valuesWanted = false;
    GridReadResult r = parseCubeText(text, "x.cube", options);
    ASSERT_TRUE(r.ok()) << r.error->message;
    const GridData& g = r.grid;
    const double edge = 8 * kBohrInAngstrom;
    EXPECT_EQ(g.nx, 40);
    EXPECT_DOUBLE_EQ(g.edge[0], edge);
    EXPECT_DOUBLE_EQ(g.edge[2], edge);
    EXPECT_DOUBLE_EQ(g.origin[1], -4 * kBohrInAngstrom);
    // The centre lies half a step (0.1 bohr) before the middle of the points.
    const double half = 0.1 * kBohrInAngstrom;
    for (double c : g.cubeBoxCentre) EXPECT_NEAR(c, -half, 1e-12);
    EXPECT_TRUE(g.unitLabelToBohr);
    ASSERT_EQ(g.atoms.size(), 3u);
    EXPECT_EQ(g.atoms[0].element, "J");
    EXPECT_EQ(g.atoms[1].element, "C");
    EXPECT_EQ(g.atoms[2].element, "H");
    EXPECT_EQ(g.atoms[0].label, "1");
    EXPECT_EQ(g.atoms[2].label, "3");
    // The atom at the bohr origin is grid point 20 of 40: (20 + 0.5) / 40 of the box.
    for (float p : g.atoms[0].position) EXPECT_FLOAT_EQ(p, static_cast<float>(20.5 / 40));
    EXPECT_FLOAT_EQ(g.atoms[1].position[0], static_cast<float>(0.5 / 40));  // the first point
    EXPECT_FLOAT_EQ(g.atoms[2].position[0], static_cast<float>(40.5 / 40)); // one step past the last
    EXPECT_DOUBLE_EQ(g.firstPoint[1], -4 * kBohrInAngstrom);
    EXPECT_DOUBLE_EQ(g.step[2][2], 0.2 * kBohrInAngstrom);
    EXPECT_EQ(g.step[2][0], 0.0);
    EXPECT_FALSE(g.valuesRead);
}

// An atom written at a grid point of the file lands on the program's place of that
// point, (i + 0.5) / n of the box along x (the other axes scaled by the x edge), on
// coarse grids too, whatever the spacing of each axis.
TEST(CubeReader, AtomsSitOnTheirGridPointsOnCoarseGrids) {
    struct Case {
        int n[3];
        double spacing[3];  // bohr
        double origin[3];   // bohr
        int point[3];       // the atom's grid point
    };
    const Case cases[] = {
        {{5, 5, 5}, {2.5, 2.5, 2.5}, {-5, -5, -5}, {2, 2, 2}},  // a water cube of 1.3 A spacing
        {{2, 2, 2}, {3.0, 3.0, 3.0}, {0, 0, 0}, {1, 0, 1}},
        {{7, 4, 9}, {0.3, 1.1, 0.07}, {1.5, -2, 0.25}, {6, 1, 3}},
    };
    for (const Case& c : cases) {
        char header[400];
        double at[3];
        for (int a = 0; a < 3; ++a) at[a] = c.origin[a] + c.point[a] * c.spacing[a];
        std::snprintf(header, sizeof header,
                      "t\nt\n 1 %.6f %.6f %.6f\n %d %.6f 0 0\n %d 0 %.6f 0\n %d 0 0 %.6f\n 8 0.0 %.6f %.6f %.6f\n",
                      c.origin[0], c.origin[1], c.origin[2], c.n[0], c.spacing[0], c.n[1], c.spacing[1], c.n[2],
                      c.spacing[2], at[0], at[1], at[2]);
        GridReadOptions options;
        options.valuesWanted = false;
        GridReadResult r = parseCubeText(header, "coarse.cube", options);
        ASSERT_TRUE(r.ok()) << r.error->message;
        const GridData& g = r.grid;
        for (int a = 0; a < 3; ++a) {
            const double fraction = (c.point[a] + 0.5) / c.n[a];
            const double unitBox = (fraction - 0.5) * g.edge[a] / g.edge[0] + 0.5;
            EXPECT_NEAR(g.atoms[0].position[a], unitBox, 1e-6) << a;
            // Back to the file's frame as the statistics do it: the atom's own place.
            EXPECT_NEAR(((fraction - 0.5) * g.edge[a] + g.cubeBoxCentre[a]) / kBohrInAngstrom, at[a], 1e-9) << a;
        }
    }
}

TEST(CubeReader, SkewedAndLeftHandedAxesGiveTheTrueCell) {
    // Monoclinic, face-centred and left-handed axes (bohr): the steps, the first point
    // and the box centre (the middle of the points) are the file's, the edges the
    // lengths along the axes, and an atom on grid point (1, 2, 1) sits where the centre
    // plus that point's offset puts it.
    struct Case {
        const char* name;
        double axis[3][3];
    };
    const Case cases[] = {
        {"monoclinic", {{0.3, 0, 0}, {0, 0.25, 0}, {-0.1, 0, 0.35}}},
        {"face-centred", {{0, 0.2, 0.2}, {0.2, 0, 0.2}, {0.2, 0.2, 0}}},
        {"left-handed", {{0.3, 0, 0}, {0, 0.25, 0}, {0, 0, -0.35}}},
    };
    const int n[3] = {3, 4, 5};
    const double origin[3] = {1.0, -2.0, 0.5};
    const int point[3] = {1, 2, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double at[3];
        for (int k = 0; k < 3; ++k) {
            at[k] = origin[k];
            for (int a = 0; a < 3; ++a) at[k] += point[a] * c.axis[a][k];
        }
        char header[600];
        std::snprintf(header, sizeof header,
                      "t\nt\n 1 %.6f %.6f %.6f\n %d %.6f %.6f %.6f\n %d %.6f %.6f %.6f\n %d %.6f %.6f %.6f\n"
                      " 8 0.0 %.6f %.6f %.6f\n",
                      origin[0], origin[1], origin[2], n[0], c.axis[0][0], c.axis[0][1], c.axis[0][2], n[1],
                      c.axis[1][0], c.axis[1][1], c.axis[1][2], n[2], c.axis[2][0], c.axis[2][1], c.axis[2][2], at[0],
                      at[1], at[2]);
        GridReadOptions options;
        options.valuesWanted = false;
        GridReadResult r = parseCubeText(header, "skewed.cube", options);
        ASSERT_TRUE(r.ok()) << r.error->message;
        const GridData& g = r.grid;
        for (int a = 0; a < 3; ++a) {
            const double length = std::sqrt(c.axis[a][0] * c.axis[a][0] + c.axis[a][1] * c.axis[a][1] + c.axis[a][2] * c.axis[a][2]);
            EXPECT_NEAR(g.edge[a], n[a] * length * kBohrInAngstrom, 1e-12);
            EXPECT_NEAR(g.firstPoint[a], origin[a] * kBohrInAngstrom, 1e-12);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.step[a][k], c.axis[a][k] * kBohrInAngstrom, 1e-12);
        }
        for (int k = 0; k < 3; ++k) {
            double centre = origin[k];
            for (int a = 0; a < 3; ++a) centre += 0.5 * (n[a] - 1) * c.axis[a][k];
            EXPECT_NEAR(g.cubeBoxCentre[k], centre * kBohrInAngstrom, 1e-12);
            // Unit-box coordinates: Angstrom from the centre over the x edge, plus 0.5.
            EXPECT_NEAR(g.atoms[0].position[k], (at[k] - centre) * kBohrInAngstrom / g.edge[0] + 0.5, 1e-6);
        }
    }
}

TEST(CubeReader, ElementSymbolTable) {
    EXPECT_STREQ(cubeElementSymbol(1), "H");
    EXPECT_STREQ(cubeElementSymbol(53), "J");
    EXPECT_STREQ(cubeElementSymbol(103), "Lr");
    EXPECT_STREQ(cubeElementSymbol(104), "Ku");
    EXPECT_STREQ(cubeElementSymbol(105), "Ha");
    EXPECT_STREQ(cubeElementSymbol(106), "Rf");
    EXPECT_STREQ(cubeElementSymbol(107), "Ns");
    EXPECT_STREQ(cubeElementSymbol(108), "Hs");
    EXPECT_STREQ(cubeElementSymbol(109), "Mt");
    EXPECT_EQ(cubeElementSymbol(0), nullptr);
    EXPECT_EQ(cubeElementSymbol(110), nullptr);
}

TEST(CubeReader, TwoByTwoByTwoValueOrder) {
    const std::string text = cubeHeader(2, 2, 2, 1, "  1 0.0 0.0 0.0 0.0\n") + countingValues(8);
    GridReadResult r = parseCubeText(text, "two.cube", GridReadOptions{});
    ASSERT_TRUE(r.ok()) << r.error->message;
    ASSERT_EQ(r.grid.values.size(), 8u);
    EXPECT_EQ(r.grid.values[4], 1.0f);  // second value of the file: point (0, 0, 1)
    EXPECT_EQ(r.grid.values[2], 2.0f);  // third: point (0, 1, 0)
    EXPECT_EQ(r.grid.values[1], 4.0f);  // fifth: point (1, 0, 0)
}

// Every value lands at ix + nx*(iy + ny*iz) for file number iz + nz*(iy + ny*ix),
// through the blocked path and through the value-by-value path alike.
TEST(CubeReader, ReorderingByBlocksAndByValues) {
    const int nx = 7, ny = 3, nz = 5;
    const std::string text = cubeHeader(nx, ny, nz, 0, "") + countingValues(nx * ny * nz, 4);
    // 7 planes at once, 3 (the last block partial), 2, then value by value.
    for (std::size_t block : {std::size_t{1} << 20, std::size_t{45}, std::size_t{30}, std::size_t{14}, std::size_t{1}}) {
        SCOPED_TRACE(block);
        GridReadOptions options;
        options.reorderBlockValues = block;
        GridReadResult r = parseCubeText(text, "order.cube", options);
        ASSERT_TRUE(r.ok()) << r.error->message;
        for (int ix = 0; ix < nx; ++ix)
            for (int iy = 0; iy < ny; ++iy)
                for (int iz = 0; iz < nz; ++iz)
                    ASSERT_EQ(r.grid.values[ix + nx * (iy + ny * iz)], static_cast<float>(iz + nz * (iy + ny * ix)))
                        << ix << " " << iy << " " << iz;
    }
}

TEST(CubeReader, OrbitalCubeTakesFirstOrbital) {
    // Three orbitals: the values of one point follow each other, orbital fastest.
    const int nx = 3, ny = 2, nz = 2, orbitals = 3;
    const std::string text = cubeHeader(nx, ny, nz, -1, "  8 0.0 0.0 0.0 0.0\n    3   12   13\n   14\n") +
                             countingValues(nx * ny * nz * orbitals);
    for (std::size_t block : {std::size_t{1} << 20, std::size_t{24}, std::size_t{5}}) {
        GridReadOptions options;
        options.reorderBlockValues = block;
        GridReadResult r = parseCubeText(text, "mo.cube", options);
        ASSERT_TRUE(r.ok()) << r.error->message;
        ASSERT_EQ(r.grid.atoms.size(), 1u);
        EXPECT_EQ(r.grid.atoms[0].element, "O");
        ASSERT_EQ(r.grid.warnings.size(), 1u);
        EXPECT_EQ(r.grid.warnings[0], "Warning: mo.cube holds 3 orbitals; only the first one, orbital 12, is read\n");
        for (int ix = 0; ix < nx; ++ix)
            for (int iy = 0; iy < ny; ++iy)
                for (int iz = 0; iz < nz; ++iz)
                    ASSERT_EQ(r.grid.values[ix + nx * (iy + ny * iz)],
                              static_cast<float>(orbitals * (iz + nz * (iy + ny * ix))));
    }

    const std::string single = cubeHeader(2, 2, 2, -1, "  8 0.0 0.0 0.0 0.0\n    1    7\n") + countingValues(8);
    GridReadResult r = parseCubeText(single, "one.cube", GridReadOptions{});
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(r.grid.notes, std::vector<std::string>{"one.cube holds orbital 7\n"});
    EXPECT_EQ(r.grid.values[4], 1.0f);
}

// Writers often add the orbital list "1 1" after the atoms although the atom count is
// positive. A line of that form is the orbital list when the values then fill the grid
// exactly, and the first line of values when they come short by just its numbers.
// Values left over after the grid are reported, never passed in silence.
TEST(CubeReader, OrbitalListAfterPositiveAtomCountAndLeftOverValues) {
    const std::string atom = "  8 0.0 0.0 0.0 0.0\n";
    struct Case {
        const char* name;
        std::string afterAtoms;  // the text after the atom line
        std::vector<float> values;  // x fastest
        std::size_t notes, warnings;
    };
    // File order (z fastest) of a 2 x 2 x 2 grid: point (ix, iy, iz) is value iz + 2 (iy + 2 ix).
    auto xFastest = [](const std::vector<float>& fileOrder) {
        std::vector<float> v(8);
        for (int ix = 0; ix < 2; ++ix)
            for (int iy = 0; iy < 2; ++iy)
                for (int iz = 0; iz < 2; ++iz) v[ix + 2 * (iy + 2 * iz)] = fileOrder[iz + 2 * (iy + 2 * ix)];
        return v;
    };
    const std::vector<float> counting = xFastest({0, 1, 2, 3, 4, 5, 6, 7});
    const Case cases[] = {
        {"orbital list 1 1", "    1    1\n" + countingValues(8), counting, 1, 0},
        {"orbital list of two, first kept", "    2    5    6\n" + countingValues(16),
         xFastest({0, 2, 4, 6, 8, 10, 12, 14}), 0, 1},
        {"a values line of the same form", "1 1 2 3 4 5 6 7\n", xFastest({1, 1, 2, 3, 4, 5, 6, 7}), 0, 0},
        {"a first line of two values", "1 4\n 2 3 4 5 6 7\n", xFastest({1, 4, 2, 3, 4, 5, 6, 7}), 0, 0},
        {"no orbital list", countingValues(8), counting, 0, 0},
        {"values left over", countingValues(8) + " 9.0 10.0\n", counting, 0, 1},
        {"orbital list and a value left over", "    1    1\n" + countingValues(9), counting, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = cubeHeader(2, 2, 2, 1, atom) + c.afterAtoms;
        GridReadResult r = parseCubeText(text, "o.cube", GridReadOptions{});
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_EQ(std::vector<float>(r.grid.values.begin(), r.grid.values.end()), c.values);
        EXPECT_EQ(r.grid.notes.size(), c.notes);
        EXPECT_EQ(r.grid.warnings.size(), c.warnings);
        // A real file reads alike, rewound for the second reading where one is needed.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
        GridReadResult f = parseCubeFile(file, "o.cube", GridReadOptions{});
        std::fclose(file);
        ASSERT_TRUE(f.ok()) << f.error->message;
        EXPECT_EQ(std::vector<float>(f.grid.values.begin(), f.grid.values.end()), c.values);
        EXPECT_EQ(f.grid.warnings, r.grid.warnings);
    }
    const std::string one = cubeHeader(2, 2, 2, 1, atom) + "    1    1\n" + countingValues(8);
    EXPECT_EQ(parseCubeText(one, "o.cube", GridReadOptions{}).grid.notes,
              std::vector<std::string>{"o.cube line 8: the line \"    1    1\" after the atoms is an orbital list: orbital 1\n"});
    const std::string left = cubeHeader(2, 2, 2, 1, atom) + countingValues(8) + " 9.0\n 10.0 11.0\n";
    EXPECT_EQ(parseCubeText(left, "o.cube", GridReadOptions{}).grid.warnings,
              std::vector<std::string>{"Warning: o.cube line 10: 3 more values than the 8 the header's grid holds; they are ignored\n"});
}

TEST(CubeReader, ExponentLettersCrlfAndAngstromCounts) {
    std::string text = cubeHeader(2, 1, 1, 0, "") + " 1.5e-3 -2.5-3\n";
    text.replace(text.find("comment line two"), 16, "comment " + std::string(200, '#'));
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& t : {text, crlf}) {
        GridReadResult r = parseCubeText(t, "e.cube", GridReadOptions{});
        ASSERT_TRUE(r.ok()) << r.error->message;
        EXPECT_EQ(r.grid.values[0], 1.5e-3f);
        EXPECT_EQ(r.grid.values[1], -2.5e-3f);
    }

    // Negative point counts: the lengths are Angstrom already.
    std::string angstrom = cubeHeader(-2, -1, -1, 1, "  1 0.0 -4.0 0.0 0.0\n") + " 1E-3 1e-3\n";
    GridReadResult r = parseCubeText(angstrom, "a.cube", GridReadOptions{});
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(r.grid.nx, 2);
    EXPECT_DOUBLE_EQ(r.grid.edge[0], 0.4);
    EXPECT_DOUBLE_EQ(r.grid.origin[0], -4.0);
    EXPECT_NEAR(r.grid.cubeBoxCentre[0], 0.2 - 4.0 - 0.1, 1e-12);
    EXPECT_FLOAT_EQ(r.grid.atoms[0].position[0], static_cast<float>((-4.0 - r.grid.cubeBoxCentre[0]) / 0.4 + 0.5));
    EXPECT_EQ(r.grid.values[0], r.grid.values[1]);
}

TEST(CubeReader, ExtraValuesPerPointOnLineThree) {
    std::string text = cubeHeader(2, 1, 1, 0, "") + " 1 2 3 4\n";
    text.replace(text.find("-4.000000\n"), 10, "-4.000000 2\n");
    GridReadResult r = parseCubeText(text, "v.cube", GridReadOptions{});
    ASSERT_TRUE(r.ok()) << r.error->message;
    EXPECT_EQ(r.grid.values[0], 1.0f);
    EXPECT_EQ(r.grid.values[1], 3.0f);
    EXPECT_EQ(r.grid.warnings.size(), 1u);
}

TEST(CubeReader, FailuresNameFileLineAndStatus) {
    const std::string good = cubeHeader(2, 2, 2, 1, "  1 0.0 0.0 0.0 0.0\n") + countingValues(8);
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    GridReadOptions mismatch;
    mismatch.requiredDims = std::array<int, 3>{2, 2, 3};
    struct Case {
        std::string text;
        GridReadOptions options;
        std::string message;
        int line;
    };
    const Case cases[] = {
        {"only one line\n", {}, "c.cube line 2: the file ends before the atom count and origin (line 3)", 2},
        {replaced("    1 -4.000000", "  one -4.000000"), {}, "c.cube line 3: atom count and origin (a whole number and three numbers) expected", 3},
        // Three axes in one plane (the third is the sum of the first two): no cell.
        {replaced("    2 0.000000 0.000000 0.200000", "    2 0.200000 0.200000 0.000000"), {}, "c.cube line 6: the axis vectors of lines 4 to 6 give no cell: the three axis vectors do not span a cell", 6},
        {replaced("    2 0.000000 0.200000", "    2 0.000000 0.000000"), {}, "c.cube line 5: the grid spacing along y must be positive", 5},
        {replaced("    2 0.000000 0.200000", "   -2 0.000000 0.200000"), {}, "c.cube line 5: the point counts mix bohr (positive) and Angstrom (negative) lengths", 5},
        {replaced("    2 0.000000 0.000000 0.200000", "    0 0.000000 0.000000 0.200000"), {}, "c.cube line 6: the number of grid points along z must not be 0", 6},
        // Beyond any molecule's box (areas and volumes would overflow) and beyond any atom.
        {replaced("    2 0.000000 0.200000", "    2 0.000000 1e300"), {}, "c.cube line 5: a box edge of length 1.05835E+300 is not plausible (1e-4 to 1e6 Angstrom)", 5},
        {replaced("    2 0.000000 0.000000 0.200000", "    2 0.000000 0.000000 1e-300"), {}, "c.cube line 6: a box edge of length 1.05835E-300 is not plausible", 6},
        {replaced("    1 -4.000000", "    1 -4e300"), {}, "c.cube line 3: the origin (-4E+300 -4 -4) is not plausible", 3},
        {replaced("  1 0.0 0.0 0.0 0.0", "  1 0.0 1e30 0.0 0.0"), {}, "c.cube line 7: the atom position (1E+30 0 0) is not plausible", 7},
        {replaced("  1 0.0 0.0 0.0 0.0", "  0 0.0 0.0 0.0 0.0"), {}, "c.cube line 7: atomic number 0 is outside 1 to 109", 7},
        {replaced("  1 0.0 0.0 0.0 0.0", "110 0.0 0.0 0.0 0.0"), {}, "c.cube line 7: atomic number 110 is outside 1 to 109", 7},
        {replaced("  1 0.0 0.0 0.0 0.0", "  1 0.0 0.0 0.0"), {}, "c.cube line 7: atom line needs an atomic number, a charge and three coordinates", 7},
        {replaced("    1 -4.000000", "   -1 -4.000000"), {}, "c.cube line 8: the negative atom count marks an orbital cube, but no orbital list follows the atoms", 8},
        // The line on which the file ends, whether or not a line end closes it.
        {replaced(" 6.0E+00 7.0E+00\n", ""), {}, "Read error!\nc.cube line 8: the file ends after 6 of 8 values\n", 8},
        {replaced(" 7.0E+00\n", ""), {}, "Read error!\nc.cube line 9: the file ends after 7 of 8 values\n", 9},
        {replaced("5.0E+00", "nan"), {}, "c.cube line 8: value \"nan\" is not a finite number\n", 8},
        {replaced("7.0E+00", "-Infinity"), {}, "c.cube line 9: value \"-Infinity\" is not a finite number\n", 9},
        {replaced("0.0E+00", "INF"), {}, "c.cube line 8: value \"INF\" is not a finite number\n", 8},
        {replaced("1.0E+00", "nan(0x7)"), {}, "c.cube line 8: value \"nan(0x7)\" is not a finite number\n", 8},
        {replaced("5.0E+00", "1e39"), {}, "c.cube line 8: value \"1e39\" is out of range\n", 8},
        {replaced("5.0E+00", "5.0D+00"), {}, "c.cube line 8: value \"5.0D+00\" is not a number\n", 8},
        {good, mismatch, "c.cube line 6: a grid of 2 x 2 x 2 points does not match the IsoGrid's 2 x 2 x 3\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        for (std::size_t block : {std::size_t{1} << 20, std::size_t{3}}) {
            GridReadOptions options = c.options;
            options.reorderBlockValues = block;
            GridReadResult r = parseCubeText(c.text, "c.cube", options);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error->message.substr(0, c.message.size()), c.message) << r.error->message;
            EXPECT_EQ(r.error->line, c.line);
            EXPECT_EQ(r.error->exitStatus, 1);
        }
    }
}

TEST(CubeReader, TruncatedHeaderClaimingAHugeGridReservesLittle) {
    // 1000^3 points claimed, 8 values present: the read fails without reserving 4 GB.
    const std::string text = cubeHeader(1000, 1000, 1000, 0, "") + countingValues(8);
    GridReadResult r = parseCubeText(text, "huge.cube", GridReadOptions{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->message.substr(0, 12), "Read error!\n");
    EXPECT_LT(r.grid.values.size(), 100u);
}

TEST(CubeReader, DamagedFilesNeverCrash) {
    const std::string original = cubeHeader(3, 2, 2, -2, "  6 0.0 0.0 0.0 0.0\n  8 0.0 1.0 0.0 0.0\n 2 5 6\n") +
                                 countingValues(24);
    const std::string alphabet = " \n\r\t-+.Ee0123456789";
    std::mt19937 random(5);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string text = test::damagedText(original, 1 + trial % 4, alphabet, random);
        GridReadOptions options;
        options.reorderBlockValues = trial % 2 ? 4 : std::size_t{1} << 20;
        GridReadResult r = parseCubeText(text, "damaged.cube", options);
        if (r.ok()) {
            ASSERT_EQ(r.grid.values.size(), static_cast<std::size_t>(r.grid.nx) * r.grid.ny * r.grid.nz) << text;
        } else {
            ASSERT_FALSE(r.error->message.empty());
        }
    }
}

// The slab fixture holds x planes 33 and 34 of formamide_rho.cube; the XD grid
// file of the example holds the same density in e/Angstrom^3 on the same grid.
TEST(CubeReader, FormamideSlabMatchesXdGridFile) {
    const std::string cubePath = std::string(KELVOR_TEST_DATA) + "/grid_formamide_rho_slab.cube";
    std::FILE* file = std::fopen(cubePath.c_str(), "r");
    ASSERT_NE(file, nullptr);
    GridReadResult cube = parseCubeFile(file, cubePath, GridReadOptions{});
    std::fclose(file);
    ASSERT_TRUE(cube.ok()) << cube.error->message;
    const GridData& c = cube.grid;
    EXPECT_EQ(c.nx, 2);
    EXPECT_EQ(c.ny, 57);
    EXPECT_EQ(c.nz, 53);
    ASSERT_EQ(c.atoms.size(), 6u);
    EXPECT_EQ(c.atoms[0].element, "N");
    EXPECT_EQ(c.atoms[5].element, "H");
    EXPECT_EQ(c.atoms[5].label, "6");

    const std::string grdPath = std::string(KELVOR_EXAMPLES) + "/formamide_rho.grd";
    file = std::fopen(grdPath.c_str(), "r");
    ASSERT_NE(file, nullptr);
    GridReadResult grd = parseXdGridFile(file, grdPath, GridReadOptions{});
    std::fclose(file);
    ASSERT_TRUE(grd.ok()) << grd.error->message;
    const GridData& x = grd.grid;
    EXPECT_NEAR(c.edge[1], x.edge[1], 1e-4);
    EXPECT_NEAR(c.edge[2], x.edge[2], 1e-4);
    EXPECT_NEAR(c.edge[0] / c.nx, x.edge[0] / x.nx, 1e-6);

    const double perBohr3 = std::pow(kBohrInAngstrom, -3);
    double largest = 0;
    for (int ix = 0; ix < 2; ++ix)
        for (int iy = 0; iy < 57; ++iy)
            for (int iz = 0; iz < 53; ++iz) {
                const double fromCube = c.values[ix + 2 * (iy + 57 * iz)] * perBohr3;
                const double fromGrd = x.values[(32 + ix) + 66 * (iy + 57 * iz)];
                ASSERT_NEAR(fromCube, fromGrd, 1e-4 * std::fabs(fromGrd) + 1e-12) << ix << " " << iy << " " << iz;
                largest = std::max(largest, fromGrd);
            }
    EXPECT_GT(largest, 1.0);  // the slab passes through the molecule
}

}  // namespace
}  // namespace kelvor
