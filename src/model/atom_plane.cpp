// The plane through three atoms.
#include "model/atom_plane.h"

#include <cmath>

namespace kelvor {

// Crosses two edge vectors from q1 to get the plane's normal, rescales it to grid-fraction
// coordinates and takes the distance from q1.
PlaneDefinition planeFromAtoms(const std::array<float, 3>& q1, const std::array<float, 3>& q2,
                               const std::array<float, 3>& q3, double aspectXY, double aspectXZ) {
    PlaneDefinition plane;
    const double u[3] = {static_cast<double>(q3[0]) - q1[0], static_cast<double>(q3[1]) - q1[1],
                         static_cast<double>(q3[2]) - q1[2]};
    const double w[3] = {static_cast<double>(q2[0]) - q1[0], static_cast<double>(q2[1]) - q1[1],
                         static_cast<double>(q2[2]) - q1[2]};
    const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    double N[3] = {n[0], n[1] / aspectXY, n[2] / aspectXZ};
    const double length = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    // Written as a negated comparison so that NaN also returns the undefined plane, before
    // anything is divided by the length.
    if (!(length > 0) || !std::isfinite(length)) return plane;
    for (double& c : N) c /= length;
    plane.defined = true;
    plane.normal = {N[0], N[1], N[2]};
    // A unit-box offset times the aspect is a grid-fraction offset: with aspectXY 2, y = 0.75
    // counts as 0.5.
    plane.distance = (q1[0] - 0.5) * N[0] + (q1[1] - 0.5) * N[1] * aspectXY + (q1[2] - 0.5) * N[2] * aspectXZ;
    return plane;
}

}  // namespace kelvor
