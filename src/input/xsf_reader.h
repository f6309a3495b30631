// Reader of XSF and BXSF files (XCrySDen): the cell (PRIMVEC, CONVVEC), the atoms
// (PRIMCOORD or ATOMS) and one DATAGRID_3D (or, in a BXSF, the first band of the
// BANDGRID_3D). Lengths in Angstrom (BXSF: reciprocal Angstrom); values x fastest,
// v[i + nx*(j + ny*k)]; atoms in unit-box coordinates (see cell_grid.h).
//
// XSF grids are general grids: the last point along an axis lies on the far face of
// the spanned box. When the grid spans the whole cell of a CRYSTAL (or of a BXSF's
// reciprocal cell), that point repeats the first one; the repeats are dropped and the
// grid is periodic. Of several data grids the first is read and the others are named
// in a note.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "input/grid_text.h"

namespace kelvor {

GridReadResult parseXsf(TextScanner& scanner, const std::string& path, const GridReadOptions& options);
GridReadResult parseXsfText(std::string_view text, const std::string& path, const GridReadOptions& options);
GridReadResult parseXsfFile(std::FILE* file, const std::string& path, const GridReadOptions& options);

// True when `text` (the start of a file) begins, after comment lines, with an XSF
// keyword.
bool looksLikeXsf(std::string_view text);

}  // namespace kelvor
