// The checks of the CIF reader and the map reader (both use gemmi), on their own: libFuzzer's build compiles this file and the
// reader in C++17 (see span17.h), the ordinary build in C++20.
#include <array>
#include <string>
#include <vector>

#include "checks.h"
#include "input/ccp4_reader.h"
#include "input/cif_reader.h"
#include "model/unit_cell.h"

namespace kelvor::fuzz {

std::string checkCif(std::string_view data) {
    static const std::vector<std::string> elements = {"C", "O", "N", "H", "C"};
    static const std::vector<std::string> labels = {"1", "1", "1", "1", "2"};
    static const std::vector<std::array<float, 3>> positions = {
        {0.5f, 0.5f, 0.5f}, {0.6f, 0.5f, 0.5f}, {0.5f, 0.6f, 0.5f}, {0.5f, 0.5f, 0.6f}, {0.4f, 0.4f, 0.4f}};
    AtomListView atoms{elements, labels, positions};
    UnitCell cell;
    const StructureDisplacements d = parseCif(data, "fuzz.cif", cell, atoms, 10.0);
    if (d.displacement && d.displacement->size() > elements.size())
        return "displacements for " + std::to_string(d.displacement->size()) + " of 5 atoms";
    return "";
}

std::string checkCcp4(std::string_view data) {
    GridReadOptions options;
    return checkGrid(parseCcp4Bytes(data, "fuzz.ccp4", options));
}

}  // namespace kelvor::fuzz
