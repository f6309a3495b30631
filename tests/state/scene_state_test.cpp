// The display-list slot table and SceneState start values that other parts rely on.
#include "state/scene_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "state/settings.h"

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

std::string errorText(std::FILE* f) {
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    return text;
}

// A view state switches the ellipsoids for the run only: the settings file keeps what it
// said, and ellipsoids without displacement parameters are refused with a message.
TEST(ViewEllipsoidSwitch, ChangesTheRunNeverTheSetting) {
    struct Case {
        int setting;          // Enable_Ellipsoids of the settings (1 YES)
        bool structureRead;   // displacement parameters known
        std::vector<int> views;  // switches of the view states loaded, in turn
        int shown;            // ellipsoidsEnabled afterwards
        bool refused;         // a message was given
    };
    const Case cases[] = {
        {0, false, {1}, 0, true},       // a folder without a structure file
        {1, true, {0}, 0, false},       // hidden for the run
        {1, true, {0, 1}, 1, false},    // and shown again
        {1, true, {1}, 1, false},
        {0, false, {0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.setting << " " << c.structureRead << " views " << c.views.size());
        SceneState scene;
        scene.ellipsoidsEnabled = c.setting;
        if (c.structureRead) scene.atomDisplacement.assign(3, {0.01, 0.01, 0.01, 0, 0, 0});
        std::FILE* err = std::tmpfile();
        for (int v : c.views) applyViewEllipsoidSwitch(scene, v, err);
        EXPECT_EQ(scene.ellipsoidsEnabled, c.shown);
        const std::string message = errorText(err);
        std::fclose(err);
        EXPECT_EQ(!message.empty(), c.refused) << message;
        if (c.refused) {
            EXPECT_NE(message.find("read no structure file"), std::string::npos) << message;
        }
        const std::string written = formatSettings(scene);
        EXPECT_NE(written.find(c.setting ? "Enable_Ellipsoids=YES\n" : "Enable_Ellipsoids=NO\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelvor
