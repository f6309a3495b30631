// The display-list half of the surface dispatcher: compiles the surface in its six
// depth orders (slots 3, 7-11), the legend (slot 4), and the lists of a loaded stored
// surface. Needs the main window's GL context and displayListBase.
#pragma once

namespace kelvor {

class SurfaceBuilder;

// Builds or loads the isosurface and compiles its lists, printing "Isosurface1| " ...
// "Isosurface6| " and "legend|\n ". NICE (niceTransparency): six lists; FAST: slot 3
// only, blending off and transparencyOn = 0. Deletes slot 12.
void buildSurfaceLists(float isoLevel, int nx, int ny, int nz);

// Deletes slot 4 and compiles `builder`'s legend into it (between a matrix push and pop).
void compileLegendList(SurfaceBuilder& builder);

// Compiles the five further depth orders (slots 7-11: x descending, y ascending,
// y descending, z ascending, z descending) of the polygons now in the shared arrays,
// each under the surface transform. printProgress: "Isosurface2| " ... "Isosurface6| ".
void compileDepthOrderLists(SurfaceBuilder& builder, bool printProgress);

// Pushes the matrix and applies the transform that takes grid-fraction coordinates to
// drawing units (1 A = 10 units, box centre at the origin). Pair with glPopMatrix.
void pushSurfaceTransform();

// View-direction rule on one row (a, b, c) of the model-view matrix (the X, Y, Z
// components of the model axes along one eye axis): the component largest in size
// picks the axis (|a| = |b| goes to b, |c| = |t| keeps t), its sign the direction:
// +X 1, -X 2, +Y 3, -Y 4, +Z 5, -Z 6. A zero row keeps `previous`.
int viewDirectionForRow(float a, float b, float c, int previous);

}  // namespace kelvor
