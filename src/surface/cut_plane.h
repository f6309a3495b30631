// The cut plane: a flat section through the box defined by three atoms, built as the
// isosurface of a linear field on the grid and coloured by the IsoGrid or MapGrid.
// Plane coefficients are in grid-fraction coordinates: N . (U - (0.5, 0.5, 0.5)) = distance.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "model/atom_plane.h"
#include "surface/surface_build.h"
#include "surface/surface_builder.h"

namespace kelvor {

// The builder of the current cut plane (none before the first).
struct CutPlane {
    std::unique_ptr<SurfaceBuilder> planeSurface;
};

// What computeCutPlane needs besides the coefficients.
struct CutPlaneInputs {
    const float* isoGridValues = nullptr;  // required
    const float* mapGridValues = nullptr;  // may be null
    int cutPlaneUsesIsoGrid = 1;
    float boxEdgeXf = 1.0f;
    // Log: the plane's colours go by decades (useLogScale) once its range is known.
    ColourScale scale = ColourScale::Linear;
    SurfaceBuildOptions build;  // regular iterations, range options, streams (no stored file)
};

// The linear field whose isosurface is the plane: field[i + nx*(j + ny*k)] =
// i*(a/nx) + j*(b/ny) + k*(c/nz), in single precision, summed in that order.
void fillPlaneField(float* field, float a, float b, float c, int nx, int ny, int nz);

// Turns `builder`'s linear colour range, just found, into a logarithmic one over the
// positive values: the top stays valueMax; the bottom is valueMin when that is positive
// and a range file's (not the values' smallest less the 0.0001 of the widening), else
// the smallest positive value of `arrays`, but never more than six
// decades below the top (a density falls to 1e-13 far from the molecule, and those
// decades would take most of the colours). Zero and negative values take the low end's
// colour; how many there are is said on `out`, with the range. Without a positive top
// the scale stays linear, with a message on `out`. Returns whether the scale is log.
inline constexpr double kLogScaleDecades = 6.0;
bool useLogScale(SurfaceBuilder& builder, const SurfaceArrays& arrays, std::FILE* out);

// Builds the plane a*x + b*y + c*z over the nx*ny*nz grid at distance `distance` into
// `arrays` (which the caller has emptied) with a new plane.planeSurface, drawing with
// `draw`. Prints "\nCalculating cut-plane...\n" ... "...cut-plane is done\n". Without
// IsoGrid values nothing is built (message on the error stream). Throws
// std::bad_alloc when the field cannot be had; the previous plane is then kept.
void computeCutPlane(float a, float b, float c, int nx, int ny, int nz, double distance, const CutPlaneInputs& inputs,
                     const SurfaceDrawStep& draw, SurfaceArrays& arrays, CutPlane& plane);

}  // namespace kelvor
