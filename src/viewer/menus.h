// The pop-up menu of the main window on the right mouse button, made from the menu
// table; every entry hands its value to the keyboard handler.
#pragma once

#include "viewer/menu_table.h"

namespace kelvor {

struct SceneState;

// The menu table the scene's settings give (cut-plane entries without a stored
// surface, reflection entries with a reflection texture).
MenuConditions sceneMenuConditions(const SceneState& scene);

// Creates the menus of the table in its order with onMenu as their callback and
// attaches the main menu to the right button of the current window. Returns the GLUT
// identifier of the main menu.
int buildMenus(const MenuTable& table);
// buildMenus with the table of the scene's settings.
int buildSceneMenus(SceneState& scene);

// Menu callback: the value goes to onKey with the position (0, 0), on the main window
// even when a small window is current.
void onMenu(int value);

}  // namespace kelvor
