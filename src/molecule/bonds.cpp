// Bond detection and bond-list files; distances in picometres.
#include "molecule/bonds.h"

#include "platform/replace_file.h"
#include "platform/text_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace kelvor {

// The radii are in hundredths of an Angstrom, which are picometres. The electronegativity
// difference shortens the expected bond and the factor 1.1 adds a tolerance: radii 77 and 66 with
// a difference of 100 give (143 - 8) * 1.1 = 148.5 pm.
double bondLimitPm(const CovalentRadii& radii, int ei, int ej) {
    double enDiff = std::abs(static_cast<int>(electronegativity(ei)) - static_cast<int>(electronegativity(ej)));
    return (covalentRadius(radii, ei) + covalentRadius(radii, ej) - 0.08 * enDiff) * 1.1;
}

// Without the electronegativity term this limit is never below bondLimitPm, so line bonds can join
// a polar pair that the cylinder rule leaves apart. Radii 77 and 66 give 157.3 pm.
double lineBondLimitPm(const CovalentRadii& radii, int ei, int ej) {
    return (covalentRadius(radii, ei) + covalentRadius(radii, ej)) * 1.1;
}

// Two radii of 76 and equal electronegativities give a limit of 167.2 pm: 154 pm is then a single
// bond, and 134 pm a double one because it is more than 21.6 below the limit. A distance equal to
// the limit, or NaN, is no bond. Pairs with hydrogen are never double.
int bondTypeAtDistance(const CovalentRadii& radii, int ei, int ej, bool hydrogenInvolved, double d) {
    double limit = bondLimitPm(radii, ei, ej);
    if (!(d < limit)) return kNoBond;
    if (!hydrogenInvolved && limit - d > 21.6) return kDoubleBond;
    return kSingleBond;
}

// Here scale turns unit-box lengths into Angstrom and the factor 100 turns those into picometres:
// 0.1 apart at scale 15 is 150 pm. The coordinates are widened before subtracting, so that the
// difference is not rounded to float.
double distancePm(const std::array<float, 3>& p, const std::array<float, 3>& q, double scale) {
    double dx = static_cast<double>(p[0]) - q[0];
    double dy = static_cast<double>(p[1]) - q[1];
    double dz = static_cast<double>(p[2]) - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) * scale * 100;
}

namespace {
// The words are views into the line, so they may be used only while its text lives. The casts to
// unsigned char are needed because isspace is undefined for negative values, which bytes above 127
// can be.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool parseInt(std::string_view word, int& value) {
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over here.
    if (first != last && *first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The whole word must be a number: "12a" and "1.5" are refused. The value may already hold the
    // leading digits then, so callers must not use it after a false result.
    return ec == std::errc() && ptr == last;
}

// Two atoms' names through a format of four texts.
std::string formatNames(const char* fmt, const std::string& a, const std::string& b, const std::string& c,
                        const std::string& d) {
    return format(fmt, a.c_str(), b.c_str(), c.c_str(), d.c_str());
}

Vec3 positionOf(const AtomListView& atoms, int i) {
    const auto& p = atoms.positions[i];
    return {p[0], p[1], p[2]};
}
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Atoms sorted into cubic cells at least `reach` wide (unit-box units), so that every
// atom closer than `reach` to an atom lies in its cell or one of the 26 around it. The
// pair rules keep their order by looking at those candidates in ascending order: atoms
// outside them are farther than any rule's limit, so the result is the pairwise one.
class CellList {
public:
    // Unusable (usable() false) when reach is not a positive number or the positions
    // span too many cells for integer cell numbers; callers then test every pair.
    CellList(const AtomListView& atoms, int count, double reach) {
        if (!(reach > 0) || !std::isfinite(reach)) return;
        reach_ = reach * (1 + 1e-6);  // rounding of the distances must not lose a pair
        cells_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            Key key;
            // Such an atom is in no cell and, through the same test in candidates, also gets an
            // empty candidate list.
            if (!keyOf(atoms.positions[i], key)) continue;  // not finite: it bonds with nothing
            cells_[key].push_back(i);
        }
        usable_ = true;
    }
    bool usable() const { return usable_; }
    // The atoms other than `i` in the cells around atom i, ascending.
    void candidates(const AtomListView& atoms, int i, std::vector<int>& out) const {
        out.clear();
        Key key;
        if (!keyOf(atoms.positions[i], key)) return;
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    // A lookup with find, not with operator[], keeps the method const and adds no
                    // empty cells for the neighbours.
                    auto found = cells_.find(Key{key.x + dx, key.y + dy, key.z + dz});
                    if (found == cells_.end()) continue;
                    for (int j : found->second)
                        if (j != i) out.push_back(j);
                }
        // Within one cell the indices already ascend, but the 27 cells are visited by position.
        // Without the sort, bonds would be found, and therefore numbered, in another order than
        // the plain loop over all pairs gives.
        std::sort(out.begin(), out.end());
    }

