// The isosurface held once on the GPU: its vertices (position, normal, colour, contour
// texture coordinate, and one mean vertex per fan) in a vertex buffer, and each depth
// order as an index buffer of triangles, drawn with glDrawElements where the display
// calls the order's slot. The six orders cost six index buffers instead of six copies of
// the geometry.
//
// The triangles are those Mesa draws for the immediate-mode primitives of drawPolygons,
// vertex for vertex: a triangle as it is; a quad (quadMode) as (0, 1, 3), (1, 2, 3); a
// fan around the mean vertex c with rim r0 ... r(n-1), r0 as (c, rk, rk+1). So the
// pictures are the ones the display lists gave, to the byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "model/surface_arrays.h"

namespace kelvor {

struct SceneState;

class SurfaceBuilder;

// One vertex as the buffer holds it: the colour as glColor4d gave it (doubles rounded
// to float), the 1D texture coordinate as glTexCoord1f.
struct SurfaceBufferVertex {
    float position[3];
    float normal[3];
    float colour[4];
    float texCoord;
};

// The vertices of the surface now in `arrays` for the buffer, made in the order in which
// drawPolygons would emit them (so the colour gradient file is read at the same moment):
// slot v holds surface vertex v (zeros when no drawable polygon uses it), then one mean
// vertex per fan, in polygon order. `fanCentre[p]` is the slot of polygon p's mean vertex
// (kNoFanCentre when it is not drawn as a fan).
inline constexpr std::uint32_t kNoFanCentre = 0xFFFFFFFFu;
struct SurfaceBufferMesh {
    std::vector<SurfaceBufferVertex> vertices;
    std::vector<std::uint32_t> fanCentre;
};
SurfaceBufferMesh makeSurfaceBufferMesh(SceneState& scene, SurfaceBuilder& builder, const SurfaceArrays& arrays,
                                        int quadMode);

// The triangle indices of the polygons arrays.polygons[order[0]], [order[1]], ... in that
// sequence. Reports like drawPolygons: "moehp!\n" on `out` for a polygon of fewer than 3
// or more than 12 vertices, and one line on `err` counting polygons that name vertices
// the arrays do not hold; neither is drawn.
// `quadRuns` (when given) receives the lengths, in indices, of the alternating runs of
// non-quads and quads (first a run of non-quads, possibly empty); left empty when the
// order has no quad.
std::vector<std::uint32_t> surfaceOrderIndices(const SurfaceArrays& arrays, const SurfaceBufferMesh& mesh,
                                               const std::vector<std::uint32_t>& order, int quadMode,
                                               std::FILE* out = stdout, std::FILE* err = stderr,
                                               std::vector<std::uint32_t>* quadRuns = nullptr);

// Depth order `depthOrder` (1..6: x ascending, x descending, y, z likewise) of the
// polygons of `arrays`, as positions into the arrays: `order` comes in as the sequence
// the polygons were last sorted into (identity for the arrays as they are) and leaves
// sorted, exactly as sortPolygonsForOrder would arrange the records from that sequence
// (stable, so ties keep the previous order).
void sortSurfaceOrder(const SurfaceArrays& arrays, int depthOrder, std::vector<std::uint32_t>& order);

// Rearranges the records of `arrays` into `order` (positions into the arrays as they
// are; a permutation of all of them), in place.
void applySurfaceOrder(SurfaceArrays& arrays, const std::vector<std::uint32_t>& order);

// --- GL: needs the main window's context. ---

// A vertex buffer object holding a mesh's vertices; the orders built from it share it.
class SurfaceVertexBuffer;

// Uploads the vertices of `mesh` (the client copy stays with the caller to free).
std::shared_ptr<SurfaceVertexBuffer> uploadSurfaceVertices(const SurfaceBufferMesh& mesh);

// Uploads `indices` as depth order `depthOrder` (1..6) over `vertices`, replacing what
// that order held, with the surface transform (sceneScale, box aspect) of now.
// `indices` is freed.
// `quadRuns` as surfaceOrderIndices gives them: with them, an order drawn with polygons
// as lines or points (keys F3, F4) draws its quads as quads, whose diagonal Mesa leaves
// out as it did in a list (filled, a quad and its two triangles give the same pixels).
void setSurfaceOrder(const SceneState& scene, int depthOrder, std::shared_ptr<SurfaceVertexBuffer> vertices,
                     std::vector<std::uint32_t>&& indices, std::vector<std::uint32_t>&& quadRuns = {});

// Draws depth order `depthOrder` under its surface transform; nothing when it holds no
// surface. Leaves colour, normal and texture coordinate current as the last vertex drawn
// gave them, as a display list's playback does.
void drawSurfaceOrder(int depthOrder);

// The number of triangle indices order `depthOrder` holds (0 when none).
std::size_t surfaceOrderIndexCount(int depthOrder);

// The triangle indices of order `depthOrder`, read back from its buffer (for tests).
std::vector<std::uint32_t> readSurfaceOrderIndices(int depthOrder);

// Forgets every order (the buffers are deleted once no order uses them).
void clearSurfaceOrders();

}  // namespace kelvor
