// The display-list slot table.
#include "state/scene_state.h"

namespace kelvor {

// Rows stand in DisplayListSlot order, so row n describes list displayListBase + n; slot 12 keeps
// its row so that the later ones stay at their index. A missing row would still compile and leave
// a last entry with null strings.
const std::array<DisplayListSlotInfo, kDisplayListCount> kDisplayListSlots{{
    {0, "atom spheres", "showAtoms, unless ellipsoids are drawn instead"},
    {1, "bond cylinders", "showBonds and not ellipsoidMode"},
    {2, "atom labels, variant 0", "showLabels, variant chosen by view direction"},
    {3, "isosurface, depth order 1 (the only list in FAST mode)", "showSurface"},
    {4, "legend", "showLegend"},
    {5, "line bonds", "showBonds and ellipsoidMode"},
    {6, "thermal ellipsoids", "showAtoms, ellipsoidMode and ellipsoidsEnabled"},
    {7, "isosurface, depth order 2", "showSurface and niceTransparency, by view direction"},
    {8, "isosurface, depth order 3", "showSurface and niceTransparency, by view direction"},
    {9, "isosurface, depth order 4", "showSurface and niceTransparency, by view direction"},
    {10, "isosurface, depth order 5", "showSurface and niceTransparency, by view direction"},
    {11, "isosurface, depth order 6", "showSurface and niceTransparency, by view direction"},
    {12, "nothing (deleted, never compiled)", "never"},
    {13, "atom labels, variant 1", "showLabels, by view direction"},
    {14, "atom labels, variant 2", "showLabels, by view direction"},
    {15, "atom labels, variant 3", "showLabels, by view direction"},
    {16, "atom labels, variant 4", "showLabels, by view direction"},
    {17, "atom labels, variant 5", "showLabels, by view direction"},
    {18, "cut plane", "showCutPlane"},
}};

void applyViewEllipsoidSwitch(SceneState& scene, int enabled, std::FILE* err) {
    // Compared as on or off, so 2 against a current 1 is no change. Leaving here also keeps
    // ellipsoidsEnabledWritten unset.
    if ((enabled != 0) == (scene.ellipsoidsEnabled != 0)) return;
    if (enabled && scene.atomDisplacement.empty()) {
        if (err != nullptr)
            std::fprintf(err,
                         "The view state shows thermal ellipsoids, but this run read no structure file "
                         "(Enable_Ellipsoids=NO in %s, or no --structure); they stay off.\n",
                         scene.settingsPath.empty() ? "the settings" : scene.settingsPath.c_str());
        // A refused switch leaves both the shown state and the value to be saved untouched.
        return;
    }
    // Must run before the switch below, and only the first change stores a value. With the setting
    // at 1, view states that turn ellipsoids off, on and off again leave 1 here, so formatSettings
    // still writes Enable_Ellipsoids=YES.
    if (!scene.ellipsoidsEnabledWritten) scene.ellipsoidsEnabledWritten = scene.ellipsoidsEnabled;
    scene.ellipsoidsEnabled = enabled ? 1 : 0;
}

}  // namespace kelvor

