// The shown surface as it is drawn, for a mesh file: the vertices and triangles of the
// surface's buffers, positions taken from grid-fraction coordinates through the drawing's
// surface transform to Angstrom (box centre at the origin). Needs no GL context.
#pragma once

#include <string>

#include "output/mesh_file.h"

namespace kelvor {

struct SceneState;

// The shown surface: every vertex a drawn triangle uses (the surface's vertices, then
// one mean vertex per polygon drawn as a fan) with its normal, its colour as drawn and
// its mapped value in the shown units (Legend_Unit_Conversion_Factor applied); the
// triangles as drawn (a quad in quad mode split 0-1-3, 1-2-3). Empty without a surface.
SurfaceMesh drawnSurfaceMesh(SceneState& scene);

// Writes drawnSurfaceMesh to `path` (format by extension, whole or not at all) and says
// so on standard output ("Mesh ... written: V vertices, T triangles"); a failure is said on
// standard error with the path. Returns false on failure.
bool writeSceneMesh(SceneState& scene, const std::string& path);

}  // namespace kelvor
