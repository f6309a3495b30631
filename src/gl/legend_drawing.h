// The colour legend: a vertical bar of the gradient over a builder's value range and
// six value labels, drawn in the unit square of a narrow viewport beside the scene.
#pragma once

#include <string>

namespace kelvor {

struct SceneState;

class SurfaceBuilder;

// Emits the legend of `builder` (its valueMin/valueMax and the colour gradient) into
// the current display list, or draws it at once when none is open. Leaves the
// projection as the scene's perspective (29 degrees, windowWidth / windowHeight, 50..800)
// and the model-view matrix selected. The labels use the current bitmap font; the top
// label carries legendUnitLabel.
void drawLegend(SceneState& scene, SurfaceBuilder& builder);
// The same with the labels' values times `unitFactor` and `unitLabel` on the top one.
void drawLegend(SceneState& scene, SurfaceBuilder& builder, double unitFactor, const std::string& unitLabel);

}  // namespace kelvor
