// Thermal ellipsoid geometry: principal axes of a displacement tensor (Angstrom^2)
// by cyclic Jacobi rotations started from the grid frame, probability scales, and
// the transform of one atom's ellipsoid in unit-box units.
#pragma once

#include <array>
#include <span>

#include "model/scene_types.h"
#include "model/unit_cell.h"
#include "molecule/molecule.h"

namespace kelvor {

struct PrincipalAxes {
    Vec3 eigenvalues{};  // in the order the diagonalisation leaves them (not sorted)
    double angleDeg = 0; // rotation taking local x, y, z onto the principal axes
    Vec3 axis{1, 0, 0};  //   (grid frame), as angle and axis for glRotate
    Mat3 vectors{};      // the same rotation as a matrix: column k is axis k
    int sweeps = 0;      // Jacobi sweeps run (at most 150)
};

// `u` symmetric. The eigenvector matrix starts from frameRotation^T, so the axes come
// out in the grid frame. Off-diagonal elements below 0.001 (first three sweeps) or
// 0.00001 (later) are not rotated away. The angle-axis form is defined for every
// rotation: near 180 degrees the axis comes from the symmetric part of the matrix.
PrincipalAxes principalAxes(Mat3 u, const Mat3& frameRotation);

// Angle (degrees) and unit axis of a proper rotation matrix; (0, (1,0,0)) for the identity.
void rotationAngleAxis(const Mat3& r, double& angleDeg, Vec3& axis);

// Semi-axis factor per standard deviation of the ellipsoid enclosing `percent` of the
// displacement: the rounded table values 0.76, 1.19, 1.54, 1.91, 2.5 for 10, 30, 50, 70 and
// 90 percent, the computed radius (probabilityEllipsoidRadius) for 1 to 99 otherwise, and 0
// for 0 and 100, which no ellipsoid encloses (ellipsoids are then drawn as 1 Angstrom spheres).
double probabilityScale(int percent);
// Radius r, in standard deviations, of the sphere that holds probability p (0 < p < 1)
// of a standard trivariate normal distribution: P(chi^2 with 3 degrees of freedom <= r^2) = p.
double probabilityEllipsoidRadius(double p);

// frameRotation, or the identity when it was never computed (all zero) or is not finite.
Mat3 effectiveFrameRotation(const Mat3& frameRotation);

// Semi-axis of the sphere drawn for an atom whose tensor has no real ellipsoid.
inline constexpr double kDegenerateEllipsoidAngstrom = 0.1;

struct EllipsoidShape {
    std::array<float, 3> centre{};
    double angleDeg = 0;
    Vec3 axis{1, 0, 0};
    bool scaled = false;
    Vec3 scale{1, 1, 1};  // multiplies the 1 Angstrom sphere: semi-axes in Angstrom
    double radius = 1;    // 1 Angstrom in unit-box units
    Rgba color{};
    bool degenerate = false;  // U not positive definite (or not finite): small sphere
};
// `u` may be null (no displacement parameters): treated as all zero.
EllipsoidShape ellipsoidShape(const std::array<float, 3>& position, int element, const std::array<double, 6>* u,
                              const Mat3& frameRotation, int probability, std::span<const AtomTypeStyle> styles,
                              double scale);

}  // namespace kelvor
