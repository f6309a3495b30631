// The checks of every reader and parser but the CIF reader (check_cif.cpp) and the
// colour files (check_colours.cpp: its colour type shares its name with the molecule's).
#include "checks.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "state/settings.h"
#include "input/cube_reader.h"
#include "model/unit_cell.h"
#include "input/vasp_reader.h"
#include "input/xd_grid_reader.h"
#include "input/xsf_reader.h"
#include "input/xd_result_reader.h"
#include "molecule/bonds.h"
#include "model/element_table.h"
#include "output/ppm.h"
#include "output/view_state.h"
#include "surface/stored_surface.h"

namespace kelvor::fuzz {

namespace {

// Messages of the parsers are not part of what is checked.
std::FILE* sink() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

// The scene state's type, named in this one place.
using Settings = SceneState;

std::string where(const char* what, std::size_t index) { return std::string(what) + " " + std::to_string(index); }

}  // namespace

std::string checkGrid(const GridReadResult& r) {
    if (!r.ok() || !r.grid.valuesRead) return "";
    const GridData& g = r.grid;
    const std::size_t expected = static_cast<std::size_t>(g.nx) * g.ny * g.nz;
    if (g.nx <= 0 || g.ny <= 0 || g.nz <= 0 || g.values.size() != expected)
        return "a loaded grid of " + std::to_string(g.nx) + " x " + std::to_string(g.ny) + " x " +
               std::to_string(g.nz) + " points holds " + std::to_string(g.values.size()) + " values";
    for (std::size_t i = 0; i < g.values.size(); ++i)
        if (!std::isfinite(g.values[i])) return where("a loaded grid holds a value that is not finite at value", i);
    if (g.headerRead && g.periodic) {
        // Point geometry of a cell grid: finite steps that span a cell.
        for (const auto& s : g.step)
            for (double x : s)
                if (!std::isfinite(x)) return "a grid step is not finite";
    }
    // A box longer than any cell's would give areas and volumes beyond what they can hold.
    for (double e : g.edge)
        if (!(e > 0 && e <= 1e6)) return "a box edge is not a plausible length: " + std::to_string(e);
    for (std::size_t a = 0; a < g.atoms.size(); ++a)
        for (float x : g.atoms[a].position)
            if (!std::isfinite(x)) return where("an atom position is not finite at atom", a);
    return "";
}

std::string checkCube(std::string_view data) {
    GridReadOptions options;
    options.reorderBlockValues = 64;  // reach the blocked reorder with small grids too
    return checkGrid(parseCubeText(data, "fuzz.cube", options));
}

std::string checkXdGrid(std::string_view data) {
    return checkGrid(parseXdGridText(data, "fuzz.grd", GridReadOptions{}));
}

std::string checkVasp(std::string_view data) {
    GridReadOptions options;
    options.pieceBytes = 64;  // pieces on several threads with small files too
    options.threads = 2;
    return checkGrid(parseVaspText(data, "fuzz/CHGCAR", options));
}

std::string checkXsf(std::string_view data) {
    GridReadOptions options;
    options.pieceBytes = 64;
    options.threads = 2;
    return checkGrid(parseXsfText(data, "fuzz.xsf", options));
}

std::string checkXdResult(std::string_view data) {
    // A small molecule for the records to belong to: four atoms, so that the frame
    // alignment on the fourth record runs too.
    static const std::vector<std::string> elements = {"C", "O", "N", "H", "C"};
    static const std::vector<std::string> labels = {"1", "1", "1", "1", "2"};
    static const std::vector<std::array<float, 3>> positions = {
        {0.5f, 0.5f, 0.5f}, {0.6f, 0.5f, 0.5f}, {0.5f, 0.6f, 0.5f}, {0.5f, 0.5f, 0.6f}, {0.4f, 0.4f, 0.4f}};
    AtomListView atoms{elements, labels, positions};
    const XdResultText result = parseXdResult(data, atoms.size(), "fuzz.res");
    if (result.records.size() > static_cast<std::size_t>(atoms.size()))
        return "more records (" + std::to_string(result.records.size()) + ") than atoms";
    for (std::size_t r = 0; r < result.records.size(); ++r)
        for (double u : result.records[r].u)
            if (!(std::fabs(u) <= 10.0)) return where("an implausible U value kept in record", r);
    UnitCell cell;
    setCellParameters(cell, {7.1, 8.2, 9.3, 90.0, 101.0, 90.0});
    applyXdResult(result, cell, atoms, 10.0, "fuzz.res");
    return "";
}

std::string checkXdMaster(std::string_view data) {
    const XdMasterCell cell = parseXdMasterCell(data);
    if (cell.valuesRead < 0 || cell.valuesRead > 6) return "read " + std::to_string(cell.valuesRead) + " cell values";
    if (cell.valuesRead > 0) {
        UnitCell unit;
        setCellParameters(unit, cell.values);
        cellUsable(unit);
    }
    return "";
}

std::string checkStoredSurface(std::string_view data) {
    SurfaceArrays arrays;
    const StoredSurfaceParse r = parseStoredSurface(data, "fuzz.srf", arrays);
    if (!r.ok) {
        if (!arrays.vertices.empty() || !arrays.polygons.empty()) return "a refused file left vertices or polygons";
        return "";
    }
    if (arrays.polygons.empty()) return "a loaded surface has no polygon";
    const std::size_t n = arrays.vertices.size();
    for (std::size_t p = 0; p < arrays.polygons.size(); ++p) {
        const SurfacePolygon& poly = arrays.polygons[p];
        if (poly.count < 3 || poly.count > kMaxPolygonVertices) return where("bad vertex count in polygon", p);
        for (int q = 0; q < poly.count; ++q)
            if (poly.vertices[q] < 0 || static_cast<std::size_t>(poly.vertices[q]) >= n)
                return where("an index out of range in polygon", p);
    }
    for (std::size_t v = 0; v < n; ++v) {
        const SurfaceVertex& x = arrays.vertices[v];
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(x.position[c]) || !std::isfinite(x.normal[c])) return where("a vertex not finite:", v);
        for (int c = 0; c < 3; ++c)
            if (std::fabs(x.position[c]) > 1000.0f) return where("an implausible vertex position kept at vertex", v);
        if (!std::isfinite(x.value)) return where("a value not finite at vertex", v);
    }
    if (r.cell) {
        // A recorded cell is one a grid could have: points from 1, finite steps, a volume;
        // it stands for itself and for no plain box.
        for (int n : r.cell->points)
            if (n < 1) return "a recorded cell with a point count below 1";
        for (const auto& step : r.cell->step)
            for (double x : step)
                if (!std::isfinite(x)) return "a recorded cell with a step not finite";
        if (!(gridCellVolume(r.cell->step) > 0)) return "a recorded cell spanning no volume";
        if (!storedCellMismatch(r, "fuzz.srf", r.cell).empty()) return "a recorded cell does not match itself";
        if (storedCellMismatch(r, "fuzz.srf", std::nullopt).empty()) return "a recorded cell matches a plain box";
    } else if (!storedCellMismatch(r, "fuzz.srf", std::nullopt).empty()) {
        return "a file without a cell line does not stand for a plain box";
    }
    return "";
}

