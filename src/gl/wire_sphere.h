// A wire-frame sphere that can be compiled into a display list and still be picked.
// Mesa (22.3 here) crashes in selection and feedback mode on display lists holding
// GL_LINE_LOOP primitives, and freeglut's glutWireSphere draws its parallels as line
// loops; so picking with wire spheres killed the program. This sphere draws the same
// lines (meridians and parallels) as closed line strips only.
#pragma once

namespace kelvor {

// Sphere of `radius` about the origin: `slices` meridians from pole to pole and
// `stacks` - 1 parallels, with unit normals for lighting. Fewer than 3 slices or 2
// stacks draw nothing.
void drawWireSphere(double radius, int slices, int stacks);

}  // namespace kelvor
