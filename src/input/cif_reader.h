// Reader of crystallographic information files for the ellipsoids: cell, the
// atom-site loop (rows matched to the atom list by order) and the aniso loop (rows
// matched by label, C1 or C(1)). U values come out Cartesian (Angstrom^2).
#pragma once

#include <string>
#include <string_view>

#include "model/unit_cell.h"

namespace kelvor {

// Parses the CIF text (any valid CIF syntax) and applies the first data block that
// holds cell or atom-site data:
//  - cell lengths and angles (standard uncertainties ignored) replace the cell;
//  - atom-site rows 0-2 give the fractional coordinates for the frame alignment,
//    which is done when a fourth row exists; U_iso_or_equiv makes atom s isotropic;
//  - aniso rows are matched by label from the last match onwards and converted
//    (isotropic rule or adpToCartesian). Atom-site values are applied before aniso
//    values, whatever the order of the loops in the file.
// "?" and "." leave their targets unchanged. Notes hold the console lines
// ("%s==%s  i=%d atmax=%d \n" per aniso row, then "CIF-File scaned!\n").
StructureDisplacements parseCif(std::string_view text, std::string_view name, UnitCell& cell,
                                const AtomListView& atoms, double boxEdgeX);


}  // namespace kelvor
