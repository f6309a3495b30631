// The main window's picture: the display callback with its deferred work (colour
// choice, surface rebuild, screenshot countdown), the overlay panels (legend, cut-plane
// legend, text strip) and the display lists of the scene in their fixed order.
#pragma once

#include "gl/surface_lists_gl.h"

#include <string>

#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// The credit line at the left of the text strip.
extern const char* const kCreditLine;


// Slot of the surface list drawn for a surface view direction (1..6 -> 3, 7..11).
int surfaceSlotForDirection(int direction);
// Slot and label variant for a label view direction:
// 1 -> slot 2 / variant 0, 2 -> 17 / 5, 3 -> 13 / 1, 4 -> 16 / 4, 5 -> 14 / 2, 6 -> 15 / 3.
int labelSlotForDirection(int direction);
int labelVariantForDirection(int direction);

// Formats the cut-plane prompt for the pick count into `text`; counts other than
// 1, 2, 3 leave it as it was and return false. Atom texts are element then label ("C1").
bool formatCutPlanePrompt(int pickCount, const std::string& atom1, const std::string& atom2,
                          std::string& text);

// Screenshot countdown step, run once per frame: returns true when this frame is the
// one to capture (the sixth frame after a request) and clears the counter; otherwise
// advances a running counter and sets *needsRedisplay.
bool advanceScreenshotCountdown(int& pending, bool* needsRedisplay);

// GLUT display callback on the attached viewer: frame-rate bookkeeping, projection, deferred work, clear,
// drawScene, swap. A requested screenshot is read from the back buffer of the sixth
// frame after its request, after that frame is drawn and before the swap.
void displayFrame();

// Steps of a frame up to and including drawScene and glFinish, without the swap and
// without the screenshot countdown; batch mode draws its one picture with it.
void renderFrame(SceneState& scene, ViewerState& viewer);

// Draws one picture with the current projection: overlays, then the scene lists.
// Also used by picking (selection mode) and the PDF export. Notes the view directions
// in `display`.
void drawScene(SceneState& scene, DisplayState& display);

}  // namespace kelvor
