// The build sequence of one surface: summary line, drawing step, volume report.
#include "surface/surface_build.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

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

// Build options for a cubic box of `edge` Angstrom, which the volume and the per-atom
// figures need.
SurfaceBuildOptions cubeBoxOptions(double edge) {
    SurfaceBuildOptions options;
    options.range.boxEdgeX = options.range.boxEdgeY = options.range.boxEdgeZ = edge;
    options.range.boxEdgeXf = static_cast<float>(edge);
    options.range.aspectXY = options.range.aspectXZ = 1.0;
    return options;
}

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
    SurfaceBuildOptions options = cubeBoxOptions(6.0);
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

// A run that builds once frees the engine's scratch as soon as the polygons stand: the
// drawing step, the stored file, the statistics and the printed text are those of a
// build that keeps it, and a later build in the same scratch maps it anew and agrees.
TEST_F(BuildInTempDir, FreeingTheScratchAfterAssemblyChangesNothingOfTheBuild) {
    const Grid g = blob(14);
    struct Result {
        SurfaceArrays arrays;
        std::string text, stored;
        SurfaceDescriptors descriptors;
        std::size_t drawnPolygons = 0;
    };
    SurfaceScratch scratch;
    auto build = [&](bool keepScratch) {
        Result r;
        SurfaceBuilder b;
        b.initialise({g.v.data(), g.v.data(), 0.4f, g.nx, g.ny, g.nz, {6.0f, 6.0f, 6.0f}}, r.arrays, scratch);
        SurfaceBuildOptions options = cubeBoxOptions(6.0);
        std::FILE* out = std::tmpfile();
        options.out = out;
        options.err = quiet();
        options.descriptors = &r.descriptors;
        options.storeSurfacePath = "stored.txt";
        options.keepScratch = keepScratch;
        buildSurface(b, options, [&](SurfaceBuilder&, const SurfaceArrays& a) { r.drawnPolygons = a.polygons.size(); });
        r.text = streamText(out);
        std::fclose(out);
        std::ifstream stored("stored.txt", std::ios::binary);
        r.stored.assign(std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>());
        return r;
    };
    const Result kept = build(true);
    const Result freed = build(false);
    const Result again = build(false);
    ASSERT_GT(kept.arrays.polygons.size(), 0u);
    for (const Result* r : {&freed, &again}) {
        EXPECT_TRUE(testing_support::sameSurface(kept.arrays, r->arrays));
        EXPECT_EQ(r->text, kept.text);
        EXPECT_EQ(r->stored, kept.stored);
        EXPECT_EQ(r->drawnPolygons, kept.arrays.polygons.size());
        EXPECT_EQ(r->descriptors.areaWeighted.area, kept.descriptors.areaWeighted.area);
    }
}

}  // namespace
}  // namespace kelvor

