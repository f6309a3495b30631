// The grid's cell as the scene draws it.
#include "state/scene_cell.h"

#include <cmath>
#include <string>

#include "state/scene_state.h"

namespace kelvor {

namespace {

bool stepsKnown(const StepVectors& step) {
    // Written as a negated test so that a NaN component counts as unknown, just like a step of
    // zero length.
    for (const Vec3& v : step)
        if (!(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 0)) return false;
    return true;
}

bool repeated(const CellRepeat& r) { return r[0] != 1 || r[1] != 1 || r[2] != 1; }

// The run's own repeat replaces the setting as a whole; the numbers are not yet limited here, so
// cellRepeatIgnoredText quotes them as they were asked for.
CellRepeat requestedRepeat(const SceneState& scene) { return scene.cellRepeatForRun.value_or(scene.cellRepeat); }

}  // namespace

CellRepeat cellRepeatInEffect(const SceneState& scene) {
    if (!scene.gridPeriodic) return {1, 1, 1};
    CellRepeat r = requestedRepeat(scene);
    for (int& n : r) n = n < 1 ? 1 : (n > kMaxCellRepeat ? kMaxCellRepeat : n);
    return r;
}

bool cellOutlineShown(const SceneState& scene) {
    switch (scene.showCell) {
        case CellOutlineMode::off: return false;
        case CellOutlineMode::on: return true;
        case CellOutlineMode::automatic: break;
    }
    // Repeated cells need no test of their own: a repeat other than 1 1 1 takes effect only for a
    // periodic grid.
    return scene.gridPeriodic || !stepsAlongAxes(scene.gridStep);
}

SceneCells sceneCells(const SceneState& scene, double viewReach) {
    SceneCells cells;
    if (!stepsKnown(scene.gridStep) || !(scene.boxEdgeX > 0) || !(scene.sceneScale > 0)) return cells;
    const double unit = scene.sceneScale / scene.boxEdgeX;
    CellOutline cell = cellOutlineOf(scene.gridStep, {scene.gridNx, scene.gridNy, scene.gridNz}, scene.gridPeriodic);
    const CellRepeat repeat = cellRepeatInEffect(scene);
    if (!stepsAlongAxes(scene.gridStep) || repeated(repeat)) {
        const double reach = cellBlockReach(cell, repeat);
        // A reach of 30 against a view of 20 gives 1.5. A viewReach of zero or less turns the
        // shrinking off.
        if (viewReach > 0 && reach > viewReach) cells.shrink = reach / viewReach;
    }
    if (repeated(repeat)) {
        cells.offsets = cellCopyOffsets(cell, repeat);
        for (Vec3& t : cells.offsets)
            for (double& x : t) x *= unit;
        cells.centring = cellBlockCentring(cell, repeat);
        for (double& x : cells.centring) x *= unit;
    }
    if (cellOutlineShown(scene)) {
        // The cell is scaled in place only now, because the reach, the offsets and the centring
        // above are worked out from it in Angstrom; scaling it earlier would apply the unit twice
        // to the last two.
        for (int c = 0; c < 3; ++c) {
            cell.corner.r[c] *= unit;
            for (int a = 0; a < 3; ++a) cell.edge[a][c] *= unit;
        }
        cells.outline = cell;
    }
    return cells;
}

std::string cellRepeatIgnoredText(const SceneState& scene) {
    const CellRepeat r = requestedRepeat(scene);
    if (scene.gridPeriodic || !repeated(r)) return {};
    return "Cell_Repeat " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) +
           " is not used: " + scene.isoGridPath +
           " is not a periodic grid; only a periodic grid has cells to repeat.\n";
}

}  // namespace kelvor
