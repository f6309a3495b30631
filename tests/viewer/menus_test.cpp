// The GLUT menus made from the menu table, and the menu callback that hands values to
// the keyboard handler on the main window.
#include "viewer/menus.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include "state/scene_state.h"
#include "support/viewer_gl_fixture.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;

TEST_F(GlTest, MenusHoldTheEntriesOfTheTable) {
    for (const bool stored : {false, true}) {
        MenuConditions conditions;
        conditions.storedSurfaceConfigured = stored;
        const MenuTable table = buildMenuTable(conditions);
        const int main = buildMenus(table);
        ASSERT_NE(main, 0);
        glutSetMenu(main);
        EXPECT_EQ(glutGet(GLUT_MENU_NUM_ITEMS), static_cast<int>(table.mainMenu().entries.size())) << stored;
        // The submenus were created just before the main menu, in the table's order.
        for (std::size_t i = 0; i + 1 < table.menus.size(); ++i) {
            glutSetMenu(main - static_cast<int>(table.menus.size() - 1 - i));
            EXPECT_EQ(glutGet(GLUT_MENU_NUM_ITEMS), static_cast<int>(table.menus[i].entries.size()))
                << table.menus[i].title;
        }
    }
}

TEST_F(GlTest, MenuValuesReachTheKeyHandlerOnTheMainWindow) {
    const int other = glutCreateWindow("small window");
    glutHideWindow();
    glutSetWindow(other);
    const int atoms = scene.showAtoms;
    onMenu('a');
    EXPECT_EQ(scene.showAtoms, !atoms);
    EXPECT_EQ(glutGetWindow(), scene.mainWindow);

    // A separator (0) only runs the common tail.
    scene.transparencyOn = 0;
    glEnable(GL_BLEND);
    onMenu(0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // A value that is no key does nothing.
    glEnable(GL_BLEND);
    onMenu(300);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(scene.showAtoms, !atoms);
    glutDestroyWindow(other);
    glutSetWindow(scene.mainWindow);
}

}  // namespace
}  // namespace kelvor
