// The cut plane defined by clicking three atoms: the pick count that advances only on
// an atom different from those already chosen, and the plane through the three atoms
// with the same coefficients as the plane the settings define.
#pragma once

#include <array>
#include <span>
#include <string>

#include "model/atom_plane.h"

namespace kelvor {

// The definition in progress. Key D starts it at count 1; the third distinct atom
// completes it.
struct PlanePickState {
    int complete = 1;   // 0 while a definition runs
    int pickCount = 1;  // 1..3: which atom the next click chooses
    int atom1 = 0, atom2 = 0, atom3 = 0;
};

// What the definition does with a start: complete = 0, count 1 (the atoms chosen
// before stay until replaced).
void startPlanePicking(PlanePickState& state);

enum class PlanePickOutcome {
    Ignored,     // no definition running
    Advanced,    // the atom was taken and the count moved on
    Repeated,    // the atom was already chosen: the count stays
    Completed,   // the third atom: the plane is defined, complete = 1
    Collinear,   // the third atom lies on the line of the other two: the count stays at 3
    Refused,     // the third atom came while the grid values are released: the count stays at 3
};

// The atoms, for the plane through them.
struct PlaneAtoms {
    std::span<const std::array<float, 3>> positions;  // unit-box coordinates
    double aspectXY = 1;
    double aspectXZ = 1;
};

struct PlanePickResult {
    PlanePickOutcome outcome = PlanePickOutcome::Ignored;
    PlaneDefinition plane;  // set with Completed
};

// One clicked atom during the definition. The third atom completes the definition only
// when the plane through the three atoms exists and the grid values that the plane is
// built from are still present; otherwise the count stays at 3 so another atom can be
// clicked (or the definition started again). An atom index outside the list is ignored.
PlanePickResult pickPlaneAtom(PlanePickState& state, int atom, const PlaneAtoms& atoms, bool gridValuesPresent);

// "CutPlane defined by C1 C2 C3 \n" from the three atom texts (element and label).
std::string planeDefinedText(const std::string& atom1, const std::string& atom2, const std::string& atom3);

}  // namespace kelvor
