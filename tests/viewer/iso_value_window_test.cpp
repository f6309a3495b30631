// The "Change iso value" window on real GLUT windows under Xvfb: one window at a time,
// its actions on the scene, the refused OK after the grids were released, the frame's
// close box, and a changed value that rebuilds the surface on the next frame.
#include "viewer/iso_value_window.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "state/scene_state.h"
#include "state/surface_session.h"
#include "support/viewer_gl_fixture.h"
#include "viewer/display.h"
#include "viewer/keyboard.h"

namespace kelvor {
namespace {

class IsoValueWindowTest : public kelvor::testing::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        closeIsoValueDialog(scene, viewer);
        dir = std::filesystem::temp_directory_path() / ("kelvor_iso_window_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);  // range files go to the working directory
    }
    void TearDown() override {
        closeIsoValueDialog(scene, viewer);
        scene.surfaces.current.reset();
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }

    // A 12^3 grid of the distance from the centre (in grid steps), mapped by x, and
    // the surface at distance 3 built from it.
    void buildSphereSurface() {
        const int n = 12;
        scene.gridNx = scene.gridNy = scene.gridNz = n;
        scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 11;
        scene.boxEdgeXf = 11;
        scene.aspectXY = scene.aspectXZ = 1;
        ASSERT_TRUE(scene.isoGridValues.resize(n * n * n));
        ASSERT_TRUE(scene.mapGridValues.resize(n * n * n));
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const int i = x + n * (y + n * z);
                    scene.isoGridValues[i] =
                        static_cast<float>(std::sqrt((x - 5.5) * (x - 5.5) + (y - 5.5) * (y - 5.5) + (z - 5.5) * (z - 5.5)));
                    scene.mapGridValues[i] = static_cast<float>(x);
                }
        scene.isoGridMin = 0.5f;
        scene.isoGridMax = 9.5f;
        scene.isoValue = scene.isoValue2 = 3.0f;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(rebuildSurfaces(scene));
        ::testing::internal::GetCapturedStdout();
    }

    std::filesystem::path dir, previous;
};

TEST_F(IsoValueWindowTest, KeyVOpensOneWindowOnlyWithASurface) {
    onKey(scene, viewer, 'V', 0, 0);
    EXPECT_EQ(scene.isoValueWindow, 0) << "no surface: nothing opens";
    scene.surfaces.current = std::make_unique<SurfaceBuilder>();
    scene.isoValue = 0.25f;
    scene.isoValue2 = -0.5f;
    onKey(scene, viewer, 'V', 0, 0);
    const int id = scene.isoValueWindow;
    ASSERT_NE(id, 0);
    EXPECT_EQ(glutGetWindow(), scene.mainWindow) << "keys after the opening still draw in the main window";
    EXPECT_EQ(viewer.isoValueDialog.field1, formatDialogField(0.25f));
    EXPECT_EQ(viewer.isoValueDialog.field2, formatDialogField(-0.5f));
    onKey(scene, viewer, 'V', 0, 0);
    EXPECT_EQ(scene.isoValueWindow, id);
}

TEST_F(IsoValueWindowTest, CancelAndTheFrameCloseOnlyTheWindow) {
    scene.surfaces.current = std::make_unique<SurfaceBuilder>();
    scene.isoValue = 0.25f;
    onKey(scene, viewer, 'V', 0, 0);
    ASSERT_NE(scene.isoValueWindow, 0);
    onIsoValueKey('1', 0, 0);
    onIsoValueKey(27, 0, 0);
    EXPECT_EQ(scene.isoValueWindow, 0);
    EXPECT_EQ(viewer.isoValueWindow.open, 0);
    EXPECT_EQ(scene.isoValue, 0.25f);
    EXPECT_EQ(viewer.display.surfaceRebuildPending, 0);
    EXPECT_EQ(glutGetWindow(), scene.mainWindow);

    // The close box: freeglut runs the close callback while destroying the window.
    onKey(scene, viewer, 'V', 0, 0);
    const int id = scene.isoValueWindow;
    ASSERT_NE(id, 0);
    glutDestroyWindow(id);
    glutMainLoopEvent();  // freeglut destroys windows from its event loop
    EXPECT_EQ(scene.isoValueWindow, 0);
    EXPECT_EQ(viewer.isoValueWindow.open, 0);
    EXPECT_NE(glutGetWindow(), id);
    glutSetWindow(scene.mainWindow);
    onKey(scene, viewer, 'V', 0, 0);
    EXPECT_NE(scene.isoValueWindow, 0) << "the window opens again after its frame closed it";
}

