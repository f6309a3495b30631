// GL emission of the shared surface polygons (grid-fraction coordinates; the caller
// has applied the surface transform).
#include "gl/surface_drawing.h"

#include <GL/gl.h>

#include <cstdio>

#include "molecule/molecule.h"
#include "state/scene_state.h"
#include "state/surface_session.h"
#include "surface/colour_gradient.h"
#include "model/surface_arrays.h"
#include "surface/surface_builder.h"

namespace kelvor {

namespace {

// Colour, texture coordinate and normal must precede the vertex they belong to.
void emitVertex(SceneState& scene, SurfaceBuilder& builder, float value, const float normal[3],
                const float position[3]) {
    GradientRgba c = colourForValue(scene.surfaces.gradient, builder, value);
    glColor4d(c[0], c[1], c[2], c[3]);
    glTexCoord1f(texCoordForValue(builder, value));
    glNormal3fv(normal);
    glVertex3fv(position);
}

void emitVertex(SceneState& scene, SurfaceBuilder& builder, const SurfaceVertex& v) {
    emitVertex(scene, builder, v.value, v.normal, v.position);
}

// Mesa merges consecutive glBegin/glEnd pairs of a display list into one draw; when
// their modes differ, its selection and feedback paths (picking, PDF export) drop the
// later primitives or crash. Any non-vertex command ends the merge. A hint is used
// because it neither splits selection hit records (as a name reload would) nor shows up
// in feedback; the fog hint is never set elsewhere, so restating its default changes
// nothing. Issued only where the mode changes, so same-mode runs stay one draw.
void beginPrimitive(GLenum mode, GLenum& previous) {
    if (previous != mode && previous != GL_NONE) glHint(GL_FOG_HINT, GL_DONT_CARE);
    previous = mode;
    glBegin(mode);
}

}  // namespace

FanCentre fanCentre(const SurfacePolygon& p, const SurfaceArrays& arrays) {
    FanCentre c;
    const int n = p.count;
    for (int k = 0; k < n; ++k) {
        const SurfaceVertex& v = arrays.vertices[p.vertices[k]];
        for (int a = 0; a < 3; ++a) {
            c.position[a] += v.position[a];
            c.normal[a] += v.normal[a];
        }
        c.value += v.value;
    }
    for (int a = 0; a < 3; ++a) {
        c.position[a] /= n;
        c.normal[a] /= n;
    }
    c.value /= n;
    return c;
}

unsigned sceneSurfaceSelectionName(const SceneState& scene) {
    return surfaceSelectionName(scene.molecule.lastBondName(scene.atomCount));
}

void drawPolygons(SceneState& scene, SurfaceBuilder& builder, const SurfaceArrays& arrays, int quadMode) {
    glLoadName(sceneSurfaceSelectionName(scene));
    const auto& verts = arrays.vertices;
    int badIndexPolygons = 0;
    GLenum previousMode = GL_NONE;
    for (const SurfacePolygon& p : arrays.polygons) {
        int n = p.count;
        if (!drawablePolygon(p)) {
            std::printf("moehp!\n");
            continue;
        }
        // A stored surface file may name vertices it does not hold.
        if (!polygonIndicesInRange(p, verts.size())) {
            ++badIndexPolygons;
            continue;
        }
        if (n == 3 || (n == 4 && quadMode)) {
            beginPrimitive(n == 3 ? GL_TRIANGLES : GL_QUADS, previousMode);
            for (int k = 0; k < n; ++k) emitVertex(scene, builder, verts[p.vertices[k]]);
            glEnd();
            continue;
        }
        const FanCentre centre = fanCentre(p, arrays);
        beginPrimitive(GL_TRIANGLE_FAN, previousMode);
        emitVertex(scene, builder, centre.value, centre.normal, centre.position);
        for (int k = 0; k < n; ++k) emitVertex(scene, builder, verts[p.vertices[k]]);
        emitVertex(scene, builder, verts[p.vertices[0]]);
        glEnd();
    }
    if (badIndexPolygons > 0)
        std::fprintf(stderr, "%d polygons name vertices the surface does not hold; they are not drawn.\n",
                     badIndexPolygons);
}

}  // namespace kelvor