private:
    struct Key {
        long long x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<long long>()(k.x * 73856093LL ^ k.y * 19349663LL ^ k.z * 83492791LL);
        }
    };
    bool keyOf(const std::array<float, 3>& p, Key& key) const {
        long long c[3];
        for (int a = 0; a < 3; ++a) {
            // Rounding down, not towards zero, gives all cells the same width: -0.5 goes to cell
            // -1 instead of sharing cell 0 with 0.5.
            const double cell = std::floor(p[a] / reach_);
            if (!std::isfinite(cell) || std::fabs(cell) > 1e15) return false;
            c[a] = static_cast<long long>(cell);
        }
        key = {c[0], c[1], c[2]};
        return true;
    }
    double reach_ = 0;
    bool usable_ = false;
    std::unordered_map<Key, std::vector<int>, KeyHash> cells_;
};

// The largest covalent radius among the first `count` atoms (hundredths of an Angstrom).
int largestRadius(const std::vector<int>& elements, const CovalentRadii& radii) {
    // With no atoms this stays 0; the reach made from it is then not positive, and CellList
    // reports itself unusable.
    int largest = 0;
    for (int e : elements) largest = std::max<int>(largest, covalentRadius(radii, e));
    return largest;
}

// "  %4d %4d    %1d\n" of a "bondlist.out" line, without printf's cost per line.
void appendPairTail(std::string& out, int i, int j, int type) {
    // The longest line fits: three ints of at most 11 characters, the seven fixed spaces and the
    // line end make 41.
    char buffer[48];
    char* p = buffer;
    auto field = [&p](int value, int width) {
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        (void)ec;
        // The value is right-aligned: 7 in width 4 gets three spaces. A value wider than its field
        // gets none and is written in full, as printf does.
        for (long pad = width - (end - digits); pad > 0; --pad) *p++ = ' ';
        for (const char* d = digits; d < end; ++d) *p++ = *d;
    };
    *p++ = ' ';
    *p++ = ' ';
    field(i, 4);
    *p++ = ' ';
    field(j, 4);
    for (int k = 0; k < 4; ++k) *p++ = ' ';
    field(type, 1);
    *p++ = '\n';
    out.append(buffer, static_cast<std::size_t>(p - buffer));
}

// "%2s%-6s" of every atom: the two halves of a "bondlist.out" line.
std::vector<std::string> bondListNames(const AtomListView& atoms, int count) {
    // Element "C" with label "1" gives " C1     ", eight characters. Formatting each atom once
    // lets detectCylinderBonds join two ready halves for each of the count * (count - 1) lines.
    std::vector<std::string> names(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        names[static_cast<std::size_t>(i)] = formatNames("%2s%-6s%s%s", atoms.elements[i], atoms.labels[i], "", "");
    return names;
}
}  // namespace

