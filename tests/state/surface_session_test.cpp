// The dispatcher on the scene: two iso values, stored surfaces loaded, refused or absent.
#include "state/surface_session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "state/scene_state.h"
#include "surface/stored_surface.h"
#include "surface/surface_engine_reference.h"
#include "surface/surface_test_support.h"
#include "support/file_text.h"
#include "support/fresh_scene.h"

namespace kelvor {
namespace {

using kelvor::test::streamText;

using testing_support::Grid;
using testing_support::quiet;

using testing_support::blob;

// Fixture for the scene-level tests. A test fills the scene through loadGridIntoScene, sets iso
// values and file paths, then calls beginSurfaceLists, whose return value names the source of the
// surface, and buildCurrentSurface where a computed surface is wanted. Results are read back from
// scene.surfaces, so the order of these calls matters within a test.
class BuildInTempDir : public testing_support::FreshSceneInTempDir {
protected:
    // Sets up a cubic box of the given edge and copies the grid's values into the scene. It leaves
    // gridStep, gridPeriodic, isoValue2 and the isoGridMin/isoGridMax range alone; a test that
    // depends on one of them sets it itself.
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
};

TEST_F(BuildInTempDir, TwoIsoValuesShareTheArraysAndReportTwoVolumes) {
    const Grid g = blob(12);
    loadGridIntoScene(g, 6.0f);
    // Differs from the 0.5 passed below, so there are two surfaces: beginSurfaceLists builds the
    // one at 0.5 and buildCurrentSurface appends the one at 0.2.
    scene.isoValue2 = 0.2f;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(beginSurfaceLists(scene, 0.5f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    // Taken between the two calls, while the arrays hold the first surface alone; afterwards its
    // share can't be told from the total.
    const std::size_t firstVertices = scene.surfaces.arrays.vertices.size();
    ASSERT_GT(firstVertices, 0u);
    buildCurrentSurface(scene, SurfaceDrawStep());
    const std::string text = ::testing::internal::GetCapturedStdout();
    // Two summary lines; the second counts both surfaces.
    const std::size_t first = text.find("OZI "), second = text.find("OZI ", first + 1);
    // Covers both lines: with no match at all, first is npos, first + 1 wraps to 0, and the second
    // search fails as well.
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.find("OZI " + std::to_string(scene.surfaces.arrays.vertices.size()) + " Verts"), std::string::npos);
    ASSERT_EQ(scene.surfaces.lastBuild.volumes.size(), 2u);
    EXPECT_EQ(scene.surfaces.lastBuild.volumes[0].isoLevel, 0.5f);
    EXPECT_EQ(scene.surfaces.lastBuild.volumes[1].isoLevel, 0.2f);
    // Every point above 0.5 is also above 0.2, so the lower level must report the larger volume.
    EXPECT_GT(scene.surfaces.lastBuild.volumes[1].volumeUpper, scene.surfaces.lastBuild.volumes[0].volumeUpper);
    // The second statistics cover the vertices of both surfaces.
    EXPECT_EQ(scene.surfaces.lastBuild.statistics.vertexCount, static_cast<int>(scene.surfaces.arrays.vertices.size()));
    // Same surfaces as the reference building both into one set of arrays.
    SurfaceArrays expected;
    // buildReference appends to the arrays it is given, which is why the first count is checked
    // before the second call. The three 6s repeat the edge loaded into the scene.
    reference::buildReference(expected, g.v.data(), nullptr, 0.5f, g.nx, g.ny, g.nz, 6, 6, 6, 0);
    ASSERT_EQ(expected.vertices.size(), firstVertices);
    reference::buildReference(expected, g.v.data(), nullptr, 0.2f, g.nx, g.ny, g.nz, 6, 6, 6, 0);
    EXPECT_EQ(expected.vertices.size(), scene.surfaces.arrays.vertices.size());
    EXPECT_EQ(expected.polygons.size(), scene.surfaces.arrays.polygons.size());
}

TEST_F(BuildInTempDir, EqualIsoValuesBuildOneSurface) {
    const Grid g = blob(9);
    loadGridIntoScene(g, 4.0f);
    // Same value as the one passed to beginSurfaceLists, so there is no separate first surface to
    // build.
    scene.isoValue2 = 0.4f;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    // With equal iso values beginSurfaceLists leaves the arrays empty and the whole build falls to
    // buildCurrentSurface. Computed therefore names the source and does not promise vertices yet.
    EXPECT_TRUE(scene.surfaces.arrays.vertices.empty());
    buildCurrentSurface(scene, SurfaceDrawStep());
    const std::string text = ::testing::internal::GetCapturedStdout();
    // First and last match coincide when no second summary line was printed.
    EXPECT_EQ(text.find("OZI "), text.rfind("OZI "));
    EXPECT_EQ(scene.surfaces.lastBuild.volumes.size(), 1u);
    ASSERT_NE(currentSurfaceOrNull(scene), nullptr);
}

TEST_F(BuildInTempDir, StoredSurfaceIsLoadedAndTheGridsReleased) {
    const Grid g = blob(10);
    loadGridIntoScene(g, 5.0f);
    scene.isoValue2 = 0.4f;
    // First session: compute the surface and write it to this file, which the second session then
    // reads.
    scene.storeSurfacePath = dir + "/stored.txt";
    ::testing::internal::CaptureStdout();
    beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz);
    buildCurrentSurface(scene, SurfaceDrawStep());
    ::testing::internal::GetCapturedStdout();
    // A copy, because the load below replaces the contents of scene.surfaces.arrays.
    const SurfaceArrays built = scene.surfaces.arrays;

    // Swaps the roles of the two paths so that the second session reads the file and does not
    // write it.
    scene.storeSurfacePath.clear();
    scene.storedSurfacePath = dir + "/stored.txt";
    ASSERT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Stored);
    // A loaded surface needs no grid, so the values are released. Whoever wants to compute again
    // from this scene must fill isoGridValues first.
    EXPECT_TRUE(scene.isoGridValues.empty());
    EXPECT_TRUE(scene.surfaces.lastBuild.loadedFromFile);
    EXPECT_EQ(scene.surfaces.arrays.vertices.size(), built.vertices.size());
    EXPECT_EQ(scene.surfaces.arrays.polygons.size(), built.polygons.size());
    // The loaded surface is current as soon as beginSurfaceLists returns, without a call to
    // buildCurrentSurface.
    ASSERT_NE(currentSurfaceOrNull(scene), nullptr);
    EXPECT_LT(scene.surfaces.current->valueMin, scene.surfaces.current->valueMax);
}

TEST_F(BuildInTempDir, UnsoundStoredSurfaceIsRefusedAndTheSurfaceComputed) {
    const Grid g = blob(8);
    loadGridIntoScene(g, 4.0f);
    scene.isoValue2 = 0.4f;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before beginSurfaceLists opens it.
    std::ofstream(dir + "/broken.txt") << "10\n0 0.1 0.2\n";
    scene.storedSurfacePath = dir + "/broken.txt";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The message starts its position with the path and a colon, so the user can see which file
    // was refused.
    EXPECT_NE(err.find(dir + "/broken.txt:"), std::string::npos) << err;
    EXPECT_NE(err.find("computed from the grid"), std::string::npos);
    // The opposite of a successful load: after a refusal the grid has to stay, since the surface
    // is now computed from it.
    EXPECT_FALSE(scene.isoGridValues.empty());

    // Without grid values there is nothing to compute: an empty surface with a usable range.
    scene.isoGridValues.reset();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Empty);
    ::testing::internal::GetCapturedStderr();
    // Even with no vertices there is a current surface, and its lower bound stays strictly below
    // its upper one, so code that reads the range needs no special case for empty.
    EXPECT_TRUE(scene.surfaces.arrays.vertices.empty());
    ASSERT_NE(currentSurfaceOrNull(scene), nullptr);
    EXPECT_LT(scene.surfaces.current->valueMin, scene.surfaces.current->valueMax);
    buildCurrentSurface(scene, SurfaceDrawStep());  // nothing to build, nothing breaks
}

