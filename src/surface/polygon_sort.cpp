// Depth orders: the polygons sorted by one component of their centre. A stable LSD radix
// sort over the float keys (mapped to unsigned integers that order like the floats)
// followed by one pass that gathers the records into their places, in the caller's
// scratch (PolygonSortScratch).
#include "surface/polygon_sort.h"

#include "platform/parallel.h"
#include "surface/engine_workspace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelvor {

namespace {

// Unsigned keys in the order of the floats: -0 equals +0 (their difference is not
// positive either way), NaN after everything.
inline std::uint32_t ascendingKey(float x) {
    if (std::isnan(x)) return 0xFFFFFFFFu;
    if (x == 0.0f) x = 0.0f;
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

inline std::uint32_t descendingKey(float x) {
    if (std::isnan(x)) return 0xFFFFFFFFu;
    return ~ascendingKey(x);
}

// Moves the records in place along the cycles of the permutation (no second array of
// records): position q receives the record that was at the low half of items[q]; done
// positions are marked with the all-ones item.
void moveInPlace(SurfacePolygonList& polygons, std::vector<std::uint64_t>& items) {
    const std::size_t n = polygons.size();
    constexpr std::uint64_t kDone = ~std::uint64_t{0};
    for (std::size_t q = 0; q < n; ++q) items[q] &= 0xFFFFFFFFu;
    for (std::size_t start = 0; start < n; ++start) {
        if (items[start] == kDone) continue;
        const SurfacePolygon held = polygons[start];
        std::size_t to = start;
        for (;;) {
            const std::size_t from = static_cast<std::size_t>(items[to]);
            items[to] = kDone;
            if (from == start) {
                polygons[to] = held;
                break;
            }
            polygons[to] = polygons[from];
            to = from;
        }
    }
}

}  // namespace

std::uint32_t polygonSortKey(float c, SortDirection direction) {
    return direction == SortDirection::Ascending ? ascendingKey(c) : descendingKey(c);
}

namespace {

// One stable counting pass: the n items of `from` go to `to` in the order of their
// digit(item) (below kBuckets), items of equal digit keeping their order. Returns false,
// and moves nothing, when all items have the same digit.
template <std::size_t kBuckets, class Digit>
bool stablePass(const std::uint64_t* from, std::uint64_t* to, std::size_t n, Digit digit) {
    std::size_t count[kBuckets] = {};
    for (std::size_t q = 0; q < n; ++q) ++count[digit(from[q])];
    if (count[digit(from[0])] == n) return false;
    std::size_t start = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
        const std::size_t c = count[b];
        count[b] = start;
        start += c;
    }
    for (std::size_t q = 0; q < n; ++q) to[count[digit(from[q])]++] = from[q];
    return true;
}

// Sorts the n items of one run stably by key, with `buffer` (n items) as scratch, in as
// many passes of eight bits as the span of its keys needs; the result is in `items`.
void sortRun(std::uint64_t* items, std::uint64_t* buffer, std::size_t n) {
    if (n < 2) return;
    std::uint32_t low = 0xFFFFFFFFu, high = 0;
    for (std::size_t q = 0; q < n; ++q) {
        const std::uint32_t key = static_cast<std::uint32_t>(items[q] >> 32);
        low = std::min(low, key);
        high = std::max(high, key);
    }
    const std::uint32_t span = high - low;
    std::uint64_t* from = items;
    std::uint64_t* to = buffer;
    constexpr int kBits = 8;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    for (int shift = 0; shift < 32 && (span >> shift) != 0; shift += kBits) {
        auto digit = [&](std::uint64_t item) {
            return ((static_cast<std::uint32_t>(item >> 32) - low) >> shift) & (kBuckets - 1);
        };
        if (stablePass<kBuckets>(from, to, n, digit)) std::swap(from, to);
    }
    if (from != items) std::memcpy(items, from, n * sizeof *items);
}

}  // namespace

