// Display lists of the isosurface (slots 3, 7-11), its legend (slot 4) and of a loaded
// stored surface, compiled around the engine's build.
#include "state/surface_session.h"
#include "gl/surface_lists_gl.h"

#include "output/stats_json.h"

#include <cmath>
#include <GL/gl.h>

#include <cstdio>

#include "state/scene_state.h"
#include "gl/legend_drawing.h"
#include "state/scene_stats.h"
#include "surface/polygon_sort.h"
#include "surface/surface_build.h"
#include "gl/surface_drawing.h"

namespace kelvor {

namespace {

// Slot of depth order n (1..6).
constexpr int kOrderSlots[7] = {-1, kSlotSurface1, kSlotSurface2, kSlotSurface3,
                                kSlotSurface4, kSlotSurface5, kSlotSurface6};

GLuint slotList(int slot) { return scene.displayListBase + static_cast<GLuint>(slot); }

void drawWithScene(SurfaceBuilder& builder, const SurfaceArrays& arrays) {
    drawPolygons(builder, arrays, scene.quadMode);
}

// Sorts the shared polygons into depth order n and compiles them into its slot.
void compileSortedList(SurfaceBuilder& builder, int order) {
    GLuint list = slotList(kOrderSlots[order]);
    glDeleteLists(list, 1);
    glNewList(list, GL_COMPILE);
    pushSurfaceTransform();
    sortPolygonsForOrder(surfaceArrays, order);
    drawWithScene(builder, surfaceArrays);
    glPopMatrix();
    glEndList();
}

void progress(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

}  // namespace

void pushSurfaceTransform() {
    double s = scene.sceneScale;
    // A box without an x edge has no aspect ratios; draw it as a cube.
    double ry = scene.boxEdgeX != 0 ? scene.boxEdgeY / scene.boxEdgeX : 1.0;
    double rz = scene.boxEdgeX != 0 ? scene.boxEdgeZ / scene.boxEdgeX : 1.0;
    glPushMatrix();
    glTranslated(-s / 2, -s * ry / 2, -s * rz / 2);
    glScaled(s, s * ry, s * rz);
}

void compileDepthOrderLists(SurfaceBuilder& builder, bool printProgress) {
    static const char* const kProgress[7] = {"", "Isosurface1| ", "Isosurface2| ", "Isosurface3| ",
                                             "Isosurface4| ", "Isosurface5| ", "Isosurface6| "};
    for (int order = 2; order <= 6; ++order) {
        compileSortedList(builder, order);
        if (printProgress) progress(kProgress[order]);
    }
}

void compileLegendList(SurfaceBuilder& builder) {
    GLuint list = slotList(kSlotLegend);
    glDeleteLists(list, 1);
    glNewList(list, GL_COMPILE);
    glPushMatrix();
    drawLegend(builder);
    glPopMatrix();
    glEndList();
}

void buildSurfaceLists(float isoLevel, int nx, int ny, int nz) {
    SurfaceListSource source = beginSurfaceLists(isoLevel, nx, ny, nz);
    SurfaceBuilder* builder = currentSurfaceOrNull();
    if (!builder) return;  // the engine always leaves a builder; nothing to colour without one

    if (source == SurfaceListSource::Stored) {
        // A loaded surface gets all six orders whatever the transparency mode, so that
        // switching to NICE later needs no reload; no progress lines.
        for (int order = 1; order <= 6; ++order) compileSortedList(*builder, order);
        compileLegendList(*builder);
        return;
    }

    glDeleteLists(slotList(kSlotUnused), 1);
    GLuint first = slotList(kSlotSurface1);
    glDeleteLists(first, 1);
    glNewList(first, GL_COMPILE);
    pushSurfaceTransform();
    if (source == SurfaceListSource::Computed)
        buildCurrentSurface(drawWithScene);  // sorts into order 1 and draws into this list
    else
        drawWithScene(*builder, surfaceArrays);  // nothing to show: the selection name only
    glPopMatrix();
    glEndList();
    progress("Isosurface1| ");

    if (scene.niceTransparency) {
        compileDepthOrderLists(*builder, true);
    } else {
        glDisable(GL_BLEND);
        scene.transparencyOn = 0;
    }

    compileLegendList(*builder);
    progress("legend|\n ");
    if (lastSurfaceBuild.hasDescriptors) writeSceneStatsJson(lastSurfaceBuild.descriptors);
}

int viewDirectionForRow(float a, float b, float c, int previous) {
    const bool tIsA = std::fabs(b) < std::fabs(a);
    float t = tIsA ? a : b;
    int axis = tIsA ? 0 : 1;
    if (std::fabs(c) > std::fabs(t)) {
        t = c;
        axis = 2;
    }
    if (t > 0) return 1 + 2 * axis;
    if (t < 0) return 2 + 2 * axis;
    return previous;
}

}  // namespace kelvor
