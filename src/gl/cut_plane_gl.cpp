// The cut plane's display list (slot 18) and its legend panel.
#include "gl/cut_plane_gl.h"

#include <GL/gl.h>

#include "state/cut_plane_scene.h"
#include "state/scene_state.h"
#include "surface/cut_plane.h"
#include "gl/legend_drawing.h"
#include "gl/surface_drawing.h"
#include "gl/surface_lists_gl.h"

namespace kelvor {

void rebuildCutPlaneList(SceneState& scene) { scene.cutPlaneListPending = true; }

bool cutPlaneListPending(const SceneState& scene) { return scene.cutPlaneListPending; }

void ensureCutPlaneList(SceneState& scene) {
    if (!scene.cutPlaneListPending) return;
    // Cleared first: a build that throws is not retried on every frame.
    scene.cutPlaneListPending = false;
    GLuint list = scene.displayListBase + static_cast<GLuint>(kSlotCutPlane);
    glDeleteLists(list, 1);
    glNewList(list, GL_COMPILE);
    pushSurfaceTransform(scene);
    computeCutPlaneFromScene(scene, [&scene](SurfaceBuilder& builder, const SurfaceArrays& arrays) {
        drawPolygons(scene, builder, arrays, scene.quadMode);
    });
    glPopMatrix();
    glEndList();
}

void drawPlaneLegend(SceneState& scene) {
    ensureCutPlaneList(scene);
    if (!scene.surfaces.cutPlane.planeSurface) return;
    // The plane's own units: a density plane is not in the potential's units.
    const LegendUnits units = cutPlaneLegendUnits(scene);
    drawLegend(scene, *scene.surfaces.cutPlane.planeSurface, units.factor, units.label);
}

}  // namespace kelvor