BondListFile parseBondList(std::string_view text, int atomCount, std::string_view path) {
    BondListFile result;
    int lineNumber = 0;
    // A bond listed again (the same first and second atom) is drawn once: the first line
    // counts, the repeats are counted for one message instead of drawn over each other.
    std::unordered_set<std::uint64_t> listed;
    int repeats = 0, firstRepeat = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a line end is still parsed; pos then becomes one past the size and
        // ends the loop.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (lineNumber == 1) continue;  // header
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto words = splitWords(line);
        if (words.empty()) continue;
        BondListEntry e;
        e.line = lineNumber;
        char message[400];
        // The first two words are names and are ignored, as is anything after the fifth word. The
        // size test must come first because the others index into words.
        if (words.size() < 5 || !parseInt(words[2], e.first) || !parseInt(words[3], e.second) ||
            !parseInt(words[4], e.type)) {
            std::snprintf(message, sizeof message,
                          "%.*s line %d: \"%.*s\" is not a bond line (two words, two atom numbers and a "
                          "type); skipped\n",
                          static_cast<int>(path.size()), path.data(), lineNumber,
                          static_cast<int>(std::min<std::size_t>(line.size(), 200)), line.data());
            result.messages.push_back(message);
            continue;
        }
        // Type 0 is dropped before the range and repeat checks. Such a line gives no message even
        // with a bad atom number, and it does not claim the pair, so a later line with another
        // type still counts.
        if (e.type == kNoBond) continue;
        if (e.first < 0 || e.first >= atomCount || e.second < 0 || e.second >= atomCount) {
            std::snprintf(message, sizeof message,
                          "%.*s line %d: atom number %d outside 0..%d; skipped\n", static_cast<int>(path.size()),
                          path.data(), lineNumber, (e.first < 0 || e.first >= atomCount) ? e.first : e.second,
                          atomCount - 1);
            result.messages.push_back(message);
            continue;
        }
        // The key is the ordered pair, first atom in the upper 32 bits, so "1 2" and "2 1" are
        // different bonds and both are kept. This matters because bondHalfShape draws only the
        // half at the first atom, and the full bond needs both lines.
        const std::uint64_t pair = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(e.first)) << 32) |
                                   static_cast<std::uint32_t>(e.second);
        if (!listed.insert(pair).second) {
            if (repeats++ == 0) firstRepeat = lineNumber;
            continue;
        }
        result.entries.push_back(e);
    }
    if (repeats > 0) {
        char message[400];
        std::snprintf(message, sizeof message,
                      "%.*s: %d lines repeat a bond listed before (the first at line %d); each bond is drawn once, as "
                      "its first line says\n",
                      static_cast<int>(path.size()), path.data(), repeats, firstRepeat);
        result.messages.push_back(message);
    }
    return result;
}

const char* const kBondListOutHeader =
    "bondname(ignored) Atom_nuber1  Atom_nuber2 type (Atom nubers start with 0) (type 1=bond 0=no bond "
    "2=dashed bond 3=double bond)\n";

// This is the line detectCylinderBonds assembles from bondListNames and appendPairTail, so a
// change to the layout has to be made in all of them. The names contribute the first two words and
// the tail the last three that parseBondList expects.
std::string bondListOutLine(const AtomListView& atoms, int i, int j, int type) {
    char tail[64];
    std::snprintf(tail, sizeof tail, "  %4d %4d    %1d\n", i, j, type);
    return formatNames("%2s%-6s%2s%-6s", atoms.elements[i], atoms.labels[i], atoms.elements[j], atoms.labels[j]) + tail;
}

BondPlan cylinderBondsFromList(const BondListFile& list, const AtomListView& atoms, int count) {
    BondPlan plan;
    plan.fromList = true;
    // Name numbers of bonds follow those of the atoms. With count 10 the first bond gets number
    // 11, and the empty text put into names next makes names[1] its name: names[k] belongs to
    // number count + k.
    plan.firstName = plan.lastName = count;
    plan.names.emplace_back();
    for (const auto& e : list.entries) {
        // The entries are checked again, against the atom list itself, because count is not
        // clamped here and the list may have been parsed for another number of atoms.
        if (e.type == kNoBond || e.first >= atoms.size() || e.second >= atoms.size()) continue;
        ++plan.lastName;
        char type[32];
        std::snprintf(type, sizeof type, " %d\n", e.type);
        plan.names.push_back(formatNames("%s%s---%s%s", atoms.elements[e.first], atoms.labels[e.first],
                                    atoms.elements[e.second], atoms.labels[e.second]) +
                             type);
        plan.bonds.push_back({e.first, e.second, e.type, plan.lastName});
    }
    return plan;
}

