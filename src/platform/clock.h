// Millisecond clock for the frame-rate display: a monotonic counter that wraps
// like a 32-bit unsigned value (after about 49.7 days).
#pragma once

#include <cstdint>

namespace kelvor {

// Milliseconds since an arbitrary fixed origin (the monotonic clock's), truncated
// to 32 bits. Never goes backwards except at the wrap.
std::uint32_t millisecondClock();

}  // namespace kelvor
