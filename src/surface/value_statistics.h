// Colour range and statistics of the mapped values over a surface's vertices, and the
// range files "minmax.in"/"minmax.out" ("Pminmax.*" for the cut plane) that fix or record
// that range. Values are shown multiplied by the unit factor; positions are printed in
// grid-fraction coordinates and converted to the XD grid (A, box-centred) and cube (bohr) frames.
#pragma once

#include <array>
#include <cstdio>
#include <string>

#include "model/surface_arrays.h"
#include "model/surface_figures.h"

namespace kelvor {

class SurfaceBuilder;

// What computeValueRange needs besides the vertices (all from SceneState in the program).
struct ValueRangeOptions {
    double legendUnitFactor = 1.0;
    std::string legendUnitLabel = "e/Ang";
    float boxEdgeXf = 1.0f;                  // float copy of boxEdgeX
    double boxEdgeX = 1.0, boxEdgeY = 1.0, boxEdgeZ = 1.0;  // A
    double aspectXY = 1.0, aspectXZ = 1.0;   // boxEdgeX / boxEdgeY, boxEdgeX / boxEdgeZ
    std::array<double, 3> cubeBoxCentre{1.0, 1.0, 1.0};
    // Directory of the range files; empty means the working directory.
    std::string rangeFileDirectory;
    // A colour range fixed for isosurfaces from outside (the command line), so that a
    // series of molecules shares one scale: it replaces the range file and the values'
    // range and is used as given (not widened); the statistics are still made. The cut
    // plane keeps its own range.
    bool fixedRange = false;
    float fixedMin = 0.0f, fixedMax = 0.0f;
    // A range taken from the values that has both signs is made symmetric about zero
    // (for diverging colour maps, whose neutral middle then falls on zero).
    bool symmetricAboutZero = false;
};

// The range choices of `options` applied to a range [lo, hi] found from the values or
// a range file: the fixed range (isosurfaces only) or the symmetric widening (only for a
// range from the values). Returns true when the fixed range was taken.
bool applyRangeChoice(float& lo, float& hi, const ValueRangeOptions& options, bool isCutPlane, bool fromValues);

// How the range of the last computeValueRange call came about.
enum class RangeSource { Values, RangeFile };

// Path of a range file ("minmax.in", ...) inside options.rangeFileDirectory.
std::string rangeFilePath(const ValueRangeOptions& options, const char* name);

// The pass over all vertex values that computeValueRange makes when no range file fixes
// the range: the extremes, running from the builder's valueMin/valueMax as they were
// before it, and for an isosurface the statistics. It reads only the vertices' values and
// positions, so a build can run it beside the orientation pass and hand it over.
struct ValueScan {
    float valueMin = 1e38f, valueMax = -1e38f;
    ValueStatistics statistics;
};
ValueScan scanValues(const SurfaceBuilder& builder, const SurfaceArrays& arrays, const ValueRangeOptions& options);

// Sets the builder's valueMin/valueMax from the range file or from all vertices of
// `arrays`, prints the statistics block for isosurfaces (on `out`; the range-file
// messages on `err`), widens the range by 0.0001 at both ends and writes the range file.
// The figures are also stored in builder.statistics. Returns where the range came from.
// A range that is still empty after widening (values so large that 0.0001 is lost) is
// opened to the neighbouring floats with a message, so that no division by zero follows.
// `scan`, when given, is scanValues' result for this builder and these arrays, made since
// the vertices last changed; it is used instead of scanning again.
RangeSource computeValueRange(SurfaceBuilder& builder, const SurfaceArrays& arrays, const ValueRangeOptions& options,
                              std::FILE* out = stdout, std::FILE* err = stderr, const ValueScan* scan = nullptr);

// Prints the statistics block of `s` exactly as computeValueRange does.
void printValueStatistics(const ValueStatistics& s, const std::string& unitLabel, std::FILE* out);

}  // namespace kelvor
