// Reader of XD grid files (first word "3DGRDFIL"): dimensions, origin and box
// edges in Angstrom, atoms in unit-box coordinates (Angstrom from the box centre
// / edge x + 0.5), values x fastest: v[i + nx*(j + ny*k)].
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "input/grid_text.h"

namespace kelvor {

// The field widths of the format: longer atom words and labels are cut to them.
inline constexpr std::size_t kXdAtomWordLength = 23;
inline constexpr std::size_t kAtomLabelLength = 19;

// Splits an XD atom word (N(1), CL1, X1_C(1)) into element symbol and label.
void splitXdAtomWord(std::string_view word, std::string& element, std::string& label);

// Reads an XD grid file from `scanner`; `path` names the file in messages.
GridReadResult parseXdGrid(TextScanner& scanner, const std::string& path,
                           const GridReadOptions& options);
// Over text in memory.
GridReadResult parseXdGridText(std::string_view text, const std::string& path,
                               const GridReadOptions& options);
// Over an open file (read from its start through one reused buffer; not closed).
GridReadResult parseXdGridFile(std::FILE* file, const std::string& path,
                               const GridReadOptions& options);

}  // namespace kelvor
