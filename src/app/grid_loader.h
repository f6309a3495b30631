// Loading of the IsoGrid and the MapGrid into `scene`: chooses the reader by the
// path, opens the file (falling back to the open-file dialog), prints the progress
// texts and applies what the reader delivered (grid size, box edges in Angstrom,
// atoms in unit-box coordinates, values x fastest: v[i + nx*(j + ny*k)]).
// Every failure ends the process through std::exit, so the exit actions run.
#pragma once

#include <string>

namespace kelvor {

struct SceneState;

// Reads the XD grid file named by `path` (a path setting of `scene`, replaced when
// the user picks another file in the dialog). The dimensions and box edges go to
// the six variables passed; aspect ratios, atoms (only while scene.atomsLoaded is
// 0), values (only while scene.storedSurfacePath is empty; IsoGrid while
// scene.isoGridPending is 1, else MapGrid) go to `scene`.
// Exit status 1 for an unusable file, 2 when the dialog is cancelled.
void readXdGrid(SceneState& scene, std::string& path, int& nx, int& ny, int& nz, double& edgeX, double& edgeY,
                double& edgeZ);

// Same for a Gaussian cube file; also replaces "e/Ang" by "e/bohr" in
// scene.legendUnitLabel, always replaces the atoms and sets scene.cubeBoxCentre.
void readCubeGrid(SceneState& scene, std::string& path, int& nx, int& ny, int& nz, double& edgeX, double& edgeY,
                  double& edgeZ);

// The grid loading of the start-up. A named stored surface that would be refused is
// dropped first (its error and "the surface is computed from the grid" on standard
// error, scene.storedSurfacePath emptied) so that the values are read. Then the
// IsoGrid and the MapGrid files are read at the same time (when their paths are
// equal, the one file is read once, as the IsoGrid); the texts printed, the values
// kept and the exit statuses are those of reading the IsoGrid first, then the MapGrid.
// A path containing ".grd" is read as an XD grid file, any other as a cube file.
// Dimensions and edges go to scene.gridNx.. and scene.boxEdgeX..
void loadGrids(SceneState& scene);

}  // namespace kelvor
