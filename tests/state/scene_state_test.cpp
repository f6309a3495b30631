// The display-list slot table and SceneState start values that other parts rely on.
#include "state/scene_state.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(DisplayListSlots, TableIsIndexedBySlot) {
    for (int i = 0; i < kDisplayListCount; ++i) EXPECT_EQ(kDisplayListSlots[i].slot, i);
    EXPECT_STREQ(kDisplayListSlots[kSlotUnused].drawnWhen, "never");
}

TEST(SceneStateDefaults, ResetGivesStartValues) {
    SceneState scene;
    scene.isoValue = 1;
    scene = SceneState{};
    EXPECT_FLOAT_EQ(scene.isoValue, 0.0067483f);
    EXPECT_EQ(scene.isoGridPath, "xd_rho.grd");
    EXPECT_EQ(scene.isoGridMin, 20.0f);
    EXPECT_EQ(scene.isoGridMax, -20.0f);
}

}  // namespace
}  // namespace kelvor
