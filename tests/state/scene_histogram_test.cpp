// The scene's histogram picture: written from the last build in the surface's colours,
// refused with a reason when there is no surface.
#include "state/scene_histogram.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "state/scene_state.h"
#include "state/surface_session.h"
#include "support/file_text.h"
#include "support/fresh_scene.h"
#include "surface/surface_test_support.h"

// Fontconfig, which cairo asks for the axis labels' font, keeps its caches until the
// process ends on purpose; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kelvor {
namespace {

using testing_support::Grid;

using SceneHistogram = testing_support::FreshSceneInTempDir;

TEST_F(SceneHistogram, WithoutASurfaceItIsRefusedAndNothingWritten) {
    std::string error;
    EXPECT_FALSE(writeSceneHistogram(scene, dir + "/h.png", &error));
    EXPECT_NE(error.find("h.png"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/h.png"));
}

TEST_F(SceneHistogram, PictureOfTheLastBuildIsAPngOfTheUsualSize) {
    // A blob whose values change sign across the surface: bars on both sides of 0.
    const int n = 12;
    const Grid g = Grid::from(n, n, n, [n](int i, int j, int k) {
        const float x = i - n / 2.0f, y = j - n / 2.0f, z = k - n / 2.0f;
        return std::exp(-(x * x + y * y + z * z) / (n * 0.6f));
    });
    const Grid map = Grid::from(n, n, n, [n](int i, int, int) { return (i - n / 2.0f) * 0.01f; });
    scene.gridNx = scene.gridNy = scene.gridNz = n;
    scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 6.0;
    scene.boxEdgeXf = 6.0f;
    scene.aspectXY = scene.aspectXZ = 1.0;
    scene.isoGridValues.resize(g.v.size());
    std::copy(g.v.begin(), g.v.end(), scene.isoGridValues.begin());
    scene.mapGridValues.resize(map.v.size());
    std::copy(map.v.begin(), map.v.end(), scene.mapGridValues.begin());
    scene.isoValue2 = 0.5f;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(beginSurfaceLists(scene, 0.5f, n, n, n), SurfaceListSource::Computed);
    buildCurrentSurface(scene, SurfaceDrawStep());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(scene.surfaces.lastBuild.hasDescriptors);
    ASSERT_FALSE(scene.surfaces.lastBuild.descriptors.histogram.areas.empty());

    const std::string path = dir + "/histogram.png";
    std::string error;
    ASSERT_TRUE(writeSceneHistogram(scene, path, &error)) << error;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 800);
    EXPECT_EQ(cairo_image_surface_get_height(png), 500);
    // Not blank: many distinct colours (bars in the gradient's colours, axes, text).
    cairo_surface_flush(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    std::set<unsigned> colours;
    for (int y = 0; y < 500; y += 3)
        for (int x = 0; x < 800; x += 3) {
            const unsigned char* p = data + y * stride + x * 4;
            colours.insert(p[0] | p[1] << 8 | p[2] << 16);
        }
    EXPECT_GE(colours.size(), 5u);
    cairo_surface_destroy(png);

    // After the builder is released (key o) the shown surface keeps its histogram, in
    // the same colours; a new build forgets the kept range.
    const std::string again = dir + "/again.png";
    scene.surfaces.releasedRange = std::make_pair(scene.surfaces.current->valueMin, scene.surfaces.current->valueMax);
    scene.surfaces.current.reset();
    ASSERT_TRUE(writeSceneHistogram(scene, again, &error)) << error;
    EXPECT_EQ(kelvor::test::readFile(again), kelvor::test::readFile(path));
}

}  // namespace
}  // namespace kelvor
