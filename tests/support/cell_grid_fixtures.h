// One small crystal field written in every grid format the program reads: a sum of
// Slater-type atom densities exp(-decay r) (periodic images included) over any cell,
// sampled on a grid whose point (i, j, k) lies at fractional (i/n0, j/n1, k/n2). The readers must give the same points and values from each text.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kelvor::test {

struct CellField {
    double a, b, c, beta;  // Angstrom, degrees
    int n[3];              // points along a, b, c
    struct Atom {
        const char* symbol;
        int z;
        double frac[3];
    };
    std::vector<Atom> atoms;
    double alpha = 90.0, gamma = 90.0;  // degrees
    // Lattice vectors (rows) given outright (a face-centred cell, a left-handed set);
    // all zero: made from the six parameters. Such a cell has no CCP4 form here.
    std::array<std::array<double, 3>, 3> explicitLattice{};
    // The decay of the atom densities exp(-decay r).
    double decay = 2.0;

    // Lattice vectors (rows), Angstrom: a along x, b in the xy plane, as crystallographic
    // programs (and gemmi for a map's cell) orthogonalise.
    std::array<std::array<double, 3>, 3> lattice() const {
        if (explicitLattice[0][0] != 0 || explicitLattice[0][1] != 0 || explicitLattice[0][2] != 0) return explicitLattice;
        auto cosOf = [](double degrees) { return degrees == 90.0 ? 0.0 : std::cos(degrees * M_PI / 180.0); };
        const double ca = cosOf(alpha), cb = cosOf(beta), cg = cosOf(gamma);
        const double sg = std::sqrt(1.0 - cg * cg);
        const double cy = c * (ca - cb * cg) / sg;
        const double cz = std::sqrt(c * c - c * c * cb * cb - cy * cy);
        return {{{a, 0, 0}, {b * cg, b * sg, 0}, {c * cb, cy, cz}}};
    }
    double volume() const {
        const auto l = lattice();
        return std::fabs(l[0][0] * (l[1][1] * l[2][2] - l[1][2] * l[2][1]) - l[0][1] * (l[1][0] * l[2][2] - l[1][2] * l[2][0]) +
                         l[0][2] * (l[1][0] * l[2][1] - l[1][1] * l[2][0]));
    }
    std::array<double, 3> cartesian(const double f[3]) const {
        const auto l = lattice();
        std::array<double, 3> p{};
        for (int k = 0; k < 3; ++k)
            for (int axis = 0; axis < 3; ++axis) p[k] += f[axis] * l[axis][k];
        return p;
    }
    // Value at fractional position f (any f: the field is periodic).
    double value(const double f[3]) const {
        double sum = 0;
        for (const Atom& atom : atoms) {
            double nearest[3];
            for (int k = 0; k < 3; ++k) nearest[k] = f[k] - atom.frac[k] - std::round(f[k] - atom.frac[k]);
            for (int u = -1; u <= 1; ++u)
                for (int v = -1; v <= 1; ++v)
                    for (int w = -1; w <= 1; ++w) {
                        const double d[3] = {nearest[0] + u, nearest[1] + v, nearest[2] + w};
                        const auto p = cartesian(d);
                        sum += std::exp(-decay * std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
                    }
        }
        return sum;
    }
    // Value of grid point (i, j, k), as a float, as every file holds it.
    float point(int i, int j, int k) const {
        const double f[3] = {double(i) / n[0], double(j) / n[1], double(k) / n[2]};
        return static_cast<float>(value(f));
    }
};

inline std::string formatValue(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9E", v);
    return buffer;
}

// CHGCAR: values times the cell volume, x fastest, five to a line.
inline std::string chgcarText(const CellField& f) {
    std::string t = "test cell\n   1.00000000000000\n";
    for (const auto& v : f.lattice()) t += "  " + formatValue(v[0]) + " " + formatValue(v[1]) + " " + formatValue(v[2]) + "\n";
    std::string names, counts;
    for (const auto& atom : f.atoms) {
        names += std::string("   ") + atom.symbol;
        counts += "   1";
    }
    t += names + "\n" + counts + "\nDirect\n";
    for (const auto& atom : f.atoms)
        t += "  " + formatValue(atom.frac[0]) + " " + formatValue(atom.frac[1]) + " " + formatValue(atom.frac[2]) + "\n";
    t += "\n   " + std::to_string(f.n[0]) + "   " + std::to_string(f.n[1]) + "   " + std::to_string(f.n[2]) + "\n";
    int column = 0;
    for (int k = 0; k < f.n[2]; ++k)
        for (int j = 0; j < f.n[1]; ++j)
            for (int i = 0; i < f.n[0]; ++i) {
                // The float times the volume, so that dividing gives the float back.
                t += " " + formatValue(double(f.point(i, j, k)) * f.volume());
                if (++column % 5 == 0) t += "\n";
            }
    t += "\naugmentation occupancies   1  4\n  0.1 0.2 0.3 0.4\n";
    return t;
}

// XSF: a CRYSTAL whose data grid spans the cell, the last point along each axis
// repeating the first.
inline std::string xsfText(const CellField& f) {
    std::string t = "# test cell\nCRYSTAL\nPRIMVEC\n";
    for (const auto& v : f.lattice()) t += "  " + formatValue(v[0]) + " " + formatValue(v[1]) + " " + formatValue(v[2]) + "\n";
    t += "PRIMCOORD\n " + std::to_string(f.atoms.size()) + " 1\n";
    for (const auto& atom : f.atoms) {
        const auto p = f.cartesian(atom.frac);
        t += std::to_string(atom.z) + " " + formatValue(p[0]) + " " + formatValue(p[1]) + " " + formatValue(p[2]) + "\n";
    }
    t += "BEGIN_BLOCK_DATAGRID_3D\n test\n BEGIN_DATAGRID_3D_density\n";
    t += "  " + std::to_string(f.n[0] + 1) + " " + std::to_string(f.n[1] + 1) + " " + std::to_string(f.n[2] + 1) + "\n";
    t += "  0.0 0.0 0.0\n";
    for (const auto& v : f.lattice()) t += "  " + formatValue(v[0]) + " " + formatValue(v[1]) + " " + formatValue(v[2]) + "\n";
    int column = 0;
    for (int k = 0; k <= f.n[2]; ++k)
        for (int j = 0; j <= f.n[1]; ++j)
            for (int i = 0; i <= f.n[0]; ++i) {
                t += " " + formatValue(f.point(i % f.n[0], j % f.n[1], k % f.n[2]));
                if (++column % 6 == 0) t += "\n";
            }
    t += "\n END_DATAGRID_3D\nEND_BLOCK_DATAGRID_3D\n";
    return t;
}

// CCP4 map of 32-bit reals; `order` gives the cell axis (1 a, 2 b, 3 c) of the
// columns, rows and sections (MAPC, MAPR, MAPS). Little-endian machine stamp.
inline std::string ccp4Bytes(const CellField& f, const int order[3] = nullptr) {
    static const int defaultOrder[3] = {1, 2, 3};
    if (!order) order = defaultOrder;
    std::vector<std::int32_t> words(256, 0);
    auto setFloat = [&](int w, float v) { std::memcpy(&words[std::size_t(w - 1)], &v, 4); };
    int counts[3];
    for (int s = 0; s < 3; ++s) counts[s] = f.n[order[s] - 1];
    for (int s = 0; s < 3; ++s) words[std::size_t(s)] = counts[s];
    words[3] = 2;  // mode: 32-bit reals
    for (int s = 0; s < 3; ++s) words[std::size_t(7 + s)] = f.n[s];
    setFloat(11, float(f.a));
    setFloat(12, float(f.b));
    setFloat(13, float(f.c));
    setFloat(14, float(f.alpha));
    setFloat(15, float(f.beta));
    setFloat(16, float(f.gamma));
    for (int s = 0; s < 3; ++s) words[std::size_t(16 + s)] = order[s];
    words[22] = 1;  // space group P1
    std::memcpy(&words[52], "MAP ", 4);
    const unsigned char stamp[4] = {0x44, 0x41, 0, 0};
    std::memcpy(&words[53], stamp, 4);
    std::string bytes(reinterpret_cast<const char*>(words.data()), 1024);
    int at[3];
    for (at[2] = 0; at[2] < counts[2]; ++at[2])
        for (at[1] = 0; at[1] < counts[1]; ++at[1])
            for (at[0] = 0; at[0] < counts[0]; ++at[0]) {
                int ijk[3];
                for (int s = 0; s < 3; ++s) ijk[order[s] - 1] = at[s];
                const float v = f.point(ijk[0], ijk[1], ijk[2]);
                bytes.append(reinterpret_cast<const char*>(&v), 4);
            }
    return bytes;
}

// Cube file of the cell: lengths in bohr, z fastest.
inline std::string cubeText(const CellField& f) {
    constexpr double bohr = 0.5291772108;
    const auto l = f.lattice();
    std::string t = "test cell\nsecond line\n";
    char line[160];
    std::snprintf(line, sizeof line, "%5zu %12.6f %12.6f %12.6f\n", f.atoms.size(), 0.0, 0.0, 0.0);
    t += line;
    for (int a = 0; a < 3; ++a) {
        std::snprintf(line, sizeof line, "%5d %.12f %.12f %.12f\n", f.n[a], l[a][0] / f.n[a] / bohr,
                      l[a][1] / f.n[a] / bohr, l[a][2] / f.n[a] / bohr);
        t += line;
    }
    for (const auto& atom : f.atoms) {
        const auto p = f.cartesian(atom.frac);
        std::snprintf(line, sizeof line, "%5d %12.6f %.12f %.12f %.12f\n", atom.z, double(atom.z), p[0] / bohr,
                      p[1] / bohr, p[2] / bohr);
        t += line;
    }
    for (int i = 0; i < f.n[0]; ++i)
        for (int j = 0; j < f.n[1]; ++j) {
            for (int k = 0; k < f.n[2]; ++k) t += " " + formatValue(f.point(i, j, k));
            t += "\n";
        }
    return t;
}

}  // namespace kelvor::test
