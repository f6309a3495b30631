// The stored-surface file: line 1 the vertex count N, then N vertex lines
// ("%-6d  %9.6f %9.6f %9.6f   %9.6f %9.6f %9.6f  %12.7f": index, position in
// grid-fraction coordinates, unit normal, mapped value), then one line per polygon of
// vertex indices ("%6d " each). Lines may end in "\n" or "\r\n".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "surface/surface_arrays.h"

namespace kelvor {

class SurfaceBuilder;

// Writes line 1 and one line per vertex of `arrays`.
void writeStoredVertices(std::FILE* file, const SurfaceArrays& arrays);
// Writes one line per polygon of `arrays`, in array order.
void writeStoredPolygons(std::FILE* file, const SurfaceArrays& arrays);

// The outcome of reading a stored-surface text.
struct StoredSurfaceParse {
    bool ok = false;            // false: the file is refused (message says why)
    std::string error;          // "<path>:<line>: ..." when refused
    int skippedPolygons = 0;    // polygon lines dropped with a message
    float lowValue = 10000.0f;  // value range of the vertices, from the start values
    float highValue = -10000.0f;
};

// Parses `text` into `arrays` (replacing their contents). The vertex section must be
// sound: a bad count, a vertex line with fewer than eight numbers, or fewer vertex lines
// than announced refuse the whole file (arrays left empty). A polygon line with more than
// 13 indices, an index outside 0..N-1 or a piece that is not a number is skipped with a
// message on `err` naming the file and line. A line containing "!" ends the polygon list
// (the indices before the "!" still form a polygon). Blank lines are ignored.
// Each polygon's centre is the mean of its vertices' positions.
StoredSurfaceParse parseStoredSurface(std::string_view text, const std::string& path, SurfaceArrays& arrays,
                                      std::FILE* err = stderr);

// Reads the file at `path` and parses it (a file that does not open is refused).
StoredSurfaceParse readStoredSurface(const std::string& path, SurfaceArrays& arrays, std::FILE* err = stderr);

// The colour range of a loaded surface: the values' range, replaced by "minmax.in" (in
// `rangeFileDirectory`, empty: the working directory) when that file holds two numbers,
// widened by 0.0001 at both ends.
void applyStoredSurfaceRange(SurfaceBuilder& builder, const StoredSurfaceParse& parse,
                             const std::string& rangeFileDirectory);

}  // namespace kelvor
