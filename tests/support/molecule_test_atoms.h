// Small atom lists for the molecule tests, built from Angstrom positions.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/unit_cell.h"

namespace kelvor::test {

struct TestAtoms {
    std::vector<std::string> elements;
    std::vector<std::string> labels;
    std::vector<std::array<float, 3>> positions;  // unit-box
    double boxEdge = 10;

    // Adds an atom at `angstrom` from the box centre.
    TestAtoms& add(std::string element, std::string label, std::array<double, 3> angstrom) {
        elements.push_back(std::move(element));
        labels.push_back(std::move(label));
        positions.push_back({static_cast<float>(angstrom[0] / boxEdge + 0.5),
                             static_cast<float>(angstrom[1] / boxEdge + 0.5),
                             static_cast<float>(angstrom[2] / boxEdge + 0.5)});
        return *this;
    }
    AtomListView view() const { return AtomListView{elements, labels, positions}; }
    int size() const { return static_cast<int>(elements.size()); }
};

}  // namespace kelvor::test
