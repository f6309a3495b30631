// The grid's cell as the scene draws it: when the outline shows, the repeated cells of a
// periodic grid, the framing of skewed cells and blocks, and the note for a grid that has
// no cells to repeat.
#include "state/scene_cell.h"

#include <gtest/gtest.h>

#include <cmath>

#include "state/scene_state.h"

namespace kelvor {
namespace {

// A grid of 10 x 10 x 10 points, 0.2 Angstrom apart (a 2 Angstrom box, drawn at 10 units
// per Angstrom); `shear` tilts the c step along x.
SceneState gridScene(bool periodic, double shear = 0.0) {
    SceneState scene;
    scene.gridNx = scene.gridNy = scene.gridNz = 10;
    scene.gridStep = {{{0.2, 0, 0}, {0, 0.2, 0}, {shear, 0, 0.2}}};
    scene.boxEdgeX = scene.boxEdgeY = 2.0;
    scene.boxEdgeZ = 10 * std::sqrt(0.04 + shear * shear);
    scene.sceneScale = 20.0f;
    scene.gridPeriodic = periodic;
    return scene;
}

TEST(SceneCells, OutlineRepeatsAndFraming) {
    struct Case {
        const char* name;
        SceneState scene;
        bool outline;
        std::size_t cells;
        bool framed;  // drawn smaller to hold a skewed cell or a block
    };
    auto with = [](SceneState s, CellOutlineMode mode, CellRepeat repeat) {
        s.showCell = mode;
        s.cellRepeat = repeat;
        return s;
    };
    const Case cases[] = {
        {"orthogonal box", gridScene(false), false, 1, false},
        {"orthogonal box, Show_Cell=1", with(gridScene(false), CellOutlineMode::on, {1, 1, 1}), true, 1, false},
        {"orthogonal box, repeat ignored", with(gridScene(false), CellOutlineMode::automatic, {2, 2, 2}), false, 1, false},
        {"periodic cell", gridScene(true), true, 1, false},
        {"periodic cell, Show_Cell=0", with(gridScene(true), CellOutlineMode::off, {1, 1, 1}), false, 1, false},
        {"periodic cell, 2 1 3", with(gridScene(true), CellOutlineMode::automatic, {2, 1, 3}), true, 6, true},
        {"skewed box", gridScene(false, 0.1), true, 1, true},
        {"skewed box, Show_Cell=0", with(gridScene(false, 0.1), CellOutlineMode::off, {1, 1, 1}), false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SceneCells cells = sceneCells(c.scene, 1.0);
        EXPECT_EQ(cells.outline.has_value(), c.outline);
        EXPECT_EQ(cells.offsets.size(), c.cells);
        EXPECT_EQ(cells.shrink > 1.0, c.framed);
        if (!c.framed) {
            EXPECT_EQ(cells.shrink, 1.0);
        }
        if (cells.outline) {
            // Drawing units: 10 per Angstrom, the edge 10 points of 0.2.
            EXPECT_NEAR(cells.outline->edge[0][0], 20.0, 1e-9);
            EXPECT_NEAR(cells.outline->edge[2][0], 10 * 10 * c.scene.gridStep[2][0], 1e-9);
        }
    }
}

// Two cells along a: the copy lies one cell edge (20 units) along x, the block is moved
// half of that back, and the reach of the block (its farthest corner) over the view's
// reach sets how much smaller it is drawn; a view that holds it draws it as it is.
TEST(SceneCells, BlockIsCentredAndFramedWhole) {
    SceneState scene = gridScene(true);
    scene.cellRepeatForRun = CellRepeat{2, 1, 1};
    const SceneCells cells = sceneCells(scene, 1.5);
    ASSERT_EQ(cells.offsets.size(), 2u);
    EXPECT_NEAR(cells.offsets[1][0], 20.0, 1e-9);
    EXPECT_NEAR(cells.centring[0], -10.0, 1e-9);
    // The periodic cell begins at the first point, half a step (0.1 A) past the box corner.
    const double reach = std::sqrt(2.1 * 2.1 + 1.1 * 1.1 + 1.1 * 1.1);
    EXPECT_NEAR(cells.shrink, reach / 1.5, 1e-9);
    EXPECT_EQ(sceneCells(scene, 3.0).shrink, 1.0);
}

TEST(SceneCells, RepeatOfAGridThatIsNotPeriodicIsNamed) {
    SceneState scene = gridScene(false);
    scene.isoGridPath = "rho.cube";
    EXPECT_EQ(cellRepeatIgnoredText(scene), "");
    scene.cellRepeat = {2, 2, 1};
    EXPECT_EQ(cellRepeatIgnoredText(scene),
              "Cell_Repeat 2 2 1 is not used: rho.cube is not a periodic grid; only a periodic grid has cells to "
              "repeat.\n");
    scene.gridPeriodic = true;
    EXPECT_EQ(cellRepeatIgnoredText(scene), "");
    EXPECT_EQ(cellRepeatInEffect(scene), (CellRepeat{2, 2, 1}));
}

}  // namespace
}  // namespace kelvor
