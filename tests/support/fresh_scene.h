// A test of the scene's glue that runs in a temporary working directory (range and
// statistics files land there) on a fresh scene, reset again when it ends.
#pragma once

#include "state/scene_state.h"
#include "surface/surface_test_support.h"

namespace kelvor::testing_support {

class FreshSceneInTempDir : public InTempWorkingDir {
protected:
    void SetUp() override {
        InTempWorkingDir::SetUp();
        scene = SceneState{};
    }
    void TearDown() override {
        scene = SceneState{};
        InTempWorkingDir::TearDown();
    }
};

}  // namespace kelvor::testing_support
