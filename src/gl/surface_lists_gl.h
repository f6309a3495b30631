// The GL half of the surface dispatcher: the surface in its six depth orders (slots 3,
// 7-11, with the geometry in buffers), the legend (slot 4), and the orders of a loaded
// stored surface. Needs the main window's GL context and displayListBase.
#pragma once

namespace kelvor {

struct SceneState;

class SurfaceBuilder;

// Builds or loads the isosurface and stores its depth orders, printing "Isosurface1| "
// ... "Isosurface6| " and "legend|\n ". Each order's slot list loads the surface's
// selection name; its triangles go into an index buffer over one vertex buffer
// (surface_buffers). NICE (niceTransparency): six orders (order n sorted from order
// n - 1, as the shared arrays were sorted one after the other; the arrays are left in
// order 6); FAST: order 1 only (the arrays left in it), blending off and
// transparencyOn = 0, orders 2-6 kept as they were. A loaded stored surface gets all six
// orders in either mode. Deletes slot 12.
void buildSurfaceLists(SceneState& scene, float isoLevel, int nx, int ny, int nz);

// Deletes slot 4 and compiles `builder`'s legend into it (between a matrix push and pop).
void compileLegendList(SceneState& scene, SurfaceBuilder& builder);

// The depth order (1..6) whose slot is `slot` (3, 7-11); 0 for any other slot.
int surfaceOrderForSlot(int slot);

// What the display draws for a surface slot: the slot's list (the selection name), then
// the order's triangles from the buffers under the surface transform.
void drawSurfaceSlot(SceneState& scene, int slot);

// The transform that takes grid-fraction coordinates to drawing units (1 A = 10 units,
// box centre at the origin): drawn = translate + scale * position, axis by axis.
struct SurfaceTransform {
    double translate[3];
    double scale[3];
};
inline constexpr double kDrawingUnitsPerAngstrom = 10.0;
SurfaceTransform surfaceTransformOf(const SceneState& scene);

// Pushes the matrix and applies surfaceTransformOf(scene). Pair with glPopMatrix.
void pushSurfaceTransform(const SceneState& scene);

// View-direction rule on one row (a, b, c) of the model-view matrix (the X, Y, Z
// components of the model axes along one eye axis): the component largest in size
// picks the axis (|a| = |b| goes to b, |c| = |t| keeps t), its sign the direction:
// +X 1, -X 2, +Y 3, -Y 4, +Z 5, -Z 6. A zero row keeps `previous`.
int viewDirectionForRow(float a, float b, float c, int previous);

}  // namespace kelvor
