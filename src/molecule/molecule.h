// The molecule model: the process-wide Molecule (drawn atom count, bond names),
// the element-based appearance rules of spheres, ellipsoids and bonds (colours RGBA,
// radii in Angstrom), and element indices of an atom list.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "model/scene_types.h"
#include "model/unit_cell.h"
#include "model/element_table.h"

namespace kelvor {

// Radius used for atoms of unlisted element whose appearance entry gives 0.
inline constexpr double kUnlistedAtomRadius = 0.30;

struct Molecule {
    // Atoms the drawing routines draw; the caller sets it to atomCount before each.
    int drawnAtomCount = 0;
    // Name text of bond picking name atomCount + k in slot k (slot 0 unused). Grows as
    // needed, so any number of bonds can be named.
    std::vector<std::string> bondNames;

    void clearBondNames() { bondNames.clear(); }
    void setBondName(int slot, std::string text);
    // The text of a slot; "" for a slot never set.
    const char* bondName(long slot) const;
};

extern Molecule molecule;

// Built-in appearance by element index (-1 and every unlisted index share one entry).
Rgba defaultAtomColor(int element);
double defaultSphereRadius(int element);
// Unlisted elements take the colour of the second appearance entry (zero without one).
Rgba defaultEllipsoidColor(int element, std::span<const AtomTypeStyle> styles);

struct SphereAppearance {
    Rgba color;
    double radius;  // Angstrom
};
// Default, then every entry with type element + 1 (the last one wins): its colour,
// and its radius or, when that is 0, the covalent radius / 57.
SphereAppearance sphereAppearance(int element, std::span<const AtomTypeStyle> styles);
Rgba ellipsoidColor(int element, std::span<const AtomTypeStyle> styles);

// The last appearance entry of type 0 (bonds), if any.
const AtomTypeStyle* bondStyle(std::span<const AtomTypeStyle> styles);

// elementIndexOf for the first `count` atoms.
std::vector<int> elementIndices(const AtomListView& atoms, int count);

}  // namespace kelvor
