// The grid's cell as the scene draws it: whether its outline shows, the cells a
// periodic grid repeats into, and how far the view must reach to hold them. Drawing
// units: the scene draws Angstrom from the box centre times sceneScale / boxEdgeX.
#pragma once

#include <optional>
#include <vector>

#include "model/grid_geometry.h"

namespace kelvor {

struct SceneState;

// The repeat in effect: the run's or the setting's for a periodic grid, 1 1 1 for any
// other (it has no cells to repeat).
CellRepeat cellRepeatInEffect(const SceneState& scene);

// Whether the outline is drawn: Show_Cell=1 always, 0 never, auto for periodic grids
// and skewed cells (and whenever cells are repeated).
bool cellOutlineShown(const SceneState& scene);

// What one frame draws, in drawing units. Without a grid geometry (no steps read, no
// box) there is one cell at zero, no outline, and the view as it is. `viewReach` is the
// radius (Angstrom) of the sphere about the view's centre that the first view holds
// whole: a skewed cell or a block of cells reaching farther is drawn smaller, so that it
// stays in the picture however it is turned. The ordinary orthogonal box is never
// shrunk, so that its pictures stay as they were.
struct SceneCells {
    std::optional<CellOutline> outline;  // the grid's own cell; empty: none to draw
    std::vector<Vec3> offsets{{0.0, 0.0, 0.0}};  // every cell's translation, the grid's own first
    Vec3 centring{};      // moves the block's middle to the view's centre
    double shrink = 1.0;  // the scene is drawn this many times smaller to hold the cells
};
SceneCells sceneCells(const SceneState& scene, double viewReach);

// The line a run prints when the Cell_Repeat in use is not 1 1 1 but the grid is not
// periodic; empty otherwise.
std::string cellRepeatIgnoredText(const SceneState& scene);

}  // namespace kelvor
