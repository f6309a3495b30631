/*
 * Passes a signal's number from an asynchronous handler through one flag to a GLUT timer callback,
 * which calls std::exit from ordinary code, where stdio and exit handlers may run.
 */
#include "app/termination_signals.h"

#include <GL/freeglut.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace kelvor {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void noteSignal(int signal) { caughtSignal = signal; }

void pollSignals(int) {
    if (const int signal = caughtSignal) {
        std::fprintf(stderr, "kelvor: ended by signal %d.\n", signal);
        // SIGINT, number 2, gives status 130.
        std::exit(128 + signal);
    }
    // GLUT timers fire once, so each poll that finds nothing arms the next.
    glutTimerFunc(100, pollSignals, 0);
}

}  // namespace

void catchTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

int caughtTerminationSignal() { return caughtSignal; }

void watchTerminationSignals() { glutTimerFunc(100, pollSignals, 0); }

}  // namespace kelvor
