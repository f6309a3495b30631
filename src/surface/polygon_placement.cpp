// Pass 6, polygon placement and sort: the packed polygons of the walked slabs to their
// places in the shared array, in cell order, or straight to their places in a depth order.
// Reads: the packed polygons of the walked slabs (CellWalk, from the Orientation or walked
// here) and their places per column, the orientation signs (the Orientation's compact
// copy when it has one, else the vertices) for the windings.
// Writes: arrays->polygons.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "surface/engine_workspace.h"
#include "surface/polygon_records.h"

namespace kelvor {

using engine::kPackedHeaderWords;
using engine::packedWords;
using engine::polygonsOutOfMemory;
using engine::unpackPolygon;
using engine::Winding;

void SurfaceBuilder::assemblePolygons(const SweepResult& sweep, Orientation&& orientation) {
    if (nx < 2 || ny < 2 || nz < 2 || vertexEnd == vertexBegin) return;
    const std::optional<CellWalk> walk = walkFor(sweep, orientation);
    if (!walk) {
        assembleInCellOrder();
        return;
    }
    placeSlabPolygons(*walk, orientation, numberWalkedPolygons(*walk));
}

void SurfaceBuilder::placeSlabPolygons(const CellWalk& walk, const Orientation& orientation, long long next) {
    Workspace& w = *workspace;
    try {
        if (!reserveForFill(arrays->polygons, static_cast<std::size_t>(next))) throw std::bad_alloc();
        arrays->polygons.resize(static_cast<std::size_t>(next));
    } catch (const std::bad_alloc&) {
        polygonsOutOfMemory();
    }
    SurfacePolygon* dst = arrays->polygons.data();
    const Winding winding{orientation.signs, vertexBegin, arrays->vertices.data(), isoLevel};
    runTasks(walk.slabCount, workerThreadCount(), [&](int s) {
        Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        const std::int32_t* record = slab.polygons.store.data();
        for (std::size_t n = 0; n < slab.polygonColumns.size(); ++n)
            record = unpackPolygon(record, dst[slab.columns[static_cast<std::size_t>(slab.polygonColumns[n])]++],
                                   winding);
    });
}

// The sort's items are laid out in cell order, each naming its polygon by slab and place
// of its packed record; the stable sort then leaves equal keys in cell order, as sorting
// the assembled array would, and the records are copied once, from the slabs to their
// sorted places.
void SurfaceBuilder::assembleSortedPolygons(const SweepResult& sweep, Orientation&& orientation, SortAxis axis,
                                            SortDirection direction) {
    constexpr int kSlabBits = 6, kPlaceBits = 32 - kSlabBits;
    Workspace& w = *workspace;
    const bool fresh = arrays->polygons.empty();
    if (!fresh || nx < 2 || ny < 2 || nz < 2 || vertexEnd == vertexBegin) {
        assemblePolygons(sweep, std::move(orientation));
        sortPolygons(*arrays, axis, direction, w.polygonSort);
        return;
    }
    const std::optional<CellWalk> walk = walkFor(sweep, orientation);
    if (!walk) {
        assembleInCellOrder();
        sortPolygons(*arrays, axis, direction, w.polygonSort);
        return;
    }
    const long long next = numberWalkedPolygons(*walk);
    bool named = walk->slabCount <= (1 << kSlabBits);
    for (int s = 0; s < walk->slabCount && named; ++s)
        named = w.slabs[static_cast<std::size_t>(s)].polygons.size() <= (std::size_t{1} << kPlaceBits);
    const std::size_t n = static_cast<std::size_t>(next);
    if (!named || !w.sortItems.resize(n) || !w.sortBuffer.resize(n)) {
        // Too many to name this way, or no room for the items: the plain way round.
        placeSlabPolygons(*walk, orientation, next);
        sortPolygons(*arrays, axis, direction, w.polygonSort);
        return;
    }
    try {
        if (!reserveForFill(arrays->polygons, n)) throw std::bad_alloc();
        arrays->polygons.resize(n);
    } catch (const std::bad_alloc&) {
        polygonsOutOfMemory();
    }
    const int a = static_cast<int>(axis);
    std::uint64_t* items = w.sortItems.data();
    // Along x the cells' polygons come in runs of one cell layer i each, whose centres
    // lie between the layer's grid planes: only the runs need sorting (the sort checks
    // that they do not overlap). Slab 0's column (i, 0) is where layer i begins.
    const bool inRuns = axis == SortAxis::X && direction == SortDirection::Ascending;
    std::vector<std::size_t> runStarts;
    if (inRuns) {
        runStarts.resize(static_cast<std::size_t>(nx));
        for (int i = 0; i + 1 < nx; ++i)
            runStarts[static_cast<std::size_t>(i)] = static_cast<std::size_t>(w.slabs[0].columns[static_cast<std::size_t>(i)]);
        runStarts.back() = n;
    }
    runTasks(walk->slabCount, workerThreadCount(), [&](int s) {
        Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        const std::uint64_t name = static_cast<std::uint64_t>(s) << kPlaceBits;
        const std::int32_t* const records = slab.polygons.store.data();
        std::size_t at = 0;
        for (std::size_t q = 0; q < slab.polygonColumns.size(); ++q) {
            float centre;
            std::memcpy(&centre, records + at + a, sizeof centre);
            const std::uint32_t key = polygonSortKey(centre, direction);
            items[slab.columns[static_cast<std::size_t>(slab.polygonColumns[q])]++] =
                (static_cast<std::uint64_t>(key) << 32) | name | at;
            at += packedWords(records + at);
        }
    });
    const std::uint64_t* order = inRuns ? sortRunsByKey(items, w.sortBuffer.data(), runStarts.data(), runStarts.size() - 1)
                                        : sortItemsByKey(items, w.sortBuffer.data(), n);
    SurfacePolygon* dst = arrays->polygons.data();
    constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
    auto source = [&](std::uint64_t item) {
        return &w.slabs[static_cast<std::size_t>((item >> kPlaceBits) & ((1u << kSlabBits) - 1))]
                    .polygons[static_cast<std::size_t>(item & kPlaceMask)];
    };
    const Winding winding{orientation.signs, vertexBegin, arrays->vertices.data(), isoLevel};
    runInPieces(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t q = begin; q < end; ++q) {
            // The records are asked for well ahead, then the signs of their start
            // vertices, which choose the windings.
            if (q + 16 < end) {
                __builtin_prefetch(source(order[q + 16]));
                __builtin_prefetch(dst + q + 16, 1);
            }
            if (q + 8 < end) __builtin_prefetch(winding.signOf(source(order[q + 8])[kPackedHeaderWords]));
            unpackPolygon(source(order[q]), dst[q], winding);
        }
    });
}

}  // namespace kelvor
