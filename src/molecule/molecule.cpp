// Appearance rules and the drawn molecule's bond names.
#include "molecule/molecule.h"

#include <algorithm>

namespace kelvor {

// Stores bond names by slot and works out how atoms, ellipsoids and bonds look. Looks start from a
// built-in table keyed by element index, and matching style entries then override them.
// setBondName grows the list up to the slot, leaving skipped slots empty, and ignores a negative
// slot; bondName returns a pointer into that list, so it must not be kept across a later change of
// the names.
void Molecule::setBondName(int slot, std::string text) {
    if (slot < 0) return;
    if (static_cast<std::size_t>(slot) >= bondNames.size()) bondNames.resize(slot + 1);
    bondNames[slot] = std::move(text);
}

const char* Molecule::bondName(long slot) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= bondNames.size()) return "";
    return bondNames[slot].c_str();
}

namespace {
struct DefaultLook {
    int element;
    Rgba color;
    double radius;
    Rgba ellipsoid;
};
// Keys are element indices, one less than the atomicNumber of a style entry: row 5 goes with
// entries of type 6.
constexpr DefaultLook kDefaults[] = {
    {0, {0.7f, 0.7f, 0.6f, 1}, 0.10, {0.7f, 0.7f, 0.7f, 1}},
    {5, {0.2f, 0.2f, 0.3f, 1}, 0.25, {0.2f, 0.2f, 0.3f, 1}},
    {6, {0.0f, 0.6f, 0.2f, 1}, 0.24, {0.0f, 0.6f, 0.2f, 1}},
    {7, {0.6f, 0.0f, 0.2f, 1}, 0.23, {0.6f, 0.0f, 0.2f, 1}},
    {8, {0.3f, 0.6f, 0.3f, 1}, 0.21, {0.3f, 0.6f, 0.3f, 1}},
    {15, {0.7f, 0.7f, 0.2f, 1}, 0.34, {0.7f, 0.7f, 0.2f, 1}},
    {16, {0.3f, 0.5f, 0.3f, 1}, 0.34, {0.3f, 0.5f, 0.3f, 1}},
};
constexpr Rgba kOtherColor{0.5f, 0.0f, 0.5f, 1};
constexpr double kOtherRadius = 0.30;

const DefaultLook* findDefault(int element) {
    for (const auto& d : kDefaults)
        if (d.element == element) return &d;
    return nullptr;
}
}  // namespace

Rgba defaultAtomColor(int element) {
    const DefaultLook* d = findDefault(element);
    return d ? d->color : kOtherColor;
}

double defaultSphereRadius(int element) {
    const DefaultLook* d = findDefault(element);
    return d ? d->radius : kOtherRadius;
}

Rgba defaultEllipsoidColor(int element, std::span<const AtomTypeStyle> styles) {
    if (const DefaultLook* d = findDefault(element)) return d->ellipsoid;
    // Taken by position, whatever type that entry has.
    if (styles.size() >= 2) return styles[1].color;
    return Rgba{0, 0, 0, 0};
}

SphereAppearance sphereAppearance(int element, std::span<const AtomTypeStyle> styles, const CovalentRadii& radii) {
    SphereAppearance look{defaultAtomColor(element), defaultSphereRadius(element)};
    for (const auto& s : styles) {
        // Element -1 matches type 0 here, the same entries bondStyle looks for, which is why a
        // negative element can reach the radius choice below.
        if (s.atomicNumber != element + 1) continue;
        look.color = s.color;
        if (s.radius != 0)
            look.radius = s.radius;
        else if (element < 0)
            look.radius = kUnlistedAtomRadius;  // no covalent radius to derive one from
        else
            look.radius = covalentRadius(radii, element) / 57.0;
    }
    return look;
}

Rgba ellipsoidColor(int element, std::span<const AtomTypeStyle> styles) {
    Rgba color = defaultEllipsoidColor(element, styles);
    for (const auto& s : styles)
        if (s.atomicNumber == element + 1) color = s.color;
    return color;
}

// The pointer refers to the caller's entries and is valid only as long as they are.
const AtomTypeStyle* bondStyle(std::span<const AtomTypeStyle> styles) {
    const AtomTypeStyle* found = nullptr;
    for (const auto& s : styles)
        if (s.atomicNumber == 0) found = &s;
    return found;
}

std::vector<int> elementIndices(const AtomListView& atoms, int count) {
    count = std::clamp(count, 0, atoms.size());
    std::vector<int> result(count);
    for (int i = 0; i < count; ++i) result[i] = elementIndexOf(atoms.elements[i]);
    return result;
}

std::uint32_t surfaceSelectionName(int lastBondName) {
    // Compared as int, because a scene without atoms gives -1, which would be huge as unsigned. A
    // last name of 4443 still yields 4444, while 4444 yields 4445.
    if (lastBondName < static_cast<int>(kPreferredSurfaceName)) return kPreferredSurfaceName;
    return static_cast<std::uint32_t>(lastBondName) + 1u;
}

}  // namespace kelvor
