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

}  // namespace kelvor
