// The isosurface's six depth orders (slots 3, 7-11: the name in the list, the triangles in
// buffers), its legend (slot 4), and those of a loaded stored surface, made around the
// engine's build.
#include "state/surface_session.h"
#include "gl/surface_lists_gl.h"

#include "output/stats_json.h"

#include <cmath>
#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "state/scene_state.h"
#include "gl/legend_drawing.h"
#include "state/scene_stats.h"
#include "surface/surface_build.h"
#include "gl/surface_buffers.h"
#include "gl/surface_drawing.h"
#include "gl/surface_mesh_export.h"

namespace kelvor {

namespace {

// Slot of depth order n (1..6).
constexpr int kOrderSlots[7] = {-1, kSlotSurface1, kSlotSurface2, kSlotSurface3,
                                kSlotSurface4, kSlotSurface5, kSlotSurface6};

GLuint slotList(const SceneState& scene, int slot) { return scene.displayListBase + static_cast<GLuint>(slot); }

void progress(const char* text) {
    std::printf("%s", text);
    std::fflush(stdout);
}

// The surface on its way into the buffers: the buffer its vertices went into (the client
// copy is freed at once), each polygon's fan centre, and the sequence of the polygons in
// the order last made, as positions into the shared arrays as they were when it began.
struct PendingSurface {
    SurfaceBufferMesh mesh;
    std::shared_ptr<SurfaceVertexBuffer> vertices;
    std::vector<std::uint32_t> order;

