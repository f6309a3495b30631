// The pop-up menu of the main window.
#include "viewer/menus.h"

#include <GL/freeglut.h>

#include <vector>

#include "state/scene_state.h"
#include "viewer/glut_adapter.h"
#include "viewer/keyboard.h"

namespace kelvor {

// Turns the scene's settings into GLUT menus and routes each choice back to the keyboard handler.
// The two texture and surface paths decide which entries the table holds, the table is then
// created menu by menu, and onMenu serves as the callback of them all.
MenuConditions sceneMenuConditions(const SceneState& scene) {
    MenuConditions c;
    c.storedSurfaceConfigured = !scene.storedSurfacePath.empty();
    c.reflectionTextureConfigured = !scene.reflectionTexturePath.empty();
    return c;
}

int buildMenus(const MenuTable& table) {
    std::vector<int> ids;
    ids.reserve(table.menus.size());
    for (const Menu& menu : table.menus) {
        const int id = glutCreateMenu(onMenu);
        for (const MenuEntry& entry : menu.entries) {
            if (entry.kind == MenuEntryKind::Submenu) {
                // Only menus created earlier have an id here, so an entry naming its own or a
                // later menu is left out; the main menu at index 5 finds ids 0 to 4.
                if (entry.submenu >= 0 && static_cast<std::size_t>(entry.submenu) < ids.size())
                    glutAddSubMenu(entry.text.c_str(), ids[static_cast<std::size_t>(entry.submenu)]);
            } else {
                glutAddMenuEntry(entry.text.c_str(), entry.value);
            }
        }
        ids.push_back(id);
    }
    // GLUT attaches the current menu, which is the one created last.
    glutAttachMenu(GLUT_RIGHT_BUTTON);
    return ids.empty() ? 0 : ids.back();
}

int buildSceneMenus(SceneState& scene) { return buildMenus(buildMenuTable(sceneMenuConditions(scene))); }

void onMenu(int value) {
    SceneState& scene = attachedScene();
    const auto call = menuKeyCall(value);
    if (!call) return;
    // The commands draw into and rebuild the lists of the main window's context.
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
    onKey(scene, attachedViewer(), call->key, call->x, call->y);
}

}  // namespace kelvor
