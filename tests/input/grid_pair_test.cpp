/*
 * Checks that reading an IsoGrid and a MapGrid together gives the same results as reading them in
 * turn, that a MapGrid on other points is refused, and that a grid's format follows from its first
 * bytes and its path. The pair tests write small grid texts into a temporary directory that the
 * fixture makes for each test, open both, pass them to readGridPair and close them after it
 * returns. The first test takes its expected results from the single-file parsers, run with the
 * options the pair should have used; the others compare with fixed messages and formats.
 */
#include "input/grid_pair.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/cube_reader.h"
#include "input/xd_grid_reader.h"

namespace kelvor {
namespace {

const char* const kXd =
    "3DGRDFIL 0\n! Gridpoints, Origin, Physical Dimensions\n2 2 2\n-1 -1 -1\n2.0 2.0 2.0\n"
    "! Objects\n1\nO(1) 0.0 0.0 0.0\n! Values\n1 2 3 4 5 6 7 8\n";
// Differs from kXd only in having one layer in z, hence four values, so that the dimensions alone
// can cause a refusal.
const char* const kXdOther =
    "3DGRDFIL 0\n! Gridpoints, Origin, Physical Dimensions\n2 2 1\n-1 -1 -1\n2.0 2.0 2.0\n"
    "! Objects\n1\nO(1) 0.0 0.0 0.0\n! Values\n1 2 3 4\n";
const char* const kCube =
    "cube\nsmall\n    2 -1.0 -1.0 -1.0\n    2 1.0 0.0 0.0\n    2 0.0 1.0 0.0\n    2 0.0 0.0 1.0\n"
    "  8 0.0 0.0 0.0 0.0\n  1 0.0 1.0 0.0 0.0\n 10 20 30 40 50 60 70 80\n";

class GridPair : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the directory's name over the six X's, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/kelvor_grid_pair_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a caller opens it. Writing an existing name replaces its content, so
        // cases can reuse names.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir_;
};

// Reads one file from its start with the parser its path calls for, giving the reference result
// for one half of a pair.
GridReadResult readAlone(const std::string& path, const GridReadOptions& options) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    GridReadResult r = gridFormatOfPath(path) == GridFileFormat::cube ? parseCubeFile(f, path, options)
                                                                      : parseXdGridFile(f, path, options);
    std::fclose(f);
    return r;
}

// Two failed reads must agree on message and line, and whatever was read before the failure is
// compared too. A failed ASSERT leaves only this helper; the calling test carries on.
void expectSame(const GridReadResult& a, const GridReadResult& b) {
    ASSERT_EQ(a.ok(), b.ok());
    if (a.error) {
        EXPECT_EQ(a.error->message, b.error->message);
        EXPECT_EQ(a.error->line, b.error->line);
    }
    EXPECT_EQ(a.grid.atomsRead, b.grid.atomsRead);
    EXPECT_EQ(a.grid.atoms.size(), b.grid.atoms.size());
    EXPECT_EQ(a.grid.valuesRead, b.grid.valuesRead);
    EXPECT_EQ(a.grid.warnings, b.grid.warnings);
    if (a.grid.valuesRead) {
        ASSERT_EQ(a.grid.values.size(), b.grid.values.size());
        // Compares bytes rather than numbers, so even a rounding difference in the last bit or a
        // zero of the other sign fails.
        EXPECT_EQ(std::memcmp(a.grid.values.data(), b.grid.values.data(), a.grid.values.size() * sizeof(float)), 0);
    }
}

