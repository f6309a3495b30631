// Built-in per-element tables and the symbol lookup.
#include "model/element_table.h"

#include <cctype>
#include <string_view>

namespace kelvor {

// Holds three constant tables tied together only by position, and the functions that read them. A
// symbol goes through elementIndex, which finds its place in the first table; that index then
// selects the radius or electronegativity. Rows hold ten entries, so Fe, index 25, is the sixth of
// the third row in each table: radius 117, electronegativity 164. An entry inserted or moved in
// one table must move in the others too.
const std::array<const char*, kElementCount> ElementSymbols = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne",  //
    "Na", "Mg", "Al", "Si", "P",  "S",  "Cl", "Ar", "K",  "Ca",  //
    "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",  //
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr",  //
    "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn",  //
    "Sb", "Te", "J",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",  //
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb",  //
    "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",  //
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",  //
    "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm",  //
    "Md", "No", "Lr", "Ku", "Ha", "Rf", "Ns", "Hs", "Mt"};

// The zeros keep later elements at their index; a caller must read 0 as no radius, not as a very
// small atom.
const CovalentRadii kDefaultCovalentRadii = {
    55,  0,   123, 90,  85,  77,  74,  73,  72,  0,    //
    154, 136, 118, 111, 106, 102, 99,  0,   203, 174,  //
    144, 132, 122, 118, 117, 117, 116, 115, 117, 125,  //
    126, 122, 120, 116, 114, 0,   218, 191, 162, 145,  //
    134, 130, 127, 125, 125, 128, 134, 148, 144, 141,  //
    140, 136, 133, 0,   235, 198, 169, 165, 165, 164,  //
    164, 162, 185, 161, 159, 159, 157, 157, 156, 170,  //
    156, 144, 134, 130, 128, 126, 127, 130, 134, 149,  //
    148, 147, 146, 146, 145, 0,   0,   0,   188, 165,  //
    161, 142, 130, 151, 182, 0,   0,   0,   0,   0,    //
    0,   0,   0,   0,   0,   0,   0,   0,   0};

// Shorter than the symbol table: the last entry, 167, belongs to Bi, so a valid index such as 83
// (Po) still has no entry here.
const std::array<std::uint16_t, kElectronegativityCount> electronegativities = {
    220, 550, 97,  147, 201, 250, 307, 350, 440, 480,  //
    101, 123, 147, 174, 206, 244, 283, 320, 91,  104,  //
    120, 132, 145, 156, 160, 164, 170, 175, 175, 166,  //
    182, 202, 220, 248, 274, 290, 89,  99,  111, 122,  //
    123, 130, 136, 142, 145, 130, 142, 146, 149, 172,  //
    182, 201, 221, 240, 86,  97,  108, 108, 107, 107,  //
    107, 107, 110, 111, 110, 110, 110, 111, 111, 106,  //
    114, 123, 133, 140, 146, 152, 155, 142, 142, 144,  //
    144, 155, 167};

std::uint16_t covalentRadius(const CovalentRadii& radii, int element) {
    if (element < 0 || element >= kElementCount) return 0;
    return radii[element];
}

std::uint16_t electronegativity(int element) {
    // The bound is this table's own length, not kElementCount, as indices 83 to 108 are valid
    // elements that would read past its end.
    if (element < 0 || element >= kElectronegativityCount) return 0;
    return electronegativities[element];
}

namespace {
// Offset of the symbol inside the text: dummy-atom prefixes such as "XX_" are
// skipped, but only when something is left after them (Xe stays xenon).
std::size_t symbolStart(std::string_view text) {
    // Only the X and the length are tested, not the two characters after it. Four characters at
    // least leave one to look up.
    if (!text.empty() && text[0] == 'X' && text.size() >= 4) return 3;
    return 0;
}

// Compares the whole text, so trailing digits or blanks prevent a match; an empty symbol matches
// nothing and gives -1.
int lookup(std::string_view symbol) {
    for (int i = 0; i < kElementCount; ++i)
        if (symbol == ElementSymbols[i]) return i;
    return -1;
}
}  // namespace

int elementIndex(std::string& symbol) {
    std::size_t start = symbolStart(symbol);
    // XX_CL has start 3, so its character 4 is lowered and Cl is found; XX_C has no second
    // character and stays as it is. The cast keeps negative char values out of tolower, where they
    // are undefined. The change stays in the caller's string even when the lookup fails.
    if (symbol.size() > start + 1)
        symbol[start + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(symbol[start + 1])));
    return lookup(std::string_view(symbol).substr(start));
}

int elementIndexOf(std::string_view symbol) {
    std::string copy(symbol);
    return elementIndex(copy);
}

}  // namespace kelvor
