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

void rebuildCutPlaneList() {
    GLuint list = scene.displayListBase + static_cast<GLuint>(kSlotCutPlane);
    glDeleteLists(list, 1);
    glNewList(list, GL_COMPILE);
    pushSurfaceTransform();
    // Empties the shared arrays (the isosurface's lists are already compiled) and draws
    // the plane's polygons into the open list.
    computeCutPlaneFromScene([](SurfaceBuilder& builder, const SurfaceArrays& arrays) {
        drawPolygons(builder, arrays, scene.quadMode);
    });
    glPopMatrix();
    glEndList();
}

void drawPlaneLegend() {
    if (cutPlane.planeSurface) drawLegend(*cutPlane.planeSurface);
}

}  // namespace kelvor
