// Picking on the main window: the object under the cursor found in GL selection mode,
// the "Object clicked" box with the measurements of a picked atom, the text of a picked
// bond, and the cut-plane definition by three picked atoms.
#pragma once

#include "molecule/measurements.h"
#include "molecule/plane_from_picks.h"
#include "viewer/pick_rules.h"
#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

// The object under window pixel (x, y) (origin top left): the scene drawn in selection
// mode through an 8 x 8 pixel pick matrix, the hit records resolved by resolvePick.
// Leaves the projection for the next frame's reshape-free display to set again.
PickedObject pickObjectAt(SceneState& scene, DisplayState& display, int x, int y);

// The picking of a released button: runs when mouseInteraction is set or a cut-plane
// definition is running; an atom is measured (or taken for the plane), a bond named.
void pickOnRelease(SceneState& scene, ViewerState& viewer, int x, int y);

// One picked atom outside a plane definition: pushes it on `picks` and shows the
// "Object clicked" box with the measurement lines and, while the shared surface arrays
// hold the shown surface, the line of the surface point nearest the atom.
void reportPickedAtom(SceneState& scene, PickHistory& picks, int atom);

// One picked atom during a plane definition: advances the count, and on the third
// distinct atom defines the plane, shows the surface and the plane again and rebuilds
// the plane's list. Refused with a message when the grid values were released.
void pickCutPlaneAtom(SceneState& scene, int atom);

}  // namespace kelvor
