// GLUT calls its callbacks without a pointer of ours, so the callbacks find the
// viewer they act on here; everything below them takes the viewer as an argument.
#pragma once

#include "viewer/viewer_state.h"

namespace kelvor {

// The viewer the callbacks act on from now on (the program's own, or a test's).
void attachViewer(ViewerState& viewer);
// The attached viewer; one made on first use when none was attached, so that a
// callback can never reach a missing one.
ViewerState& attachedViewer();

}  // namespace kelvor
