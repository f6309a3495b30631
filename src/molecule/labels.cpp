// Label offsets in unit-box units.
#include "molecule/labels.h"

#include "model/element_table.h"

namespace kelvor {

// Finds how far a label sits from its atom's centre and shifts the label position by that much
// along one axis. The first style whose atomicNumber is element + 1 decides, otherwise the
// covalent radius does. Radius 0.5 in a box of 12 gives 0.5 / 10 + 0.002 = 0.052; edges up to 2
// are not reduced, which keeps the divisor positive.
double labelOffset(int element, std::span<const AtomTypeStyle> styles, const CovalentRadii& radii,
                   float boxEdgeXf) {
    for (const auto& s : styles) {
        if (s.atomicNumber != element + 1) continue;
        double radius = s.radius < 0 ? 0.0 : s.radius;
        if (boxEdgeXf > 2) return radius / (boxEdgeXf - 2.0f) + 0.002;
        if (boxEdgeXf > 0) return radius / boxEdgeXf + 0.002;
        return 0.002;
    }
    if (!(boxEdgeXf > 0)) return 0.002;
    return covalentRadius(radii, element) / (100 * boxEdgeXf * 3) + 0.002;
}

// Variants 0 to 2 move along +x, +y, +z and 3 to 5 mirror them as -z, -y, -x; other values leave
// the label at p.
std::array<float, 3> labelRasterPosition(const std::array<float, 3>& p, int variant, double offset) {
    std::array<float, 3> r = p;
    switch (variant) {
        case 0: r[0] = static_cast<float>(p[0] + offset); break;
        case 1: r[1] = static_cast<float>(p[1] + offset); break;
        case 2: r[2] = static_cast<float>(p[2] + offset); break;
        case 3: r[2] = static_cast<float>(p[2] - offset); break;
        case 4: r[1] = static_cast<float>(p[1] - offset); break;
        case 5: r[0] = static_cast<float>(p[0] - offset); break;
        default: break;
    }
    return r;
}

}  // namespace kelvor
