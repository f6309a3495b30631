// The stored-surface file: writing it during a build and reading it back instead of
// computing the surface. The reader checks the whole file (what a hand-edited or truncated
// file can get wrong) before anything uses it, so a bad index never reaches the vertex
// array and a damaged file is never drawn in part.
#include "surface/stored_surface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "surface/colour_gradient.h"
#include "surface/surface_builder.h"
#include "surface/value_statistics.h"

#include "platform/replace_file.h"
#include "platform/text_format.h"

namespace kelvor {

void writeStoredVertices(std::FILE* file, const SurfaceArrays& arrays) {
    std::fprintf(file, "%d\n", static_cast<int>(arrays.vertices.size()));
    int index = 0;
    for (const SurfaceVertex& v : arrays.vertices) {
        std::fprintf(file, "%-6d  %9.6f %9.6f %9.6f   %9.6f %9.6f %9.6f  %12.7f\n", index++, v.position[0],
                     v.position[1], v.position[2], v.normal[0], v.normal[1], v.normal[2], v.value);
    }
}

void writeStoredPolygons(std::FILE* file, const SurfaceArrays& arrays) {
    for (const SurfacePolygon& p : arrays.polygons) {
        const int count = p.count < 0 ? 0 : (p.count > kMaxPolygonVertices ? kMaxPolygonVertices : p.count);
        for (int q = 0; q < count; ++q) std::fprintf(file, "%6d ", p.vertices[q]);
        std::fputc('\n', file);
    }
}

void writeStoredCell(std::FILE* file, const GridCell& cell) {
    std::fprintf(file, "! cell %d %d %d periodic %d step", cell.points[0], cell.points[1], cell.points[2],
                 cell.periodic ? 1 : 0);
    for (const Vec3& v : cell.step)
        for (double x : v) std::fprintf(file, " %.12g", x);
    std::fputc('\n', file);
}

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The next white-space-separated piece of `line` from `pos`, empty at the end.
std::string_view nextPiece(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && isSpace(line[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < line.size() && !isSpace(line[pos])) ++pos;
    return line.substr(start, pos - start);
}

template <class T>
bool parseWhole(std::string_view piece, T& value) {
    if (piece.empty()) return false;
    const char* first = piece.data();
    if (*first == '+') ++first;  // the C library readers accept a leading plus
    const char* last = piece.data() + piece.size();
    auto r = std::from_chars(first, last, value);
    return r.ec == std::errc() && r.ptr == last;
}

// Splits `text` into lines without their "\n" / "\r\n".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

constexpr float kMaxStoredPosition = 1000.0f;

std::string location(const std::string& path, std::size_t line) { return path + ":" + std::to_string(line) + ": "; }

// The words after the "!" of the cell line; empty when the text is no cell line, the
// reason in `why` when it is one that does not hold a cell.
std::optional<GridCell> parseCellLine(std::string_view rest, bool& isCellLine, std::string& why) {
    std::size_t pos = 0;
    isCellLine = nextPiece(rest, pos) == "cell";
    if (!isCellLine) return std::nullopt;
    why = "the cell line must read \"cell N1 N2 N3 periodic 0|1 step\" and nine finite numbers";
    GridCell cell;
    for (int& n : cell.points) {
        long long count = 0;
        if (!parseWhole(nextPiece(rest, pos), count) || count < 1 || count > 0x7fffffff) return std::nullopt;
        n = static_cast<int>(count);
    }
    if (nextPiece(rest, pos) != "periodic") return std::nullopt;
    const std::string_view flag = nextPiece(rest, pos);
    if (flag != "0" && flag != "1") return std::nullopt;
    cell.periodic = flag == "1";
    if (nextPiece(rest, pos) != "step") return std::nullopt;
    for (Vec3& v : cell.step)
        for (double& x : v)
            if (!parseWhole(nextPiece(rest, pos), x) || !std::isfinite(x)) return std::nullopt;
    if (!nextPiece(rest, pos).empty()) return std::nullopt;
    // Steps in no plane of their own give no cell a surface could have been built on.
    const double volume = gridCellVolume(cell.step);
    double longest = 0;
    for (const Vec3& v : cell.step) longest = std::max(longest, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    if (!(volume > 1e-9 * longest * longest * longest) || !(longest <= 1e6)) {
        why = "the cell line's steps span no volume (or are longer than 1e6 Angstrom)";
        return std::nullopt;
    }
    why.clear();
    return cell;
}

std::string describeCell(const std::optional<GridCell>& cell) {
    if (!cell) return "a box with axes along x, y and z that does not repeat";
    std::string text = format("%d x %d x %d points, steps", cell->points[0], cell->points[1], cell->points[2]);
    for (int a = 0; a < 3; ++a)
        text += format(" (%G %G %G)", cell->step[a][0], cell->step[a][1], cell->step[a][2]);
    text += cell->periodic ? " Angstrom, periodic" : " Angstrom, not periodic";
    return text;
}

}  // namespace

StoredSurfaceParse parseStoredSurface(std::string_view text, const std::string& path, SurfaceArrays& arrays) {
    StoredSurfaceParse result;
    arrays.clear();
    const std::vector<std::string_view> lines = splitLines(text);
    auto refuse = [&](std::size_t line, const std::string& why) {
        arrays.clear();
        result.ok = false;
        result.error = location(path, line) + why;
        return result;
    };
    if (lines.empty()) return refuse(1, "the file is empty; the first line must hold the number of vertices");
    std::size_t pos = 0;
    long long announced = -1;
    if (!parseWhole(nextPiece(lines[0], pos), announced) || !nextPiece(lines[0], pos).empty() || announced < 0 ||
        announced > 0x7fffffff)
        return refuse(1, "the first line must hold the number of vertices (a whole number from 0)");
    const std::size_t n = static_cast<std::size_t>(announced);
    // Every line the program writes ends in a line end: a last line without one was cut
    // off in the middle, and what is left of it cannot be trusted (unless the polygon
    // list had already ended at a line with "!").
    if (text.back() != '\n') {
        bool listEnded = false;
        for (std::size_t l = n + 1; l + 1 < lines.size() && !listEnded; ++l)
            listEnded = lines[l].find('!') != std::string_view::npos;
        if (!listEnded) return refuse(lines.size(), "the last line has no line end; the file was cut short");
    }
    if (lines.size() - 1 < n)
        return refuse(lines.size() + 1, "the file announces " + std::to_string(n) + " vertices but holds only " +
                                            std::to_string(lines.size() - 1) + " vertex lines");
    arrays.vertices.resize(n, SurfaceVertex{});
    for (std::size_t q = 0; q < n; ++q) {
        const std::string_view line = lines[q + 1];
        pos = 0;
        double index = 0;
        float numbers[7];
        bool good = parseWhole(nextPiece(line, pos), index);
        for (int c = 0; c < 7 && good; ++c) good = parseWhole(nextPiece(line, pos), numbers[c]);
        if (!good)
            return refuse(q + 2, "a vertex line needs eight numbers (index, position x y z, normal x y z, value)");
        for (int c = 0; c < 7; ++c)
            if (!std::isfinite(numbers[c]))
                return refuse(q + 2, "a vertex line holds a number that is not finite");
        // Positions are in the unit box, whose x edge is 1: a vertex 1000 x edges away lies
        // in no box a grid gives, and its areas and volumes would be nonsense.
        for (int c = 0; c < 3; ++c)
            if (std::fabs(numbers[c]) > kMaxStoredPosition)
                return refuse(q + 2, format("vertex position %G is not plausible (the box's x edge is 1; at most "
                                            "1000 is taken)", static_cast<double>(numbers[c])));
        SurfaceVertex& v = arrays.vertices[q];
        for (int c = 0; c < 3; ++c) {
            v.position[c] = numbers[c];
            v.normal[c] = numbers[3 + c];
        }
        v.value = numbers[6];
        v.orientation = 1;
        if (v.value < result.lowValue) result.lowValue = v.value;
        if (v.value > result.highValue) result.highValue = v.value;
    }

    bool ended = false;  // a line with "!" ended the polygon list
    bool cellLineEnds = false;  // ... and it was the cell line the program writes after the list
    for (std::size_t l = n + 1; l < lines.size() && !ended; ++l) {
        std::string_view line = lines[l];
        const std::size_t bang = line.find('!');
        ended = bang != std::string_view::npos;
        if (ended) {
            bool isCellLine = false;
            std::string why;
            result.cell = parseCellLine(line.substr(bang + 1), isCellLine, why);
            if (isCellLine && !result.cell) return refuse(l + 1, why);
            if (isCellLine) {
                result.cellLine = l + 1;
                cellLineEnds = true;
            }
            line = line.substr(0, bang);
        }
        SurfacePolygon p{};
        int count = 0;
        pos = 0;
        for (std::string_view piece = nextPiece(line, pos); !piece.empty(); piece = nextPiece(line, pos)) {
            long long index = 0;
            if (!parseWhole(piece, index))
                return refuse(l + 1, "'" + escapedText(piece.substr(0, 40)) + "' is not a vertex index");
            if (index < 0 || index >= static_cast<long long>(n))
                return refuse(l + 1, "vertex index " + std::to_string(index) +
                                         (n ? " is outside 0.." + std::to_string(n - 1)
                                            : " names a vertex, but the file has none"));
            if (count == kMaxPolygonVertices)
                return refuse(l + 1,
                              "a polygon holds at most " + std::to_string(kMaxPolygonVertices) + " vertex indices");
            p.vertices[count++] = static_cast<int>(index);
        }
        if (count == 0) continue;  // a blank line
        if (count < 3) return refuse(l + 1, "a polygon needs at least 3 vertex indices");
        p.count = count;
        float centre[3] = {0.0f, 0.0f, 0.0f};
        for (int q = 0; q < count; ++q)
            for (int c = 0; c < 3; ++c) centre[c] += arrays.vertices[p.vertices[q]].position[c];
        for (int c = 0; c < 3; ++c) p.centre[c] = centre[c] / static_cast<float>(count);
        arrays.polygons.push_back(p);
    }
    if (arrays.polygons.empty()) return refuse(lines.size() + 1, "the file holds no polygon");
    // Every vertex the program writes lies on a polygon it writes, and the file holds no
    // polygon count: a vertex on no polygon means the polygon list was cut at a line
    // end. A list ended on purpose with "!" may leave vertices out.
    if (!ended || cellLineEnds) {
        std::vector<bool> used(n, false);
        for (const SurfacePolygon& p : arrays.polygons)
            for (int q = 0; q < p.count; ++q) used[static_cast<std::size_t>(p.vertices[q])] = true;
        for (std::size_t q = 0; q < n; ++q)
            if (!used[q])
                return refuse(lines.size() + 1, "the file ends before vertex " + std::to_string(q) +
                                                    " is part of a polygon; the polygon list was cut short");
    }
    if (!result.cell) result.cellLine = lines.size() + 1;
    result.ok = true;
    return result;
}

std::string storedCellMismatch(const StoredSurfaceParse& parse, const std::string& path,
                               const std::optional<GridCell>& grid) {
    if (!parse.cell && !grid) return std::string();
    if (parse.cell && grid && sameGridCell(*parse.cell, *grid)) return std::string();
    return location(path, parse.cellLine) + "the surface was stored from a grid of " + describeCell(parse.cell) +
           (parse.cell ? "" : " (the file has no cell line)") + ", but the grids are " + describeCell(grid);
}

StoredSurfaceParse checkStoredSurface(const std::string& path) {
    SurfaceArrays scratch;
    return readStoredSurface(path, scratch);
}

StoredSurfaceParse readStoredSurface(const std::string& path, SurfaceArrays& arrays) {
    std::string text;
    if (std::optional<std::string> failure = readWholeFile(path, text)) {
        arrays.clear();
        StoredSurfaceParse r;
        r.error = *failure == "it is a folder" ? path + ": is a folder, not a stored surface"
                                               : path + ": cannot be opened for reading";
        return r;
    }
    return parseStoredSurface(text, path, arrays);
}

void applyStoredSurfaceRange(SurfaceBuilder& builder, const StoredSurfaceParse& parse,
                             const std::string& rangeFileDirectory, const ValueRangeOptions* choice) {
    float lo = parse.lowValue, hi = parse.highValue;
    ValueRangeOptions options = choice ? *choice : ValueRangeOptions{};
    options.rangeFileDirectory = rangeFileDirectory;
    float fileLo = 0, fileHi = 0;
    bool fromValues = true;
    if (!options.fixedRange && readRangeFileChecked(rangeFilePath(options, "minmax.in"), fileLo, fileHi, stderr)) {
        lo = fileLo;
        hi = fileHi;
        fromValues = false;
    }
    if (applyRangeChoice(lo, hi, options, false, fromValues))
        builder.setValueRange(lo, hi);
    else
        builder.setValueRange(lo - 0.0001f, hi + 0.0001f);
    if (builder.valueMin == builder.valueMax) {
        builder.valueMin = std::nextafter(builder.valueMin, -INFINITY);
        builder.valueMax = std::nextafter(builder.valueMax, INFINITY);
    }
}

}  // namespace kelvor
