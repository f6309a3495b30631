// Out of memory anywhere ends the run with status 1.
#include "app/out_of_memory.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "surface/surface_builder.h"

namespace kelvor {

void endForLackOfMemory(const std::bad_alloc& failure) {
    std::fflush(stdout);
    // The engine names what it was building; elsewhere the scratch text says it.
    if (const auto* surface = dynamic_cast<const SurfaceOutOfMemory*>(&failure))
        std::fputs(surface->what(), stderr);
    else
        std::fputs(scratchOutOfMemoryMessage().c_str(), stderr);
    std::fflush(stderr);
    std::exit(1);
}

void endForLackOfMemoryWhenUncaught() {
    // A failure inside a GLUT callback cannot unwind through freeglut's C frames, so it
    // reaches std::terminate; out of memory is still an ordinary end of the run there.
    std::set_terminate([] {
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::bad_alloc& failure) {
                endForLackOfMemory(failure);
            } catch (...) {
            }
        }
        std::abort();
    });
}

}  // namespace kelvor
