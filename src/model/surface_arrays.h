// The engine's shared result arrays: vertices and polygons that every builder
// appends to. Positions are grid-fraction coordinates (grid point i of n at (i + 0.5)/n).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kelvor {

struct SurfaceVertex {
    float position[3];
    float normal[3];
    float value;          // mapped value interpolated at the vertex
    std::int8_t orientation;  // +1 / -1, set by the orientation pass
};

inline constexpr int kMaxPolygonVertices = 13;

struct SurfacePolygon {
    float centre[3];
    int count;
    int vertices[kMaxPolygonVertices];
};

// Leaves the elements that resize() adds uninitialised, where a plain vector zeroes them:
// a build sizes its result arrays and then writes every element, and zeroing megabytes
// first was a serial pass of its own.
template <class T>
struct FillLaterAllocator : std::allocator<T> {
    FillLaterAllocator() = default;
    template <class U>
    FillLaterAllocator(const FillLaterAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using SurfaceVertexList = std::vector<SurfaceVertex, FillLaterAllocator<SurfaceVertex>>;
using SurfacePolygonList = std::vector<SurfacePolygon, FillLaterAllocator<SurfacePolygon>>;

// Builders append; whoever starts a new surface calls clear(). clear() keeps the
// capacity so that a rebuild touches no fresh pages.
struct SurfaceArrays {
    SurfaceVertexList vertices;
    SurfacePolygonList polygons;
    void clear() {
        vertices.clear();
        polygons.clear();
    }
};


}  // namespace kelvor
