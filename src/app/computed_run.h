// A batch run that only computes (statistics, stored surface, range files, bond list,
// histogram, mesh) on a machine without a display: the same work and files as the run
// with a window, without a window, a GL context or an X server.
#pragma once

#include <string>

namespace kelvor {

struct SceneState;
class StartupReading;

// Finishes the start-up, types the atoms and finds the bonds (bondlist.out), builds or
// loads the surface with the statistics and the files it writes, then writes the
// histogram and the mesh when asked, and ends the process (status 0, or 1 when a file
// asked for could not be written). Standard output carries what the run with a window
// prints, without the graphics driver's report.
[[noreturn]] void runComputationOnly(SceneState& scene, StartupReading& reading);

// The last files of a batch run: the histogram (when a path is given) and the mesh
// (when the scene names one); a failure is reported on stderr. False when one failed.
bool writeHistogramAndMesh(SceneState& scene, const std::string& histogramPath);

}  // namespace kelvor
