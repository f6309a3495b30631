// Molecule-like densities and potentials for the benchmarks (bohr, atoms as Slater-like
// exponentials): the small generated molecule of the start-up benchmark and a
// paracetamol-sized one whose surface at iso value 0.001 is as large as a real
// molecule's on a grid of real resolution (about 0.07 bohr between points).
#pragma once

#include <cmath>
#include <span>

namespace kelvor::bench {

struct BenchAtom {
    double x, y, z, weight, charge;  // bohr; weight is also the atomic number written to cube files
};

// Something like a small organic molecule (bohr): a ring, two substituents, hydrogens.
inline constexpr BenchAtom kSmallMolecule[] = {
    {0.0, 2.6, 0.0, 6, 0.1},   {2.3, 1.3, 0.2, 6, -0.1}, {2.3, -1.3, 0.1, 6, -0.1}, {0.0, -2.6, -0.1, 6, 0.2},
    {-2.3, -1.3, 0.0, 6, -0.1}, {-2.3, 1.3, -0.2, 6, -0.1}, {0.0, 5.3, 0.3, 8, -0.6}, {0.0, -5.4, 0.0, 7, -0.5},
    {1.6, 6.1, 0.4, 1, 0.4},   {4.1, 2.3, 0.3, 1, 0.1},  {4.1, -2.3, 0.2, 1, 0.1},  {-4.1, -2.3, -0.1, 1, 0.1},
    {-4.1, 2.3, -0.3, 1, 0.1}, {1.7, -6.3, 0.0, 6, 0.3}, {-1.5, -6.3, 0.2, 1, 0.3},
};

// Paracetamol's 20 atoms laid out flat in the x-z plane (bohr; from an idealised
// geometry in Angstrom: ring of 1.39, the hydroxyl on one side, the acetamide group on
// the other), with rough partial charges.
inline constexpr double kA = 1.8897261;  // bohr per Angstrom
inline constexpr BenchAtom kParacetamolLike[] = {
    {1.390 * kA, 0, 0.000 * kA, 6, 0.15},     {0.695 * kA, 0, 1.204 * kA, 6, -0.10},
    {-0.695 * kA, 0, 1.204 * kA, 6, -0.10},   {-1.390 * kA, 0, 0.000 * kA, 6, 0.10},
    {-0.695 * kA, 0, -1.204 * kA, 6, -0.10},  {0.695 * kA, 0, -1.204 * kA, 6, -0.10},
    {2.750 * kA, 0, 0.000 * kA, 8, -0.55},    {3.100 * kA, 0, 0.900 * kA, 1, 0.40},
    {-2.800 * kA, 0, 0.000 * kA, 7, -0.50},   {-3.200 * kA, 0, -0.930 * kA, 1, 0.35},
    {-3.700 * kA, 0, 1.050 * kA, 6, 0.55},    {-3.300 * kA, 0, 2.200 * kA, 8, -0.55},
    {-5.180 * kA, 0, 0.750 * kA, 6, -0.30},   {-5.700 * kA, 0, 1.700 * kA, 1, 0.10},
    {-5.450 * kA, 0.9 * kA, 0.200 * kA, 1, 0.10}, {-5.450 * kA, -0.9 * kA, 0.200 * kA, 1, 0.10},
    {1.240 * kA, 0, 2.150 * kA, 1, 0.10},     {-1.240 * kA, 0, 2.150 * kA, 1, 0.10},
    {-1.240 * kA, 0, -2.150 * kA, 1, 0.10},   {1.240 * kA, 0, -2.150 * kA, 1, 0.10},
};

// Points, corner and step of a generated grid (bohr): point i along an axis lies at
// origin + (i + 0.5) step, and the origin is what the cube header says.
struct BenchGridGeometry {
    int n[3];
    double origin[3];
    double step[3];
};

// The paracetamol-sized case: 354 x 186 x 230 points 0.067 bohr apart around the
// molecule, with about a bohr between the surface at iso value 0.001 and the box walls,
// as a quantum-chemistry program writes a real density of it.
inline constexpr double kLargeSurfaceIso = 0.001;
inline BenchGridGeometry largeSurfaceGeometry() {
    const int n[3] = {354, 186, 230};
    const double step = 0.067;
    // Centred on the middle of the surface's extent (x -13.3 to 8.7, z -6.5 to 7.7 bohr).
    const double centre[3] = {-2.3, 0.0, 0.6};
    BenchGridGeometry g{};
    for (int a = 0; a < 3; ++a) {
        g.n[a] = n[a];
        g.step[a] = step;
        g.origin[a] = centre[a] - step * n[a] / 2;
    }
    return g;
}

// The density (weight 0.05 exp(-1.7 r) per atom) or potential (charge / sqrt(r^2 + 0.3))
// at a point, in float arithmetic as the generators have always used.
inline float moleculeValue(std::span<const BenchAtom> atoms, bool potential, float x, float y, float z) {
    float v = 0;
    for (const BenchAtom& a : atoms) {
        const float dx = x - static_cast<float>(a.x), dy = y - static_cast<float>(a.y), dz = z - static_cast<float>(a.z);
        const float r2 = dx * dx + dy * dy + dz * dz;
        v += potential ? static_cast<float>(a.charge) / std::sqrt(r2 + 0.3f)
                       : static_cast<float>(a.weight) * 0.05f * std::exp(-1.7f * std::sqrt(r2));
    }
    return v;
}

}  // namespace kelvor::bench