namespace kelvor {
namespace {

// A sphere exp(-2 r) = level of radius 0.8 A around the middle of a cell, sampled on
// 40^3 points at (i + 0.5)/n of each axis: the area within 1 % of 4 pi R^2 and the
// volume bracket around 4/3 pi R^3 in every cell, also the skewed and left-handed ones
// (the engine builds in the straightened box and the surface is placed in the cell).
// The surface's normals point along the true gradient, its polygons keep their winding
// about them, and it is drawn with centres sorted along x.
TEST_F(BuildInTempDir, SkewedCellsGiveTheTrueSphere) {
    struct Case {
        const char* name;
        StepVectors cell;  // the three cell vectors, A
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {"orthorhombic", {{{4.0, 0, 0}, {0, 4.4, 0}, {0, 0, 4.2}}}},
        {"monoclinic", {{{4.0, 0, 0}, {0, 4.4, 0}, {-1.2, 0, 4.0}}}},
        {"triclinic", {{{4.0, 0, 0}, {-1.7, 3.9, 0}, {-0.7, 1.4, 3.9}}}},
        {"face-centred", {{{0, 2.9, 2.9}, {2.9, 0, 2.9}, {2.9, 2.9, 0}}}},
        {"left-handed", {{{4.0, 0, 0}, {0, 0, 4.2}, {0, 4.4 * s, 4.4 * s}}}},
    };
    constexpr int n = 40;
    const double radius = 0.8;
    const float level = static_cast<float>(std::exp(-2.0 * radius));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepVectors step{};
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k) step[a][k] = c.cell[a][k] / n;
        Grid g = Grid::from(n, n, n, [&](int i, int j, int k) {
            const double f[3] = {(i + 0.5) / n - 0.5, (j + 0.5) / n - 0.5, (k + 0.5) / n - 0.5};
            double r2 = 0;
            for (int x = 0; x < 3; ++x) {
                const double p = f[0] * c.cell[0][x] + f[1] * c.cell[1][x] + f[2] * c.cell[2][x];
                r2 += p * p;
            }
            return static_cast<float>(std::exp(-2.0 * std::sqrt(r2)));
        });
        std::array<double, 3> edges{};
        for (int a = 0; a < 3; ++a)
            edges[a] = n * std::sqrt(step[a][0] * step[a][0] + step[a][1] * step[a][1] + step[a][2] * step[a][2]);
        SurfaceInput input{g.v.data(), nullptr, level, n, n, n, edges};
        if (!stepsAlongAxes(step)) input.cell = CellShape{gridCellVolume(step), gridCellFaceAreas(step)};
        SurfaceArrays arrays;
        SurfaceBuilder b;
        b.initialise(input, arrays);
        SurfaceBuildOptions options;
        options.out = quiet();
        options.err = quiet();
        options.placement = CellPlacement::of(step, {n, n, n}, false);
        EXPECT_EQ(options.placement.has_value(), std::string(c.name) != "orthorhombic");
        SurfaceDescriptors descriptors;
        options.descriptors = &descriptors;
        options.range.boxEdgeX = edges[0];
        options.range.boxEdgeY = edges[1];
        options.range.boxEdgeZ = edges[2];
        buildSurface(b, options, SurfaceDrawStep());
        const double area = 4 * M_PI * radius * radius, volume = 4 * M_PI * radius * radius * radius / 3;
        EXPECT_NEAR(descriptors.areaWeighted.area, area, 0.01 * area);
        EXPECT_LT(b.volume.volumeLower, volume);
        EXPECT_GT(b.volume.volumeUpper, volume);
        EXPECT_NEAR(b.volume.volumeCornerWeighted, volume, 0.05 * volume);
        EXPECT_FALSE(b.volume.open());
        ASSERT_FALSE(arrays.polygons.empty());
        for (std::size_t q = 1; q < arrays.polygons.size(); ++q)
            ASSERT_LE(arrays.polygons[q - 1].centre[0], arrays.polygons[q].centre[0]);
        // Every vertex lies on the sphere (Angstrom from the box centre) with its normal
        // along the radius, outwards where the density falls; each polygon's winding
        // agrees with its vertices' normals.
        auto angstrom = [&](const float p[3]) {
            return std::array<double, 3>{(p[0] - 0.5) * edges[0], (p[1] - 0.5) * edges[1], (p[2] - 0.5) * edges[2]};
        };
        double worstRadius = 0, worstCosine = 1;
        for (const SurfaceVertex& v : arrays.vertices) {
            const auto p = angstrom(v.position);
            const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            worstRadius = std::max(worstRadius, std::fabs(r - radius));
            const double cosine = std::fabs(p[0] * v.normal[0] + p[1] * v.normal[1] + p[2] * v.normal[2]) / r;
            worstCosine = std::min(worstCosine, cosine);
        }
        EXPECT_LT(worstRadius, 0.02);
        EXPECT_GT(worstCosine, 0.98);
        int agreeing = 0;
        for (const SurfacePolygon& polygon : arrays.polygons) {
            const auto a = angstrom(arrays.vertices[polygon.vertices[0]].position);
            const auto b1 = angstrom(arrays.vertices[polygon.vertices[1]].position);
            const auto b2 = angstrom(arrays.vertices[polygon.vertices[2]].position);
            const double u[3] = {b1[0] - a[0], b1[1] - a[1], b1[2] - a[2]};
            const double w[3] = {b2[0] - a[0], b2[1] - a[1], b2[2] - a[2]};
            const double face[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            const float* normal = arrays.vertices[polygon.vertices[0]].normal;
            agreeing += face[0] * normal[0] + face[1] * normal[1] + face[2] * normal[2] > 0;
        }
        // The winding agrees with the normals on all polygons, or on none (the engine's
        // convention): the same in every cell.
        static int orthorhombicAgreeing = -1;
        const bool allAgree = agreeing == static_cast<int>(arrays.polygons.size());
        EXPECT_TRUE(allAgree || agreeing == 0) << agreeing << " of " << arrays.polygons.size();
        if (orthorhombicAgreeing < 0) orthorhombicAgreeing = allAgree;
        EXPECT_EQ(static_cast<int>(allAgree), orthorhombicAgreeing);
    }
}

}  // namespace
}  // namespace kelvor
