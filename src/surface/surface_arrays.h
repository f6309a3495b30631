// The engine's shared result arrays: vertices and polygons that every builder
// appends to. Positions are grid-fraction coordinates (grid point i of n at (i + 0.5)/n).
#pragma once

#include <cstdint>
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

// Builders append; whoever starts a new surface calls clear(). clear() keeps the
// capacity so that a rebuild touches no fresh pages.
struct SurfaceArrays {
    std::vector<SurfaceVertex> vertices;
    std::vector<SurfacePolygon> polygons;
    void clear() {
        vertices.clear();
        polygons.clear();
    }
};

// The program's one instance.
extern SurfaceArrays surfaceArrays;

}  // namespace kelvor
