// The stored-surface file: exact text of what is written, a written surface read back,
// and every way a hand-edited or truncated file can be wrong.
#include "surface/stored_surface.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "surface/surface_build.h"
#include "surface/surface_builder.h"
#include "surface_test_support.h"

namespace kelvor {
namespace {

using testing_support::Grid;
using testing_support::quiet;

std::string writeToString(const SurfaceArrays& a) {
    std::FILE* f = std::tmpfile();
    writeStoredVertices(f, a);
    writeStoredPolygons(f, a);
    // The writes leave the position at the end of the stream, so without this the first read would
    // return nothing; C also requires a reposition between writing and reading on one stream.
    std::rewind(f);
    std::string s;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    std::fclose(f);
    return s;
}

// Error-stream text of a parse.
struct Parsed {
    StoredSurfaceParse result;
    SurfaceArrays arrays;
    // Kept apart from result.error: a refused text is judged by its error, while a text that loads
    // must leave this empty.
    std::string messages;
};
// The text is parsed from memory. The name "surface.txt" serves only as the prefix of error texts,
// so the expected messages below start with "surface.txt:" and a line counted from 1.
Parsed parse(const std::string& text) {
    Parsed p;
    ::testing::internal::CaptureStderr();
    p.result = parseStoredSurface(text, "surface.txt", p.arrays);
    p.messages = ::testing::internal::GetCapturedStderr();
    return p;
}

// Three copies of one vertex make the index column the only difference between the vertex lines,
// so column widths and digits can be compared literally. A change to any space in the format fails
// here.
TEST(StoredSurface, WrittenText) {
    SurfaceArrays a;
    SurfaceVertex v{};
    v.position[0] = 0.5f;
    v.position[1] = 0.25f;
    v.position[2] = 0.125f;
    v.normal[0] = -1.0f;
    // Seven decimals, one more than positions and normals are written with. The round-trip test
    // below takes its tighter tolerance for values from this extra digit.
    v.value = -0.0123456f;
    a.vertices = {v, v, v};
    SurfacePolygon p{};
    p.count = 3;
    // The order 2, 0, 1 is neither sorted nor started at the smallest index, so the expected line
    // shows that a polygon's vertices are written in stored order, which carries its winding.
    p.vertices[0] = 2;
    p.vertices[1] = 0;
    p.vertices[2] = 1;
    a.polygons = {p};
    EXPECT_EQ(writeToString(a),
              "3\n"
              "0        0.500000  0.250000  0.125000   -1.000000  0.000000  0.000000    -0.0123456\n"
              "1        0.500000  0.250000  0.125000   -1.000000  0.000000  0.000000    -0.0123456\n"
              "2        0.500000  0.250000  0.125000   -1.000000  0.000000  0.000000    -0.0123456\n"
              "     2      0      1 \n");
}

// Takes a surface through the whole path: built from a grid, written by the build, read from disk,
// compared item by item, then used to set a colour range. Vertex and polygon order must survive
// the file, because both are compared by position.
TEST(StoredSurface, BuiltSurfaceReadsBackTheSame) {
    // Has to be a writable array, since mkdtemp replaces the X characters in place; the finished
    // name is copied into dir afterwards.
    char pattern[] = "/tmp/kelvor-stored-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // A bump with its top near (6.3, 5.2, 6.1), tilted by 0.02 for each step in i. At level 0.3
    // the surface lies about 3 points from the centre, so it closes inside the grid.
    const Grid g = Grid::from(14, 12, 13, [](int i, int j, int k) {
        const float x = i - 6.3f, y = j - 5.2f, z = k - 6.1f;
        return std::exp(-(x * x + y * y + z * z) / 12.0f) - 0.02f * i;
    });
    // Colours between about -0.11 and 0.15. Such small values keep float rounding far below the
    // last written decimal, which the 6e-8 tolerance for values relies on.
    const Grid map = Grid::from(14, 12, 13, [](int i, int j, int k) { return 0.01f * (i - j) + 0.002f * k; });
    SurfaceArrays built;
    SurfaceBuilder b;
    b.initialise({g.v.data(), map.v.data(), 0.3f, 14, 12, 13, {7.0f, 7.0f, 7.0f}}, built);
    SurfaceBuildOptions options;
    options.storeSurfacePath = dir + "/stored.txt";
    options.range.rangeFileDirectory = dir;
    options.out = quiet();
    options.err = quiet();
    buildSurface(b, options, SurfaceDrawStep());
    // Guards the comparisons below, which would pass without checking anything if both surfaces
    // were empty.
    ASSERT_GT(built.polygons.size(), 50u);

    SurfaceArrays loaded;
    const StoredSurfaceParse r = readStoredSurface(dir + "/stored.txt", loaded);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(loaded.vertices.size(), built.vertices.size());
    for (std::size_t q = 0; q < built.vertices.size(); ++q) {
        for (int c = 0; c < 3; ++c) {
            // Six decimals written: half a unit of the last one, plus float rounding.
            EXPECT_NEAR(loaded.vertices[q].position[c], built.vertices[q].position[c], 6e-7);
            EXPECT_NEAR(loaded.vertices[q].normal[c], built.vertices[q].normal[c], 6e-7);
        }
        // Half a unit of the seventh decimal is 5e-8; the remaining 1e-8 leaves room for float
        // rounding.
        EXPECT_NEAR(loaded.vertices[q].value, built.vertices[q].value, 6e-8);
    }
    ASSERT_EQ(loaded.polygons.size(), built.polygons.size());
    // Taken from the loaded values, not the built ones: the reader saw only the rounded decimals,
    // and the range is compared for exact equality below.
    float lo = 1e30f, hi = -1e30f;
    for (const SurfaceVertex& v : loaded.vertices) {
        lo = std::min(lo, v.value);
        hi = std::max(hi, v.value);
    }
    for (std::size_t q = 0; q < built.polygons.size(); ++q) {
        ASSERT_EQ(loaded.polygons[q].count, built.polygons[q].count);
        for (int c = 0; c < built.polygons[q].count; ++c)
            EXPECT_EQ(loaded.polygons[q].vertices[c], built.polygons[q].vertices[c]);
        // The polygon line holds indices only, so the reader has to work the centre out again from
        // the rounded positions. That is why it is compared within a tolerance while the indices
        // must match exactly.
        EXPECT_NEAR(loaded.polygons[q].centre[0], built.polygons[q].centre[0], 1e-6);
    }
    // The colour range: the values' range widened, or minmax.in widened.
    SurfaceBuilder colours;
    // A minmax.in in this directory would take precedence over the range of the values, so it must
    // be gone before the first call.
    std::filesystem::remove(dir + "/minmax.in");
    applyStoredSurfaceRange(colours, r, dir);
    EXPECT_EQ(colours.valueMin, lo - 0.0001f);
    EXPECT_EQ(colours.valueMax, hi + 0.0001f);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next call reads it. The numbers -1 and 2 lie well outside the values' own range, which
    // shows that the file decides.
    std::ofstream(dir + "/minmax.in") << "-1 2\n";
    applyStoredSurfaceRange(colours, r, dir);
    EXPECT_EQ(colours.valueMin, -1.0f - 0.0001f);
    EXPECT_EQ(colours.valueMax, 2.0f + 0.0001f);
    std::filesystem::remove_all(dir);
}

// Each text either loads with a given number of polygons or is refused with a message naming the
// line.
TEST(StoredSurface, MalformedFiles) {
    const std::string vertices =
        "3\n"
        "0   0.1 0.2 0.3  1 0 0  0.5\n"
        "1\t0.4 0.5 0.6  0 1 0  -0.5\r\n"
        "2   0.7 0.8 0.9  0 0 1  1.5\n";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        // Compared only for texts that load; refused ones must leave no polygon at all.
        std::size_t polygons;
        const char* message;  // expected in the error or the messages; empty: none
    };
    // A missing final line end counts as a cut because "12" cut to "1" would still read as an
    // index. A cut at a line end shows only through a vertex that no polygon uses, so that is
    // refused too. A line with ! ends the list on purpose: indices before the ! still form a
    // polygon, unused vertices are then allowed, and what follows is not read, even without a
    // final line end.
    const Case cases[] = {
        {"sound file with CRLF line ends", vertices + "0 1 2\r\n2 1 0 \n", true, 2, ""},
        {"polygon list ends at a line with !", vertices + "0 1 2\n1 2 0 ! end\n2 0 1\n", true, 2, ""},
        {"blank lines are ignored", vertices + "\n0 1 2\n\n", true, 1, ""},
        {"index outside the vertices", vertices + "0 1 3\n0 1 2\n", false, 0,
         "surface.txt:5: vertex index 3 is outside 0..2"},
        {"negative index", vertices + "0 1 2\n0 -1 2\n", false, 0, "surface.txt:6: vertex index -1"},
        {"more than 13 indices", vertices + "0 1 2 0 1 2 0 1 2 0 1 2 0 1\n", false, 0,
         "surface.txt:5: a polygon holds at most 13 vertex indices"},
        {"a piece that is not a number", vertices + "0 x 2\n", false, 0, "surface.txt:5: 'x' is not a vertex index"},
        {"a polygon of two indices", vertices + "0 1\n", false, 0, "surface.txt:5: a polygon needs at least 3"},
        {"cut short in the polygon section", vertices + "0 1 2\n2 1", false, 0,
         "surface.txt:6: the last line has no line end; the file was cut short"},
        {"cut short in the vertex section", "3\n0 0.1 0.2 0.3 1 0 0 0.5\n1 0.4 0.5", false, 0, "surface.txt:3:"},
        {"cut short after the vertex section", vertices, false, 0, "surface.txt:5: the file holds no polygon"},
        {"a vertex value that is not finite", "3\n0 0.1 0.2 0.3 1 0 0 nan\n1 0 0 0 1 0 0 0\n2 0 0 0 1 0 0 0\n0 1 2\n",
         false, 0, "surface.txt:2: a vertex line holds a number that is not finite"},
        {"a vertex position that is infinite", "3\n0 inf 0.2 0.3 1 0 0 1\n1 0 0 0 1 0 0 0\n2 0 0 0 1 0 0 0\n0 1 2\n",
         false, 0, "surface.txt:2: a vertex line holds a number that is not finite"},
        {"a vertex position far outside any box", "3\n0 0.1 1e30 0.3 1 0 0 1\n1 0 0 0 1 0 0 0\n2 0 0 0 1 0 0 0\n0 1 2\n",
         false, 0, "surface.txt:2: vertex position 1E+30 is not plausible"},
        {"a vertex of a box 1000 x edges long", "3\n0 0.1 0.2 -1000 1 0 0 1\n1 0 0 0 1 0 0 0\n2 0 0 0 1 0 0 0\n0 1 2\n",
         true, 1, ""},
        {"the index column may say anything numeric", "3\n7 0 0 0 1 0 0 0\n7 0 0 0 1 0 0 0\n7 0 0 0 1 0 0 0\n0 1 2\n",
         true, 1, ""},
        {"vertex line with seven numbers", "2\n0 0.1 0.2 0.3 1 0 0 0.5\n1 0.1 0.2 0.3 1 0 0\n0 1 0\n", false, 0,
         "surface.txt:3: a vertex line needs eight numbers"},
        {"fewer vertex lines than announced", "5\n0 0.1 0.2 0.3 1 0 0 0.5\n", false, 0,
         "announces 5 vertices but holds only 1"},
        {"count is not a number", "many\n", false, 0, "surface.txt:1: the first line must hold the number"},
        {"negative count", "-3\n", false, 0, "surface.txt:1:"},
        {"empty file", "", false, 0, "surface.txt:1: the file is empty"},
        {"no vertices, index 0", "0\n0 0 0\n", false, 0, "surface.txt:2: vertex index 0 names a vertex, but the file has none"},
        {"after a line with ! nothing is read", vertices + "0 1 2 !\ngarbage 99", true, 1, ""},
        // Cut at a line end: the polygons of the vertices after the cut are gone.
        {"polygon list cut at a line end",
         "4\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1 0 1 0 0 0\n3 1 1 0 1 0 0 0\n0 1 2\n", false, 0,
         "surface.txt:7: the file ends before vertex 3 is part of a polygon"},
        {"a list ended with ! may leave vertices out",
         "4\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1 0 1 0 0 0\n3 1 1 0 1 0 0 0\n0 1 2\n!\n", true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.result.ok, c.ok) << p.result.error;
        if (!c.ok) {
            EXPECT_TRUE(p.arrays.vertices.empty());
            EXPECT_TRUE(p.arrays.polygons.empty());
            EXPECT_NE(p.result.error.find(c.message), std::string::npos) << p.result.error;
            continue;
        }
        EXPECT_EQ(p.arrays.polygons.size(), c.polygons);
        EXPECT_EQ(p.messages, "");
        // Other code uses these indices directly to subscript the vertex array, so a text that
        // loads must hold none outside it.
        for (const SurfacePolygon& poly : p.arrays.polygons)
            for (int q = 0; q < poly.count; ++q) {
                EXPECT_GE(poly.vertices[q], 0);
                EXPECT_LT(poly.vertices[q], static_cast<int>(p.arrays.vertices.size()));
            }
    }
    // Values and range of the sound file.
    const Parsed good = parse(vertices + "0 1 2\n");
    ASSERT_TRUE(good.result.ok);
    // The parse reports the plain smallest and largest value; the widening by 0.0001 belongs to
    // applyStoredSurfaceRange.
    EXPECT_EQ(good.result.lowValue, -0.5f);
    EXPECT_EQ(good.result.highValue, 1.5f);
    // The vertices' y values are 0.2, 0.5 and 0.8, so the mean is 0.5.
    EXPECT_FLOAT_EQ(good.arrays.polygons[0].centre[1], (0.2f + 0.5f + 0.8f) / 3);
}

// The cell line after the polygons: written with the steps to 12 digits, read back, and
// refused with its line when it does not hold a cell.
TEST(StoredSurface, CellLine) {
    // The second step has more than 12 digits, so the written text has to round it, and the three
    // axes differ so that swapped numbers would show.
    const GridCell written{{{{0.25, 0, 0}, {-0.125, 0.2165063509461097, 0}, {0.01, 0.02, 0.3}}}, {40, 41, 42}, true};
    SurfaceArrays a;
    // Three zeroed vertices and the one polygon 0 1 2, whose first index is already zero. Each
    // vertex is used, which a file with a cell line requires.
    a.vertices.resize(3, SurfaceVertex{});
    a.polygons.resize(1, SurfacePolygon{});
    a.polygons[0].count = 3;
    a.polygons[0].vertices[1] = 1;
    a.polygons[0].vertices[2] = 2;
    std::FILE* f = std::tmpfile();
    writeStoredCell(f, written);
    std::rewind(f);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_STREQ(line, "! cell 40 41 42 periodic 1 step 0.25 0 0 -0.125 0.216506350946 0 0.01 0.02 0.3\n");
    {
        const Parsed p = parse(writeToString(a) + line);
        ASSERT_TRUE(p.result.ok) << p.result.error;
        ASSERT_TRUE(p.result.cell.has_value());
        EXPECT_EQ(p.result.cellLine, 6u);
        // The step read back is 0.216506350946, about 1.1e-13 below the written one, so this
        // comparison has to allow a small difference; point counts and periodicity are compared
        // exactly after it.
        EXPECT_TRUE(sameGridCell(*p.result.cell, written));
        EXPECT_EQ(p.result.cell->points, written.points);
        EXPECT_TRUE(p.result.cell->periodic);
    }

    const std::string vertices =
        "3\n"
        "0   0.1 0.2 0.3  1 0 0  0.5\n"
        "1   0.4 0.5 0.6  0 1 0  -0.5\n"
        "2   0.7 0.8 0.9  0 0 1  1.5\n"
        "0 1 2\n";
    // Has no line end, so that cases can append CRLF or a surplus word. Its steps (1 0 0), (0 1 0)
    // and (0.5 0 1) are skewed but span a volume of 1.
    const std::string good = "! cell 4 5 6 periodic 0 step 1 0 0 0 1 0 0.5 0 1";
    struct Case {
        const char* name;
        std::string text;
        const char* message;  // empty: loads
    };
    // In the case of steps in one plane the third step (1 1 0) is the sum of the other two, so the
    // volume is zero. The last two cases show that a cell line, unlike a bare !, does not excuse
    // vertices that no polygon uses.
    const Case cases[] = {
        {"sound, CRLF line end", vertices + good + "\r\n", ""},
        {"other words after a ! are no cell line", vertices + "! a note\n", ""},
        {"a zero point count", vertices + "! cell 0 5 6 periodic 0 step 1 0 0 0 1 0 0 0 1\n",
         "surface.txt:6: the cell line must read"},
        {"a periodic flag of 2", vertices + "! cell 4 5 6 periodic 2 step 1 0 0 0 1 0 0 0 1\n",
         "surface.txt:6: the cell line must read"},
        {"eight step numbers", vertices + "! cell 4 5 6 periodic 0 step 1 0 0 0 1 0 0 0\n",
         "surface.txt:6: the cell line must read"},
        {"a step that is not finite", vertices + "! cell 4 5 6 periodic 0 step 1 0 0 0 1 0 0 0 nan\n",
         "surface.txt:6: the cell line must read"},
        {"a word left over", vertices + good + " 7\n", "surface.txt:6: the cell line must read"},
        {"steps in one plane", vertices + "! cell 4 5 6 periodic 0 step 1 0 0 0 1 0 1 1 0\n",
         "surface.txt:6: the cell line's steps span no volume"},
        {"cut short in the cell line", vertices + "! cell 4 5 6 periodic 0 step 1 0",
         "surface.txt:6: the last line has no line end"},
        // The program writes the cell line after a whole polygon list: a list that leaves a
        // vertex out before it was cut.
        {"polygon list cut before the cell line", "3\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1 0 1 0 0 0\n" + good + "\n",
         "surface.txt:6: the file holds no polygon"},
        {"a vertex on no polygon before the cell line",
         "4\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1 0 1 0 0 0\n3 1 1 0 1 0 0 0\n0 1 2\n" + good + "\n",
         "the file ends before vertex 3 is part of a polygon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.text);
        const bool ok = *c.message == '\0';
        EXPECT_EQ(p.result.ok, ok) << p.result.error;
        if (!ok) {
            EXPECT_NE(p.result.error.find(c.message), std::string::npos) << p.result.error;
        }
    }
}

// Which files stand for which grids: a file without a cell line for a box along the axes
// that does not repeat, a file with one for the same cell only.
TEST(StoredSurface, CellMismatch) {
    // The base cell; each copy below changes one property, so a mismatch can be traced to that
    // property alone.
    const GridCell skewed{{{{0.25, 0, 0}, {-0.125, 0.2165, 0}, {0, 0, 0.3}}}, {40, 40, 40}, false};
    GridCell nearly = skewed;
    nearly.step[1][1] += 1e-7;  // the same cell written to fewer digits
    GridCell moved = skewed;
    // Tilts the third step from (0 0 0.3) to (0.01 0 0.3), far beyond the 1e-7 that still counts
    // as the same cell.
    moved.step[2][0] = 0.01;
    GridCell repeating = skewed;
    repeating.periodic = true;
    GridCell finer = skewed;
    finer.points[0] = 41;
    StoredSurfaceParse withCell;
    withCell.ok = true;
    withCell.cell = skewed;
    withCell.cellLine = 17;
    StoredSurfaceParse without;
    without.ok = true;
    // Set although there is no cell: the message about a missing cell line still points at a line,
    // here s.txt:9.
    without.cellLine = 9;
    struct Case {
        const char* name;
        // A reference, so both parses have to be declared before the table and outlive it.
        const StoredSurfaceParse& file;
        // Empty stands for a plain box along the axes that does not repeat.
        std::optional<GridCell> grid;
        const char* message;  // empty: it stands for the grid
    };
    const Case cases[] = {
        {"no cell line, plain box", without, std::nullopt, ""},
        {"no cell line, skewed grid", without, skewed,
         "s.txt:9: the surface was stored from a grid of a box with axes along x, y and z that does not repeat (the "
         "file has no cell line), but the grids are 40 x 40 x 40 points, steps (0.25 0 0) (-0.125 0.2165 0) (0 0 0.3) "
         "Angstrom, not periodic"},
        {"same cell", withCell, skewed, ""},
        {"same cell to 1e-7", withCell, nearly, ""},
        {"other steps", withCell, moved, "s.txt:17: the surface was stored from a grid of 40 x 40 x 40 points"},
        {"other periodicity", withCell, repeating, "Angstrom, periodic"},
        {"other point counts", withCell, finer, "but the grids are 41 x 40 x 40 points"},
        {"cell line, plain box", withCell, std::nullopt,
         "but the grids are a box with axes along x, y and z that does not repeat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string means that the file fits the grid; otherwise it is the full explanation,
        // of which the cases check a part.
        const std::string why = storedCellMismatch(c.file, "s.txt", c.grid);
        if (*c.message == '\0')
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
}

// The low end starts at 10000, so a single value of 20000 gives min(10000, 20000) = 10000 instead
// of 20000. The polygon 0 0 0 also shows that a repeated index is accepted.
TEST(StoredSurface, StartValuesOfTheRangeTakePart) {
    const Parsed p = parse("1\n0 0.5 0.5 0.5 1 0 0 20000\n0 0 0\n");
    ASSERT_TRUE(p.result.ok);
    EXPECT_EQ(p.result.lowValue, 10000.0f);
    EXPECT_EQ(p.result.highValue, 20000.0f);
}

// The check takes only a path and fills no arrays of the caller, yet must reach the same verdict
// as a full read.
TEST(StoredSurface, CheckTellsBeforeTheGridsAreReadWhetherTheFileWillLoad) {
    char pattern[] = "/tmp/kelvor-stored-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/good.txt") << "3\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1 0 1 0 0 1\n0 1 2\n";
    std::ofstream(dir + "/cut.txt") << "3\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1";
    EXPECT_TRUE(checkStoredSurface(dir + "/good.txt").ok);
    const StoredSurfaceParse cut = checkStoredSurface(dir + "/cut.txt");
    EXPECT_FALSE(cut.ok);
    // Searching backwards from position 0 finds only a match at the very start, so the message
    // must begin with the full path and the line.
    EXPECT_EQ(cut.error.rfind(dir + "/cut.txt:4: ", 0), 0u) << cut.error;
    std::filesystem::remove_all(dir);
}

TEST(StoredSurface, UnreadableFileIsRefused) {
    SurfaceArrays a;
    const StoredSurfaceParse r = readStoredSurface("/nonexistent/kelvor/surface.txt", a);
    EXPECT_FALSE(r.ok);
    // The path must appear in the error so that the user can tell which file could not be opened.
    EXPECT_NE(r.error.find("/nonexistent/kelvor/surface.txt"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