std::string checkSettings(std::string_view data) {
    // Settings written and read back give the same settings: the text written from
    // what was read reads back to itself, keeps every line and holds only valid values.
    Settings first;
    parseSettings(data, first, "fuzz.ini", sink());
    const std::string written = formatSettings(first);
    Settings second;
    parseSettings(written, second, "fuzz.ini", sink());
    const std::string again = formatSettings(second);
    if (again != written) return "written settings read back differently:\n" + written + "---\n" + again;
    if (settingsLinesNotWrittenBack(written) != 0) return "a written settings file loses lines:\n" + written;
    return "";
}

std::string checkAtomColors(std::string_view data) {
    std::vector<AtomTypeStyle> styles;
    std::array<std::uint16_t, kElementCount> radii{};
    parseAtomAppearance(data, AppearanceReport::local, styles, radii, "fuzz.dat", sink(), sink());
    if (styles.size() > static_cast<std::size_t>(kMaxAtomStyles)) return "more than 18 atom types kept";
    return "";
}

std::string checkBondList(std::string_view data) {
    constexpr int atomCount = 12;
    const BondListFile list = parseBondList(data, atomCount, "bondlist.in");
    for (std::size_t e = 0; e < list.entries.size(); ++e) {
        const BondListEntry& b = list.entries[e];
        if (b.first < 0 || b.first >= atomCount || b.second < 0 || b.second >= atomCount)
            return where("an atom out of range in bond", e);
    }
    return "";
}

std::string checkPpm(std::string_view data) {
    const Expected<TextureImage> parsed = parsePpm(data);
    if (!parsed) return "";
    const TextureImage& image = *parsed;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
        return "an image of " + std::to_string(image.width) + " x " + std::to_string(image.height) + " holds " +
               std::to_string(image.pixels.size()) + " bytes";
    return "";
}

// A view that loads holds only finite numbers, and what the program writes of it reads
// back with the same switches.
std::string checkViewState(std::string_view data) {
    const Expected<ViewState> parsed = parseViewState(data);
    if (!parsed) {
        if (parsed.error().message.empty()) return "a refused view state gives no reason";
        return "";
    }
    const ViewState& state = *parsed;
    for (std::size_t i = 0; i < state.matrix.size(); ++i)
        if (!std::isfinite(state.matrix[i])) return where("a loaded view holds a non-finite matrix entry", i);
    const Expected<ViewState> again = parseViewState(formatViewState(state));
    if (!again) return "the written view does not read back: " + again.error().message;
    if (!(again->switches == state.switches)) return "the written view reads back with other switches";
    return "";
}

}  // namespace kelvor::fuzz