// A loaded surface has its values, so it gets the same statistics, descriptors and
// statistics file as the build that stored it.
TEST_F(BuildInTempDir, StoredSurfaceGetsItsStatisticsAndStatisticsFile) {
    const Grid g = blob(10);
    loadGridIntoScene(g, 5.0f);
    scene.storeSurfacePath = dir + "/stored.txt";
    ::testing::internal::CaptureStdout();
    beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz);
    buildCurrentSurface(scene, SurfaceDrawStep());
    ::testing::internal::GetCapturedStdout();
    // Copied before the second session overwrites lastBuild; it holds the figures the loaded
    // surface has to reproduce.
    const SurfaceBuildRecord built = scene.surfaces.lastBuild;
    // Guards the comparisons below: two empty surfaces would agree on everything.
    ASSERT_GT(built.statistics.vertexCount, 0);

    scene.storeSurfacePath.clear();
    scene.storedSurfacePath = dir + "/stored.txt";
    // Set for the second session alone, so the statistics file read below can come from nothing
    // but the loaded surface.
    scene.statsJsonPath = dir + "/stats.json";
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Stored);
    const std::string text = ::testing::internal::GetCapturedStdout();
    // For a stored surface the statistics are printed within beginSurfaceLists;
    // buildCurrentSurface is not called in this session.
    EXPECT_NE(text.find("Area-weighted surface statistics"), std::string::npos) << text;
    EXPECT_NE(text.find("VS,min and VS,max"), std::string::npos) << text;
    EXPECT_TRUE(scene.surfaces.lastBuild.hasDescriptors);
    EXPECT_EQ(scene.surfaces.lastBuild.statistics.vertexCount, built.statistics.vertexCount);
    // The values have been through a text file, hence a tolerance instead of equality. It is
    // absolute for the values and relative for the area: a built area of 20 may differ by 0.002.
    EXPECT_NEAR(scene.surfaces.lastBuild.statistics.minValue, built.statistics.minValue, 1e-5);
    EXPECT_NEAR(scene.surfaces.lastBuild.statistics.maxValue, built.statistics.maxValue, 1e-5);
    EXPECT_NEAR(scene.surfaces.lastBuild.descriptors.areaWeighted.area, built.descriptors.areaWeighted.area,
                1e-4 * built.descriptors.areaWeighted.area);
    const std::string json = kelvor::test::readFile(scene.statsJsonPath);
    EXPECT_NE(json.find("\"stored_surface\""), std::string::npos);
    EXPECT_NE(json.find("\"area_weighted\""), std::string::npos);
}

