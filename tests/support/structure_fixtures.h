// Atom lists and fixture files of the structure-reader tests: the atoms a grid file of
// a structure would carry, in the turned and shifted grid frames the tests use.
#pragma once

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "model/unit_cell.h"

namespace kelvor::test {

namespace cif = gemmi::cif;

struct Atoms {
    std::vector<std::string> elements, labels;
    std::vector<std::array<float, 3>> positions;
    AtomListView view() const { return AtomListView{elements, labels, positions}; }
    void add(std::string element, std::string label, std::array<float, 3> p = {0.5f, 0.5f, 0.5f}) {
        elements.push_back(std::move(element));
        labels.push_back(std::move(label));
        positions.push_back(p);
    }
};

inline std::string fixturePath(const char* name) { return std::string(KELVOR_TEST_DATA) + "/" + name; }

inline std::string fixtureText(const char* name) {
    std::FILE* f = std::fopen(fixturePath(name).c_str(), "rb");
    EXPECT_TRUE(f) << name;
    std::string text;
    if (!f) return text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

// The grid frame of the tests: crystal Cartesian turned by +90 degrees about z and shifted.
inline Vec3 toGrid(const Vec3& c) { return {-c[1] + 1.5, c[0] - 2.5, c[2] + 0.25}; }
inline const Mat3 kGridToCrystal{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
constexpr double kBox = 80;

// The atom list a grid file of this structure would carry: element and label split
// from the atom-site label, positions in unit-box units of the turned grid frame.
inline Atoms atomListOf(const std::string& text) {
    cif::Document doc = cif::read_string(text);
    Atoms atoms;
    for (cif::Block& block : doc.blocks) {
        cif::Table t = block.find("_atom_site_", {"label", "type_symbol", "fract_x", "fract_y", "fract_z"});
        if (!t.ok()) continue;
        UnitCell cell;
        setCellParameters(cell, {cif::as_number(*block.find_value("_cell_length_a")),
                                 cif::as_number(*block.find_value("_cell_length_b")),
                                 cif::as_number(*block.find_value("_cell_length_c")),
                                 cif::as_number(*block.find_value("_cell_angle_alpha")),
                                 cif::as_number(*block.find_value("_cell_angle_beta")),
                                 cif::as_number(*block.find_value("_cell_angle_gamma"))});
        for (std::size_t r = 0; r < t.length(); ++r) {
            auto row = t[r];
            std::string label = cif::as_string(row[0]);
            std::string element = cif::as_string(row[1]);
            Vec3 c = fractionalToCartesian(cell, cif::as_number(row[2]), cif::as_number(row[3]), cif::as_number(row[4]));
            Vec3 g = toGrid(c);
            atoms.add(element, label.substr(element.size()),
                      {static_cast<float>(g[0] / kBox + 0.5), static_cast<float>(g[1] / kBox + 0.5),
                       static_cast<float>(g[2] / kBox + 0.5)});
        }
        break;
    }
    return atoms;
}

inline UnitCell monoclinic() {
    UnitCell cell;
    setCellParameters(cell, {5, 6, 7, 90, 120, 90});
    return cell;
}

inline const Mat3 kQuarterTurn{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};  // grid = turned crystal, +90 about z

// Atoms whose first three positions are the crystal positions of `fractional`,
// turned by +90 degrees about z and shifted, in unit-box units of a 20 A box.
inline Atoms atomsFor(const std::vector<Vec3>& fractional, std::vector<std::pair<std::string, std::string>> names) {
    UnitCell cell = monoclinic();
    Atoms atoms;
    for (std::size_t i = 0; i < names.size(); ++i) {
        atoms.elements.push_back(names[i].first);
        atoms.labels.push_back(names[i].second);
        Vec3 c = i < fractional.size() ? fractionalToCartesian(cell, fractional[i][0], fractional[i][1], fractional[i][2])
                                       : Vec3{0, 0, 0};
        Vec3 g{-c[1] + 1, c[0] - 2, c[2] + 0.5};
        atoms.positions.push_back({static_cast<float>(g[0] / 20 + 0.5), static_cast<float>(g[1] / 20 + 0.5),
                                   static_cast<float>(g[2] / 20 + 0.5)});
    }
    return atoms;
}

}  // namespace kelvor::test
