// The export keys: PDF page, rotation movie, orientation matrix and view state.
#include "viewer/export_actions.h"

#include <GL/freeglut.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <vector>

#include "state/output_guard.h"
#include "gl/frame_capture.h"
#include "gl/molecule_lists.h"
#include "gl/pdf_export.h"
#include "gl/screenshot_gl.h"
#include "output/movie_recorder.h"
#include "platform/dialogs.h"
#include "state/scene_state.h"
#include "viewer/animation.h"
#include "viewer/display.h"
#include "viewer/glut_adapter.h"
#include "viewer/main_window.h"

namespace kelvor {

namespace {

// Replaces the model-view matrix outright instead of multiplying onto it, and leaves GL_MODELVIEW
// as the current matrix mode.
void loadMatrix(const ViewMatrix& m) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m.data());
}

// Reads the model-view matrix whatever the current matrix mode is, in the same element order that
// loadMatrix takes.
ViewMatrix readMatrix() {
    ViewMatrix m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------
// PDF

bool exportPdfTo(SceneState& scene, DisplayState& display, const std::string& path) {
    // Tested before the exporter gets the path, so that a loaded input file is not overwritten; an
    // empty text means no clash.
    if (const std::string clash = outputIsAnInput(scene, path); !clash.empty()) {
        std::fprintf(stderr, "Can not write the PDF file %s: %s\n", path.c_str(), clash.c_str());
        return false;
    }
    // Back faces are culled for the page; the culling in force before comes back after
    // it, so that the cut plane stays visible from behind.
    const bool cullingWasOn = glIsEnabled(GL_CULL_FACE);
    // The destructor puts the culling back on every way out of the function, the failure return
    // included.
    struct RestoreCulling {
        bool on;
        ~RestoreCulling() {
            if (on) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
        }
    } restore{cullingWasOn};
    glEnable(GL_CULL_FACE);
    PdfExportRequest request;
    request.path = path;
    // The page takes its viewport from GL, so a caller has to set glViewport first, as
    // exportPdfFromViewer does.
    glGetIntegerv(GL_VIEWPORT, request.viewport.data());
    // The exporter draws through this callback. The flag is 1 only while drawScene runs, which
    // lets drawing code tell the page from a window frame.
    request.drawScene = [&scene, &display] {
        scene.pdfOutputActive = 1;
        drawScene(scene, display);
        scene.pdfOutputActive = 0;
    };
    const PdfExportResult result = exportPdf(request);
    // Lowered once more after the export, so that the next window frame is not drawn as a page.
    scene.pdfOutputActive = 0;
    if (!result.ok) {
        std::fprintf(stderr, "Can not write the PDF file %s: %s\n", path.c_str(), result.error.c_str());
        return false;
    }
    return true;
}

void exportPdfFromViewer(SceneState& scene, DisplayState& display) {
    glutSetCursor(GLUT_CURSOR_WAIT);
    // Covers the whole window, because exportPdfTo reads this viewport back for the page.
    glViewport(0, 0, scene.windowWidth, scene.windowHeight);
    const auto chosen =
        chooseSaveFile("Export a transparent scaleable PDF-file", FileFilter{"Adobe PDF(*.pdf)", "*.pdf"}, "pdf");
    // A cancelled dialog gives no path: only the cursor needs putting back, and nothing is
    // written.
    if (!chosen) {
        glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
        return;
    }
    const bool ok = exportPdfTo(scene, display, *chosen);
    glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
    if (!ok) {
        // The reason for the failure has already gone to stderr in exportPdfTo; the box names just
        // the file.
        showMessage("Error", "Can not write the PDF file " + *chosen + ".", MessageKind::error);
        return;
    }
    showMessage("PDF Ready", "PDF Output created.\nDrawing may be incorrect. \nSorry!", MessageKind::information);
    std::printf("PDF_OUTPUT_READY\nPDF written: %s\n", chosen->c_str());
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Movie

namespace {

// Shared by the keys and batch mode. At 30 frames per second a step of 3 degrees per frame turns
// the picture 90 degrees in each second of film.
MovieOptions movieOptions(const SceneState& scene, const std::string& name) {
    MovieOptions options;
    options.chosenName = name;
    options.codec = scene.movieCodec;
    options.windowWidth = scene.windowWidth;
    options.windowHeight = scene.windowHeight;
    options.framesPerSecond = 30;
    return options;
}

// Common end of a capture, whether finished, cancelled or failed. It takes away the idle function
// and clears both flags and the axis, so that the next f or F starts afresh. The recorder is not
// touched; a finished movie has to be closed before this call.
void endCapture(SceneState& scene, ViewerState& viewer) {
    glutIdleFunc(nullptr);
    viewer.animation.rotationAxis = 0;
    viewer.animation.movieRecordsRotation = 0;
    viewer.movie.stopRequested = false;
    scene.rotating = 0;
    glutSetCursor(GLUT_CURSOR_LEFT_ARROW);
}

// The newline ends the progress line, which printProgress leaves open, before the message box
// appears.
void movieError(SceneState& scene, ViewerState& viewer, const std::string& error) {
    std::fprintf(stderr, "\n");
    showMessage("Error", error, MessageKind::error);
    endCapture(scene, viewer);
}

// Draws the current view into the back buffer and reads it, before any turn.
bool grabAndWrite(SceneState& scene, ViewerState& viewer, bool advance, std::string& error) {
    MovieRecorder& recorder = viewer.movie.recorder;
    std::vector<std::uint8_t> pixels;
    // renderFrame does not swap, so the picture just drawn is still in the back buffer when it is
    // read.
    renderFrame(scene, viewer);
    readBackBufferRgb(recorder.frameWidth(), recorder.frameHeight(), pixels);
    // Turning after the read makes the first frame show the starting view: with a 3 degree step
    // the frames stand at 0, 3, 6 degrees. While a running rotation is recorded, that rotation
    // does the turning and no step is added here.
    if (!viewer.animation.movieRecordsRotation) rotateView(scene.movieStepDegrees, 0, 1, 0);
    return recorder.writeFrame(pixels, advance, error);
}

// The carriage return lets each text overwrite the one before; without a newline the flush is
// needed to make it show.
void printProgress(const ViewerState& viewer) {
    std::fprintf(stdout, "\r%s",
                 viewer.movie.recorder.progressText(viewer.animation.movieRecordsRotation != 0).c_str());
    std::fflush(stdout);
}

}  // namespace

// One idle call does one stage: it closes a complete movie, or else starts a recording if none
// runs and then writes one frame. All that lasts between calls is in the attached viewer and its
// recorder.
void captureMovieFrame() {
    SceneState& scene = attachedScene();
    ViewerState& viewer = attachedViewer();
    MovieRecorder& movieRecorder = viewer.movie.recorder;
    std::string error;
    // Completion is tested before drawing, so the file is closed on the call after the one that
    // wrote the last frame.
    if (movieRecorder.recording() && movieRecorder.complete()) {
        const std::string name = movieRecorder.fileName();
        const bool ok = movieRecorder.finish(error);
        std::fprintf(stdout, "\n");
        if (ok) std::fprintf(stdout, "Movie written: %s\n", name.c_str());
        std::fflush(stdout);
        // The idle function is removed before an error box can open; the message is still held in
        // the local string.
        endCapture(scene, viewer);
        if (!ok) showMessage("Error", error, MessageKind::error);
        glutPostRedisplay();
        return;
    }
    // Noted before start() changes the recorder's state, because the hand-over below is skipped on
    // the first frame.
    const bool starting = !movieRecorder.recording();
    if (starting) {
        glutSetCursor(GLUT_CURSOR_WAIT);
        const auto chosen = chooseSaveFile("Kelvor Save Y-Rotation as Videoclip",
                                           FileFilter{"Videoclip(*.avi)", "*.avi"}, "avi");
        if (!chosen) {
            endCapture(scene, viewer);
            glutPostRedisplay();
            return;
        }
        if (!movieRecorder.start(movieOptions(scene, *chosen), scene.movieStepDegrees, error)) {
            movieError(scene, viewer, error);
            return;
        }
        if (!movieRecorder.note().empty()) std::fprintf(stderr, "%s\n", movieRecorder.note().c_str());
    }
    // False for key f and also for the closing frame after a second F, which therefore advances by
    // a Y step.
    const bool recordsRotation = viewer.animation.movieRecordsRotation != 0;
    if (!grabAndWrite(scene, viewer, !recordsRotation, error)) {
        movieError(scene, viewer, error);
        return;
    }
    printProgress(viewer);
    if (viewer.movie.stopRequested) {
        // F again: this was the last frame of the recorded rotation (taken with one
        // Y step, as a turn's frames are); the next call completes the movie.
        movieRecorder.requestStop();
        viewer.movie.stopRequested = false;
    } else if (recordsRotation && !starting) {
        // Hand over to the running rotation, which hands back after its step; with
        // no rotation running the unchanged view is taken at every idle call. The
        // first two frames thus show the same view.
        if (auto rotation = rotationIdleFor(viewer.animation.rotationAxis)) glutIdleFunc(rotation);
        // The axis serves one hand-over; unless it is set again before the next call, that call
        // looks up axis 0.
        viewer.animation.rotationAxis = 0;
    }
    glutPostRedisplay();
}

// Only arms the capture: the file dialog and the first frame come later, when GLUT makes its next
// idle call.
void recordMovieFromViewer(SceneState& scene, ViewerState& viewer, bool recordRunningRotation) {
    AnimationState& animation = viewer.animation;
    // The rotation code hands the idle function back through this pointer, so it has to be set
    // before a rotation is recorded.
    animation.movieCaptureIdle = captureMovieFrame;
    // All three tests are needed: F pressed while nothing is being recorded falls through and
    // starts a movie instead of ending one.
    if (recordRunningRotation && animation.movieRecordsRotation && viewer.movie.recorder.recording()) {
        // F again: one more frame, then the movie ends. The capture takes the idle
        // back from the rotation, which no longer hands over.
        animation.movieRecordsRotation = 0;
        viewer.movie.stopRequested = true;
        glutIdleFunc(captureMovieFrame);
        return;
    }
    animation.movieRecordsRotation = recordRunningRotation ? 1 : 0;
    // With the rotation stopped, a leftover axis would set it going again at the second frame's
    // hand-over.
    if (recordRunningRotation && !scene.rotating) animation.rotationAxis = 0;
    glutIdleFunc(captureMovieFrame);
}

// Uses the same frame step as the keys, but loops until the recorder is complete instead of
// waiting for idle calls, and reports to the console only.
bool recordMovieTo(SceneState& scene, ViewerState& viewer, const std::string& path) {
    MovieRecorder& movieRecorder = viewer.movie.recorder;
    std::string error;
    if (const std::string clash = outputIsAnInput(scene, path); !clash.empty()) {
        std::fprintf(stderr, "Can not write the movie %s: %s.\n", path.c_str(), clash.c_str());
        return false;
    }
    if (!movieRecorder.start(movieOptions(scene, path), scene.movieStepDegrees, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    if (!movieRecorder.note().empty()) std::fprintf(stderr, "%s\n", movieRecorder.note().c_str());
    // With the flag set, grabAndWrite would leave the turning to a rotation that does not run
    // here, and every frame would show the same view.
    viewer.animation.movieRecordsRotation = 0;
    while (!movieRecorder.complete()) {
        if (!grabAndWrite(scene, viewer, true, error)) {
            std::fprintf(stderr, "\n%s\n", error.c_str());
            return false;
        }
        printProgress(viewer);
    }
    std::fprintf(stdout, "\n");
    const std::string name = movieRecorder.fileName();
    if (!movieRecorder.finish(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    std::fprintf(stdout, "Movie written: %s\n", name.c_str());
    std::fflush(stdout);
    return true;
}

// Does nothing when no movie is open. A failure goes to stderr, with no message box during exit.
void finishMovieOnExit(MovieState& movie) {
    if (!movie.recorder.recording()) return;
    std::string error;
    if (!movie.recorder.finish(error)) std::fprintf(stderr, "%s\n", error.c_str());
}

// ---------------------------------------------------------------------------
// Orientation matrix and view state

void printOrientation() {
    std::printf("%s%s", kExportOrientationHeading, formatOrientation(readMatrix()).c_str());
    std::fflush(stdout);
}

void readOrientationFrom(std::istream& in) {
    std::printf("%s", kImportOrientationPrompt);
    std::fflush(stdout);
    const auto matrix = readOrientation(in);
    // What is left of the line (the words after a refused one, or after the sixteenth)
    // belongs to no later prompt.
    if (!in.eof()) {
        // The error state must be cleared first, since ignore() extracts nothing from a failed
        // stream. For the line "1 2 x 4" the rest from the refused word on is dropped.
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    if (!matrix) {
        std::fprintf(stderr, "Fewer than sixteen numbers were read; the view is unchanged.\n");
        return;
    }
    std::printf("%s%s", kImportOrientationEcho, formatOrientation(*matrix).c_str());
    std::fflush(stdout);
    // Reached only with a full matrix, so a short input leaves the view as it was. No redisplay is
    // posted here.
    loadMatrix(*matrix);
}

void readOrientationFromConsole() { readOrientationFrom(std::cin); }

// Copies the settings first and rebuilds the lists last, because display lists keep what was in
// force when they were compiled.
void applyViewState(SceneState& scene, const ViewState& state) {
    loadMatrix(state.matrix);
    for (int i = 0; i < 3; ++i) {
        scene.backgroundColor[i] = state.backgroundColor[i];
        scene.textColor[i] = state.textColor[i];
    }
    const ViewSwitches& s = state.switches;
    scene.showAtoms = s.showAtoms;
    scene.showBonds = s.showBonds;
    scene.showLabels = s.showLabels;
    scene.showSurface = s.showSurface;
    scene.showLegend = s.showLegend;
    scene.reflectionOn = s.reflectionOn;
    scene.contourMapOn = s.contourMapOn;
    scene.ellipsoidMode = s.ellipsoidMode;
    scene.transparencyOn = s.transparencyOn;
    scene.niceTransparency = s.niceTransparency;
    applyViewEllipsoidSwitch(scene, s.ellipsoidsEnabled, stderr);
    scene.ellipsoidProbability = s.ellipsoidProbability;
    scene.labelFontIndex = s.labelFontIndex;
    rebuildLabelLists(scene);
    // Tests the scene's switch, not the loaded one, because applyViewEllipsoidSwitch has the say
    // over it. The probability has to be set by then.
    if (scene.ellipsoidsEnabled) rebuildEllipsoidList(scene);
}

// Loads into a local state first, so a missing or malformed file leaves both scene and matrix
// unchanged.
bool loadAndApplyViewState(SceneState& scene, const std::string& path, std::string& error) {
    ViewState state;
    switch (loadViewStateFile(path, state, error)) {
        case ViewStateLoad::Missing:
            // A more exact message from the loader is kept; the general one only fills an empty
            // text.
            if (error.empty()) error = kNoViewStateMessage;
            return false;
        case ViewStateLoad::Malformed: return false;
        case ViewStateLoad::Loaded: break;
    }
    applyViewState(scene, state);
    return true;
}

// The key's variant reports to the console: a missing file is an ordinary notice on stdout, a
// malformed one an error on stderr. Neither changes the view.
void restoreViewState(SceneState& scene) {
    ViewState state;
    std::string error;
    switch (loadViewStateFile(kViewStateFileName, state, error)) {
        case ViewStateLoad::Missing: std::printf("%s", kNoViewStateMessage); break;
        case ViewStateLoad::Malformed: std::fprintf(stderr, "%s\n", error.c_str()); break;
        case ViewStateLoad::Loaded:
            applyViewState(scene, state);
            break;
    }
    std::fflush(stdout);
}

}  // namespace kelvor
