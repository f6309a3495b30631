// Per-element constants indexed by element index (atomic number - 1; -1: unknown):
// symbols (iodine is written "J"), covalent radii in hundredths of an Angstrom
// and electronegativities times 100.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvor {

inline constexpr int kElementCount = 109;

extern const std::array<const char*, kElementCount> ElementSymbols;

// Covalent radii by element index, hundredths of an Angstrom; 0: the element has
// none. An "Atomcolors.dat" line with a positive seventh number replaces its
// element's entry, so each scene carries its own table, starting from the built-in one.
using CovalentRadii = std::array<std::uint16_t, kElementCount>;
extern const CovalentRadii kDefaultCovalentRadii;

// Only H (0) to Bi (82) carry a value.
inline constexpr int kElectronegativityCount = 83;
extern const std::array<std::uint16_t, kElectronegativityCount> electronegativities;

// Covalent radius in hundredths of an Angstrom; 0 for index -1 or out of range.
std::uint16_t covalentRadius(const CovalentRadii& radii, int element);
// Electronegativity times 100; 0 for elements without a tabulated value.
std::uint16_t electronegativity(int element);

// Element index of a symbol, -1 when it is not in the table. Symbols starting
// with an upper-case X and at least four characters long have their first three
// characters skipped (XX_C is carbon); shorter ones (Xe) are looked up as they are.
// The second character of the looked-up symbol is lowered in place (CL -> Cl).
// Comparison is exact and case-sensitive, so C1, c and I give -1.
int elementIndex(std::string& symbol);
// Same lookup without changing the caller's text.
int elementIndexOf(std::string_view symbol);

}  // namespace kelvor