BondPlan detectCylinderBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii) {
    // A count beyond the atom list, or a negative one, is brought into range before it sizes
    // vectors and bounds the loops.
    count = std::clamp(count, 0, atoms.size());
    BondPlan plan;
    plan.firstName = plan.lastName = count;
    plan.names.emplace_back();
    std::vector<int> e = elementIndices(atoms, count);
    // No limit exceeds (r_i + r_j) * 1.1 pm; in unit-box units that is the cells' reach.
    const CellList cells(atoms, count, largestRadius(e, radii) * 2 * 1.1 / (scale * 100));
    const std::vector<std::string> names = bondListNames(atoms, count);
    // typeOf holds one row, the bond types from atom i to every other atom. Between rows all its
    // entries are kNoBond, which is what the output loop relies on for atoms that are not
    // candidates.
    std::vector<int> candidates, typeOf(static_cast<std::size_t>(count), kNoBond);
    std::string& out = plan.bondListOut;
    // The product is taken in long long: 50000 atoms have about 2.5e9 ordered pairs, more than a
    // 32-bit int holds.
    const bool writeOut = static_cast<long long>(count) * (count - 1) <= kMaxBondListOutPairs;
    if (writeOut) {
        out = kBondListOutHeader;
        std::size_t nameBytes = 0;
        for (const std::string& name : names) nameBytes += name.size();
        // Each name appears count - 1 times as first and as often as second atom. The tail takes
        // 17 bytes: 2 + 4 + 1 + 4 + 4 + 1 and the line end. Atom numbers above 9999 need more, and
        // the string then simply grows.
        out.reserve(out.size() + 2 * nameBytes * static_cast<std::size_t>(std::max(count - 1, 0)) +
                    static_cast<std::size_t>(count) * static_cast<std::size_t>(std::max(count - 1, 0)) * 17);
    } else {
        char message[200];
        std::snprintf(message, sizeof message,
                      "bondlist.out is not written: %d atoms would give %lld lines (at most %lld are written)\n", count,
                      static_cast<long long>(count) * (count - 1), kMaxBondListOutPairs);
        plan.messages.push_back(message);
    }
    for (int i = 0; i < count; ++i) {
        if (cells.usable()) {
            cells.candidates(atoms, i, candidates);
        } else {
            // Without usable cells all other atoms are candidates, also in ascending order, so the
            // rest of the loop is the same for both ways.
            candidates.clear();
            for (int j = 0; j < count; ++j)
                if (j != i) candidates.push_back(j);
        }
        for (int j : candidates) {
            double d = distancePm(atoms.positions[i], atoms.positions[j], scale);
            bool hydrogen = atoms.elements[i] == "H" || atoms.elements[j] == "H";
            int t = bondTypeAtDistance(radii, e[i], e[j], hydrogen, d);
            typeOf[static_cast<std::size_t>(j)] = t;
            if (t != kNoBond) {
                ++plan.lastName;
                plan.names.push_back(formatNames("%s%s---%s%s", atoms.elements[i], atoms.labels[i], atoms.elements[j],
                                            atoms.labels[j]));
                // Candidates include atoms below and above i, so a bond between 2 and 5 is stored
                // as (2,5) and again as (5,2), each with its own name number. The two entries are
                // the two halves that bondHalfShape shapes.
                plan.bonds.push_back({i, j, t, plan.lastName});
            }
        }
        // Every ordered pair has its line; the pairs outside the cells are no bonds.
        for (int j = 0; writeOut && j < count; ++j) {
            if (j == i) continue;
            out += names[static_cast<std::size_t>(i)];
            out += names[static_cast<std::size_t>(j)];
            appendPairTail(out, i, j, typeOf[static_cast<std::size_t>(j)]);
        }
        // Only the entries this row set are reset, which costs far less than refilling the vector
        // when atoms have few neighbours.
        for (int j : candidates) typeOf[static_cast<std::size_t>(j)] = kNoBond;
    }
    return plan;
}

