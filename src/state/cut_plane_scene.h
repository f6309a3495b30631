// The cut plane of the scene: its three atoms and its coefficients from the settings,
// and its build from the scene's grids.
#pragma once

#include <cstdio>

#include "surface/cut_plane.h"
#include "surface/surface_build.h"

namespace kelvor {

struct SceneState;

// On `scene`: prints "CutPlane defined by ..." and "CutPlane is mapped with ..." and sets
// cutPlaneNormal and planeDistance from cutPlaneAtom1..3. An atom index outside the atom
// list or three collinear atoms leave the plane as it was, with a message on `err`.
// Returns whether the plane was set.
bool definePlaneFromAtoms(SceneState& scene, std::FILE* out = stdout, std::FILE* err = stderr);

// computeCutPlane with the scene's cutPlaneNormal, grid size, planeDistance, grids and
// options, into arrays of the plane's own (emptied here first); the isosurface's
// surfaceArrays are not touched.
void computeCutPlaneFromScene(SceneState& scene, const SurfaceDrawStep& draw);

}  // namespace kelvor
