// The cut plane of the scene: its three atoms and its coefficients from the settings,
// and its build from the scene's grids.
#pragma once

#include <cstdio>
#include <string>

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

// The units the cut plane's legend shows its values in. Coloured by the MapGrid: the
// surface's (Legend_Unit_Conversion_Factor and Legend_Unit_Label). Coloured by the
// IsoGrid (a density): factor 1 and "e/Ang^3" for an XD grid, "e/bohr^3" for a cube
// file, whose values are in atomic units.
struct LegendUnits {
    double factor = 1.0;
    std::string label;
};
LegendUnits cutPlaneLegendUnits(const SceneState& scene);

}  // namespace kelvor
