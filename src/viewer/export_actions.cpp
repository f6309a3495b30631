// The export keys, until the exports are connected to the viewer.
#include "viewer/export_actions.h"

#include <cstdio>

namespace kelvor {

namespace {
void notAvailable(const char* what) { std::fprintf(stderr, "%s: the export is not available\n", what); }
}  // namespace

void exportPdfFromViewer() { notAvailable("PDF"); }
void recordMovieFromViewer(bool) { notAvailable("Movie"); }
void printOrientation() { notAvailable("Orientation matrix"); }
void readOrientationFromConsole() { notAvailable("Orientation matrix"); }
void restoreViewState() { notAvailable("View state"); }

}  // namespace kelvor
