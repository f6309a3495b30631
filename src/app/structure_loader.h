// The structure file for the ellipsoids, read when the ellipsoid list is first compiled.
#pragma once

namespace kelvor {

struct SceneState;

// Reads scene.structurePath ("Can't open %s!!!" and exit status 2 when it does not
// open) and fills scene.cell, scene.atomDisplacement and scene.frameRotation.
void readCif(SceneState& scene);

// Reads the master file and scene.structurePath (open-file dialog when they do not
// open; the chosen result file replaces structurePath) and fills scene.cell,
// scene.atomDisplacement and scene.frameRotation.
void readXdResult(SceneState& scene);

// readCif when the structure path contains ".cif", else readXdResult. Memory running
// out while the parameters are stored ends the run with status 2, like a cancelled
// file dialog.
void loadStructure(SceneState& scene);

}  // namespace kelvor
