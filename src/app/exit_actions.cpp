// The exit actions: farewell, movie teardown and settings write, registered with
// std::atexit so that quit, fatal errors and cancelled dialogs all run them.
#include "app/exit_actions.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "state/scene_state.h"
#include "state/settings.h"
#include "platform/dialogs.h"

namespace kelvor {

namespace {

// The scene the exit actions act on: the program's, which lives until the process ends.
SceneState* exitScene = nullptr;
std::function<void()> windowTeardown;
std::function<void()> movieTeardown;
int endStatus = -1;  // the status endRun was given; -1: another way out

void exitHandler() {
    const SceneState& scene = *exitScene;
    std::printf("Und Tschuess\n");
    std::fflush(stdout);
    // The text is made before the windows go, so it shows the identifiers they had.
    const std::string text = farewellText(scene.mainWindow, scene.isoValueWindow, scene.aboutWindow);
    if (windowTeardown) windowTeardown();
    // A batch run has nobody to dismiss a box.
    if (!scene.batchMode) showMessage("Good Bye!", text, MessageKind::information);
}

void movieTeardownAction() {
    if (movieTeardown) movieTeardown();
}

void settingsWriteAction() {
    if (writeSettings(*exitScene) || !exitScene->batchMode || endStatus != 0) return;
    // The last exit action, so nothing of the program's is skipped; what stdio holds is
    // written out first, as the exit routine would.
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace

std::string farewellText(int mainWindow, int isoValueWindow, int aboutWindow) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "Kelvor has been terminated.\nThank you for using!\nGood Bye! _%d_ _%d_ _%d_ _%d_", mainWindow, 0,
                  isoValueWindow, aboutWindow);
    return buffer;
}

void registerExitActions(SceneState& scene) {
    exitScene = &scene;
    // The runtime runs them in reverse order of registration.
    std::atexit(settingsWriteAction);
    std::atexit(movieTeardownAction);
    std::atexit(exitHandler);
}

void endRun(int status) {
    endStatus = status;
    std::exit(status);
}

void setWindowTeardown(std::function<void()> fn) { windowTeardown = std::move(fn); }
void setMovieTeardown(std::function<void()> fn) { movieTeardown = std::move(fn); }

}  // namespace kelvor
