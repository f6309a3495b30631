// The program's one answer to memory running out: the message on standard error and
// the end of the run with status 1, on the main thread, through the exit actions.
#pragma once

#include <new>

namespace kelvor {

// Prints what ran out (the engine's own text where it gave one) and ends the run
// with status 1.
[[noreturn]] void endForLackOfMemory(const std::bad_alloc& failure);

// Makes an out-of-memory failure that escapes a GLUT callback end the run the same
// way instead of aborting; anything else that escapes still aborts.
void endForLackOfMemoryWhenUncaught();

}  // namespace kelvor
