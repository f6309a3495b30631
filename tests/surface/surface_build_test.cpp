// The build sequence of one surface: summary line, drawing step, volume report.
#include "surface/surface_build.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "surface/stored_surface.h"
#include "surface_engine_reference.h"
#include "surface_test_support.h"
#include "support/file_text.h"

namespace kelvor {
namespace {

using kelvor::test::streamText;

using testing_support::Grid;
using testing_support::quiet;

using testing_support::blob;

using BuildInTempDir = testing_support::InTempWorkingDir;

TEST_F(BuildInTempDir, BuildSurfaceRunsTheStepsInOrderAndDrawsTheSortedPolygons) {
    const Grid g = blob(10);
    SurfaceArrays arrays;
    SurfaceBuilder b;
    b.initialise({g.v.data(), nullptr, 0.4f, g.nx, g.ny, g.nz, {5.0f, 5.0f, 5.0f}}, arrays);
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
    const std::string text = streamText(out);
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
        SurfaceBuildOptions options;
        std::FILE* out = std::tmpfile();
        options.out = out;
        options.err = quiet();
        options.regularIterations = passes;
        buildSurface(b, options, SurfaceDrawStep());
        const std::string text = streamText(out);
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

// The atoms, the analysis choices and the build's own corner-weighted volume reach the
// descriptors: a per-atom table in the atoms' order, the mass and M/V.
TEST_F(BuildInTempDir, AtomsOptionsAndVolumeReachTheDescriptors) {
    const Grid g = blob(12);
    SurfaceArrays arrays;
    SurfaceBuilder b;
    b.initialise({g.v.data(), nullptr, 0.4f, g.nx, g.ny, g.nz, {6.0f, 6.0f, 6.0f}}, arrays);
    SurfaceBuildOptions options;
    options.range.boxEdgeX = options.range.boxEdgeY = options.range.boxEdgeZ = 6.0;
    options.range.boxEdgeXf = 6.0f;
    options.range.aspectXY = options.range.aspectXZ = 1.0;
    std::FILE* out = std::tmpfile();
    options.out = out;
    options.err = quiet();
    SurfaceDescriptors d;
    options.descriptors = &d;
    options.analysis.extremaMergeDistance = 0.25;
    options.atoms = {surfaceAtomFromUnitBox("O", "O1", {0.4f, 0.5f, 0.5f}, 6.0),
                     surfaceAtomFromUnitBox("H", "H1", {0.6f, 0.5f, 0.5f}, 6.0)};
    buildSurface(b, options, SurfaceDrawStep());
    const std::string text = streamText(out);
    std::fclose(out);
    ASSERT_GT(arrays.vertices.size(), 0u);
    ASSERT_EQ(d.atoms.size(), 2u);
    EXPECT_EQ(d.atoms[0].label, "O1");
    EXPECT_EQ(d.atoms[1].label, "H1");
    EXPECT_NEAR(d.atoms[0].area + d.atoms[1].area, d.areaWeighted.area, 1e-9 * d.areaWeighted.area);
    EXPECT_DOUBLE_EQ(d.extremaMergeDistance, 0.25);
    ASSERT_TRUE(d.molecularMass);
    ASSERT_TRUE(d.molecularMass->volume);
    EXPECT_DOUBLE_EQ(*d.molecularMass->volume, b.volume.volumeCornerWeighted);
    ASSERT_TRUE(d.molecularMass->density);
    EXPECT_GT(*d.molecularMass->density, 0.0);
    EXPECT_NE(text.find("Surface by atom"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvor
