// GLUT calls its callbacks without a pointer of ours, so the callbacks find the scene
// and the viewer they act on here; everything below them takes both as arguments.
#pragma once

#include "state/scene_state.h"
#include "viewer/viewer_state.h"

namespace kelvor {

// The scene and viewer the callbacks act on from now on (the program's own, or a test's).
void attachViewer(SceneState& scene, ViewerState& viewer);
// Called before `viewer` goes away while GLUT may still run callbacks (its windows
// outlive a test's viewer, and freeglut closes them at process exit): later callbacks
// then reach the stand-ins below instead of freed memory.
void detachViewer(const ViewerState& viewer);
// The attached scene and viewer; stand-ins made on first use when none is attached, so
// that a callback can never reach a missing one.
SceneState& attachedScene();
ViewerState& attachedViewer();

}  // namespace kelvor
