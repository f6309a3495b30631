// The surface extrema markers.
#include "gl/extrema_drawing.h"

namespace kelvor {

void drawSurfaceExtrema() {}

}  // namespace kelvor
