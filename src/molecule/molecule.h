// The molecule model: the drawn molecule (drawn atom count, bond names),
// the element-based appearance rules of spheres, ellipsoids and bonds (colours RGBA,
// radii in Angstrom), and element indices of an atom list.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/scene_types.h"
#include "model/unit_cell.h"
#include "model/element_table.h"

namespace kelvor {

// Radius used for atoms of unlisted element whose appearance entry gives 0.
inline constexpr double kUnlistedAtomRadius = 0.30;

// The selection name surfaces and the cut plane carry: 4444 while no atom or bond uses
// it, else the first name above every bond, so that a hit on a surface is never taken
// for a bond (bond names run from atomCount + 1 to lastBondName).
inline constexpr std::uint32_t kPreferredSurfaceName = 4444;
std::uint32_t surfaceSelectionName(int lastBondName);

struct Molecule {
    // Atoms the drawing routines draw; the caller sets it to atomCount before each.
    int drawnAtomCount = 0;
    // Name text of bond picking name atomCount + k in slot k (slot 0 unused). Grows as
    // needed, so any number of bonds can be named.
    std::vector<std::string> bondNames;

    void clearBondNames() { bondNames.clear(); }
    // The highest bond name in use for a scene of atomCount atoms (atomCount - 1 without bonds).
    int lastBondName(int atomCount) const { return atomCount + static_cast<int>(bondNames.size()) - 1; }
    void setBondName(int slot, std::string text);
    // The text of a slot; "" for a slot never set.
    const char* bondName(long slot) const;
};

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
SphereAppearance sphereAppearance(int element, std::span<const AtomTypeStyle> styles, const CovalentRadii& radii);
Rgba ellipsoidColor(int element, std::span<const AtomTypeStyle> styles);

// The last appearance entry of type 0 (bonds), if any.
const AtomTypeStyle* bondStyle(std::span<const AtomTypeStyle> styles);

// elementIndexOf for the first `count` atoms.
std::vector<int> elementIndices(const AtomListView& atoms, int count);

}  // namespace kelvor
