// CIF syntax through gemmi; the meaning of the tags is this program's own.
#include "input/cif_reader.h"

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>


#include "platform/text_format.h"

namespace kelvor {

namespace cif = gemmi::cif;

namespace {

// The number of a CIF value, or nothing for "?", "." and text that is not a number.
std::optional<double> numberOf(const std::string& raw) {
    double v = cif::as_number(raw);
    if (std::isnan(v)) return std::nullopt;
    return v;
}

std::optional<double> cellValue(cif::Block& block, const char* tag) {
    const std::string* raw = block.find_value(tag);
    if (!raw) return std::nullopt;
    return numberOf(*raw);
}

cif::Block* structureBlock(cif::Document& doc) {
    for (cif::Block& block : doc.blocks)
        if (block.find_value("_cell_length_a") || block.find_values("_atom_site_fract_x").item() ||
            block.find_values("_atom_site_aniso_label").item())
            return &block;
    return nullptr;
}

void applyCell(cif::Block& block, UnitCell& cell) {
    static const char* const tags[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                        "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
    double* targets[6] = {&cell.cellA, &cell.cellB, &cell.cellC, &cell.cellAlpha, &cell.cellBeta, &cell.cellGamma};
    for (int k = 0; k < 6; ++k)
        if (auto v = cellValue(block, tags[k])) {
            *targets[k] = *v;
            cell.derivedValid = false;
        }
}

// Value of column `n` of a row as a number, when the column exists and holds one.
std::optional<double> columnNumber(cif::Table::Row& row, int n) {
    if (!row.has(n)) return std::nullopt;
    return numberOf(row[n]);
}

// Displacement parameters of real crystals stay below a few Angstrom^2; one of 10 would
// move an atom by 3 Angstrom on average, and a larger one draws an ellipsoid across the
// whole picture.
constexpr double kMaxPlausibleU = 10.0;

bool plausibleU(double u) { return std::fabs(u) <= kMaxPlausibleU; }

// The line a column's value was read from: the "loop_" line for a loop, the tag's own
// line for a single item; -1 when gemmi kept none.
int lineOfColumn(const cif::Table& table, int column) {
    if (table.loop_item) return table.loop_item->line_number;
    if (column < 0 || static_cast<std::size_t>(column) >= table.positions.size()) return -1;
    const int position = table.positions[static_cast<std::size_t>(column)];
    if (position < 0 || static_cast<std::size_t>(position) >= table.bloc.items.size()) return -1;
    return table.bloc.items[static_cast<std::size_t>(position)].line_number;
}

// "NAME line N" for a value of `table`, "line N, row R" inside a loop.
std::string placeOfValue(const std::string& fileName, const cif::Table& table, int column, int row) {
    const int line = lineOfColumn(table, column);
    std::string place = line > 0 ? format("%s line %d", fileName.c_str(), line) : fileName;
    if (table.loop_item) place += format(" (the loop's row %d)", row + 1);
    return place;
}

// ---------------------------------------------------------------- matching by position

// A site of the atom-site loop: its label, element (from the type symbol, else the
// label's leading letters; empty when neither tells), fractional place, Uiso.
struct Site {
    std::string label;
    std::string element;
    Vec3 fractional{};
    bool placed = false;  // all three coordinates given
    std::optional<double> uiso;
};

std::string elementOfSymbol(const std::string& text) {
    std::string e;
    for (char ch : text) {
        if (!std::isalpha(static_cast<unsigned char>(ch))) break;
        if (e.size() == 1 && !std::islower(static_cast<unsigned char>(ch))) break;
        e += ch;
        if (e.size() == 2) break;
    }
    return e;
}

// Grid element (the program's symbols: iodine is "J") against a site element, ignoring case.
bool sameElement(const std::string& grid, const std::string& site) {
    if (site.empty()) return true;
    auto norm = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s == "j" ? std::string("i") : s;
    };
    return norm(grid) == norm(site);
}

// Largest distance (A) between a grid atom and a site image still taken as the same atom.
constexpr double kMatchTolerance = 0.25;

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}
Mat3 transposed(const Mat3& m) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}
std::optional<Mat3> inverted(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (!(std::fabs(det) > 1e-12) || !std::isfinite(det)) return std::nullopt;
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// A placement of the crystal in the grid frame: grid = rotation * crystal Cartesian + shift.
struct Placement {
    Mat3 rotation;
    Vec3 shift;
};

// The site whose image (lattice translations included) lies within the tolerance of
// `grid`, or -1 when none does or two do (then the place does not tell the atom).
int siteAt(const Vec3& grid, const std::string& element, const Placement& p, const std::vector<Site>& sites,
           const Mat3& cellMatrix, const Mat3& toFractional) {
    Vec3 d{grid[0] - p.shift[0], grid[1] - p.shift[1], grid[2] - p.shift[2]};
    const Vec3 crystal = times(transposed(p.rotation), d);
    const Vec3 f = times(toFractional, crystal);
    int found = -1;
    for (std::size_t s = 0; s < sites.size(); ++s) {
        if (!sites[s].placed || !sameElement(element, sites[s].element)) continue;
        Vec3 diff;
        for (int k = 0; k < 3; ++k) diff[k] = f[k] - sites[s].fractional[k] - std::round(f[k] - sites[s].fractional[k]);
        // The nearest image of a skewed cell may lie one cell beyond the rounded one.
        bool near = false;
        for (int n = 0; n < 27 && !near; ++n) {
            const Vec3 shifted{diff[0] + (n % 3 - 1), diff[1] + (n / 3 % 3 - 1), diff[2] + (n / 9 - 1)};
            const Vec3 c = times(cellMatrix, shifted);
            near = c[0] * c[0] + c[1] * c[1] + c[2] * c[2] <= kMatchTolerance * kMatchTolerance;
        }
        if (!near) continue;
        if (found >= 0) return -1;
        found = static_cast<int>(s);
    }
    return found;
}

// For every atom the site it is, or -1.
std::vector<int> matchAll(const std::vector<Vec3>& grid, const AtomListView& atoms, const Placement& p,
                          const std::vector<Site>& sites, const Mat3& cellMatrix, const Mat3& toFractional,
                          std::size_t limit) {
    std::vector<int> match(std::min(grid.size(), limit), -1);
    for (std::size_t k = 0; k < match.size(); ++k)
        match[k] = siteAt(grid[k], atoms.elements[k], p, sites, cellMatrix, toFractional);
    return match;
}

std::size_t matchedCount(const std::vector<int>& match) {
    return static_cast<std::size_t>(std::count_if(match.begin(), match.end(), [](int s) { return s >= 0; }));
}

// The placement under which most atoms find a site: the frame of the first three rows and
// atoms (the order both files share in the common case), the frame of the sites labelled
// like the first three atoms, the crystal frame taken unturned and shifted onto the first
// atom (cube files written by periodic codes), and the frames of site triples whose
// elements and distances are those of the first three atoms (any labelling and order).
// Candidates are scored on the first atoms, the best one on all. Empty when none places
// three atoms and half of all.
std::optional<std::pair<Placement, std::vector<int>>> placeByPosition(const std::vector<Vec3>& grid,
                                                                      const AtomListView& atoms,
                                                                      const std::vector<Site>& sites,
                                                                      UnitCell& cell) {
    // Fewer than three atoms cannot fix how the crystal is turned in the grid frame, nor
    // can fewer than four sites (the rule of the order-based alignment).
    if (grid.size() < 3 || sites.size() < 4 || !cellUsable(cell)) return std::nullopt;
    const Mat3 cellMatrix = orthogonalisationMatrix(cell);
    const std::optional<Mat3> toFractional = inverted(cellMatrix);
    if (!toFractional) return std::nullopt;
    std::vector<Vec3> crystal(sites.size());
    for (std::size_t s = 0; s < sites.size(); ++s) crystal[s] = times(cellMatrix, sites[s].fractional);

    // Each candidate is scored on the first atoms as it comes; one that places them all
    // ends the search.
    const std::size_t probe = std::min<std::size_t>(12, grid.size());
    std::optional<Placement> best;
    std::size_t bestScore = 0;
    auto consider = [&](const Placement& p) {
        if (bestScore == probe) return;
        const std::size_t score = matchedCount(matchAll(grid, atoms, p, sites, cellMatrix, *toFractional, probe));
        if (score > bestScore) {
            bestScore = score;
            best = p;
        }
    };
    auto addFrameAt = [&](const Vec3& c0, const Vec3& c1, const Vec3& c2) {
        std::optional<Mat3> f = alignStructureFrame(c0, c1, c2, grid[0], grid[1], grid[2]);
        if (!f) return;
        const Mat3 r = transposed(*f);
        const Vec3 c = times(r, c0);
        consider({r, {grid[0][0] - c[0], grid[0][1] - c[1], grid[0][2] - c[2]}});
    };
    auto addFrame = [&](int s0, int s1, int s2) { addFrameAt(crystal[s0], crystal[s1], crystal[s2]); };
    if (sites.size() >= 3 && sites[0].placed && sites[1].placed && sites[2].placed) addFrame(0, 1, 2);
    int named[3] = {-1, -1, -1};
    for (int k = 0; k < 3 && k < atoms.size(); ++k)
        for (std::size_t s = 0; s < sites.size(); ++s)
            if (sites[s].placed && (sites[s].label == atoms.name(k) ||
                                    sites[s].label == atoms.elements[k] + "(" + atoms.labels[k] + ")")) {
                named[k] = static_cast<int>(s);
                break;
            }
    if (named[0] >= 0 && named[1] >= 0 && named[2] >= 0) addFrame(named[0], named[1], named[2]);
    for (std::size_t s = 0; s < sites.size(); ++s)
        if (sites[s].placed && sameElement(atoms.elements[0], sites[s].element))
            consider({identityMatrix(),
                      {grid[0][0] - crystal[s][0], grid[0][1] - crystal[s][1], grid[0][2] - crystal[s][2]}});
    // Any labelling and order, any turn: site triples (images one cell around included)
    // with the elements and distances of the first three atoms.
    auto distance = [](const Vec3& a, const Vec3& b) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    const double d01 = distance(grid[0], grid[1]), d02 = distance(grid[0], grid[2]), d12 = distance(grid[1], grid[2]);
    const double slack = kMatchTolerance;
    auto image = [&](std::size_t s, int n) {
        const Vec3 f{sites[s].fractional[0] + (n % 3 - 1), sites[s].fractional[1] + (n / 3 % 3 - 1),
                     sites[s].fractional[2] + (n / 9 - 1)};
        return times(cellMatrix, f);
    };
    // A bound on the work for large cells whose first atoms fit many triples.
    const std::size_t kMaxTriads = 4096;
    std::size_t triads = bestScore == probe ? kMaxTriads : 0;
    for (std::size_t s0 = 0; s0 < sites.size() && triads < kMaxTriads; ++s0) {
        if (!sites[s0].placed || !sameElement(atoms.elements[0], sites[s0].element)) continue;
        for (std::size_t s1 = 0; s1 < sites.size() && triads < kMaxTriads; ++s1) {
            if (!sites[s1].placed || !sameElement(atoms.elements[1], sites[s1].element)) continue;
            for (int n1 = 0; n1 < 27 && triads < kMaxTriads; ++n1) {
                const Vec3 c1 = image(s1, n1);
                if (std::fabs(distance(crystal[s0], c1) - d01) > slack) continue;
                for (std::size_t s2 = 0; s2 < sites.size() && triads < kMaxTriads; ++s2) {
                    if (!sites[s2].placed || !sameElement(atoms.elements[2], sites[s2].element)) continue;
                    for (int n2 = 0; n2 < 27 && triads < kMaxTriads; ++n2) {
                        const Vec3 c2 = image(s2, n2);
                        if (std::fabs(distance(crystal[s0], c2) - d02) > slack ||
                            std::fabs(distance(c1, c2) - d12) > slack)
                            continue;
                        addFrameAt(crystal[s0], c1, c2);
                        triads = bestScore == probe ? kMaxTriads : triads + 1;
                    }
                }
            }
        }
    }

    if (!best) return std::nullopt;
    std::vector<int> match = matchAll(grid, atoms, *best, sites, cellMatrix, *toFractional, grid.size());
    // A few atoms of another structure can fit by chance: at least half must find a site.
    const std::size_t found = matchedCount(match);
    if (found < 3 || 2 * found < match.size()) return std::nullopt;
    return std::make_pair(*best, std::move(match));
}

// "N1 C2 O3", at most 20 names and then how many more.
std::string namesOf(const AtomListView& atoms, const std::vector<int>& which) {
    std::string text;
    for (std::size_t q = 0; q < which.size() && q < 20; ++q) text += (q ? " " : "") + atoms.name(which[q]);
    if (which.size() > 20) text += format(" and %zu more", which.size() - 20);
    return text;
}

}  // namespace