// A surface stored from a skewed or periodic cell records that cell, reloads with the
// statistics of the build, and is refused for grids of another cell.
TEST_F(BuildInTempDir, StoredSurfaceRecordsItsCellAndIsRefusedForAnother) {
    // Each row of step is the vector from one grid point to its neighbour along that axis.
    struct Case {
        const char* name;
        StepVectors step;
        bool periodic;
    };
    // The cases are a slanted cell, a slanted cell of opposite handedness (determinant 0.5 * 0.45
    // * -0.48 = -0.108), and a straight box that needs a cell line purely because it repeats.
    const Case cases[] = {
        {"monoclinic", {{{0.5, 0, 0}, {0, 0.45, 0}, {-0.2, 0, 0.5}}}, false},
        {"left-handed triclinic", {{{0.5, 0, 0}, {0.1, 0.45, 0}, {0.12, 0.08, -0.48}}}, false},
        {"periodic box along the axes", {{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}}, true},
    };
    const Grid g = blob(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to run for every case and before the lines below: it refills the values and sets
        // cubic edges, which are then replaced by those of the skewed cell.
        loadGridIntoScene(g, 5.0f);
        scene.gridStep = c.step;
        scene.gridPeriodic = c.periodic;
        // An edge is ten steps long. The step (0.5, 0, 0) gives 5.0, while the monoclinic (-0.2,
        // 0, 0.5) gives 10 * sqrt(0.29), about 5.39.
        scene.boxEdgeX = 10 * std::sqrt(c.step[0][0] * c.step[0][0] + c.step[0][1] * c.step[0][1] + c.step[0][2] * c.step[0][2]);
        scene.boxEdgeY = 10 * std::sqrt(c.step[1][0] * c.step[1][0] + c.step[1][1] * c.step[1][1] + c.step[1][2] * c.step[1][2]);
        scene.boxEdgeZ = 10 * std::sqrt(c.step[2][0] * c.step[2][0] + c.step[2][1] * c.step[2][1] + c.step[2][2] * c.step[2][2]);
        scene.boxEdgeXf = static_cast<float>(scene.boxEdgeX);
        // The previous case left this path set; without clearing it, beginSurfaceLists would be
        // handed that case's file instead of computing a new surface.
        scene.storedSurfacePath.clear();
        scene.storeSurfacePath = dir + "/stored.txt";
        ::testing::internal::CaptureStdout();
        beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz);
        buildCurrentSurface(scene, SurfaceDrawStep());
        ::testing::internal::GetCapturedStdout();
        const SurfaceBuildRecord built = scene.surfaces.lastBuild;
        ASSERT_GT(built.descriptors.areaWeighted.area, 0);
        const std::string text = kelvor::test::readFile(dir + "/stored.txt");
        const std::string points =
            std::to_string(g.nx) + " " + std::to_string(g.ny) + " " + std::to_string(g.nz);
        // The cell line must be the last line. Searching back from size() - 2 skips the final
        // newline and finds the one before it: in "ab\ncd\n" that is index 2, so the last line
        // starts at 3.
        EXPECT_EQ(text.rfind("! cell " + points + " periodic " + (c.periodic ? "1" : "0") + " step "),
                  text.rfind('\n', text.size() - 2) + 1);

        scene.storeSurfacePath.clear();
        scene.storedSurfacePath = dir + "/stored.txt";
        // Saved before the load releases the grid; the refusal checks below refill the scene from
        // this copy.
        const std::vector<float> values(scene.isoGridValues.begin(), scene.isoGridValues.end());
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Stored);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(scene.surfaces.lastBuild.statistics.vertexCount, built.statistics.vertexCount);
        EXPECT_NEAR(scene.surfaces.lastBuild.statistics.mean, built.statistics.mean, 1e-5);
        EXPECT_NEAR(scene.surfaces.lastBuild.descriptors.areaWeighted.area, built.descriptors.areaWeighted.area,
                    1e-5 * built.descriptors.areaWeighted.area);

        // The same file against grids of another cell: refused with its cell line, and the
        // surface computed from the grid.
        struct Other {
            const char* name;
            void (*change)(SceneState&);
        };
        // The first three entries change one property each. For the periodic case the plain box
        // has the same steps as the scene, so there it differs by periodicity alone.
        const Other others[] = {
            {"other steps", [](SceneState& s) { s.gridStep[2][0] += 0.01; }},
            {"other point counts", [](SceneState& s) { s.gridNz -= 1; }},
            {"other periodicity", [](SceneState& s) { s.gridPeriodic = !s.gridPeriodic; }},
            {"a plain box", [](SceneState& s) {
                 s.gridStep = {{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}};
                 s.gridPeriodic = false;
             }},
        };
        for (const Other& o : others) {
            SCOPED_TRACE(o.name);
            const StepVectors savedStep = scene.gridStep;
            const bool savedPeriodic = scene.gridPeriodic;
            // The point counts passed to beginSurfaceLists stay those of g, so the changed gridNz
            // takes effect through the scene.
            o.change(scene);
            // The stored load emptied the grid. Without refilling it there would be nothing to
            // compute from after the refusal, and the source would be Empty instead of Computed.
            scene.isoGridValues.resize(values.size());
            std::copy(values.begin(), values.end(), scene.isoGridValues.begin());
            scene.storedSurfacePath = dir + "/stored.txt";
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
            const std::string err = ::testing::internal::GetCapturedStderr();
            ::testing::internal::GetCapturedStdout();
            // The cell line is last and ends in a newline, so the number of newlines is also its
            // line number. The points quoted are those recorded in the file, even when the scene's
            // gridNz is one lower.
            EXPECT_NE(err.find(dir + "/stored.txt:" + std::to_string(std::count(text.begin(), text.end(), '\n')) +
                               ": the surface was stored from a grid of " + std::to_string(g.nx) + " x " + std::to_string(g.ny) +
                               " x " + std::to_string(g.nz) + " points"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("computed from the grid"), std::string::npos);
            // Undoes the change so that each entry is tested against the cell that was stored, not
            // on top of the previous change.
            scene.gridStep = savedStep;
            scene.gridPeriodic = savedPeriodic;
            scene.gridNz = g.nz;
        }
    }
}

