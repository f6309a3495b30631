// The keyboard handler of the main window, which is also the single entry point of
// the menu commands, and the list rebuilds that keys, picking and the view-state
// file share.
#pragma once

#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// Handles one character code 0..255 (menu values arrive unchanged with x = y = 0).
// Codes below 12 first act as the function keys (onSpecialKey). Every key but quit
// ends with the common tail: blending and alpha test follow transparencyOn, and a
// redisplay is requested.
void onKey(SceneState& scene, ViewerState& viewer, unsigned char key, int x, int y);

// GLUT keyboard callback on the attached viewer: notes the modifier keys for the
// arrow-step rule, then onKey.
void onGlutKeyboard(unsigned char key, int x, int y);

// Recompiles the legend (slot 4) from the current surface, with the current font;
// nothing while no surface exists.
void rebuildLegendList(SceneState& scene);

// Label lists (slots 2, 13-17) with the current label font, then the legend, whose
// text uses the same font.
void rebuildLabelAndLegendLists(SceneState& scene);

// Whether the surfaces can be built again: a stored surface is configured, or the
// IsoGrid values are still in memory (key o releases them).
bool surfaceRebuildPossible(const SceneState& scene);

// buildSurfaceLists with isoValue and the grid size when that is possible; otherwise
// prints why nothing was rebuilt. Returns whether it rebuilt.
bool rebuildSurfaces(SceneState& scene);

// Whether the cut plane can be computed again: its grid values are still in memory
// (key o releases them). Keys * and / and the completion of a plane definition by
// picking are refused otherwise.
bool cutPlaneRebuildPossible(const SceneState& scene);

// Steps of the keys that change parameters (pure, for the key table).
int nextLabelFontIndex(int index, int delta);  // +1 / -1, clamped at 0, modulo 7
int nextContourPeriod(int period, int delta);  // kept within 1..512
int nextContourLineWidth(int width, int delta, int period);  // within 1..period/2 upward

// Screenshot names longer than this are refused (the member holds 179 characters).
inline constexpr int kMaxScreenshotPathLength = 179;

}  // namespace kelvor
