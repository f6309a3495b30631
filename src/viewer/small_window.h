// What the small windows (iso value, about) share: their creation beside the main
// window, their 400 x 300 drawing area, and closing one without touching the others.
// Each keeps its GLUT identifier in the scene (scene.isoValueWindow, scene.aboutWindow).
#pragma once

#include <functional>

#include "viewer/iso_value_dialog_model.h"

namespace kelvor {

struct SceneState;

// Creates the window titled `title` (grey, kDialogWidth x kDialogHeight), records its
// identifier in `window` and `sceneId` and leaves it current for its callbacks; the
// caller returns to the main window with returnToMainWindow once they are set.
void createSmallWindow(SingleWindow& window, int& sceneId, const char* title);

// Makes the main window current again, so that keys and menu values that reach it
// afterwards draw there.
void returnToMainWindow(SceneState& scene);

// Closes the window from the program. It is marked closed first: destroying it runs
// its close callback.
void closeSmallWindow(SceneState& scene, SingleWindow& window, int& sceneId);

// The close callback's work: freeglut runs it with the closing window current, also
// later for a window the program destroyed itself (destruction is deferred), so only
// the window that is open counts.
void noteSmallWindowClosedByFrame(SceneState& scene, SingleWindow& window, int& sceneId);

// One frame of a small window: grey background, lighting and 2D textures off, the
// dialog font (3) while `drawContent` runs, then the swap. The window shares the font
// selection with the main window, which gets its own back afterwards.
void drawSmallWindowFrame(SceneState& scene, const std::function<void()>& drawContent);

// The reshape of the small windows: their drawing area at the top left whatever the
// window size, mapped to -1 .. 1.
void reshapeSmallWindow(int width, int height);

}  // namespace kelvor
