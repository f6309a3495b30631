// The cut plane: coefficients from three atoms, collinear atoms, and the built plane's
// vertices lying on the plane.
#include "surface/cut_plane.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>
#include <filesystem>

#include "platform/parallel.h"
#include "surface_test_support.h"

namespace kelvor {
namespace {

using testing_support::Grid;
using testing_support::quiet;

// The distance is measured from the centre of the box along the normal: 0.6 - 0.5 = 0.1 for these
// atoms.
TEST(CutPlaneDefinition, NormalAndDistanceFromThreeAtoms) {
    // Atoms in the plane z = 0.6 of a cubic box: normal along z, distance 0.1.
    const PlaneDefinition p = planeFromAtoms({0.2f, 0.3f, 0.6f}, {0.7f, 0.3f, 0.6f}, {0.2f, 0.9f, 0.6f}, 1.0, 1.0);
    ASSERT_TRUE(p.defined);
    // The order of the atoms decides whether the normal points up or down, so its size is checked
    // here, and the expected distance below takes its sign from the normal.
    EXPECT_NEAR(std::fabs(p.normal[2]), 1.0, 1e-12);
    EXPECT_NEAR(p.normal[0], 0.0, 1e-12);
    EXPECT_NEAR(p.distance, 0.1 * p.normal[2], 1e-7);
    // Non-cubic box: the normal is turned into grid-fraction coordinates.
    const PlaneDefinition q = planeFromAtoms({0.5f, 0.5f, 0.5f}, {0.6f, 0.6f, 0.5f}, {0.5f, 0.5f, 0.6f}, 2.0, 1.0);
    ASSERT_TRUE(q.defined);
    EXPECT_NEAR(q.normal[0] * q.normal[0] + q.normal[1] * q.normal[1] + q.normal[2] * q.normal[2], 1.0, 1e-12);
    EXPECT_NEAR(q.normal[0] / q.normal[1], -2.0, 1e-9);
}

TEST(CutPlaneDefinition, CollinearAtomsHaveNoPlane) {
    // The differences from the first atom are parallel, so their cross product vanishes and gives
    // no normal.
    EXPECT_FALSE(planeFromAtoms({0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}, 1, 1).defined);
    // Two atoms at the same place are a special case of this: one of the differences is zero.
    EXPECT_FALSE(planeFromAtoms({0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.4f, 0.4f}, 1, 1).defined);
}

TEST(CutPlaneBuild, VerticesLieOnThePlaneAndUseThePRangeFiles) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kelvor-plane-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const int nx = 20, ny = 16, nz = 18;
    const Grid iso = Grid::from(nx, ny, nz, [](int i, int j, int k) { return 0.01f * i + 0.02f * j - 0.03f * k; });
    // The atoms lie at different heights, so the plane is tilted and has a component along all
    // three axes.
    const PlaneDefinition plane = planeFromAtoms({0.2f, 0.3f, 0.45f}, {0.7f, 0.35f, 0.5f}, {0.3f, 0.8f, 0.55f}, 1.0, 1.0);
    ASSERT_TRUE(plane.defined);
    CutPlaneInputs inputs;
    // Just a pointer is passed, so iso has to outlive the computation.
    inputs.isoGridValues = iso.v.data();
    inputs.boxEdgeXf = 8.0f;
    // The messages go to a temporary stream because the test reads them back further down.
    inputs.build.out = std::tmpfile();
    inputs.build.err = quiet();
    inputs.build.range.rangeFileDirectory = dir;
    inputs.build.storeSurfacePath = dir + "/never.txt";  // a cut plane writes no stored file
    SurfaceArrays arrays;
    int draws = 0;
    // The check of the vertices uses these same float values, so rounding the normal to float does
    // not count as an error of the plane.
    const float a = static_cast<float>(plane.normal[0]), b = static_cast<float>(plane.normal[1]),
                c = static_cast<float>(plane.normal[2]);
    CutPlane cutPlane;
    computeCutPlane(a, b, c, nx, ny, nz, plane.distance, inputs, [&](SurfaceBuilder&, const SurfaceArrays&) { ++draws; },
                    arrays, cutPlane);
    EXPECT_EQ(draws, 1);
    // Without these lower bounds an empty result would pass the loop over the vertices.
    ASSERT_GT(arrays.vertices.size(), 100u);
    ASSERT_GT(arrays.polygons.size(), 50u);
    // The vertices lie half a grid cell further along each axis than the plane's distance says:
    // 1/40, 1/32 and 1/36 of the box for this grid. The shift is that offset projected on the
    // normal.
    const double shift = (a / nx + b / ny + c / nz) / 2.0;
    for (const SurfaceVertex& v : arrays.vertices) {
        const double d = a * (v.position[0] - 0.5) + b * (v.position[1] - 0.5) + c * (v.position[2] - 0.5);
        EXPECT_NEAR(d, plane.distance + shift, 2e-6);
    }
    ASSERT_NE(cutPlane.planeSurface, nullptr);
    EXPECT_EQ(cutPlane.planeSurface->isCutPlane, 1);
    EXPECT_EQ(cutPlane.planeSurface->isoData, nullptr);  // the field is gone
    // The range file of a plane carries a P in front, so it does not overwrite the one of an
    // ordinary surface in the same directory.
    EXPECT_TRUE(std::filesystem::exists(dir + "/Pminmax.out"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/minmax.out"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.txt"));
    // Reads the whole output and closes the stream, so inputs must not be used for another
    // computation after this.
    const std::string text = [&] {
        std::FILE* f = inputs.build.out;
        std::rewind(f);
        std::string s;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
        std::fclose(f);
        return s;
    }();
    EXPECT_EQ(text.rfind("\nCalculating cut-plane...\n", 0), 0u);
    // A plane encloses no volume, so the message about integrating one must not appear.
    EXPECT_EQ(text.find("Integration of the surface volume"), std::string::npos);
    EXPECT_NE(text.find("OZI " + std::to_string(arrays.vertices.size()) + " Verts"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 21), "...cut-plane is done\n");
    // Coloured by the IsoGrid: the mapped values are the grid interpolated.
    EXPECT_GT(cutPlane.planeSurface->valueMax, cutPlane.planeSurface->valueMin);
    std::filesystem::remove_all(dir);
}

TEST(CutPlaneBuild, FieldFilledInPiecesIsTheSinglePassField) {
    // The plane's vertices come from this field: every value must be the one a single
    // pass computes, bit for bit, however the rows are shared out.
    struct Case {
        float a, b, c;
        int nx, ny, nz, threads;
    };
    // The second case has a single row for four threads, so some of them get no work; the third
    // runs on one thread.
    const Case cases[] = {{0.3f, -0.7f, 0.648f, 37, 23, 19, 3}, {1.0f, 0.0f, 0.0f, 5, 1, 1, 4}, {-0.1f, 0.2f, 0.97f, 70, 3, 41, 1}};
    for (const Case& c : cases) {
        setWorkerThreadCount(c.threads);
        // The filler -1 is no value of the field in any of the cases, so an element that no thread
        // writes is found.
        std::vector<float> field(static_cast<std::size_t>(c.nx) * c.ny * c.nz, -1.0f);
        fillPlaneField(field.data(), c.a, c.b, c.c, c.nx, c.ny, c.nz);
        // The order of the operations matters for equality bit by bit: the coefficients are
        // divided first and then multiplied by the index. Computing a * i / nx could differ in the
        // last bit.
        const float ax = c.a / static_cast<float>(c.nx), by = c.b / static_cast<float>(c.ny), cz = c.c / static_cast<float>(c.nz);
        std::size_t n = 0;
        // The x index runs fastest, so element (i, j, k) is number i + nx * (j + ny * k).
        for (int k = 0; k < c.nz; ++k)
            for (int j = 0; j < c.ny; ++j)
                for (int i = 0; i < c.nx; ++i, ++n) {
                    const float expected = static_cast<float>(i) * ax + static_cast<float>(j) * by + static_cast<float>(k) * cz;
                    // Comparing the bytes also tells 0.0 from -0.0, which == would not.
                    ASSERT_EQ(std::memcmp(&field[n], &expected, sizeof(float)), 0) << i << " " << j << " " << k;
                }
    }
    // The thread count outlives the loop, so it is set back to 0 and the single thread of the last
    // case does not carry over into later tests.
    setWorkerThreadCount(0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Lowers the hard limit together with the soft one, which an ordinary process cannot raise again.
// It is therefore called just inside the child process of the death test.
void limitAddressSpace(std::size_t bytes) {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = bytes;
    setrlimit(RLIMIT_AS, &limit);
}

TEST(CutPlaneBuildDeathTest, NoMemoryForTheFieldReachesTheCaller) {
    // The plane used to end the whole program (status 0, no word) here.
    const Grid iso(4, 4, 4, 1.0f);
    // The block runs in a child process and reports through its exit status: 3 when bad_alloc
    // arrived here, 4 when the call returned normally.
    EXPECT_EXIT(
        {
            limitAddressSpace(std::size_t{1} << 30);
            CutPlaneInputs inputs;
            inputs.isoGridValues = iso.v.data();
            inputs.build.out = quiet();
            inputs.build.err = quiet();
            SurfaceArrays arrays;
            CutPlane plane;
            try {
                // The field would need 2e9 floats, about 8 GB, against a limit of 1 GiB. The grid
                // holds just 64 values, so the test relies on the allocation failing before the
                // grid is read.
                computeCutPlane(0, 0, 1, 2000, 1000, 1000, 0.0, inputs, SurfaceDrawStep(), arrays, plane);
            } catch (const std::bad_alloc&) {
                // Ends the child at once, without destructors or exit handlers that might need
                // memory themselves.
                std::_Exit(3);
            }
            std::_Exit(4);
        },
        testing::ExitedWithCode(3), "");
}
#endif

TEST(CutPlaneBuild, PlaneOutsideTheBoxMakesNothing) {
    const Grid iso(6, 6, 6, 1.0f);
    CutPlaneInputs inputs;
    inputs.isoGridValues = iso.v.data();
    inputs.build.out = quiet();
    inputs.build.err = quiet();
    char pattern[] = "/tmp/kelvor-plane-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Keeps range files out of the directory in which the tests run.
    inputs.build.range.rangeFileDirectory = pattern;
    SurfaceArrays arrays;
    CutPlane cutPlane;
    // The box reaches 0.5 from its centre along z, so a plane at distance 5 crosses no cell. The
    // empty draw step means that nothing is called for drawing.
    computeCutPlane(0, 0, 1, 6, 6, 6, 5.0, inputs, SurfaceDrawStep(), arrays, cutPlane);
    EXPECT_TRUE(arrays.vertices.empty());
    EXPECT_TRUE(arrays.polygons.empty());
    std::filesystem::remove_all(pattern);
}

// A log scale for the plane: the top is the plane's maximum, the bottom its smallest
// positive value (a positive range file's bottom wins), never more than six decades
// down; without a positive value the scale stays linear. Zero and negative values are
// counted in the message.
TEST(CutPlaneLogScale, RangeFromThePositiveValuesOnThePlane) {
    struct Case {
        const char* name;
        std::vector<float> values;
        float valueMin, valueMax;  // the linear range just found
        ColourScale scale;
        float lo, hi;
        const char* message;
    };
    // In the first case the bottom moves from 0.0019 up to the smallest value, 0.002. In the
    // second the smallest positive value is too far down, and 287.0001 / 1e6 = 2.870001e-4 takes
    // its place. A reversed range stays reversed.
    const Case cases[] = {
        {"density", {2e-3f, 0.5f, 287.0f}, 2e-3f - 1e-4f, 287.0001f, ColourScale::Log, 2e-3f, 287.0001f,
         "logarithmic scale from 0.002 to 287"},
        {"far tails", {1e-13f, 0.3f, 287.0f}, -1e-4f, 287.0001f, ColourScale::Log, 2.870001e-4f, 287.0001f, ""},
        {"zeros", {0.0f, 0.0f, 0.01f, 1.0f}, -1e-4f, 1.0001f, ColourScale::Log, 0.01f, 1.0001f,
         "2 of the cut plane's 4 vertices are zero or negative"},
        {"range file", {0.05f, 0.5f}, 1e-3f, 1.0f, ColourScale::Log, 1e-3f, 1.0f, ""},
        {"reversed file", {0.05f, 0.5f}, 1.0f, 1e-3f, ColourScale::Log, 1.0f, 1e-3f, ""},
        {"all negative", {-3.0f, -1.0f}, -3.0001f, -0.9999f, ColourScale::Linear, -3.0001f, -0.9999f,
         "no positive value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceArrays arrays;
        for (float v : c.values) {
            // The other members are zeroed; the test sets just the value, which the scale is taken
            // from.
            SurfaceVertex vertex{};
            vertex.value = v;
            arrays.vertices.push_back(vertex);
        }
        SurfaceBuilder builder;
        builder.valueMin = c.valueMin;
        builder.valueMax = c.valueMax;
        std::FILE* out = std::tmpfile();
        EXPECT_EQ(useLogScale(builder, arrays, out), c.scale == ColourScale::Log);
        std::rewind(out);
        // The buffer starts as zeros and one byte is left unread, so the text is terminated
        // whatever its length.
        char text[512] = {};
        std::fread(text, 1, sizeof text - 1, out);
        std::fclose(out);
        EXPECT_EQ(builder.colourScale, c.scale);
        // The tolerance is relative because the lower ends reach from 2.87e-4 to 3 in size; fabs
        // keeps it positive for the negative range.
        EXPECT_NEAR(builder.valueMin, c.lo, std::fabs(c.lo) * 1e-5);
        EXPECT_FLOAT_EQ(builder.valueMax, c.hi);
        EXPECT_NE(std::string(text).find(c.message), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace kelvor
