// The plane through three atoms: the geometry the cut plane and its definition by
// picking share. Atom positions are unit-box coordinates; the plane's coefficients are
// grid-fraction coordinates: normal . (U - (0.5, 0.5, 0.5)) = distance.
#pragma once

#include <array>

namespace kelvor {

// The plane through three atoms in unit-box coordinates: normal (q3 - q1) x (q2 - q1)
// turned into grid-fraction coordinates (y / aspectXY, z / aspectXZ) and normalised;
// distance of q1 from the box centre along it. `defined` is false when the atoms are
// collinear (or coincide), so that no normal exists.
struct PlaneDefinition {
    bool defined = false;
    std::array<double, 3> normal{};
    double distance = 0;
};
PlaneDefinition planeFromAtoms(const std::array<float, 3>& q1, const std::array<float, 3>& q2,
                               const std::array<float, 3>& q3, double aspectXY, double aspectXZ);


}  // namespace kelvor
