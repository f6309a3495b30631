// Reader of Gaussian cube files: dimensions and box edges converted from bohr to
// Angstrom (1 bohr = 0.5291772108 Angstrom), atoms in unit-box coordinates
// relative to the box centre, values reordered from the file's z-fastest order to
// x fastest: v[i + nx*(j + ny*k)].
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "input/grid_text.h"

namespace kelvor {

inline constexpr double kBohrInAngstrom = 0.5291772108;

// Element symbol of atomic number 1 to 109 (53 is "J"); nullptr outside.
const char* cubeElementSymbol(int atomicNumber);

// Reads a cube file from `scanner`; `path` names the file in messages. Atoms are
// always read (a later cube file replaces the atoms of an earlier one).
GridReadResult parseCube(TextScanner& scanner, const std::string& path,
                         const GridReadOptions& options);
GridReadResult parseCubeText(std::string_view text, const std::string& path,
                             const GridReadOptions& options);
GridReadResult parseCubeFile(std::FILE* file, const std::string& path,
                             const GridReadOptions& options);

}  // namespace kelvor
