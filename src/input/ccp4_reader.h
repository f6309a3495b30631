// Reader of CCP4 and MRC maps (binary; header through gemmi): the cell, the axis order
// (MAPC, MAPR, MAPS), the start indices and the sampling give the point geometry in
// Angstrom; the values are reordered to x (the cell's a axis) fastest,
// v[i + nx*(j + ny*k)]. A map that covers the whole cell along all three axes is
// periodic. Maps carry no atoms: the grid comes without them, and a note says so.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "input/grid_text.h"

namespace kelvor {

// The bytes of a whole map file.
GridReadResult parseCcp4Bytes(std::string_view bytes, const std::string& path, const GridReadOptions& options);
// Over an open file, read from its start (the values are read in blocks, never whole).
GridReadResult parseCcp4File(std::FILE* file, const std::string& path, const GridReadOptions& options);

// True when the first bytes of a file carry the map signature "MAP " at byte 208.
bool looksLikeCcp4(std::string_view firstBytes);

}  // namespace kelvor
