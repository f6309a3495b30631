// GLUT calls its callbacks without a pointer of ours, so the callbacks find the
// viewer they act on here; everything below them takes the viewer as an argument.
#pragma once

#include "viewer/viewer_state.h"

namespace kelvor {

// The viewer the callbacks act on from now on (the program's own, or a test's).
void attachViewer(ViewerState& viewer);
// Called before `viewer` goes away while GLUT may still run callbacks (its windows
// outlive a test's viewer, and freeglut closes them at process exit): later callbacks
// then reach the stand-in below instead of freed memory.
void detachViewer(const ViewerState& viewer);
// The attached viewer; a stand-in made on first use when none is attached, so that a
// callback can never reach a missing one.
ViewerState& attachedViewer();

}  // namespace kelvor
