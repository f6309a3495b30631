// Colour range, statistics block and range files, each run in a temporary directory.
#include "surface/value_statistics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "surface/surface_builder.h"

namespace kelvor {
namespace {

// Checks how a colour range and its statistics are derived from vertex values, or taken from
// options or a range file. The fixture gives every test a fresh temporary directory, so no range
// file is left over from another test. A test first sets options and writes its input file, then
// calls run, which stores the range and statistics in the given builder and the chosen origin in
// source. The files left in the directory are read back afterwards.
class RangeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable array; a
        // pointer to a string literal would not do.
        char pattern[] = "/tmp/kelvor-range-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        options.rangeFileDirectory = dir;
        // A factor other than 1 separates the two kinds of value: a stored -2 is printed as -4,
        // while valueMin stays in stored units.
        options.legendUnitFactor = 2.0;
        options.legendUnitLabel = "e/A";
        options.boxEdgeXf = 10.0f;
        options.boxEdgeX = 10.0;
        options.boxEdgeY = 5.0;
        options.boxEdgeZ = 4.0;
        options.aspectXY = 2.0;
        options.aspectXZ = 2.5;
        options.cubeBoxCentre = {1.0, 2.0, 3.0};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before run can look at it. Existing content is replaced.
    void write(const char* name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    // A file that does not exist gives an empty string, which lets a test use read to show that no
    // output was written.
    std::string read(const char* name) {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static SurfaceVertex vertex(float x, float y, float z, float value) {
        SurfaceVertex v{};
        v.position[0] = x;
        v.position[1] = y;
        v.position[2] = z;
        v.value = value;
        return v;
    }
    // Runs computeValueRange and returns (stdout text, stderr text).
    std::pair<std::string, std::string> run(SurfaceBuilder& b, const SurfaceArrays& a) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        source = computeValueRange(b, a, options, out, err);
        // Rewinding is needed because the stream still stands at its end after the writing; it
        // also allows the switch from writing to reading. Closing a tmpfile deletes it.
        auto slurp = [](std::FILE* f) {
            std::rewind(f);
            std::string s;
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
            std::fclose(f);
            return s;
        };
        return {slurp(out), slurp(err)};
    }

    std::string dir;
    ValueRangeOptions options;
    RangeSource source = RangeSource::Values;
};

// The zero value counts in the total and the mean but in neither sign, which is why the block ends
// with a total of 5 and a sum of 4.
TEST_F(RangeFiles, StatisticsBlockFromTheValues) {
    SurfaceArrays a;
    a.vertices = {vertex(0.5f, 0.5f, 0.5f, 1.0f), vertex(0.25f, 0.75f, 0.5f, -2.0f), vertex(0.75f, 0.5f, 0.25f, 3.0f),
                  vertex(0.5f, 0.25f, 0.75f, 0.0f), vertex(0.6f, 0.6f, 0.6f, 3.0f)};
    SurfaceBuilder b;
    const auto [out, err] = run(b, a);
    EXPECT_EQ(source, RangeSource::Values);
    EXPECT_EQ(err, "can't open  minmax.in for reading. Now calculating min and max value of the isosurface\n");
    const ValueStatistics& s = b.statistics;
    EXPECT_TRUE(s.computed);
    EXPECT_EQ(s.vertexCount, 5);
    EXPECT_EQ(s.positiveCount, 3);
    EXPECT_EQ(s.negativeCount, 1);
    EXPECT_EQ(s.minIndex, 1);
    EXPECT_EQ(s.maxIndex, 2);  // the first vertex that reaches the maximum
    // Shown values (factor 2): 2, -4, 6, 0, 6; mean 2.
    EXPECT_DOUBLE_EQ(s.positiveMean, 14.0 / 3);
    EXPECT_DOUBLE_EQ(s.negativeMean, -4.0);
    EXPECT_DOUBLE_EQ(s.averageDeviation, (0 + 6 + 4 + 2 + 4) / 5.0);
    // Squares are taken about the mean of all values, 2, and not about the positive mean 14 / 3;
    // the divisor is the number of positive values. The zero term is the shown value 2 itself.
    EXPECT_DOUBLE_EQ(s.sigma2Plus, (0 + 16 + 16) / 3.0);
    EXPECT_DOUBLE_EQ(s.sigma2Minus, 36.0);
    EXPECT_DOUBLE_EQ(s.sigma2Total, 32.0 / 3 + 36.0);
    // Product of the two sigmas over the square of their sum: 384 / 2177.78 = 0.176327. Equal
    // sigmas would give the largest possible result, 0.25.
    EXPECT_DOUBLE_EQ(s.balance, (32.0 / 3) * 36.0 / ((32.0 / 3 + 36.0) * (32.0 / 3 + 36.0)));
    EXPECT_FLOAT_EQ(b.valueMin, -2.0f - 0.0001f);
    EXPECT_FLOAT_EQ(b.valueMax, 3.0f + 0.0001f);
    // The first pair of positions is printed as stored. The grid pair is the offset from the box
    // middle times the edge, (0.25 - 0.5) * 10 = -2.5. The cube pair adds the centre and converts
    // from angstrom to bohr, (-2.5 + 1) / 0.529177 = -2.83459.
    const std::string expected =
        "\ninternal kelvor coordinates of VS,min and VS,max\n"
        "-4.000000 e/A @ 0.250000 0.750000 0.500000\n"
        " 6.000000 e/A @ 0.750000 0.500000 0.250000\n"
        // Per-axis box edges 10, 5, 4.
        "xd-grid-file coordinates of VS,min and VS,max\n"
        "-4.000000 e/A @ -2.50000 1.25000 0.00000\n"
        " 6.000000 e/A @ 2.50000 0.00000 -1.00000\n"
        "cube-file coordinates of VS,min and VS,max\n"
        "-4.00000E+00 e/A @ -2.83459 6.14161 5.66918\n"
        " 6.00000E+00 e/A @ 6.61404 3.77945 3.77945 \n"
        "\nAvarage of positive surface values VS+= 4.666667 e/A\n"
        " Avarage of negative surface values VS-= -4.000000 e/A\n"
        " Avarage deviation from the avarage surface value PI= 3.200000 e/A\n"
        " sigma square + = 10.666667 (e/A)^2\n"
        " sigma square - = 36.000000 (e/A)^2\n"
        " sigma square total = 46.666667 (e/A)^2\n"
        " nu = 0.176327 \n\n"
        "Number of positive grid-points 3\nNumber of negative grid-points 1\nTotal number 5 and Sum 4 \n\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(read("minmax.out"), " -2.000099897385   3.000099897385\n");
}

TEST_F(RangeFiles, RangeFileIsHonouredAndWidenedWithoutStatistics) {
    write("minmax.in", "-0.5 0.25\n");
    SurfaceArrays a;
    // A value of 7 lies far outside the file's range, so any use of the vertices would show in the
    // bounds.
    a.vertices = {vertex(0.5f, 0.5f, 0.5f, 7.0f)};
    SurfaceBuilder b;
    const auto [out, err] = run(b, a);
    EXPECT_EQ(source, RangeSource::RangeFile);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(b.statistics.computed);
    EXPECT_EQ(b.valueMin, -0.5f - 0.0001f);
    EXPECT_EQ(b.valueMax, 0.25f + 0.0001f);
    EXPECT_EQ(read("minmax.out"), " -0.500100016594   0.250099986792\n");
    // Feeding the output back widens the range again.
    write("minmax.in", read("minmax.out"));
    SurfaceBuilder again;
    run(again, a);
    EXPECT_EQ(again.valueMin, (-0.5f - 0.0001f) - 0.0001f);
}

// A range fixed from the command line wins over minmax.in and the values, is used as
// given (two runs on different molecules agree to the bit), keeps the statistics, and
// is not the cut plane's; a diverging map makes a two-signed range symmetric about 0.
TEST_F(RangeFiles, SharedAndSymmetricRanges) {
    write("minmax.in", "5 6\n");
    options.fixedRange = true;
    options.fixedMin = -0.05f;
    options.fixedMax = 0.05f;
    SurfaceArrays first, second;
    first.vertices = {vertex(0.5f, 0.5f, 0.5f, 0.02f), vertex(0.2f, 0.2f, 0.2f, -0.01f)};
    second.vertices = {vertex(0.5f, 0.5f, 0.5f, 0.3f), vertex(0.2f, 0.2f, 0.2f, -0.2f)};
    SurfaceBuilder b1, b2;
    const auto [out, err] = run(b1, first);
    run(b2, second);
    EXPECT_EQ(err, "");
    EXPECT_NE(out.find("VS+"), std::string::npos);
    EXPECT_TRUE(b1.statistics.computed);
    EXPECT_EQ(b1.valueMin, -0.05f);
    EXPECT_EQ(b1.valueMax, 0.05f);
    EXPECT_EQ(b2.valueMin, b1.valueMin);
    EXPECT_EQ(b2.valueMax, b1.valueMax);
    SurfaceBuilder plane;
    plane.isCutPlane = 1;
    run(plane, first);
    EXPECT_EQ(plane.valueMin, -0.01f - 0.0001f);

    // Without this the cases below would get their range from the file and not from their
    // vertices.
    std::filesystem::remove(dir + "/minmax.in");
    options.fixedRange = false;
    options.symmetricAboutZero = true;
    struct Case { float lo, hi, wantLo, wantHi; };
    // When the signs differ, the larger magnitude is used on both sides: -0.127 and 0.088 become
    // -0.127 and 0.127. A range of one sign is left alone, and 0.0001 is still added outside.
    for (const Case c : {Case{-0.127f, 0.088f, -0.127f, 0.127f}, Case{-0.02f, 0.3f, -0.3f, 0.3f},
                         Case{0.1f, 2.0f, 0.1f, 2.0f}, Case{-3.0f, -1.0f, -3.0f, -1.0f}}) {
        SurfaceArrays a;
        a.vertices = {vertex(0.5f, 0.5f, 0.5f, c.lo), vertex(0.2f, 0.2f, 0.2f, c.hi)};
        SurfaceBuilder b;
        run(b, a);
        EXPECT_EQ(b.valueMin, c.wantLo - 0.0001f) << c.lo << " " << c.hi;
        EXPECT_EQ(b.valueMax, c.wantHi + 0.0001f) << c.lo << " " << c.hi;
    }
}

TEST_F(RangeFiles, CutPlaneUsesThePFilesAndPrintsNoStatistics) {
    SurfaceArrays a;
    a.vertices = {vertex(0.5f, 0.5f, 0.5f, 1.0f), vertex(0.2f, 0.2f, 0.2f, -1.0f)};
    SurfaceBuilder b;
    b.isCutPlane = 1;
    write("minmax.in", "5 6\n");  // not the plane's file
    auto [out, err] = run(b, a);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "can't open Pminmax.in for reading. Now calculating min and max value of the CutPlane\n");
    EXPECT_EQ(b.valueMin, -1.0f - 0.0001f);
    EXPECT_EQ(b.valueMax, 1.0f + 0.0001f);
    EXPECT_EQ(read("Pminmax.out"), " -1.000100016594   1.000100016594\n");
    // An empty string here means the plane's run left nothing in the surface's output file.
    EXPECT_EQ(read("minmax.out"), "");

