#include "viewer/glut_adapter.h"

namespace kelvor {

namespace {
ViewerState* attached = nullptr;
}  // namespace

void attachViewer(ViewerState& viewer) { attached = &viewer; }

void detachViewer(const ViewerState& viewer) {
    if (attached == &viewer) attached = nullptr;
}

ViewerState& attachedViewer() {
    if (attached == nullptr) {
        static ViewerState fallback;
        attached = &fallback;
    }
    return *attached;
}

}  // namespace kelvor
