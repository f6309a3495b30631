// The build sequence and the computing half of the dispatcher: summary line, drawing
// step, two iso values, stored surfaces loaded, refused or absent.
#include "surface/surface_build.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/scene_state.h"
#include "surface/stored_surface.h"
#include "surface_engine_reference.h"
#include "surface_test_support.h"

namespace kelvor {
namespace {

using testing_support::Grid;
using testing_support::quiet;

std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    return s;
}

Grid blob(int n) {
    return Grid::from(n, n - 1, n + 1, [n](int i, int j, int k) {
        const float x = i - n / 2.0f, y = j - n / 2.0f + 0.3f, z = k - n / 2.0f - 0.2f;
        return std::exp(-(x * x + y * y + z * z) / (n * 0.6f));
    });
}

class BuildInTempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvor-build-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        // The dispatcher reads and writes the range files in the working directory.
        ASSERT_EQ(chdir(dir.c_str()), 0);
        scene = SceneState{};
        surfaceArrays.clear();
        currentSurface.reset();
    }
    void TearDown() override {
        currentSurface.reset();
        surfaceArrays.clear();
        scene = SceneState{};
        EXPECT_EQ(chdir(previous), 0);
        std::filesystem::remove_all(dir);
    }
    void loadGridIntoScene(const Grid& g, float edge) {
        scene.gridNx = g.nx;
        scene.gridNy = g.ny;
        scene.gridNz = g.nz;
        scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = edge;
        scene.boxEdgeXf = edge;
        scene.aspectXY = scene.aspectXZ = 1.0;
        scene.isoGridValues.resize(g.v.size());
        std::copy(g.v.begin(), g.v.end(), scene.isoGridValues.begin());
    }
    std::string dir;
    char previous[4096] = {};
};

TEST_F(BuildInTempDir, BuildSurfaceRunsTheStepsInOrderAndDrawsTheSortedPolygons) {
    const Grid g = blob(10);
    SurfaceArrays arrays;
    SurfaceBuilder b;
    b.initialise({g.v.data(), nullptr, 0.4f, g.nx, g.ny, g.nz, {5.0f, 5.0f, 5.0f}}, arrays);
    b.computeGradients();
    SurfaceBuildOptions options;
    std::FILE* out = std::tmpfile();
    options.out = out;
    options.err = quiet();
    int draws = 0;
    buildSurface(b, options, [&](SurfaceBuilder& builder, const SurfaceArrays& a) {
        ++draws;
        EXPECT_EQ(&builder, &b);
        EXPECT_EQ(&a, &arrays);
        for (std::size_t q = 1; q < a.polygons.size(); ++q) EXPECT_LE(a.polygons[q - 1].centre[0], a.polygons[q].centre[0]);
        EXPECT_GT(builder.valueMax, builder.valueMin);
    });
    EXPECT_EQ(draws, 1);
    const std::string text = slurp(out);
    std::fclose(out);
    const std::string summary = "OZI " + std::to_string(arrays.vertices.size()) + " Verts" +
                                std::to_string(b.polygonVertexTotal) + " Polys " +
                                std::to_string(arrays.polygons.size()) + "\n";
    ASSERT_GE(text.size(), summary.size());
    EXPECT_EQ(text.substr(text.size() - summary.size()), summary);
    // Volume report first, then the statistics, then the summary.
    EXPECT_LT(text.find("Integration of the surface volume"), text.find("Avarage of positive"));
    EXPECT_TRUE(std::filesystem::exists("minmax.out"));
}

TEST_F(BuildInTempDir, VolumeReportComesBeforeTheSmoothingMessagesAndMatchesAnUndeferredSum) {
    const Grid g = blob(11);
    for (int passes : {0, 2}) {
        SCOPED_TRACE("smoothing passes " + std::to_string(passes));
        SurfaceArrays direct;
        const auto expected = testing_support::runEngine(direct, g, nullptr, 0.4f, 5.0f, 4.0f, 6.0f, passes);
        SurfaceArrays arrays;
        SurfaceBuilder b;
        b.initialise({g.v.data(), nullptr, 0.4f, g.nx, g.ny, g.nz, {5.0f, 4.0f, 6.0f}}, arrays);
        b.computeGradients();
        SurfaceBuildOptions options;
        std::FILE* out = std::tmpfile();
        options.out = out;
        options.err = quiet();
        options.regularIterations = passes;
        buildSurface(b, options, SurfaceDrawStep());
        const std::string text = slurp(out);
        std::fclose(out);
        EXPECT_TRUE(testing_support::sameVolume(expected.volume, b.volume));
        const std::size_t report = text.find("Integration of the surface volume");
        ASSERT_NE(report, std::string::npos);
        EXPECT_EQ(text.find("Integration of the surface volume", report + 1), std::string::npos);
        if (passes > 0) {
            EXPECT_LT(report, text.find("Regularizing polygons."));
        }
    }
}

