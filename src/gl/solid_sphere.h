// A solid sphere drawn with the same vertices, normals and triangle strips, in the same
// order, as freeglut's glutSolidSphere, so that it rasterises to the same pixels, but
// without GLUT: a picture drawn without a window system has no GLUT to ask.
#pragma once

namespace kelvor {

// Around the z axis: `slices` longitudes, `stacks` latitudes; draws nothing for fewer
// than 1 slice or 2 stacks, as freeglut does.
void drawSolidSphere(double radius, int slices, int stacks);

}  // namespace kelvor
