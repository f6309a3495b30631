// Page-backed allocation: mmap for blocks of 1 MiB and more, malloc below.
#include "platform/page_array.h"

#include <sys/mman.h>

#include <cstdlib>

namespace kelvor {
namespace {
constexpr std::size_t kMmapThreshold = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Huge pages are asked for only from this size on: a huge page is made whole at its
// first touch, so the many small per-slab lists of a build would each hold up to 2 MiB
// they never use (about 40 MB on a surface of 200 k vertices), while their page
// faults are few anyway. The grids and the large lists keep them.
constexpr std::size_t kHugePageThreshold = std::size_t{8} << 20;

std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

void* allocatePages(std::size_t bytes) {
    if (bytes < kMmapThreshold) return std::malloc(bytes ? bytes : 1);
    std::size_t size = mappedSize(bytes);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    if (size >= kHugePageThreshold) madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

void freePages(void* p, std::size_t bytes) {
    if (!p) return;
    if (bytes < kMmapThreshold) {
        std::free(p);
        return;
    }
    munmap(p, mappedSize(bytes));
}

}  // namespace kelvor
