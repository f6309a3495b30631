// What the export keys do: PDF (E, p), the rotation movie (f, F), the orientation
// matrix printed (>) and read (<), and the view state restored from mconf.dat (=).
#pragma once

namespace kelvor {

void exportPdfFromViewer();
// recordRunningRotation: key F (records the running rotation until F again), else f.
void recordMovieFromViewer(bool recordRunningRotation);
void printOrientation();
void readOrientationFromConsole();
void restoreViewState();

}  // namespace kelvor
