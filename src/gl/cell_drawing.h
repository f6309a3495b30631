// The grid's cell drawn as thin lines.
#pragma once

#include "model/grid_geometry.h"

namespace kelvor {

struct SceneState;

// Draws the twelve edges of `cell` (drawing units) as lines one pixel wide (grown with
// a larger picture) in the text colour, unlit and untextured, depth-tested so that atoms
// in front hide them. Nothing is drawn while picking: a line is nothing to pick. The
// state it changes is restored.
void drawCellOutline(const SceneState& scene, const CellOutline& cell);

}  // namespace kelvor
