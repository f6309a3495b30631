// CIF syntax through gemmi; the meaning of the tags is this program's own.
#include "input/cif_reader.h"

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>


namespace kelvor {

namespace cif = gemmi::cif;

namespace {

std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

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
        out.warnings.push_back(printed("%s: not a readable CIF (%s); no displacement parameters read\n",
                                       fileName.c_str(), e.what()));
        return out;
    }
    cif::Block* block = structureBlock(doc);
    if (!block) {
        out.warnings.push_back(printed("%s: no data block with cell or atom-site data\n", fileName.c_str()));
        out.notes.push_back("CIF-File scaned!\n");
        return out;
    }
    applyCell(*block, cell);
    bool cellWarned = false;
    auto warnCell = [&] {
        if (cellWarned || cellUsable(cell)) return;
        cellWarned = true;
        out.warnings.push_back(printed("%s: the cell (%s) cannot be used; coordinates and U values are taken "
                                       "unconverted\n",
                                       fileName.c_str(), describeCell(cell).c_str()));
    };

    auto ensureDisplacement = [&] {
        if (!out.displacement) out.displacement.emplace(count, std::array<double, 6>{});
    };

    // Atom-site loop: rows belong to the atoms by order.
    cif::Table sites = block->find("_atom_site_", {"fract_x", "?fract_y", "?fract_z", "?U_iso_or_equiv"});
    if (sites.ok()) {
        out.displacement.emplace(count, std::array<double, 6>{});
        auto& u = *out.displacement;
        double xyz[3] = {0, 0, 0};
        Vec3 c[3], g[3];
        bool haveZ = sites.has_column(2);
        const int rows = static_cast<int>(sites.length());
        for (int s = 0; s < rows; ++s) {
            cif::Table::Row row = sites[s];
            for (int k = 0; k < 3; ++k)
                if (auto v = columnNumber(row, k)) xyz[k] = *v;
            if (haveZ && s < 3) {
                warnCell();
                c[s] = fractionalToCartesian(cell, xyz[0], xyz[1], xyz[2]);
                g[s] = s < count ? gridFramePosition(atoms.positions[s], boxEdgeX) : Vec3{};
            }
            if (haveZ && s == 3) {
                std::optional<Mat3> frame;
                if (count >= 3) frame = alignStructureFrame(c[0], c[1], c[2], g[0], g[1], g[2]);
                if (!frame) {
                    out.warnings.push_back(printed(
                        "%s: the first three atoms do not fix a frame (%s); ellipsoids are not turned into the "
                        "grid frame\n",
                        fileName.c_str(),
                        count < 3 ? "the atom list has fewer than three atoms" : "they lie on one line or coincide"));
                    frame = identityMatrix();
                }
                out.frameRotation = frame;
            }
            if (s < count)
                if (auto v = columnNumber(row, 3)) u[s] = {*v, *v, *v, 0, 0, 0};
        }
    }

    // Aniso loop: rows find their atom by label, searching on from the last match.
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
            bool parenthesised = value.find('(') != std::string::npos;
            std::string candidate;
            int k = searchStart;
            for (; k < count; ++k) {
                candidate = parenthesised ? atoms.elements[k] + "(" + atoms.labels[k] + ")"
                                          : atoms.elements[k] + atoms.labels[k];
                if (candidate == value) break;
            }
            out.notes.push_back(printed("%s==%s  i=%d atmax=%d \n", candidate.c_str(), value.c_str(), k, count));
            // An unmatched label leaves the search start where it was, so that the
            // labels after it can still find their atoms.
            if (k >= count) continue;
            searchStart = k;
            for (int n = 0; n < 6; ++n)
                if (auto v = columnNumber(row, n + 1)) u[k][n] = *v;
            warnCell();
            u[k] = convertDisplacement(cell, u[k]);
        }
    }
    out.notes.push_back("CIF-File scaned!\n");
    return out;
}

}  // namespace kelvor
