// The libFuzzer entry point of one check, chosen at build time (KELVOR_FUZZ_CHECK names
// it). A broken property aborts, so that libFuzzer keeps the input as a reproducer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string failure =
        kelvor::fuzz::KELVOR_FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "PROPERTY FAILED: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
