// Compilation of the molecule's display lists (atoms, bonds, labels, line bonds,
// ellipsoids) at start-up, with the progress texts, and their later rebuilds.
#pragma once

#include <functional>

namespace kelvor {

struct SceneState;

// Slots 0, 1, 2, 13-17, 5 and, when ellipsoids are enabled, calls `readStructure`
// (which fills the displacement parameters) and compiles slot 6. Needs the main
// window's GL context.
void compileMoleculeLists(SceneState& scene, const std::function<void()>& readStructure);
// Rebuilds the six label lists (slots 2, 13-17).
void rebuildLabelLists(SceneState& scene);
// Rebuilds the ellipsoid list (slot 6) when ellipsoids are enabled.
void rebuildEllipsoidList(SceneState& scene);

// Draws the labels of variant 0..5 at once (no list, no transform of its own: the
// caller applies the molecule transform), as the PDF output needs them.
void drawSceneLabels(SceneState& scene, int variant);

// The name text of the bond picked under `pickName` (atomCount + k); "" when unknown.
const char* bondNameForPick(const SceneState& scene, int pickName);

}  // namespace kelvor
