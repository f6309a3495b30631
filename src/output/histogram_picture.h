// The area histogram of a surface as a bar chart picture, PNG or SVG by the file's
// extension, drawn with cairo.
#pragma once

#include <functional>
#include <string>

#include "model/scene_types.h"
#include "model/surface_figures.h"

namespace kelvor {

// Colour of a bar from the value at its middle, in shown units; the alpha is not used
// (bars are drawn opaque). The program passes the surface gradient over the surface's
// colour range, so that the bars match the surface.
using HistogramBarColour = std::function<GradientRgba(double shownValue)>;

struct HistogramPictureSize {
    int width = 800, height = 500;  // pixels (PNG) or points (SVG)
};

// Draws `histogram` (areas in A^2 over values in `unitLabel`) with labelled axes and
// writes it to `path` through a temporary file in the same directory and a rename.
// ".png" or ".svg" (any case) choose the format. Returns false and fills `error` (naming
// the file) for another extension, an empty histogram, a size outside 64..10000 or a
// failed write; nothing is left at `path` then.
bool writeHistogramPicture(const std::string& path, const AreaHistogram& histogram, const std::string& unitLabel,
                           const HistogramBarColour& colour, std::string* error = nullptr,
                           HistogramPictureSize size = {});

}  // namespace kelvor