TEST_F(GridPair, BothAtOnceGiveTheResultsOfOneAfterTheOther) {
    // The second file's reader depends on the first's result (atoms already loaded,
    // the dimensions to match): each case checks the pair against the files read
    // one after the other with those options.
    std::string nanXd = kXd;
    nanXd.replace(nanXd.find("5 6"), 1, "nan");
    std::string shortXd = kXd;
    // Leaves six values where the header promises eight.
    shortXd.replace(shortXd.find(" 7 8"), 4, "");
    struct Case {
        const char* name;
        std::string iso, map;
        bool valuesWanted;
        bool mapRead;  // false: the IsoGrid fails, the MapGrid is not read
        const char* mapMessage;  // start of the MapGrid's error, or "" when it loads
    };
    const Case cases[] = {
        {"two XD files", kXd, kXd, true, true, ""},
        {"cube then XD", kCube, kXd, true, true, ""},
        {"XD then cube", kXd, kCube, true, true, ""},
        {"MapGrid of other dimensions", kXd, kXdOther, true, true, "line 5: a grid of 2 x 2 x 1 points does not match the IsoGrid's 2 x 2 x 2"},
        {"other dimensions, no values wanted", kXd, kXdOther, false, true, ""},
        {"MapGrid with a NaN", kXd, nanXd, true, true, "line 10: value \"nan\" is not a finite number"},
        {"IsoGrid cut short", shortXd, kXd, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension must fit the content, because gridFormatOfPath chooses the parser from it
        // below.
        const std::string isoPath = write(std::string("iso") + (c.iso == kCube ? ".cube" : ".grd"), c.iso);
        const std::string mapPath = write(std::string("map") + (c.map == kCube ? ".cube" : ".grd"), c.map);
        GridReadOptions options;
        options.valuesWanted = c.valuesWanted;
        // The thread count must not show in the result, so each case is repeated with the same
        // files.
        for (int threads : {0, 1, 3}) {
            options.threads = threads;
            std::FILE* isoFile = std::fopen(isoPath.c_str(), "r");
            std::FILE* mapFile = std::fopen(mapPath.c_str(), "r");
            std::vector<float> handed;
            int calls = 0;
            const GridPairResult pair = readGridPair({isoFile, isoPath, gridFormatOfPath(isoPath)},
                                                     {mapFile, mapPath, gridFormatOfPath(mapPath)}, options,
                                                     [&](const float* values, std::size_t count) {
                                                         // Copies the values during the call, so the later
                                                         // comparison does not depend on how long the pointer
                                                         // stays valid.
                                                         handed.assign(values, values + count);
                                                         ++calls;
                                                     });
            std::fclose(isoFile);
            std::fclose(mapFile);

            const GridReadResult iso = readAlone(isoPath, options);
            expectSame(pair.iso, iso);
            // The IsoGrid's values are handed on once when they were read, whatever the MapGrid gives.
            EXPECT_EQ(calls, iso.ok() && c.valuesWanted ? 1 : 0);
            EXPECT_EQ(handed, calls ? std::vector<float>(iso.grid.values.begin(), iso.grid.values.end())
                                    : std::vector<float>{});
            ASSERT_EQ(pair.map.has_value(), c.mapRead);
            if (!c.mapRead) continue;
            // Rebuilds the options the MapGrid should have been read with: atoms count as loaded,
            // and the dimensions must match only if values are wanted. That is why kXdOther is
            // refused in one case and loads in the other.
            GridReadOptions next = options;
            next.atomsLoaded = true;
            if (c.valuesWanted) next.requiredDims = std::array<int, 3>{iso.grid.nx, iso.grid.ny, iso.grid.nz};
            expectSame(*pair.map, readAlone(mapPath, next));
            if (*c.mapMessage) {
                ASSERT_FALSE(pair.map->ok());
                EXPECT_NE(pair.map->error->message.find(c.mapMessage), std::string::npos) << pair.map->error->message;
            } else {
                // The streamed message is evaluated only when the check fails, so error is not
                // dereferenced after a good read.
                EXPECT_TRUE(pair.map->ok()) << pair.map->error->message;
            }
        }
    }
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

// A MapGrid is taken point for point: when either grid is a skewed or periodic cell, its
// points (steps, angles, first point, periodicity) must be the IsoGrid's, or it is refused
// naming both files; two plain boxes keep their looser comparison by edges.
TEST_F(GridPair, MapGridOnOtherPointsIsRefused) {
    // Varies just the first point and the second axis; the counts stay 2 x 2 x 2, so no case can
    // be refused for its dimensions.
    const auto cube = [](const char* origin, const char* axisY) {
        return std::string("cube\nsmall\n    2 ") + origin + "\n    2 1.0 0.0 0.0\n    2 " + axisY +
               "\n    2 0.0 0.0 1.0\n  8 0.0 0.0 0.0 0.0\n  1 0.0 1.0 0.0 0.0\n 10 20 30 40 50 60 70 80\n";
    };
    // The second axis leans along x by half a step, which makes the cell skewed.
    const std::string skewed = cube("-1.0 -1.0 -1.0", "0.5 1.0 0.0");
    struct Case {
        const char* name;
        std::string iso, map;
        const char* message;  // empty: the MapGrid is taken
    };
    const Case cases[] = {
        {"same skewed cell", skewed, skewed, ""},
        {"same cell to the sixth digit", skewed, cube("-1.000001 -1.0 -1.0", "0.500001 1.0 0.0"), ""},
        {"other angle", skewed, cube("-1.0 -1.0 -1.0", "0.4 1.0 0.0"), "the steps differ: (0.529177 0 0) (0.264589 0.529177 0)"},
        {"other origin", skewed, cube("-1.0 -0.5 -1.0", "0.5 1.0 0.0"), "the first points differ"},
        {"skewed and plain", cube("-1.0 -1.0 -1.0", "0.0 1.0 0.0"), skewed, "the steps differ"},
        {"two plain boxes of other origins", cube("-1.0 -1.0 -1.0", "0.0 1.0 0.0"),
         cube("-3.0 -1.0 -1.0", "0.0 1.0 0.0"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string isoPath = write("rho.cube", c.iso), mapPath = write("esp.cube", c.map);
        for (int threads : {1, 2}) {
            std::FILE* isoFile = std::fopen(isoPath.c_str(), "r");
            std::FILE* mapFile = std::fopen(mapPath.c_str(), "r");
            GridReadOptions options;
            options.threads = threads;
            const GridPairResult pair =
                readGridPair({isoFile, isoPath, GridFileFormat::cube}, {mapFile, mapPath, GridFileFormat::cube}, options);
            std::fclose(isoFile);
            std::fclose(mapFile);
            ASSERT_TRUE(pair.iso.ok());
            ASSERT_TRUE(pair.map.has_value());
            if (*c.message == '\0') {
                EXPECT_TRUE(pair.map->ok()) << pair.map->error->message;
                continue;
            }
            ASSERT_FALSE(pair.map->ok());
            EXPECT_EQ(pair.map->error->exitStatus, 1);
            const std::string& m = pair.map->error->message;
            // rfind with position 0 can match only at the beginning, so the message has to open
            // with the MapGrid's path and then name the IsoGrid's.
            EXPECT_EQ(m.rfind(mapPath + ": the grid's points are not those of the IsoGrid " + isoPath + ": ", 0), 0u) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
    // Periodicity, which no cube file has, is part of the points too.
    GridPoints cell{{0, 0, 0}, {{{0.2, 0, 0}, {0.05, 0.2, 0}, {0, 0, 0.2}}}, true};
    // Same origin and steps as cell, so periodicity is the only difference that can be reported.
    GridPoints once = cell;
    once.periodic = false;
    EXPECT_EQ(gridPointsDifference(cell, cell), "");
    EXPECT_EQ(gridPointsDifference(cell, once), "the first repeats with its cell, the second does not");
    GridPoints box{{0, 0, 0}, {{{0.2, 0, 0}, {0, 0.2, 0}, {0, 0, 0.2}}}, false};
    EXPECT_TRUE(plainBox(box));
    // Not periodic, but its second step has an x part of 0.05, so it is no plain box.
    EXPECT_FALSE(plainBox(once));
    // Square steps do not suffice either: a box that repeats is not plain.
    box.periodic = true;
    EXPECT_FALSE(plainBox(box));
}

TEST(GridFormat, ContentFirstWhereTheFormatHasASignatureElseTheName) {
    // All zero except for the signature at byte 208, so the bytes alone must identify the format;
    // the name density.dat gives no hint.
    std::string map(1024, '\0');
    std::memcpy(&map[208], "MAP ", 4);
    struct Case {
        const char* path;
        std::string firstBytes;
        GridFileFormat format;
    };
    // The bytes win over the name, as with rho.cube holding XD text, but a first line that merely
    // starts with CRYSTAL is not enough for XSF. Among names, an extension such as .cube beats a
    // CHGCAR prefix, only the last path component counts, so CHGCAR_dir/water is not VASP, and a
    // name that tells nothing falls back to cube.
    const Case cases[] = {
        {"xd_rho.grd", "3DGRDFIL 0\n", GridFileFormat::xdGrid},
        {"rho.cube", "3DGRDFIL 0\n", GridFileFormat::xdGrid},
        {"density.dat", map, GridFileFormat::ccp4},
        {"x.grd", "CRYSTAL\nPRIMVEC\n", GridFileFormat::xsf},
        {"x.cube", "CRYSTAL charge density\nline two\n", GridFileFormat::cube},
        {"xd_rho.grd", "garbage", GridFileFormat::xdGrid},
        {"run/CHGCAR", "Si\n 1.0\n", GridFileFormat::vasp},
        {"LOCPOT", "Si\n", GridFileFormat::vasp},
        {"ELFCAR.gz.txt", "", GridFileFormat::vasp},
        {"PARCHG.0001.ALLK", "", GridFileFormat::vasp},
        {"AECCAR0", "", GridFileFormat::vasp},
        {"si.vasp", "", GridFileFormat::vasp},
        {"CHG", "", GridFileFormat::vasp},
        {"CHGCAR.cube", "", GridFileFormat::cube},
        {"si.xsf", "", GridFileFormat::xsf},
        {"fermi.BXSF", "", GridFileFormat::xsf},
        {"emd.map", "", GridFileFormat::ccp4},
        {"emd.mrc", "", GridFileFormat::ccp4},
        {"x.ccp4", "", GridFileFormat::ccp4},
        {"water.cub", "", GridFileFormat::cube},
        {"water", "", GridFileFormat::cube},
        {"CHGCAR_dir/water", "", GridFileFormat::cube},
    };
    for (const Case& c : cases) EXPECT_EQ(gridFormatOf(c.path, c.firstBytes), c.format) << c.path;
}

}  // namespace
}  // namespace kelvor