TEST_F(IsoValueWindowTest, OkIsRefusedAfterTheGridsWereReleased) {
    scene.surfaces.current = std::make_unique<SurfaceBuilder>();
    scene.isoValue = 0.25f;
    onKey(scene, viewer, 'V', 0, 0);
    onIsoValueKey('+', 0, 0);
    ::testing::internal::CaptureStderr();
    onIsoValueKey(13, 0, 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("cannot be changed"), std::string::npos);
    EXPECT_NE(scene.isoValueWindow, 0);
    EXPECT_EQ(viewer.display.surfaceRebuildPending, 0);
}

TEST_F(IsoValueWindowTest, SliderThenOkRebuildsTheSurfaceOnTheNextFrame) {
    buildSphereSurface();
    const std::size_t before = scene.surfaces.arrays.vertices.size();
    ASSERT_GT(before, 0u);
    onKey(scene, viewer, 'V', 0, 0);
    ASSERT_NE(scene.isoValueWindow, 0);
    glutSetWindow(scene.isoValueWindow);
    // Both sliders to about 5 (the grid's values are not negative: the sliders are
    // logarithmic); the fields show what the sliders hold.
    ASSERT_TRUE(viewer.isoValueDialog.sliderIsLogarithmic());
    const int x = static_cast<int>(std::lround((viewer.isoValueDialog.sliderX(5.0f) + 0.8) / 1.5 * 300 + 40));
    onIsoValueMotion(x, 50);
    onIsoValueMotion(x, 80);
    const float chosen = viewer.isoValueDialog.value1;
    EXPECT_NEAR(chosen, 5.0f, 0.4f);
    EXPECT_FLOAT_EQ(viewer.isoValueDialog.value2, chosen);
    EXPECT_EQ(viewer.isoValueDialog.field1, formatDialogField(chosen));
    onIsoValueDisplay();  // draws without errors in its own window
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    onIsoValueMouse(0, 0, 80, 225);  // OK
    EXPECT_EQ(scene.isoValueWindow, 0);
    EXPECT_EQ(glutGetWindow(), scene.mainWindow);
    EXPECT_FLOAT_EQ(scene.isoValue, chosen);
    EXPECT_FLOAT_EQ(scene.isoValue2, chosen);
    EXPECT_EQ(viewer.display.surfaceRebuildPending, 1);
    ::testing::internal::CaptureStdout();
    renderFrame(scene, viewer);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(viewer.display.surfaceRebuildPending, 0);
    // A larger sphere has more crossed edges.
    EXPECT_GT(scene.surfaces.arrays.vertices.size(), before);
}

// One surface (equal iso values): typing only the first field moves that surface, and
// the rebuild shows one surface, not the old one inside a new one.
TEST_F(IsoValueWindowTest, TypedFirstValueMovesTheOneSurface) {
    buildSphereSurface();
    ASSERT_EQ(scene.isoValue, scene.isoValue2);
    onKey(scene, viewer, 'V', 0, 0);
    // The field opens selected: the typed number replaces it.
    for (const char c : std::string("4.5")) onIsoValueKey(static_cast<unsigned char>(c), 0, 0);
    EXPECT_EQ(viewer.isoValueDialog.field1, "4.5");
    onIsoValueKey(13, 0, 0);
    EXPECT_FLOAT_EQ(scene.isoValue, 4.5f);
    EXPECT_FLOAT_EQ(scene.isoValue2, 4.5f);
    EXPECT_EQ(viewer.display.surfaceRebuildPending, 1);
    ::testing::internal::CaptureStdout();
    renderFrame(scene, viewer);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.surfaces.lastBuild.volumes.size(), 1u);
}

}  // namespace
}  // namespace kelvor
