// Reader of the XD master file (the CELL line) and the XD result file (USAGE count,
// atom records with fractional coordinates and six U values in the crystal basis).
// Records belong to the atom list by order; U values come out Cartesian (Angstrom^2).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/unit_cell.h"
#include "platform/error.h"

namespace kelvor {

struct XdMasterCell {
    bool found = false;   // a line starting with "CELL" was found (the first one containing it)
    int valuesRead = 0;   // how many of the six numbers after it could be read
    std::array<double, 6> values{};
    int line = 0;
};
// The first line containing "CELL"; its numbers are taken only when it starts with it.
XdMasterCell parseXdMasterCell(std::string_view text);

struct XdAtomRecord {
    int line = 0;                 // line of the atom line
    bool coordinatesRead = false;  // first three records only
    Vec3 fractional{};
    std::array<double, 6> u{};    // U11 U22 U33 U12 U13 U23, crystal basis; missing ones 0
};
struct XdResultText {
    bool usageFound = false;
    int usageCount = 0;
    std::vector<XdAtomRecord> records;  // at most min(usageCount, atomCount)
    Warnings messages;                  // problems, naming file and line
};
// Lines are read with all white space after each skipped, so blank lines do not
// count. Line 7 must be "USAGE n"; without it no record is read.
XdResultText parseXdResult(std::string_view text, int atomCount, std::string_view path);

// Converts the records (isotropic rule or adpToCartesian), aligns the frames on the
// fourth record, and gives atoms beyond the last record the values of the first
// earlier atom of the same element and label (zeros, with a message, when none).
StructureDisplacements applyXdResult(const XdResultText& result, UnitCell& cell, const AtomListView& atoms,
                                     double boxEdgeX, std::string_view path);

// The structure path with its last three characters replaced by "mas"; a path
// shorter than three characters gets ".mas" appended and `note` says so.
std::string masterFilePathFor(const std::string& structurePath, std::string* note);


}  // namespace kelvor