// Line bonds take numbers after count like cylinder bonds, but names stays empty.
BondPlan lineBondsFromList(const BondListFile& list, int count) {
    BondPlan plan;
    plan.fromList = true;
    plan.firstName = plan.lastName = count;
    for (const auto& e : list.entries) {
        if (e.type == kNoBond || e.first >= count || e.second >= count) continue;
        ++plan.lastName;
        plan.bonds.push_back({e.first, e.second, e.type, plan.lastName});
    }
    return plan;
}

BondPlan detectLineBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii) {
    count = std::clamp(count, 0, atoms.size());
    BondPlan plan;
    plan.firstName = plan.lastName = count;
    std::vector<int> e = elementIndices(atoms, count);
    // The line limit is exactly 1.1 times the sum of the radii, so the reach made from twice the
    // largest radius covers it as well.
    const CellList cells(atoms, count, largestRadius(e, radii) * 2 * 1.1 / (scale * 100));
    std::vector<int> candidates;
    for (int i = 0; i < count; ++i) {
        if (cells.usable()) {
            cells.candidates(atoms, i, candidates);
        } else {
            candidates.clear();
            for (int j = i + 1; j < count; ++j) candidates.push_back(j);
        }
        // The cells deliver atoms on both sides of i, so j > i keeps one entry per pair, unlike
        // the two halves of the cylinder bonds. The type is always single here, however short the
        // distance.
        for (int j : candidates)
            if (j > i && distancePm(atoms.positions[i], atoms.positions[j], scale) < lineBondLimitPm(radii, e[i], e[j])) {
                ++plan.lastName;
                plan.bonds.push_back({i, j, kSingleBond, plan.lastName});
            }
    }
    return plan;
}

BondPlan prepareCylinderBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii,
                              const std::string& inPath, const std::string& outPath) {
    count = std::clamp(count, 0, atoms.size());
    std::string text;
    // The list branch runs when readWholeFile reports no failure, and it replaces detection
    // completely: a file that holds only a header gives a plan without bonds.
    if (!readWholeFile(inPath, text)) {
        BondListFile list = parseBondList(text, count, inPath);
        BondPlan plan = cylinderBondsFromList(list, atoms, count);
        plan.messages = std::move(list.messages);
        return plan;
    }
    BondPlan plan = detectCylinderBonds(atoms, count, scale, radii);
    // Written whole or not at all: a user edits this file into bondlist.in.
    if (!plan.bondListOut.empty()) {
        if (std::optional<std::string> failure = replaceFileWithText(outPath, plan.bondListOut)) {
            plan.messages.push_back("Can not write " + outPath + ": " + *failure + ".\n");
            plan.bondListOutFailed = true;
        }
    }
    return plan;
}

// The same choice between list and detection as in prepareCylinderBonds, but nothing is written to
// disk, and plan.messages can only come from the parsed list.
BondPlan prepareLineBonds(const AtomListView& atoms, int count, double scale, const CovalentRadii& radii,
                          const std::string& inPath) {
    count = std::clamp(count, 0, atoms.size());
    std::string text;
    if (!readWholeFile(inPath, text)) {
        BondListFile list = parseBondList(text, count, inPath);
        BondPlan plan = lineBondsFromList(list, count);
        plan.messages = std::move(list.messages);
        return plan;
    }
    return detectLineBonds(atoms, count, scale, radii);
}

