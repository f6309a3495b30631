/*
 * Tests the X connection by opening the display that DISPLAY names and closing it at once, so that
 * the caller gets a message, or an empty string, and no connection stays open.
 */
#include "platform/window_system.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace kelvor {

std::string windowSystemProblem() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "no X display: DISPLAY is not set (run kelvor in a desktop session, over ssh -X, "
               "or without a screen under xvfb-run)";
    Display* display = XOpenDisplay(name);
    if (display == nullptr)
        return std::string("cannot open the X display \"") + name +
               "\" (is the X server running, and may this user connect to it?)";
    XCloseDisplay(display);
    return {};
}

}  // namespace kelvor
