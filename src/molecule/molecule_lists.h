// Compilation of the molecule's display lists (atoms, bonds, labels, line bonds,
// ellipsoids) at start-up, with the progress texts, and their later rebuilds.
#pragma once

namespace kelvor {

// Slots 0, 1, 2, 13-17, 5 and, when ellipsoids are enabled, reads the structure
// file and compiles slot 6. Needs the main window's GL context.
void compileMoleculeLists();
// Rebuilds the six label lists (slots 2, 13-17).
void rebuildLabelLists();
// Rebuilds the ellipsoid list (slot 6) when ellipsoids are enabled.
void rebuildEllipsoidList();

}  // namespace kelvor