BondHalfShape bondHalfShape(int type, double radius, int a1, int a2, const AtomListView& atoms,
                            std::span<const int> elements, std::span<const AtomTypeStyle> styles,
                            const CovalentRadii& radii, float boxEdgeXf) {
    BondHalfShape shape;
    shape.radius = radius;
    shape.type = type;
    int e1 = a1 < static_cast<int>(elements.size()) ? elements[a1] : -1;
    // A bond entry in the styles overrides colour, radius and type together. It has to be applied
    // before the tests for double and dashed bonds below, since those look at shape.type and not
    // at the argument.
    if (const AtomTypeStyle* bond = bondStyle(styles)) {
        shape.color = bond->color;
        // The style's radius is divided by the box edge to get unit-box units: 0.15 with an edge
        // of 15 gives 0.01. Without a positive edge the caller's radius stays.
        if (boxEdgeXf > 0) shape.radius = bond->radius / boxEdgeXf;
        shape.type = kPlainBond;
    } else {
        shape.color = sphereAppearance(e1, styles, radii).color;
    }

    Vec3 p1 = positionOf(atoms, a1);
    Vec3 d = sub(p1, positionOf(atoms, a2));
    double length = norm(d);
    BondCylinder cyl;
    // The cylinder reaches from a1 to the midpoint; the call with the two atoms exchanged gives
    // the other half, coloured after its own atom.
    cyl.length = length / 2;
    // This is (0,0,1) x D, with D pointing from a2 to a1. Turning +z about it by the angle between
    // them gives D, and the added 180 degrees reverse that to point from a1 to a2. For D = (1,0,0)
    // the axis is (0,1,0) and the angle 270, which takes +z to (-1,0,0).
    Vec3 axis{-d[1], d[0], 0};
    double axisLength = norm(axis);
    if (length > 0 && axisLength > 1e-12 * length) {
        // Rounding can push the quotient slightly past 1, where acos gives NaN.
        double c = std::clamp(d[2] / length, -1.0, 1.0);
        cyl.angleDeg = std::acos(c) * (180 / 3.141592653589793) + 180;
        cyl.axis = axis;
    } else {
        // Along z (or zero length): the axis (0,0,1) x D vanishes; turning about x by
        // 180 degrees (D up) or 360 degrees (D down) still points +z from a1 to a2.
        cyl.angleDeg = (d[2] >= 0 ? 0.0 : 180.0) + 180;
        cyl.axis = {1, 0, 0};
    }

    Vec3 side{0, 0, 0};
    if (shape.type == kDoubleBond) {
        double best = 1000;
        bool found = false;
        // The two strands should lie in the plane of the surrounding atoms, so the nearest
        // neighbour of a1 other than a2 is looked for. It must be within 2.1 times the sum of the
        // radii: 319.2 pm for two radii of 76.
        for (int i = 0; i < static_cast<int>(elements.size()) && i < atoms.size(); ++i) {
            if (i == a1 || i == a2) continue;
            Vec3 w = sub(p1, positionOf(atoms, i));
            double di = norm(w) * boxEdgeXf * 100;
            if (!(di < (covalentRadius(radii, e1) + covalentRadius(radii, elements[i])) * 2.1 && di < best)) continue;
            // (w x D) x D is perpendicular to the bond, in the plane of the bond and atom i, and
            // points to that atom's side. For D = (1,0,0) and w = (0,1,0), so that atom i lies
            // below a1 in y, it is (0,-1,0).
            Vec3 s = cross(cross(w, d), d);
            double ls = norm(s);
            if (!(ls > 0) || !std::isfinite(ls)) continue;  // on the bond's line: no plane
            // best is lowered only after the direction has proved usable, so an atom on the bond's
            // line does not shut out one farther away.
            best = di;
            side = {s[0] / ls, s[1] / ls, s[2] / ls};
            found = true;
        }
        // With no neighbour to fix a plane, any perpendicular direction will do: D x z, or D x x
        // for a bond along z. Atoms at the same place leave no direction at all and get the x
        // axis.
        if (!found) {
            Vec3 s = cross(d, Vec3{0, 0, 1});
            if (!(norm(s) > 1e-12 * length)) s = cross(d, Vec3{1, 0, 0});
            double ls = norm(s);
            side = ls > 0 ? Vec3{s[0] / ls, s[1] / ls, s[2] / ls} : Vec3{1, 0, 0};
        }
        // Each strand is moved by 1.5 radii, so the centres are 3 radii apart and a gap of one
        // radius stays between the surfaces: with radius 0.01 the offsets are 0.015 to each side.
        double o = 1.5 * shape.radius;
        shape.doubled = true;
        shape.offset = cyl;
        shape.offset.origin = {p1[0] - o * side[0], p1[1] - o * side[1], p1[2] - o * side[2]};
        shape.main = cyl;
        shape.main.origin = {p1[0] + o * side[0], p1[1] + o * side[1], p1[2] + o * side[2]};
    } else {
        shape.main = cyl;
        shape.main.origin = p1;
    }
    shape.dashed = shape.type == kDashedBond;
    return shape;
}

}  // namespace kelvor
