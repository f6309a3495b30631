// The cut plane: coefficients from three atoms, collinear atoms, and the built plane's
// vertices lying on the plane.
#include "surface/cut_plane.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "surface_test_support.h"

namespace kelvor {
namespace {

using testing_support::Grid;
using testing_support::quiet;

TEST(CutPlaneDefinition, NormalAndDistanceFromThreeAtoms) {
    // Atoms in the plane z = 0.6 of a cubic box: normal along z, distance 0.1.
    const PlaneDefinition p = planeFromAtoms({0.2f, 0.3f, 0.6f}, {0.7f, 0.3f, 0.6f}, {0.2f, 0.9f, 0.6f}, 1.0, 1.0);
    ASSERT_TRUE(p.defined);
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
    EXPECT_FALSE(planeFromAtoms({0.1f, 0.1f, 0.1f}, {0.2f, 0.2f, 0.2f}, {0.4f, 0.4f, 0.4f}, 1, 1).defined);
    EXPECT_FALSE(planeFromAtoms({0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}, {0.4f, 0.4f, 0.4f}, 1, 1).defined);
}

TEST(CutPlaneBuild, VerticesLieOnThePlaneAndUseThePRangeFiles) {
    char pattern[] = "/tmp/kelvor-plane-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const int nx = 20, ny = 16, nz = 18;
    const Grid iso = Grid::from(nx, ny, nz, [](int i, int j, int k) { return 0.01f * i + 0.02f * j - 0.03f * k; });
    const PlaneDefinition plane = planeFromAtoms({0.2f, 0.3f, 0.45f}, {0.7f, 0.35f, 0.5f}, {0.3f, 0.8f, 0.55f}, 1.0, 1.0);
    ASSERT_TRUE(plane.defined);
    CutPlaneInputs inputs;
    inputs.isoGridValues = iso.v.data();
    inputs.boxEdgeXf = 8.0f;
    inputs.build.out = std::tmpfile();
    inputs.build.err = quiet();
    inputs.build.range.rangeFileDirectory = dir;
    inputs.build.storeSurfacePath = dir + "/never.txt";  // a cut plane writes no stored file
    SurfaceArrays arrays;
    int draws = 0;
    const float a = static_cast<float>(plane.normal[0]), b = static_cast<float>(plane.normal[1]),
                c = static_cast<float>(plane.normal[2]);
    CutPlane cutPlane;
    computeCutPlane(a, b, c, nx, ny, nz, plane.distance, inputs, [&](SurfaceBuilder&, const SurfaceArrays&) { ++draws; },
                    arrays, cutPlane);
    EXPECT_EQ(draws, 1);
    ASSERT_GT(arrays.vertices.size(), 100u);
    ASSERT_GT(arrays.polygons.size(), 50u);
    const double shift = (a / nx + b / ny + c / nz) / 2.0;
    for (const SurfaceVertex& v : arrays.vertices) {
        const double d = a * (v.position[0] - 0.5) + b * (v.position[1] - 0.5) + c * (v.position[2] - 0.5);
        EXPECT_NEAR(d, plane.distance + shift, 2e-6);
    }
    ASSERT_NE(cutPlane.planeSurface, nullptr);
    EXPECT_EQ(cutPlane.planeSurface->isCutPlane, 1);
    EXPECT_EQ(cutPlane.planeSurface->isoData, nullptr);  // the field is gone
    EXPECT_TRUE(std::filesystem::exists(dir + "/Pminmax.out"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/minmax.out"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/never.txt"));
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
    EXPECT_EQ(text.find("Integration of the surface volume"), std::string::npos);
    EXPECT_NE(text.find("OZI " + std::to_string(arrays.vertices.size()) + " Verts"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 21), "...cut-plane is done\n");
    // Coloured by the IsoGrid: the mapped values are the grid interpolated.
    EXPECT_GT(cutPlane.planeSurface->valueMax, cutPlane.planeSurface->valueMin);
    std::filesystem::remove_all(dir);
}

TEST(CutPlaneBuild, PlaneOutsideTheBoxMakesNothing) {
    const Grid iso(6, 6, 6, 1.0f);
    CutPlaneInputs inputs;
    inputs.isoGridValues = iso.v.data();
    inputs.build.out = quiet();
    inputs.build.err = quiet();
    char pattern[] = "/tmp/kelvor-plane-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    inputs.build.range.rangeFileDirectory = pattern;
    SurfaceArrays arrays;
    CutPlane cutPlane;
    computeCutPlane(0, 0, 1, 6, 6, 6, 5.0, inputs, SurfaceDrawStep(), arrays, cutPlane);
    EXPECT_TRUE(arrays.vertices.empty());
    EXPECT_TRUE(arrays.polygons.empty());
    std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace kelvor