StructureDisplacements parseCif(std::string_view text, std::string_view name, UnitCell& cell,
                                const AtomListView& atoms, double boxEdgeX) {
    StructureDisplacements out;
    const int count = atoms.size();
    const std::string fileName(name);
    cif::Document doc;
    try {
        doc = cif::read_memory(text.data(), text.size(), fileName.c_str());
    } catch (const std::exception& e) {
        out.warnings.push_back(format("%s: not a readable CIF (%s); no displacement parameters read\n",
                                       fileName.c_str(), escapedText(e.what()).c_str()));
        return out;
    }
    cif::Block* block = structureBlock(doc);
    if (!block) {
        out.warnings.push_back(format("%s: no data block with cell or atom-site data\n", fileName.c_str()));
        out.notes.push_back("CIF-File scaned!\n");
        return out;
    }
    applyCell(*block, cell);
    bool cellWarned = false;
    auto warnCell = [&] {
        if (cellWarned || cellUsable(cell)) return;
        cellWarned = true;
        out.warnings.push_back(format("%s: the cell (%s) cannot be used; coordinates and U values are taken "
                                       "unconverted\n",
                                       fileName.c_str(), describeCell(cell).c_str()));
    };

    auto ensureDisplacement = [&] {
        if (!out.displacement) out.displacement.emplace(count, std::array<double, 6>{});
    };

    // Atom-site loop: the sites with their places and Uiso.
    cif::Table table = block->find("_atom_site_", {"fract_x", "?fract_y", "?fract_z", "?U_iso_or_equiv", "?label",
                                                   "?type_symbol"});
    std::vector<Site> sites;
    const bool haveZ = table.ok() && table.has_column(2);
    if (table.ok()) {
        double xyz[3] = {0, 0, 0};
        const int rows = static_cast<int>(table.length());
        for (int s = 0; s < rows; ++s) {
            cif::Table::Row row = table[s];
            for (int k = 0; k < 3; ++k)
                if (auto v = columnNumber(row, k)) xyz[k] = *v;
            Site site;
            site.fractional = {xyz[0], xyz[1], xyz[2]};
            site.placed = haveZ;
            site.uiso = columnNumber(row, 3);
            if (site.uiso && !plausibleU(*site.uiso)) {
                out.warnings.push_back(format("%s: U_iso_or_equiv %G is not plausible (at most %g Angstrom^2 in size); "
                                               "it is not used\n",
                                               placeOfValue(fileName, table, 3, s).c_str(), *site.uiso, kMaxPlausibleU));
                site.uiso.reset();
            }
            if (row.has(4)) site.label = cif::as_string(row[4]);
            site.element = elementOfSymbol(row.has(5) ? cif::as_string(row[5]) : site.label);
            sites.push_back(std::move(site));
        }
    }

    // Each atom of the grid finds its site by place, once the placement of the crystal in
    // the grid frame is known; when no placement fits, rows go by order and labels.
    std::vector<Vec3> grid(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) grid[static_cast<std::size_t>(k)] = gridFramePosition(atoms.positions[k], boxEdgeX);
    std::optional<std::pair<Placement, std::vector<int>>> placed;
    if (haveZ) {
        warnCell();
        placed = placeByPosition(grid, atoms, sites, cell);
    }
    std::vector<bool> given(static_cast<std::size_t>(count), false);  // the atom got values from the file

    if (table.ok()) {
        out.displacement.emplace(count, std::array<double, 6>{});
        auto& u = *out.displacement;
        if (placed) {
            out.frameRotation = transposed(placed->first.rotation);
            const std::vector<int>& match = placed->second;
            for (int k = 0; k < count; ++k) {
                const int s = match[static_cast<std::size_t>(k)];
                if (s >= 0 && sites[static_cast<std::size_t>(s)].uiso) {
                    const double v = *sites[static_cast<std::size_t>(s)].uiso;
                    u[k] = {v, v, v, 0, 0, 0};
                    given[static_cast<std::size_t>(k)] = true;
                }
            }
        } else {
            // The first three rows fix the frame, by order.
            const bool anyLabel = std::any_of(sites.begin(), sites.end(), [](const Site& s) { return !s.label.empty(); });
            Vec3 c[3], g[3];
            const int rows = static_cast<int>(sites.size());
            for (int s = 0; s < rows; ++s) {
                const Site& site = sites[static_cast<std::size_t>(s)];
                if (haveZ && s < 3) {
                    c[s] = fractionalToCartesian(cell, site.fractional[0], site.fractional[1], site.fractional[2]);
                    g[s] = s < count ? grid[static_cast<std::size_t>(s)] : Vec3{};
                }
                if (haveZ && s == 3) {
                    std::optional<Mat3> frame;
                    if (count >= 3) frame = alignStructureFrame(c[0], c[1], c[2], g[0], g[1], g[2]);
                    if (!frame) {
                        out.warnings.push_back(format(
                            "%s: the first three atoms do not fix a frame (%s); ellipsoids are not turned into the "
                            "grid frame\n",
                            fileName.c_str(),
                            count < 3 ? "the atom list has fewer than three atoms" : "they lie on one line or coincide"));
                        frame = identityMatrix();
                    }
                    out.frameRotation = frame;
                }
                // Without labels the rows go to the atoms by order.
                if (!anyLabel && s < count && site.uiso) {
                    u[s] = {*site.uiso, *site.uiso, *site.uiso, 0, 0, 0};
                    given[static_cast<std::size_t>(s)] = true;
                }
            }
            // With labels each atom takes the row that carries its name (C1 or C(1)).
            if (anyLabel)
                for (int k = 0; k < count; ++k)
                    for (const Site& site : sites)
                        if (site.uiso && (site.label == atoms.name(k) ||
                                          site.label == atoms.elements[k] + "(" + atoms.labels[k] + ")")) {
                            u[k] = {*site.uiso, *site.uiso, *site.uiso, 0, 0, 0};
                            given[static_cast<std::size_t>(k)] = true;
                            break;
                        }
        }
    }

    // Aniso loop: by position, a row gives its values to every atom that is its site (or
    // an image of it); otherwise rows find their atom by label, searching on from the
    // last match.
    cif::Table aniso =
        block->find("_atom_site_aniso_", {"label", "?U_11", "?U_22", "?U_33", "?U_12", "?U_13", "?U_23"});
    if (aniso.ok()) {
        ensureDisplacement();
        auto& u = *out.displacement;
        int searchStart = 0;
        const int rows = static_cast<int>(aniso.length());
        for (int r = 0; r < rows; ++r) {
            cif::Table::Row row = aniso[r];
            std::string value = cif::as_string(row[0]);
            std::vector<int> targets;
            std::string candidate;
            int k = count;
            if (placed) {
                const std::vector<int>& match = placed->second;
                for (int a = 0; a < count; ++a) {
                    const int s = match[static_cast<std::size_t>(a)];
                    if (s >= 0 && sites[static_cast<std::size_t>(s)].label == value) targets.push_back(a);
                }
                if (!targets.empty()) k = targets.front();
                candidate = k < count ? atoms.name(k) : value;
            } else {
                bool parenthesised = value.find('(') != std::string::npos;
                for (k = searchStart; k < count; ++k) {
                    candidate = parenthesised ? atoms.elements[k] + "(" + atoms.labels[k] + ")"
                                              : atoms.elements[k] + atoms.labels[k];
                    if (candidate == value) break;
                }
                // An unmatched label leaves the search start where it was, so that the
                // labels after it can still find their atoms.
                if (k < count) {
                    searchStart = k;
                    targets.push_back(k);
                }
            }
            out.notes.push_back(format("%s==%s  i=%d atmax=%d \n", candidate.c_str(), value.c_str(), k, count));
            if (targets.empty()) continue;
            std::array<double, 6> values = u[targets.front()];
            bool plausible = true;
            for (int n = 0; n < 6 && plausible; ++n)
                if (auto v = columnNumber(row, n + 1)) {
                    values[n] = *v;
                    if (!plausibleU(*v)) {
                        plausible = false;
                        out.warnings.push_back(format("%s: U value %G of %s is not plausible (at most %g Angstrom^2 in "
                                                       "size); the row is not used\n",
                                                       placeOfValue(fileName, aniso, n + 1, r).c_str(), *v,
                                                       value.c_str(), kMaxPlausibleU));
                    }
                }
            if (!plausible) continue;
            warnCell();
            values = convertDisplacement(cell, values);
            for (int a : targets) {
                u[a] = values;
                given[static_cast<std::size_t>(a)] = true;
            }
        }
    }

    // What was matched, and which atoms got nothing.
    const std::size_t matched = static_cast<std::size_t>(std::count(given.begin(), given.end(), true));
    out.notes.push_back(format("%s: displacement parameters for %zu of %d atoms, matched by %s\n", fileName.c_str(),
                                matched, count, placed ? "position" : "label"));
    if (matched < given.size() && (table.ok() || aniso.ok())) {
        std::vector<int> missing;
        for (int k = 0; k < count; ++k)
            if (!given[static_cast<std::size_t>(k)]) missing.push_back(k);
        out.warnings.push_back(format("%s: no displacement parameters for %zu atom%s: %s\n", fileName.c_str(),
                                       missing.size(), missing.size() == 1 ? "" : "s", namesOf(atoms, missing).c_str()));
    }
    out.notes.push_back("CIF-File scaned!\n");
    return out;
}

}  // namespace kelvor
