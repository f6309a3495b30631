// The packed polygon records that the polygon walk writes and the placement unpacks, and
// the choice of their winding; only the engine's own files include this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "surface/surface_builder.h"

namespace kelvor::engine {

// A walk takes at most as many steps as a cell has edges, so a cell whose twelve crossed
// edges form one cycle closes it as one 12-vertex polygon instead of being cut short and
// walked a second time.
inline constexpr int kMaxWalk = 12;

// Whether a polygon keeps the order of its walk: the winding follows from the orientation
// of the walk's start vertex and the sign of the level.
inline bool keepsWalkOrder(std::int8_t startSign, float isoLevel) {
    return static_cast<float>(startSign) * isoLevel < 0.0f;
}

// Packed polygon records: a SurfacePolygon's centre, count and used vertex indices.
inline constexpr std::size_t kPackedHeaderWords = 4;
static_assert(offsetof(SurfacePolygon, vertices) == kPackedHeaderWords * sizeof(std::int32_t));

// The number of words of the packed record at r.
inline std::size_t packedWords(const std::int32_t* r) { return kPackedHeaderWords + static_cast<std::size_t>(r[3]); }

// The orientation signs for the windings of unpacked polygons: from the builder's compact
// copy when it has one (a byte per vertex, which stays in cache, where the vertex records
// would be fetched one by one), else from the vertices.
struct Winding {
    const std::int8_t* signs;  // at vertex - first, or null
    std::int32_t first;
    const SurfaceVertex* v;
    float isoLevel;
    bool keepsWalkOrder(std::int32_t start) const {
        return engine::keepsWalkOrder(signs ? signs[start - first] : v[start].orientation, isoLevel);
    }
    const void* signOf(std::int32_t start) const {
        return signs ? static_cast<const void*>(signs + (start - first)) : static_cast<const void*>(v + start);
    }
};


// Unpacks the record at r into p, in the winding its start vertex (the first entry)
// chooses; returns the next record.
// Every packed record can be read as kPackedHeaderWords + kMaxWalk words (packPolygon
// keeps the room), which copies as a block of fixed size.
inline const std::int32_t* unpackPolygon(const std::int32_t* r, SurfacePolygon& p, const Winding& winding) {
    const std::size_t words = packedWords(r);
    static_assert(sizeof p >= (kPackedHeaderWords + kMaxWalk) * sizeof(std::int32_t));
    std::memcpy(&p, r, (kPackedHeaderWords + kMaxWalk) * sizeof(std::int32_t));
    if (!winding.keepsWalkOrder(p.vertices[0])) std::reverse(p.vertices, p.vertices + p.count);
    for (int q = p.count; q < kMaxPolygonVertices; ++q) p.vertices[q] = 0;
    return r + words;
}

[[noreturn]] inline void polygonsOutOfMemory() { throw SurfaceOutOfMemory(polygonsOutOfMemoryMessage()); }


}  // namespace kelvor::engine
