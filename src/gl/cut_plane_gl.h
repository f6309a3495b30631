// The cut plane's display list (slot 18) and its legend.
#pragma once

namespace kelvor {

// Deletes slot 18 and compiles it anew: the shared surface arrays are emptied and the
// plane through cutPlaneNormal / planeDistance is computed and drawn under the surface
// transform. Used at start-up (when no stored surface is used) and by the keys and the
// picking that move or redefine the plane. Prints the computation's progress.
void rebuildCutPlaneList();

// The legend of the current plane's builder, drawn at once (the display calls it every
// frame for the second legend panel). Does nothing while no plane has been built.
void drawPlaneLegend();

}  // namespace kelvor
