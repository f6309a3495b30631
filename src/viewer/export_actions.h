// What the export keys do: PDF (E, p), the rotation movie (f, F), the orientation
// matrix printed (>) and read (<), and the view state restored from mconf.dat (=).
#pragma once

#include <iosfwd>
#include <string>

#include "output/view_state.h"
#include "viewer/viewer_state.h"

namespace kelvor {

struct SceneState;

void exportPdfFromViewer(SceneState& scene, DisplayState& display);
// Writes the current view as a PDF to `path` without a dialog (batch mode and the
// key's own tail). Failure: a message naming the path, false.
bool exportPdfTo(SceneState& scene, DisplayState& display, const std::string& path);

// recordRunningRotation: key F (records the running rotation until F again), else f.
void recordMovieFromViewer(SceneState& scene, ViewerState& viewer, bool recordRunningRotation);
// The capture idle function (a GLUT callback on the attached viewer): one frame per call.
void captureMovieFrame();
// Records a whole turn to `path` without a dialog or the event loop (batch mode).
bool recordMovieTo(SceneState& scene, ViewerState& viewer, const std::string& path);
// Completes a movie still being recorded (the exit action).
void finishMovieOnExit(MovieState& movie);

void printOrientation();
void readOrientationFromConsole();
// Reads sixteen numbers from `in`; fewer change nothing.
void readOrientationFrom(std::istream& in);
void restoreViewState(SceneState& scene);

// Applies a view state to the GL model-view matrix and the scene (lists rebuilt).
void applyViewState(SceneState& scene, const ViewState& state);
// Loads `path` and applies it; false with a message in `error` when missing/malformed.
bool loadAndApplyViewState(SceneState& scene, const std::string& path, std::string& error);

}  // namespace kelvor
