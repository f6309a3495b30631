// Depth orders of the surface: the polygons of the shared array sorted by one
// component of their centre (grid-fraction coordinates), ascending or descending.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/surface_arrays.h"

namespace kelvor {

enum class SortAxis { X = 0, Y = 1, Z = 2 };
enum class SortDirection { Ascending, Descending };

// Scratch of the sorts: the keys and a second array of records, which the sorted
// polygons are gathered into and which then holds the old array for the next sort.
// Whoever sorts the same arrays again and again (the six depth orders of every build)
// keeps one, so that each sort finds its pages mapped.
struct PolygonSortScratch {
    std::vector<std::uint64_t> items, buffer;
    SurfacePolygonList sorted;
};

// Reorders all polygons by centre[axis]. Polygons with equal keys keep their relative
// order (the sort is stable, so the result is the same on every run); NaN keys go last
// in either direction. Linear time (radix sort on the float keys). Without `scratch`
// the sort allocates its own.
void sortPolygons(SurfaceArrays& arrays, SortAxis axis, SortDirection direction, PolygonSortScratch& scratch);
void sortPolygons(SurfaceArrays& arrays, SortAxis axis, SortDirection direction);

// A key whose unsigned order is the sort's order of the centre component c.
std::uint32_t polygonSortKey(float c, SortDirection direction);

// Sorts n items (key << 32 | anything) stably by their key, using `buffer` (n items)
// as scratch. Returns whichever of the two arrays holds the result.
std::uint64_t* sortItemsByKey(std::uint64_t* items, std::uint64_t* buffer, std::size_t n);

// sortItemsByKey for items that come in runs whose keys do not overlap: the items of run
// r are items[starts[r], starts[r + 1]) (starts has runs + 1 entries, the last n), and no
// key of a run is below a key of an earlier one. Only the runs are sorted, each on its
// own (on the worker threads); should a run's keys reach below an earlier run's after
// all, the whole array is sorted as well, with the same result as sorting it at once.
// Returns whichever of the two arrays holds the result.
std::uint64_t* sortRunsByKey(std::uint64_t* items, std::uint64_t* buffer, const std::size_t* starts, std::size_t runs);

// The six depth orders of the display lists: order n (1..6) is x ascending, x descending,
// y ascending, y descending, z ascending, z descending.
void sortPolygonsForOrder(SurfaceArrays& arrays, int order, PolygonSortScratch& scratch);
void sortPolygonsForOrder(SurfaceArrays& arrays, int order);

}  // namespace kelvor
