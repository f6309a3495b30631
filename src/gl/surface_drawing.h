// OpenGL emission of the surface polygons: per vertex glColor (colour gradient),
// glTexCoord1 (contour texture), glNormal and glVertex in grid-fraction coordinates.
#pragma once

#include <cstddef>

#include "model/surface_arrays.h"

namespace kelvor {

struct SceneState;

class SurfaceBuilder;

// The synthetic vertex a fan is drawn around: the mean position, normal (deliberately
// not renormalised) and value of the polygon's vertices, summed in their order. The
// immediate drawing and the vertex buffer take it from here so that both draw the
// same triangles to the bit.
struct FanCentre {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 0};
    float value = 0;
};
// `p` must name only vertices of `arrays`.
FanCentre fanCentre(const SurfacePolygon& p, const SurfaceArrays& arrays);

// Whether a polygon is drawn at all: 3 to 12 vertices (others print "moehp!"). Inline:
// every depth order asks it of every polygon.
inline bool drawablePolygon(const SurfacePolygon& p) { return p.count >= 3 && p.count <= 12; }
// Whether every vertex a polygon names lies in an array of `vertexCount` (a stored
// surface file may name vertices it does not hold).
inline bool polygonIndicesInRange(const SurfacePolygon& p, std::size_t vertexCount) {
    for (int k = 0; k < p.count; ++k)
        if (p.vertices[k] < 0 || static_cast<std::size_t>(p.vertices[k]) >= vertexCount) return false;
    return true;
}

// The selection name the surfaces and the cut plane carry for picking in the scene as
// it is now (its atoms and bonds): one no atom or bond has.
unsigned sceneSurfaceSelectionName(const SceneState& scene);

// Emits all polygons of `arrays` in array order into the current display list (or draws
// them at once): triangles as triangles, four-vertex polygons as quads when quadMode is
// set, everything else up to 12 vertices as a fan around the mean vertex, closed by
// repeating vertex 0. A polygon with fewer than 3 or more than 12 vertices prints
// "moehp!" and is skipped; one that names a vertex outside the array is skipped too.
// Colours come from `builder` (its range; reads the gradient file on its first colour).
// Reads but never changes the arrays.
void drawPolygons(SceneState& scene, SurfaceBuilder& builder, const SurfaceArrays& arrays, int quadMode);

}  // namespace kelvor
