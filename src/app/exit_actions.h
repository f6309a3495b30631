// The actions that run when the process ends, in this order: the exit handler
// (farewell, windows destroyed, farewell box), the movie teardown, the settings write.
#pragma once

#include <functional>
#include <string>

namespace kelvor {

struct SceneState;

// Registers the three exit actions with the runtime's exit routine, so that every
// exit path (quit, fatal error, cancelled dialog) runs them in the fixed order. They
// act on `scene`, which must live until the process ends.
void registerExitActions(SceneState& scene);

// Ends the run with `status` through the exit routine. A batch run whose status would be
// 0 ends with 1 instead when the settings file then cannot be written: a script must
// see that the run's last file is missing.
[[noreturn]] void endRun(int status);

// Hooks filled in by the viewer once it exists; both may stay unset.
// windowTeardown destroys the GLUT windows (about, iso-value, main) that exist.
void setWindowTeardown(std::function<void()> fn);
// movieTeardown finishes a movie that is being recorded.
void setMovieTeardown(std::function<void()> fn);

// The farewell text with the window identifiers (0 for a window never opened);
// the second of the four numbers is a window slot that is never assigned.
std::string farewellText(int mainWindow, int isoValueWindow, int aboutWindow);

}  // namespace kelvor
