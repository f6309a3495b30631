// SIGTERM and SIGINT end the run as the quit key does: the exit actions finish a
// movie being recorded, remove temporary files and save the settings. The handlers
// only note the signal; the main loop (or the end of a batch run) acts on it.
#pragma once

namespace kelvor {

// Installs the handlers. A second signal of the same kind ends the process at once,
// as without them (for a run that does not get back to its main loop).
void catchTerminationSignals();

// The signal noted so far, 0 when none.
int caughtTerminationSignal();

// Looks for a noted signal every tenth of a second from the GLUT main loop and ends
// the run with status 128 + the signal's number when there is one.
void watchTerminationSignals();

}  // namespace kelvor
