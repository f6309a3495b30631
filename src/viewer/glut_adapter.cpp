#include "viewer/glut_adapter.h"

namespace kelvor {

namespace {
SceneState* attachedSceneState = nullptr;
ViewerState* attached = nullptr;
}  // namespace

void attachViewer(SceneState& scene, ViewerState& viewer) {
    attachedSceneState = &scene;
    attached = &viewer;
}

void detachViewer(const ViewerState& viewer) {
    // A viewer that has already been replaced must not detach its successor.
    if (attached != &viewer) return;
    attached = nullptr;
    attachedSceneState = nullptr;
}

SceneState& attachedScene() {
    if (attachedSceneState == nullptr) {
        static SceneState fallback;
        attachedSceneState = &fallback;
    }
    return *attachedSceneState;
}

ViewerState& attachedViewer() {
    if (attached == nullptr) {
        static ViewerState fallback;
        attached = &fallback;
    }
    return *attached;
}

}  // namespace kelvor
