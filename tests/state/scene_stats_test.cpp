// The scene's statistics report: figures of the last dispatch, the file written only
// when the command line asked for it.
#include "state/scene_stats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "state/scene_state.h"
#include "state/surface_session.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks how the statistics report is put together from the last build's record, the grid fields
// and the file paths of a scene, and when it reaches the disk. The fixture gives the test its own
// temporary folder and a fresh scene. The test fills the build record by hand, so no surface is
// built. It then compares the report in memory, and after that the JSON file for three states of
// the path: unset, writable and unwritable.
class SceneStats : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/kelvor_scene_stats_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static json readJson(const fs::path& p) {
        std::ifstream in(p);
        return json::parse(in);
    }

    fs::path dir_;

    SceneState scene;
};

TEST_F(SceneStats, SceneReportTakesTheLastBuildAndWritesOnlyWhenAsked) {
    scene.surfaces.lastBuild = SurfaceBuildRecord{};
    scene.gridNx = 30;
    scene.gridNy = 31;
    scene.gridNz = 32;
    scene.boxEdgeX = 8;
    scene.boxEdgeY = 16;
    scene.boxEdgeZ = 32;
    scene.isoGridPath = "rho.grd";
    StatsReport sample;
    VolumeSums volume;
    volume.isoLevel = 0.001f;
    sample.volumes = {volume};
    sample.vertexStatistics.computed = true;
    scene.surfaces.lastBuild.volumes = {sample.volumes[0], sample.volumes[0]};
    // The iso levels of the two volumes come back as isoValue and isoValue2 of the report.
    scene.surfaces.lastBuild.volumes[1].isoLevel = -0.1f;  // a second surface at isoValue2
    scene.surfaces.lastBuild.statistics = sample.vertexStatistics;

    const StatsReport r = sceneStatsReport(scene, sample.descriptors);
    EXPECT_EQ(r.isoValue, 0.001f);
    ASSERT_TRUE(r.isoValue2.has_value());
    EXPECT_EQ(*r.isoValue2, -0.1f);
    EXPECT_EQ(r.grid, (std::array<int, 3>{30, 31, 32}));
    EXPECT_EQ(r.boxEdges[2], 32.0);
    EXPECT_EQ(r.isoGridPath, "rho.grd");
    EXPECT_EQ(r.mapGridPath, "xd_esp.grd");
    EXPECT_EQ(r.volumes.size(), 2u);
    EXPECT_TRUE(r.vertexStatistics.computed);
    EXPECT_TRUE(r.storedSurfacePath.empty());

    EXPECT_TRUE(writeSceneStatsJson(scene, sample.descriptors));  // no --stats: nothing written
    EXPECT_TRUE(fs::is_empty(dir_));
    scene.statsJsonPath = (dir_ / "scene.json").string();
    EXPECT_TRUE(writeSceneStatsJson(scene, sample.descriptors));
    const json j = readJson(dir_ / "scene.json");
    // The level was stored as the float -0.1f, yet the file must give the double -0.1 exactly and
    // not the widened -0.10000000149.
    EXPECT_EQ(j.at("iso_value2").get<double>(), -0.1);
    EXPECT_EQ(j.at("volumes").size(), 2u);
    // The parent folder is not created by the writer, so this save has to report failure.
    scene.statsJsonPath = (dir_ / "missing" / "scene.json").string();
    EXPECT_FALSE(writeSceneStatsJson(scene, sample.descriptors));
    scene = SceneState{};
    scene.surfaces.lastBuild = SurfaceBuildRecord{};
}

}  // namespace
}  // namespace kelvor
