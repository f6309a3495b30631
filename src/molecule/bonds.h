// Bond detection from distances (picometres) and covalent radii, the hand-made bond
// list "bondlist.in", the generated "bondlist.out", and the geometry of one bond
// half as cylinders in unit-box coordinates. Atom indices are 0-based.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/molecule.h"

namespace kelvor {

enum BondType : int { kNoBond = 0, kSingleBond = 1, kDashedBond = 2, kDoubleBond = 3, kPlainBond = 4 };

// Cylinder rule: (r_i + r_j - 0.08 |EN_i - EN_j|) * 1.1, both tables in hundredths.
double bondLimitPm(const CovalentRadii& radii, int ei, int ej);
// Line rule: (r_i + r_j) * 1.1, no electronegativity term.
double lineBondLimitPm(const CovalentRadii& radii, int ei, int ej);
// 0 at or beyond the limit; 3 when no hydrogen takes part and the distance is more
// than 21.6 pm inside the limit; 1 otherwise.
int bondTypeAtDistance(const CovalentRadii& radii, int ei, int ej, bool hydrogenInvolved, double distancePm);
// Distance of two atoms in picometres; positions in unit-box units, scale = boxEdgeX.
double distancePm(const std::array<float, 3>& p, const std::array<float, 3>& q, double scale);

struct BondListEntry {
    int first = 0;
    int second = 0;
    int type = 0;
    int line = 0;  // 1-based line of the file
};
struct BondListFile {
    std::vector<BondListEntry> entries;  // type-0 lines left out
    std::vector<std::string> messages;   // one per skipped line, naming file and line
};
// After a header line, each line holds two ignored words and three integers: first
// atom, second atom, type. Lines that do not have that shape, or name an atom
// outside 0..atomCount-1, are skipped with a message; blank lines are ignored.
BondListFile parseBondList(std::string_view text, int atomCount, std::string_view path);

extern const char* const kBondListOutHeader;
// "bondlist.out" lists every ordered pair of atoms: up to this many (3163 atoms); a
// larger molecule gets no file (and a message) instead of gigabytes of "no bond" lines.
inline constexpr long long kMaxBondListOutPairs = 10000000;
// One "bondlist.out" line for the ordered pair (i, j).
std::string bondListOutLine(const AtomListView& atoms, int i, int j, int type);

struct PlannedBond {
    int first = 0;
    int second = 0;
    int type = 0;
    int pickName = 0;
};
struct BondPlan {
    std::vector<PlannedBond> bonds;
    // Name text of bond k (picking name firstName + k) at index k; index 0 unused.
    std::vector<std::string> names;
    int firstName = 0;  // drawnAtomCount
    int lastName = 0;   // last picking name issued (firstName when none)
    bool fromList = false;
    std::vector<std::string> messages;
    std::string bondListOut;  // the detection's "bondlist.out" text (empty with a list)
    bool bondListOutFailed = false;  // it could not be written (a message says why)
};

// Cylinder bonds from a parsed list: every entry, one direction each, names
// "C1---O1 3\n".
BondPlan cylinderBondsFromList(const BondListFile& list, const AtomListView& atoms, int count);
// Cylinder bonds by detection over ordered pairs (i outer), names "C1---O1", and the
// "bondlist.out" text listing every ordered pair (empty, with a message, beyond
// kMaxBondListOutPairs). Only atoms in neighbouring cells are tested: linear in the
// atoms for a molecule, with the bonds and their order of the test of every pair.
BondPlan detectCylinderBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii);
// Line bonds: the list's entries, or detection over unordered pairs i < j. No names.
BondPlan lineBondsFromList(const BondListFile& list, int count);
BondPlan detectLineBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii);

// The file side of the cylinder list: reads `inPath` when it opens (no detection,
// nothing written); otherwise detects and writes `outPath` (silently skipped when
// it cannot be created).
BondPlan prepareCylinderBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii,
                              const std::string& inPath, const std::string& outPath);
BondPlan prepareLineBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii,
                          const std::string& inPath);

// One cylinder: gluCylinder along +z after translating to `origin` and rotating by
// `angleDeg` about `axis`; `length` in unit-box units.
struct BondCylinder {
    Vec3 origin{};
    double angleDeg = 0;
    Vec3 axis{1, 0, 0};
    double length = 0;
};
struct BondHalfShape {
    Rgba color{};
    double radius = 0;  // unit-box units
    int type = 0;       // 4 when a bond appearance entry is in force
    bool doubled = false;  // `offset` cylinder present (double bond)
    BondCylinder offset;   // drawn plain, on the far side of the neighbour
    BondCylinder main;     // drawn with the stripe texture bound; dashed for type 2
    bool dashed = false;
};
// The half of bond a1-a2 at a1. A bond appearance entry makes every bond a plain
// cylinder of its colour and radius / boxEdgeXf. A double bond's plane is fixed by
// the nearest neighbour of a1 in range; without one a fixed perpendicular is used.
BondHalfShape bondHalfShape(int type, double radius, int a1, int a2, const AtomListView& atoms,
                            std::span<const int> elements, std::span<const AtomTypeStyle> styles,
                            const CovalentRadii& radii, float boxEdgeXf);

}  // namespace kelvor
