// The about window: opened once however often ~ is pressed, closed by any click or by
// its frame, and the version it shows.
#include "viewer/about_window.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include "state/scene_state.h"
#include "support/viewer_gl_fixture.h"
#include "viewer/keyboard.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;

TEST_F(GlTest, AboutWindowOpensOnceAndAnyClickClosesIt) {
    closeAboutWindow(scene, viewer);
    onKey(scene, viewer, '~', 0, 0);
    const int id = scene.aboutWindow;
    ASSERT_NE(id, 0);
    EXPECT_EQ(glutGetWindow(), scene.mainWindow);
    onKey(scene, viewer, '~', 0, 0);
    EXPECT_EQ(scene.aboutWindow, id);
    glutSetWindow(id);
    onAboutDisplay();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    onAboutMouse(2, 1, 399, 1);  // any button, anywhere
    EXPECT_EQ(scene.aboutWindow, 0);
    EXPECT_EQ(viewer.aboutWindow.open, 0);
    EXPECT_EQ(glutGetWindow(), scene.mainWindow);

    onKey(scene, viewer, '~', 0, 0);
    const int second = scene.aboutWindow;
    ASSERT_NE(second, 0);
    glutDestroyWindow(second);  // the frame's close box
    glutMainLoopEvent();                   // freeglut destroys windows from its event loop
    EXPECT_EQ(scene.aboutWindow, 0);
    EXPECT_EQ(viewer.aboutWindow.open, 0);
    EXPECT_NE(glutGetWindow(), second);
    glutSetWindow(scene.mainWindow);
}

TEST(AboutWindow, ShowsTheVersionItWasGiven) {
    setViewerVersion("1.2.3");
    EXPECT_EQ(viewerVersion(), "1.2.3");
    bool named = false;
    for (const AboutLine& line : aboutWindowLines(viewerVersion()))
        if (line.text.find("Kelvor 1.2.3") != std::string::npos) named = true;
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace kelvor
