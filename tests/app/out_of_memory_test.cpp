// Memory running out ends the run with status 1 and the engine's message, also when
// the failure escapes where it cannot be caught (a GLUT callback).
#include "app/out_of_memory.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "surface/surface_builder.h"

namespace kelvor {
namespace {

[[noreturn]] void throwThrough(const std::exception_ptr& failure) noexcept {
    // Leaving a noexcept function calls std::terminate, as leaving a C callback does.
    std::rethrow_exception(failure);
}

TEST(OutOfMemoryDeathTest, EndsWithStatusOneAndTheMessage) {
    EXPECT_EXIT(endForLackOfMemory(SurfaceOutOfMemory(verticesOutOfMemoryMessage(42))),
                testing::ExitedWithCode(1), "Less Memory\\(ort\\) 42!!");
    EXPECT_EXIT(endForLackOfMemory(std::bad_alloc()), testing::ExitedWithCode(1), "Less Memory\\(X\\)!!");
}

TEST(OutOfMemoryDeathTest, UncaughtFailuresEndTheSameWayOthersStillAbort) {
    EXPECT_EXIT(
        {
            endForLackOfMemoryWhenUncaught();
            throwThrough(std::make_exception_ptr(SurfaceOutOfMemory(polygonsOutOfMemoryMessage())));
        },
        testing::ExitedWithCode(1), "Less Memory \\(Polygons\\)!!");
    EXPECT_DEATH(
        {
            endForLackOfMemoryWhenUncaught();
            throwThrough(std::make_exception_ptr(std::runtime_error("other")));
        },
        "");
}

}  // namespace
}  // namespace kelvor
