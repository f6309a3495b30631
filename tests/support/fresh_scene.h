// A test of the scene's glue that runs in a temporary working directory (range and
// statistics files land there) on a scene of its own.
#pragma once

#include "state/scene_state.h"
#include "surface/surface_test_support.h"

namespace kelvor::testing_support {

class FreshSceneInTempDir : public InTempWorkingDir {
protected:
    SceneState scene;
};

}  // namespace kelvor::testing_support
