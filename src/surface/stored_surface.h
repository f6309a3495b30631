// The stored-surface file: line 1 the vertex count N, then N vertex lines
// ("%-6d  %9.6f %9.6f %9.6f   %9.6f %9.6f %9.6f  %12.7f": index, position in
// grid-fraction coordinates, unit normal, mapped value), then one line per polygon of
// vertex indices ("%6d " each). A surface built on a skewed or periodic cell ends with one
// more line recording that cell: "! cell N1 N2 N3 periodic P step X Y Z X Y Z X Y Z"
// (point counts, 0 or 1, the three grid steps in Angstrom, the file's frame). Behind the
// "!" it ends the polygon list for any reader, so files without it and readers without
// it still agree. Lines may end in "\n" or "\r\n".
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "model/grid_geometry.h"
#include "model/surface_arrays.h"
#include "surface/value_statistics.h"

namespace kelvor {

class SurfaceBuilder;

// Writes line 1 and one line per vertex of `arrays`.
void writeStoredVertices(std::FILE* file, const SurfaceArrays& arrays);
// Writes one line per polygon of `arrays`, in array order.
void writeStoredPolygons(std::FILE* file, const SurfaceArrays& arrays);
// Writes the cell line (after the polygons).
void writeStoredCell(std::FILE* file, const GridCell& cell);

// The outcome of reading a stored-surface text.
struct StoredSurfaceParse {
    bool ok = false;            // false: the file is refused (message says why)
    std::string error;          // "<path>:<line>: ..." when refused
    float lowValue = 10000.0f;  // value range of the vertices, from the start values
    float highValue = -10000.0f;
    // The cell line, when the file has one, and the line it is on; else the line after the
    // last (where it would be).
    std::optional<GridCell> cell;
    std::size_t cellLine = 0;
};

// Parses `text` into `arrays` (replacing their contents). The whole file is checked
// before it is taken, and any fault refuses it whole (arrays left empty, `error` naming
// the file and line): a bad vertex count, fewer vertex lines than announced, a vertex
// line without eight numbers or with a number that is not finite, a polygon line with
// a piece that is not a number, an index outside 0..N-1, fewer than 3 or more than 13
// indices, a last line without a line end (the file was cut short), no polygon at all,
// a vertex that no polygon uses (the polygon list was cut at a line end; the file holds
// no polygon count, and every vertex the program writes is part of a polygon).
// A line containing "!" ends the polygon list (the indices before the "!" still form a
// polygon; nothing after that line is read; vertices may then be left unused), unless
// what follows the "!" is the cell line: that one is checked (point counts from 1, steps
// finite and spanning a volume; else refused) and leaves the check for unused vertices
// in force, since the program writes it after a whole polygon list. Blank lines are ignored. Each polygon's
// centre is the mean of its vertices' positions. The parse reports only
// through `error`.
StoredSurfaceParse parseStoredSurface(std::string_view text, const std::string& path, SurfaceArrays& arrays);

// Why a parsed stored surface cannot stand for the grids whose cell is `grid` (empty: it
// can), as "<path>:<line>: ...". `grid` is empty for a box along x, y and z that does not
// repeat, the cell a file without a cell line was built on; any other pair of cells must
// be the same (sameGridCell).
std::string storedCellMismatch(const StoredSurfaceParse& parse, const std::string& path,
                               const std::optional<GridCell>& grid);

// Reads the file at `path` and parses it (a file that does not open is refused).
StoredSurfaceParse readStoredSurface(const std::string& path, SurfaceArrays& arrays);

// Whether the file at `path` would load, without keeping what it holds: for deciding
// before the grids are read whether they are needed (a file that would be refused means
// the surface is computed, so the grid values must be read).
StoredSurfaceParse checkStoredSurface(const std::string& path);

// The colour range of a loaded surface: the values' range, replaced by "minmax.in" (in
// `rangeFileDirectory`, empty: the working directory) when that file holds two numbers,
// widened by 0.0001 at both ends; `choice` (when given) adds the fixed or symmetric range
// of its options (applyRangeChoice).
void applyStoredSurfaceRange(SurfaceBuilder& builder, const StoredSurfaceParse& parse,
                             const std::string& rangeFileDirectory, const ValueRangeOptions* choice = nullptr);

}  // namespace kelvor