std::uint64_t* sortItemsByKey(std::uint64_t* items, std::uint64_t* buffer, std::size_t n) {
    if (n < 2) return items;
    // Three stable passes of 11 bits over the key (bits 32..64 of each item).
    constexpr int kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    for (int shift = 32; shift < 64; shift += kBits)
        if (stablePass<kBuckets>(items, buffer, n, [&](std::uint64_t item) { return (item >> shift) & (kBuckets - 1); }))
            std::swap(items, buffer);
    return items;
}

std::uint64_t* sortRunsByKey(std::uint64_t* items, std::uint64_t* buffer, const std::size_t* starts, std::size_t runs) {
    if (runs == 0) return items;
    runInPieces(runs, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            sortRun(items + starts[r], buffer + starts[r], starts[r + 1] - starts[r]);
    });
    // Each run now starts with its smallest key and ends with its largest.
    std::uint32_t highest = 0;
    bool ordered = true;
    for (std::size_t r = 0; r < runs && ordered; ++r) {
        if (starts[r] == starts[r + 1]) continue;
        ordered = static_cast<std::uint32_t>(items[starts[r]] >> 32) >= highest;
        highest = static_cast<std::uint32_t>(items[starts[r + 1] - 1] >> 32);
    }
    // Items of equal key keep their first order in the sorted runs, so sorting these
    // gives what sorting the first order would.
    return ordered ? items : sortItemsByKey(items, buffer, starts[runs]);
}

void sortPolygons(SurfaceArrays& arrays, SortAxis axis, SortDirection direction, PolygonSortScratch& scratch) {
    SurfacePolygonList& polygons = arrays.polygons;
    const std::size_t n = polygons.size();
    if (n < 2) return;
    std::vector<std::uint64_t>& items = scratch.items;
    std::vector<std::uint64_t>& buffer = scratch.buffer;
    reserveForFill(items, n);
    reserveForFill(buffer, n);
    items.resize(n);
    buffer.resize(n);
    const int a = static_cast<int>(axis);
    for (std::size_t q = 0; q < n; ++q)
        items[q] = (static_cast<std::uint64_t>(polygonSortKey(polygons[q].centre[a], direction)) << 32) |
                   static_cast<std::uint32_t>(q);
    if (sortItemsByKey(items.data(), buffer.data(), n) != items.data()) items.swap(buffer);
    // The records are gathered in their new order into a second array, in pieces on the
    // worker threads (moving them in place along the permutation's cycles is serial and
    // reads every record from a random place), and the arrays are swapped; the second
    // one is kept for the next sort.
    SurfacePolygonList& sorted = scratch.sorted;
    if (!reserveForFill(sorted, n)) {
        moveInPlace(polygons, items);
        return;
    }
    sorted.resize(n);
    const std::vector<std::uint64_t>& order = items;
    runInPieces(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t q = begin; q < end; ++q) {
            if (q + 8 < end) __builtin_prefetch(polygons.data() + (order[q + 8] & 0xFFFFFFFFu));
            sorted[q] = polygons[static_cast<std::size_t>(order[q] & 0xFFFFFFFFu)];
        }
    });
    polygons.swap(sorted);
}

void sortPolygons(SurfaceArrays& arrays, SortAxis axis, SortDirection direction) {
    PolygonSortScratch scratch;
    sortPolygons(arrays, axis, direction, scratch);
}

void sortPolygonsForOrder(SurfaceArrays& arrays, int order, PolygonSortScratch& scratch) {
    if (order < 1 || order > 6) return;
    const SortAxis axis = static_cast<SortAxis>((order - 1) / 2);
    sortPolygons(arrays, axis, (order % 2) ? SortDirection::Ascending : SortDirection::Descending, scratch);
}

void sortPolygonsForOrder(SurfaceArrays& arrays, int order) {
    PolygonSortScratch scratch;
    sortPolygonsForOrder(arrays, order, scratch);
}

}  // namespace kelvor
