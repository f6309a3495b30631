// What the readers of crystal grids (VASP, XSF, CCP4 maps) share: the point geometry
// of a grid over a cell (first point and one step along each axis, Cartesian
// Angstrom), the box and unit-box atom positions derived from it, and element names
// as periodic codes write them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "input/grid_text.h"
#include "model/unit_cell.h"

namespace kelvor {

using Axes3 = std::array<Vec3, 3>;  // axes[a]: one vector per grid axis

// Empty when the three vectors span a cell (finite, each 1e-4 to 1e6 long, not in one
// plane), else why not.
std::string checkCellAxes(const Axes3& axes);
// |det| of the three vectors: the volume of the cell they span, in the cube of their unit.
double cellVolume(const Axes3& axes);

// Sets grid.firstPoint and grid.step and what the box-based scene takes from them:
// grid.origin (the first point) and grid.edge (points along an axis times the length
// of one step). Precondition: nx, ny, nz set.
void setPointGeometry(GridData& grid, const Vec3& firstPoint, const Axes3& step);

// Whether a Cartesian atom position (Angstrom) is within 1e6 of the origin: farther
// than that is no atom of a grid's molecule, and its unit-box coordinates would not be
// finite floats.
bool plausiblePosition(const Vec3& position);

// Empty when the three box edge lengths (Angstrom) lie from 1e-4 to 1e6, as cell axes
// must, else why not: a longer edge is no molecule's box, and its areas and volumes
// would overflow.
std::string checkBoxEdges(const Vec3& edges);

// Unit-box coordinates of a Cartesian position (Angstrom) in the box of `grid`: the
// box is centred on the middle of the points, so that point (i, j, k) of an
// axis-aligned grid lies at ((i + 0.5)/nx, ...) as the engine places it, and all
// three coordinates are divided by the x edge, as for the other grid files.
std::array<float, 3> unitBoxPosition(const GridData& grid, const Vec3& cartesian);

// The program's element symbol of a name as VASP and XSF files give it: an element
// symbol in any case, perhaps with a suffix after "_", "." or "/" (Fe_pv, H.75, O_s);
// iodine is "J" as in the element table. Empty when the name is no element.
std::string elementSymbolOfName(std::string_view name);

// Whether `name` (a file name, folder part removed) contains `word`, ignoring case.
bool nameContains(std::string_view name, std::string_view word);

}  // namespace kelvor
