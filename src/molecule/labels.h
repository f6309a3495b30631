// Placement of atom labels: distance from the atom centre (unit-box units) and the
// raster position for each of the six label variants (+x, +y, +z, -z, -y, -x).
#pragma once

#include <array>
#include <span>
#include <string>

#include "model/element_table.h"
#include "model/scene_types.h"

namespace kelvor {

inline constexpr int kLabelVariantCount = 6;

// The first appearance entry of the element decides: its radius / (boxEdgeXf - 2)
// + 0.002; without an entry a third of the covalent radius in unit-box units +
// 0.002. A box of 2 Angstrom or less divides the entry's radius by boxEdgeXf
// instead, so the offset stays positive and finite.
double labelOffset(int element, std::span<const AtomTypeStyle> styles, const CovalentRadii& radii,
                   float boxEdgeXf);

// `position` moved by `offset` along the variant's direction; unchanged for a
// variant outside 0..5.
std::array<float, 3> labelRasterPosition(const std::array<float, 3>& position, int variant, double offset);

}  // namespace kelvor
