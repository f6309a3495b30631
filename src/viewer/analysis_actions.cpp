// The surface-analysis keys, until the analysis is connected to the viewer.
#include "viewer/analysis_actions.h"

#include <cstdio>

namespace kelvor {

void toggleSurfaceExtrema() { std::fputs("Surface extrema: not available\n", stderr); }
void writeHistogramFromViewer() { std::fputs("Histogram picture: not available\n", stderr); }

}  // namespace kelvor