// A box along the axes stores the file it always did, with no cell line; such a file
// (and any written before cells were recorded) stands only for such a box.
TEST_F(BuildInTempDir, PlainBoxStoresNoCellLine) {
    const Grid g = blob(10);
    loadGridIntoScene(g, 5.0f);
    // Matches the 5.0 edge: ten steps of 0.5 along each axis. Periodicity is left as the fresh
    // scene has it, since a periodic box would get a cell line.
    scene.gridStep = {{{0.5, 0, 0}, {0, 0.5, 0}, {0, 0, 0.5}}};
    scene.storeSurfacePath = dir + "/stored.txt";
    ::testing::internal::CaptureStdout();
    beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz);
    buildCurrentSurface(scene, SurfaceDrawStep());
    ::testing::internal::GetCapturedStdout();
    const std::string text = kelvor::test::readFile(dir + "/stored.txt");
    EXPECT_EQ(text.find('!'), std::string::npos);

    scene.storeSurfacePath.clear();
    scene.storedSurfacePath = dir + "/stored.txt";
    // The grid need not be reloaded here, because the first session computed its surface and so
    // did not release the values.
    scene.gridStep[1][0] = 0.2;  // now a skewed cell
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(beginSurfaceLists(scene, 0.4f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    // A file without a cell line is read as a plain, non-repeating box, and the message says so,
    // because there is no recorded cell to quote.
    EXPECT_NE(err.find("a box with axes along x, y and z that does not repeat (the file has no cell line)"),
              std::string::npos)
        << err;
}

TEST(EmptySurfaceReason, SaysWhyThereIsNoVertex) {
    struct Case {
        float iso;
        int nx, ny, nz;
        float lo, hi;
        const char* expected;
    };
    // The rows also fix which reason wins. In the 1 x 1 x 1 row the iso value equals the highest
    // value too, yet the point count is reported. An iso value inside the range gets the general
    // reason about edges.
    const Case cases[] = {
        {1000.0f, 10, 10, 10, 0.0f, 5.0f, "the iso value 1000 lies outside the grid's values [0, 5]"},
        {-1.0f, 10, 10, 10, 0.0f, 5.0f, "the iso value -1 lies outside the grid's values [0, 5]"},
        {0.5f, 1, 1, 1, 0.5f, 0.5f, "the grid has 1 x 1 x 1 points; a surface needs at least 2 along each axis"},
        {5.0f, 10, 10, 10, 0.0f, 5.0f, "the iso value 5 is the grid's highest value, which no grid edge crosses"},
        {2.0f, 10, 10, 10, 0.0f, 5.0f, "no edge between neighbouring grid points crosses the iso value 2"},
        // The start-up scan not done (lowest above highest): no range is claimed.
        {1000.0f, 10, 10, 10, 20.0f, -20.0f, "no edge between neighbouring grid points crosses the iso value 1000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(emptySurfaceReason(c.iso, c.nx, c.ny, c.nz, c.lo, c.hi), c.expected);
}

TEST_F(BuildInTempDir, IsoValueOutsideTheGridSaysSo) {
    const Grid g = blob(8);
    loadGridIntoScene(g, 4.0f);
    // loadGridIntoScene does not scan the values, so the range is given by hand; it is the [0, 1]
    // quoted in the message below.
    scene.isoGridMin = 0.0f;
    scene.isoGridMax = 1.0f;
    scene.isoValue2 = 1000.0f;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Still Computed although no vertex results: Empty is for a scene without grid values, not for
    // a level that misses them.
    ASSERT_EQ(beginSurfaceLists(scene, 1000.0f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
    buildCurrentSurface(scene, SurfaceDrawStep());
    ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(scene.surfaces.arrays.vertices.empty());
    EXPECT_NE(err.find("The surface has no vertex: the iso value 1000 lies outside the grid's values [0, 1]."),
              std::string::npos)
        << err;
}

// Grids with a single point along an axis have edges but no cell: a crossed edge there
// must not leave a lone vertex with statistics; the build says why it has none.
TEST_F(BuildInTempDir, GridsThinnerThanOneCellHaveNoVertex) {
    struct Case {
        int nx, ny, nz;
    };
    // The values i + j + k rise by 1 per step from 0, so each grid has edges from 1 to 2 that
    // cross 1.5. The missing cell is thus the sole cause of the empty surface.
    for (const Case& c : {Case{1, 1, 5}, Case{5, 1, 5}, Case{1, 4, 3}}) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz));
        // Starts from a new scene so that no surface or record of the previous grid carries over.
        scene = SceneState{};
        const Grid g = Grid::from(c.nx, c.ny, c.nz, [](int i, int j, int k) { return static_cast<float>(i + j + k); });
        loadGridIntoScene(g, 4.0f);
        scene.isoGridMin = 0.0f;
        // Wider than the largest sum, which is 8 for 5 x 1 x 5. With 1.5 well inside [0, 12], the
        // reason given cannot be the range.
        scene.isoGridMax = 12.0f;
        scene.isoValue = scene.isoValue2 = 1.5f;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(beginSurfaceLists(scene, 1.5f, g.nx, g.ny, g.nz), SurfaceListSource::Computed);
        buildCurrentSurface(scene, SurfaceDrawStep());
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(scene.surfaces.arrays.vertices.empty());
        EXPECT_NE(err.find("The surface has no vertex: the grid has " + std::to_string(c.nx) + " x " +
                           std::to_string(c.ny) + " x " + std::to_string(c.nz) +
                           " points; a surface needs at least 2 along each axis."),
                  std::string::npos)
            << err;
        // The statistics output states the absence of extremes instead of printing values for a
        // surface without vertices.
        EXPECT_NE(out.find("there is no VS,min and no VS,max"), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace kelvor
