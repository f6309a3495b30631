// The cut plane's display list (slot 18) and its legend. The plane is computed the
// first time it is drawn after it was asked for, not when it is asked for: most runs
// never show it, and on a large grid it costs as much as a part of the start-up.
#pragma once

namespace kelvor {

struct SceneState;

// Asks for slot 18 to be compiled anew from cutPlaneNormal / planeDistance and the
// grids as they are when it is next drawn (ensureCutPlaneList). Used at start-up (when
// no stored surface is used) and by the keys and the picking that move or redefine the
// plane. Does no OpenGL work and prints nothing.
void rebuildCutPlaneList(SceneState& scene);

// Whether a rebuild has been asked for and not yet done.
bool cutPlaneListPending(const SceneState& scene);

// When a rebuild is pending: deletes slot 18 and compiles it anew (the plane's
// polygons under the surface transform), printing the computation's progress
// ("Calculating cut-plane..." ... "...cut-plane is done"). The isosurface's arrays are
// left as they are. Must not be called while another display list is being compiled.
void ensureCutPlaneList(SceneState& scene);

// The legend of the current plane's builder, drawn at once (the display calls it every
// frame for the second legend panel); a pending plane is built first, so that the
// legend shows the plane that is drawn. Does nothing while no plane has been built.
void drawPlaneLegend(SceneState& scene);

}  // namespace kelvor