TEST_F(BuildInTempDir, TwoIsoValuesShareTheArraysAndReportTwoVolumes) {
    const Grid g = blob(12);
    loadGridIntoScene(g, 6.0f);
    scene.isoValue2 = 0.2f;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(beginSurfaceLists(0.5f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    const std::size_t firstVertices = surfaceArrays.vertices.size();
    ASSERT_GT(firstVertices, 0u);
    buildCurrentSurface(SurfaceDrawStep());
    const std::string text = ::testing::internal::GetCapturedStdout();
    // Two summary lines; the second counts both surfaces.
    const std::size_t first = text.find("OZI "), second = text.find("OZI ", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.find("OZI " + std::to_string(surfaceArrays.vertices.size()) + " Verts"), std::string::npos);
    ASSERT_EQ(lastSurfaceBuild.volumes.size(), 2u);
    EXPECT_EQ(lastSurfaceBuild.volumes[0].isoLevel, 0.5f);
    EXPECT_EQ(lastSurfaceBuild.volumes[1].isoLevel, 0.2f);
    EXPECT_GT(lastSurfaceBuild.volumes[1].volumeUpper, lastSurfaceBuild.volumes[0].volumeUpper);
    // The second statistics cover the vertices of both surfaces.
    EXPECT_EQ(lastSurfaceBuild.statistics.vertexCount, static_cast<int>(surfaceArrays.vertices.size()));
    // Same surfaces as the reference building both into one set of arrays.
    SurfaceArrays expected;
    reference::buildReference(expected, g.v.data(), nullptr, 0.5f, g.nx, g.ny, g.nz, 6, 6, 6, 0);
    ASSERT_EQ(expected.vertices.size(), firstVertices);
    reference::buildReference(expected, g.v.data(), nullptr, 0.2f, g.nx, g.ny, g.nz, 6, 6, 6, 0);
    EXPECT_EQ(expected.vertices.size(), surfaceArrays.vertices.size());
    EXPECT_EQ(expected.polygons.size(), surfaceArrays.polygons.size());
}

TEST_F(BuildInTempDir, EqualIsoValuesBuildOneSurface) {
    const Grid g = blob(9);
    loadGridIntoScene(g, 4.0f);
    scene.isoValue2 = 0.4f;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(beginSurfaceLists(0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    EXPECT_TRUE(surfaceArrays.vertices.empty());
    buildCurrentSurface(SurfaceDrawStep());
    const std::string text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.find("OZI "), text.rfind("OZI "));
    EXPECT_EQ(lastSurfaceBuild.volumes.size(), 1u);
    ASSERT_NE(currentSurfaceOrNull(), nullptr);
}

TEST_F(BuildInTempDir, StoredSurfaceIsLoadedAndTheGridsReleased) {
    const Grid g = blob(10);
    loadGridIntoScene(g, 5.0f);
    scene.isoValue2 = 0.4f;
    scene.storeSurfacePath = dir + "/stored.txt";
    ::testing::internal::CaptureStdout();
    beginSurfaceLists(0.4f, g.nx, g.ny, g.nz);
    buildCurrentSurface(SurfaceDrawStep());
    ::testing::internal::GetCapturedStdout();
    const SurfaceArrays built = surfaceArrays;

    scene.storeSurfacePath.clear();
    scene.storedSurfacePath = dir + "/stored.txt";
    ASSERT_EQ(beginSurfaceLists(0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Stored);
    EXPECT_TRUE(scene.isoGridValues.empty());
    EXPECT_TRUE(lastSurfaceBuild.loadedFromFile);
    EXPECT_EQ(surfaceArrays.vertices.size(), built.vertices.size());
    EXPECT_EQ(surfaceArrays.polygons.size(), built.polygons.size());
    ASSERT_NE(currentSurfaceOrNull(), nullptr);
    EXPECT_LT(currentSurface->valueMin, currentSurface->valueMax);
}

TEST_F(BuildInTempDir, UnsoundStoredSurfaceIsRefusedAndTheSurfaceComputed) {
    const Grid g = blob(8);
    loadGridIntoScene(g, 4.0f);
    scene.isoValue2 = 0.4f;
    std::ofstream(dir + "/broken.txt") << "10\n0 0.1 0.2\n";
    scene.storedSurfacePath = dir + "/broken.txt";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(beginSurfaceLists(0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(dir + "/broken.txt:"), std::string::npos) << err;
    EXPECT_NE(err.find("computed from the grid"), std::string::npos);
    EXPECT_FALSE(scene.isoGridValues.empty());

    // Without grid values there is nothing to compute: an empty surface with a usable range.
    scene.isoGridValues.reset();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(beginSurfaceLists(0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Empty);
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(surfaceArrays.vertices.empty());
    ASSERT_NE(currentSurfaceOrNull(), nullptr);
    EXPECT_LT(currentSurface->valueMin, currentSurface->valueMax);
    buildCurrentSurface(SurfaceDrawStep());  // nothing to build, nothing breaks
}

}  // namespace
}  // namespace kelvor