    PendingSurface(SceneState& scene, SurfaceBuilder& builder, const SurfaceArrays& arrays) {
        mesh = makeSurfaceBufferMesh(scene, builder, arrays, scene.quadMode);
        vertices = uploadSurfaceVertices(mesh);
        std::vector<SurfaceBufferVertex>().swap(mesh.vertices);  // the buffer holds them now
        order.resize(arrays.polygons.size());
        for (std::size_t q = 0; q < order.size(); ++q) order[q] = static_cast<std::uint32_t>(q);
    }
};

// Stores the polygons' present order as depth order n: its slot's list loads the
// selection name (picking), its index buffer holds the triangles.
void storeOrder(SceneState& scene, PendingSurface& surface, int depthOrder, bool drawn = true) {
    GLuint list = slotList(scene, kOrderSlots[depthOrder]);
    glDeleteLists(list, 1);
    glNewList(list, GL_COMPILE);
    if (drawn) glLoadName(sceneSurfaceSelectionName(scene));
    glEndList();
    if (!drawn) {
        setSurfaceOrder(scene, depthOrder, surface.vertices, {});
        return;
    }
    std::vector<std::uint32_t> quadRuns;
    std::vector<std::uint32_t> indices =
        surfaceOrderIndices(scene.surfaces.arrays, surface.mesh, surface.order, scene.quadMode, stdout, stderr, &quadRuns);
    setSurfaceOrder(scene, depthOrder, surface.vertices, std::move(indices), std::move(quadRuns));
}

// Sorts the pending polygons into depth order n (from the order they are in) and stores it.
void sortAndStoreOrder(SceneState& scene, PendingSurface& surface, int depthOrder) {
    sortSurfaceOrder(scene.surfaces.arrays, depthOrder, surface.order);
    storeOrder(scene, surface, depthOrder);
}

}  // namespace

SurfaceTransform surfaceTransformOf(const SceneState& scene) {
    double s = scene.sceneScale;
    // A box without an x edge has no aspect ratios; draw it as a cube.
    double ry = scene.boxEdgeX != 0 ? scene.boxEdgeY / scene.boxEdgeX : 1.0;
    double rz = scene.boxEdgeX != 0 ? scene.boxEdgeZ / scene.boxEdgeX : 1.0;
    return {{-s / 2, -s * ry / 2, -s * rz / 2}, {s, s * ry, s * rz}};
}

void pushSurfaceTransform(const SceneState& scene) {
    const SurfaceTransform t = surfaceTransformOf(scene);
    glPushMatrix();
    glTranslated(t.translate[0], t.translate[1], t.translate[2]);
    glScaled(t.scale[0], t.scale[1], t.scale[2]);
}

void compileLegendList(SceneState& scene, SurfaceBuilder& builder) {
    GLuint list = slotList(scene, kSlotLegend);
    glDeleteLists(list, 1);
    glNewList(list, GL_COMPILE);
    glPushMatrix();
    drawLegend(scene, builder);
    glPopMatrix();
    glEndList();
}

int surfaceOrderForSlot(int slot) {
    for (int order = 1; order <= 6; ++order)
        if (kOrderSlots[order] == slot) return order;
    return 0;
}

void drawSurfaceSlot(SceneState& scene, int slot) {
    glCallList(slotList(scene, slot));
    drawSurfaceOrder(surfaceOrderForSlot(slot));
}

void buildSurfaceLists(SceneState& scene, float isoLevel, int nx, int ny, int nz) {
    SurfaceListSource source = beginSurfaceLists(scene, isoLevel, nx, ny, nz);
    SurfaceBuilder* builder = currentSurfaceOrNull(scene);
    if (!builder) return;  // the engine always leaves a builder; nothing to colour without one

    // Orders that this build replaces give their buffers back first; FAST keeps orders
    // 2-6 as they were, like the lists it does not compile.
    if (source == SurfaceListSource::Stored || scene.niceTransparency) clearSurfaceOrders();

    if (source == SurfaceListSource::Stored) {
        // A loaded surface gets all six orders whatever the transparency mode, so that
        // switching to NICE later needs no reload; no progress lines.
        PendingSurface surface(scene, *builder, scene.surfaces.arrays);
        for (int order = 1; order <= 6; ++order) sortAndStoreOrder(scene, surface, order);
        // The shared arrays end in the last order, as the sorts left them before.
        applySurfaceOrder(scene.surfaces.arrays, surface.order);
        compileLegendList(scene, *builder);
        return;
    }

    glDeleteLists(slotList(scene, kSlotUnused), 1);
    std::unique_ptr<PendingSurface> surface;
    const auto storeFirstOrder = [&scene, &surface](SurfaceBuilder& b, const SurfaceArrays& arrays) {
        surface = std::make_unique<PendingSurface>(scene, b, arrays);
        storeOrder(scene, *surface, 1);
    };
    if (source == SurfaceListSource::Computed)
        buildCurrentSurface(scene, storeFirstOrder);  // sorts into order 1 and stores it
    else
        storeFirstOrder(*builder, scene.surfaces.arrays);  // nothing to show: the selection name only
    if (!surface) {
        // The build stopped before drawing (no grid values): an empty list, no name.
        surface = std::make_unique<PendingSurface>(scene, *builder, scene.surfaces.arrays);
        storeOrder(scene, *surface, 1, false);
    }
    progress("Isosurface1| ");

    if (scene.niceTransparency) {
        static const char* const kProgress[7] = {"", "Isosurface1| ", "Isosurface2| ", "Isosurface3| ",
                                                 "Isosurface4| ", "Isosurface5| ", "Isosurface6| "};
        for (int order = 2; order <= 6; ++order) {
            sortAndStoreOrder(scene, *surface, order);
            progress(kProgress[order]);
        }
        applySurfaceOrder(scene.surfaces.arrays, surface->order);
    } else {
        glDisable(GL_BLEND);
        scene.transparencyOn = 0;
    }
    surface.reset();

    compileLegendList(scene, *builder);
    progress("legend|\n ");
    if (scene.surfaces.lastBuild.hasDescriptors) writeSceneStatsJson(scene, scene.surfaces.lastBuild.descriptors);
    // A batch run writes its mesh once, at its end, where a failure sets the status.
    if (!scene.batchMode && !scene.meshPath.empty()) writeSceneMesh(scene, scene.meshPath);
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
