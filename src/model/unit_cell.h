// Crystallographic cell geometry (Angstrom, degrees) and the atom list as the
// structure readers see it: fractional -> Cartesian, U tensors onto Cartesian axes,
// and the rotation between the grid frame and the crystal Cartesian frame.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/scene_types.h"
#include "platform/error.h"

namespace kelvor {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<std::array<double, 3>, 3>;  // m[row][column]

// Read-only view of the atom list: element symbols, labels and unit-box positions.
struct AtomListView {
    std::span<const std::string> elements;
    std::span<const std::string> labels;
    std::span<const std::array<float, 3>> positions;
    // Atoms with all three entries present.
    int size() const;
    // The atom's name as shown to the user: element followed by label ("C1").
    std::string name(int atom) const;
};

Mat3 identityMatrix();
bool isAllZero(const Mat3& m);

// Sets the six parameters and marks the derived values stale.
void setCellParameters(UnitCell& cell, const std::array<double, 6>& parameters);

// Fills volumeRatio, volume and the reciprocal lengths and sets derivedValid.
// Returns false for a cell that cannot be used (edges not positive, angles that
// give no real volume): its derived values are then all zero.
bool updateCellDerived(UnitCell& cell);
// Whether conversions with this cell mean anything (updates stale derived values).
bool cellUsable(UnitCell& cell);
// Short description of why a cell is unusable, for messages.
std::string describeCell(const UnitCell& cell);

// Orthogonalisation matrix M: a along x, b in the xy plane. Identity for an
// unusable cell.
Mat3 orthogonalisationMatrix(UnitCell& cell);
// M * (x, y, z) in Angstrom; the fractional values unchanged for an unusable cell.
Vec3 fractionalToCartesian(UnitCell& cell, double x, double y, double z);
// N U N^T with N = M diag(a*, b*, c*); the input unchanged for an unusable cell.
Mat3 adpToCartesian(UnitCell& cell, const Mat3& u);

// U stored as U11, U22, U33, U12, U13, U23 <-> symmetric matrix.
Mat3 displacementMatrix(const std::array<double, 6>& u);
std::array<double, 6> displacementValues(const Mat3& u);
// The readers' rule: U22 and U33 both exactly 0 means isotropic (Uiso in U11),
// kept unconverted; anything else is converted with adpToCartesian.
std::array<double, 6> convertDisplacement(UnitCell& cell, const std::array<double, 6>& u);

// Angstrom in the grid frame: (p - 0.5) * boxEdgeX on all three axes.
Vec3 gridFramePosition(const std::array<float, 3>& unitBoxPosition, double boxEdgeX);

// What a structure reader delivers besides the cell: Cartesian displacement
// parameters per atom (absent when the file had none), the frame rotation (absent
// when not computed) and texts for standard output and standard error.
struct StructureDisplacements {
    std::optional<std::vector<std::array<double, 6>>> displacement;
    std::optional<Mat3> frameRotation;
    Warnings notes;     // standard output
    Warnings warnings;  // standard error, each ending in a line end
};

// Rotation taking grid-frame vectors to crystal Cartesian vectors, from the same
// three atoms in both frames. Empty when either triad is degenerate (atoms
// coincident or on one line).
std::optional<Mat3> alignStructureFrame(const Vec3& c0, const Vec3& c1, const Vec3& c2,
                                        const Vec3& g0, const Vec3& g1, const Vec3& g2);

}  // namespace kelvor