    write("Pminmax.in", "0 2\n");
    SurfaceBuilder c;
    c.isCutPlane = 1;
    run(c, a);
    EXPECT_EQ(source, RangeSource::RangeFile);
    EXPECT_EQ(c.valueMax, 2.0f + 0.0001f);
}

TEST_F(RangeFiles, MissingSignsAndNoVerticesGiveZerosAndASayingLine) {
    struct Case {
        const char* name;
        std::vector<float> values;
        int positive, negative;
    };
    const Case cases[] = {{"only positive", {1, 2}, 2, 0}, {"only negative", {-1, -3}, 0, 2}, {"no vertex", {}, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceArrays a;
        for (float v : c.values) a.vertices.push_back(vertex(0.5f, 0.5f, 0.5f, v));
        SurfaceBuilder b;
        const auto [out, err] = run(b, a);
        // Dividing by a sign count of zero would print nan.
        EXPECT_EQ(out.find("nan"), std::string::npos) << out;
        const ValueStatistics& s = b.statistics;
        EXPECT_EQ(s.positiveCount, c.positive);
        EXPECT_EQ(s.negativeCount, c.negative);
        if (!c.positive) {
            EXPECT_EQ(s.positiveMean, 0.0);
            EXPECT_EQ(s.sigma2Plus, 0.0);
        }
        if (!c.negative) {
            EXPECT_EQ(s.negativeMean, 0.0);
            EXPECT_EQ(s.sigma2Minus, 0.0);
        }
        // With one sign missing, one sigma is 0 and so is the product: values 1 and 2 are shown as
        // 2 and 4, giving sigmas 1 and 0. With no vertices the quotient would be 0 / 0, so that
        // case needs a zero of its own.
        EXPECT_EQ(s.balance, 0.0);
        if (c.values.empty()) {
            EXPECT_FALSE(s.hasExtremes);
            EXPECT_NE(out.find("The surface has no vertex"), std::string::npos);
            EXPECT_NE(out.find("Total number 0 and Sum 0"), std::string::npos);
        }
    }
}

TEST_F(RangeFiles, EmptyRangeIsOpenedAndUnusableFilesAreReported) {
    // 0.0001 is below the float spacing at 1e5: the widened range would be empty.
    SurfaceArrays a;
    a.vertices = {vertex(0.5f, 0.5f, 0.5f, 1e5f)};
    SurfaceBuilder b;
    auto [out, err] = run(b, a);
    // Floats near 1e5 are 1/128 apart, so adding or subtracting 0.0001 rounds back to 1e5 and both
    // bounds coincide until they are pushed apart.
    EXPECT_LT(b.valueMin, b.valueMax);
    EXPECT_NE(err.find("The value range is empty"), std::string::npos);

    write("minmax.in", "just text\n");
    SurfaceBuilder c;
    auto [out2, err2] = run(c, a);
    EXPECT_EQ(source, RangeSource::Values);
    EXPECT_NE(err2.find("does not hold two numbers"), std::string::npos);

    // An output file that cannot be written is reported; the build goes on.
    std::filesystem::remove(dir + "/minmax.in");
    std::filesystem::remove(dir + "/minmax.out");
    // A directory of that name makes opening the file for writing fail. The file left by the
    // earlier runs has to go first, or the directory could not be created.
    std::filesystem::create_directory(dir + "/minmax.out");
    SurfaceBuilder d;
    auto [out3, err3] = run(d, a);
    EXPECT_NE(err3.find("can't open minmax.out for writing\n"), std::string::npos);
}

// A range file whose bounds are not finite numbers would colour the whole surface one
// colour and print "nan" in the legend: it is named with its line and ignored, and the
// range comes from the values.
TEST_F(RangeFiles, NonFiniteBoundsAreReportedAndTheValuesUsed) {
    SurfaceArrays a;
    a.vertices = {vertex(0.5f, 0.5f, 0.5f, -0.25f), vertex(0.6f, 0.5f, 0.5f, 0.5f)};
    // The last text is finite as a double, but 1e39 exceeds the largest float, about 3.4e38, and
    // so counts as infinite.
    for (const char* text : {"nan 0.1\n", "-0.1 inf\n", "-inf nan\n", "1e39 2\n"}) {
        SCOPED_TRACE(text);
        write("minmax.in", text);
        SurfaceBuilder b;
        auto [out, err] = run(b, a);
        EXPECT_EQ(source, RangeSource::Values);
        EXPECT_NE(err.find("minmax.in"), std::string::npos) << err;
        EXPECT_NE(err.find("minmax.in:1"), std::string::npos) << err;
        EXPECT_FLOAT_EQ(b.valueMin, -0.25f - 0.0001f);
        EXPECT_FLOAT_EQ(b.valueMax, 0.5f + 0.0001f);
    }
    // The larger number first is kept: a reversed scale.
    write("minmax.in", "0.3 -0.2\n");
    SurfaceBuilder r;
    run(r, a);
    EXPECT_EQ(source, RangeSource::RangeFile);
    // The offsets belong to the first and second number, not to the smaller and larger, so a
    // reversed range shrinks: 0.3 to 0.2999 and -0.2 to -0.1999.
    EXPECT_FLOAT_EQ(r.valueMin, 0.3f - 0.0001f);
    EXPECT_FLOAT_EQ(r.valueMax, -0.2f + 0.0001f);
}

}  // namespace
}  // namespace kelvor
