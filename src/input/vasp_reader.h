// Reader of VASP volumetric files (CHGCAR, CHG, PARCHG, AECCAR, LOCPOT, ELFCAR): the
// POSCAR header (scale, lattice, species, atoms), then the grid, whose values are
// written x fastest, v[i + nx*(j + ny*k)], over the whole cell (periodic). Lengths in
// Angstrom; atoms in unit-box coordinates (see cell_grid.h).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "input/grid_text.h"

namespace kelvor {

// How the values of a file are written.
enum class VaspValues {
    timesVolume,  // CHGCAR, CHG, PARCHG, AECCAR: density times the cell volume
    asWritten,    // LOCPOT (eV), ELFCAR (no unit)
};

// The kind of values a VASP file holds, from its file name: LOCPOT and ELF files as
// written, every other name (CHGCAR, PARCHG, CHG, *.vasp) times the cell volume.
VaspValues vaspValuesOfPath(const std::string& path);

// Reads a VASP volumetric file from `scanner`; `path` names the file in messages.
// Atoms are kept unless options.atomsLoaded; only the first data block is read (for a
// spin-polarised CHGCAR, the total density); what follows it (augmentation
// occupancies, further blocks) is not looked at.
GridReadResult parseVasp(TextScanner& scanner, const std::string& path, const GridReadOptions& options,
                         VaspValues kind);
GridReadResult parseVaspText(std::string_view text, const std::string& path, const GridReadOptions& options);
GridReadResult parseVaspFile(std::FILE* file, const std::string& path, const GridReadOptions& options);

}  // namespace kelvor
