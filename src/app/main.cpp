// Program entry: settings, exit actions, the first half of the start-up, then the
// viewer, which never returns; every end goes through std::exit and the exit actions.
// A batch run that only computes and finds no display runs without the viewer; one that
// draws pictures draws them in a GL context without a window system.
#include "app/computed_run.h"
#include "app/exit_actions.h"
#include "app/input_file_location.h"
#include "app/out_of_memory.h"
#include "state/settings.h"
#include "app/startup.h"
#include "app/scene_assembly.h"
#include "gl/headless_context.h"
#include "platform/quiet_output.h"
#include "platform/window_system.h"
#include "viewer/about_window.h"
#include "viewer/main_window.h"

#include <csignal>
#include <cstdio>
#include <string>

// Given by the build to this program only.
#ifndef KELVOR_VERSION
#define KELVOR_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG and is reported
    // like any other failed write, instead of the signal ending the run unannounced.
    std::signal(SIGXFSZ, SIG_IGN);
    // --help and --version need no settings file and must not write one at exit.
    if (auto status = kelvor::applyEarlyOptions(argc, argv, KELVOR_VERSION)) return *status;
    const kelvor::CommandLineOptions& options = kelvor::startupOptions();
    if (auto status = kelvor::checkNamedFiles(options, stderr)) return *status;
    // Said at once, so that nobody waits for a file a run with a window never writes.
    std::fputs(kelvor::batchOnlyOptionsNote(options).c_str(), stderr);
    if (options.quiet && !kelvor::silenceStandardOutput())
        std::fprintf(stderr, "kelvor: --quiet: standard output could not be set aside; it stays as it is.\n");

    // What is loaded and shown, made here and handed down. Like the viewer below, it
    // lives until the process ends: every end after the exit actions are registered
    // goes through std::exit, which leaves main's frame in place for them.
    kelvor::SceneState scene;
    kelvor::setBatchInputs(options.batchMode);
    if (auto status = kelvor::readSettings(scene, kelvor::locateInputFile, kelvor::settingsOverridesFor(options)))
        return *status;
    // Asked before the grids are read, so that a run without a screen ends at once
    // with a status of its own; nothing has been done yet, so no exit actions run.
    // A run that only computes needs no screen and goes on without one; a batch run
    // whose pictures can be drawn without a window draws them in a GL context of its own.
    const std::string problem = kelvor::windowSystemProblem();
    const bool withoutDisplay = !problem.empty() && kelvor::runOnlyComputes(options);
    const bool windowless = !problem.empty() && !withoutDisplay && kelvor::runDrawsWithoutWindow(options);
    if (!problem.empty() && !withoutDisplay && !windowless) {
        std::fprintf(stderr, "kelvor: %s.\n", problem.c_str());
        return kelvor::kExitNoWindowSystem;
    }
    if (windowless) {
        std::string error;
        if (!kelvor::openHeadlessContext(kelvor::kStartWindowWidth, kelvor::kStartWindowHeight, error)) {
            std::fprintf(stderr, "kelvor: %s, and no picture can be drawn without one: %s.\n", problem.c_str(),
                         error.c_str());
            return kelvor::kExitNoWindowSystem;
        }
    }
    // Registered after the settings read, so a cancelled settings dialog ends the
    // process without farewell or settings write.
    kelvor::registerExitActions(scene);
    kelvor::setViewerVersion(KELVOR_VERSION);
    kelvor::endForLackOfMemoryWhenUncaught();
    // Lives until the process ends, also when memory runs out below, so that the exit
    // actions still finish a movie it records.
    kelvor::ViewerState viewer;
    try {
        // The grid files are read while the viewer makes its window.
        kelvor::StartupReading reading = kelvor::beginStartup(scene, argc, argv);
        if (withoutDisplay) kelvor::runComputationOnly(scene, reading);
        if (windowless) kelvor::runBatchWithoutWindow(scene, viewer, reading);
        kelvor::runViewer(scene, viewer, reading, argc, argv);
    } catch (const std::bad_alloc& failure) {
        kelvor::endForLackOfMemory(failure);
    }
}
