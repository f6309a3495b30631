// Small helpers shared by the surface engine tests: grids built in memory, running the
// engine quietly, comparing two sets of surface arrays byte for byte, loading the
// bundled formamide grids.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/xd_grid_reader.h"
#include "support/temp_work_dir.h"
#include "platform/parallel.h"
#include "model/surface_arrays.h"
#include "surface/surface_builder.h"

namespace kelvor::testing_support {

struct Grid {
    int nx = 0, ny = 0, nz = 0;
    std::vector<float> v;
    Grid() = default;
    Grid(int x, int y, int z, float fill = 0.0f) : nx(x), ny(y), nz(z), v(static_cast<std::size_t>(x) * y * z, fill) {}
    float& at(int i, int j, int k) { return v[static_cast<std::size_t>(i) + static_cast<std::size_t>(nx) * (j + static_cast<std::size_t>(ny) * k)]; }
    template <class F>
    static Grid from(int x, int y, int z, F f) {
        Grid g(x, y, z);
        for (int k = 0; k < z; ++k)
            for (int j = 0; j < y; ++j)
                for (int i = 0; i < x; ++i) g.at(i, j, k) = f(i, j, k);
        return g;
    }
};

// A stream that swallows the engine's console output.
inline std::FILE* quiet() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink;
}

// Sets the number of worker threads for the engine's passes while it lives.
struct WorkerThreads {
    explicit WorkerThreads(int threads) { setWorkerThreadCount(threads); }
    ~WorkerThreads() { setWorkerThreadCount(0); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
};

struct EngineRun {
    VolumeSums volume;
    int polygonVertexTotal = 0;
    // With asBuild: the value scan made beside the walk, and one made after it.
    ValueScan scan, scanAfter;
};

// initialise, sweepVertices, regularise x n (or orientVertices),
// assemblePolygons on `arrays` (appending). With `asBuild` the signs come from the
// polygon walk (orientByWalking) and the value scan for the colour range runs beside it,
// as the build sequence does it. With `sortedX` the polygons are assembled and sorted by
// centre x in one go, as the build sequence does. `kernels` names the sweep's vector kernels.
inline EngineRun runEngine(SurfaceArrays& arrays, const Grid& iso, const Grid* map, float level, float edgeX,
                           float edgeY, float edgeZ, int regularIterations = 0, bool asBuild = false,
                           bool sortedX = false, VectorKernels kernels = VectorKernels::Best) {
    SurfaceBuilder b;
    // A negative edgeX asks for a cut plane, as the reference engine takes it.
    const SurfaceKind kind = edgeX < 0 ? SurfaceKind::CutPlane : SurfaceKind::Isosurface;
    b.initialise({iso.v.data(), map ? map->v.data() : nullptr, level, iso.nx, iso.ny, iso.nz,
                  {std::fabs(edgeX), edgeY, edgeZ}, kind, kernels},
                 arrays);
    SweepResult sweep = b.sweepVertices(quiet());
    EngineRun run;
    std::optional<Orientation> orientation;
    if (regularIterations > 0) {
        const EdgesInVertexOrder edges = b.orderEdgesByVertex(sweep);
        for (int r = 0; r < regularIterations; ++r) orientation = b.regularise(sweep, edges, quiet());
    } else if (asBuild) {
        orientation = b.orientByWalking(sweep, [&] { run.scan = scanValues(b, arrays, ValueRangeOptions{}); });
        run.scanAfter = scanValues(b, arrays, ValueRangeOptions{});
    } else {
        orientation = b.orientVertices(sweep, b.orderEdgesByVertex(sweep));
    }
    if (sortedX)
        b.assembleSortedPolygons(sweep, std::move(*orientation), SortAxis::X, SortDirection::Ascending);
    else
        b.assemblePolygons(sweep, std::move(*orientation));
    run.volume = b.volume;
    run.polygonVertexTotal = b.polygonVertexTotal;
    return run;
}

inline bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Vertices (every field, bit for bit) and polygons (count, indices, centre) must agree.
inline ::testing::AssertionResult sameSurface(const SurfaceArrays& expected, const SurfaceArrays& actual) {
    if (expected.vertices.size() != actual.vertices.size())
        return ::testing::AssertionFailure() << "vertex count " << actual.vertices.size() << " instead of "
                                             << expected.vertices.size();
    for (std::size_t q = 0; q < expected.vertices.size(); ++q) {
        const SurfaceVertex &e = expected.vertices[q], &a = actual.vertices[q];
        bool same = e.orientation == a.orientation && sameFloat(e.value, a.value);
        for (int c = 0; c < 3; ++c) same = same && sameFloat(e.position[c], a.position[c]) && sameFloat(e.normal[c], a.normal[c]);
        if (!same)
            return ::testing::AssertionFailure()
                   << "vertex " << q << " differs: expected (" << e.position[0] << ", " << e.position[1] << ", "
                   << e.position[2] << ") value " << e.value << " orientation " << int(e.orientation) << ", got ("
                   << a.position[0] << ", " << a.position[1] << ", " << a.position[2] << ") value " << a.value
                   << " orientation " << int(a.orientation);
    }
    if (expected.polygons.size() != actual.polygons.size())
        return ::testing::AssertionFailure() << "polygon count " << actual.polygons.size() << " instead of "
                                             << expected.polygons.size();
    for (std::size_t q = 0; q < expected.polygons.size(); ++q) {
        const SurfacePolygon &e = expected.polygons[q], &a = actual.polygons[q];
        bool same = e.count == a.count;
        for (int c = 0; c < 3; ++c) same = same && sameFloat(e.centre[c], a.centre[c]);
        for (int c = 0; same && c < e.count; ++c) same = e.vertices[c] == a.vertices[c];
        if (!same) return ::testing::AssertionFailure() << "polygon " << q << " differs";
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameVolume(const VolumeSums& e, const VolumeSums& a) {
    if (e.cellsInside != a.cellsInside || e.cellsTouching != a.cellsTouching || e.insideCorners != a.insideCorners)
        return ::testing::AssertionFailure() << "cell counts " << a.cellsInside << " " << a.cellsTouching << " "
                                             << a.insideCorners << " instead of " << e.cellsInside << " "
                                             << e.cellsTouching << " " << e.insideCorners;
    const double ev[] = {e.voxelVolume, e.volumeLower, e.volumeUpper, e.volumeEstimate, e.volumeCornerWeighted,
                         e.lowerPopulation, e.upperPopulation};
    const double av[] = {a.voxelVolume, a.volumeLower, a.volumeUpper, a.volumeEstimate, a.volumeCornerWeighted,
                         a.lowerPopulation, a.upperPopulation};
    for (int q = 0; q < 7; ++q)
        if (std::memcmp(&ev[q], &av[q], sizeof ev[q]) != 0)
            return ::testing::AssertionFailure() << "volume figure " << q << ": " << av[q] << " instead of " << ev[q];
    return ::testing::AssertionSuccess();
}

struct LoadedGrid {
    Grid grid;
    double edge[3] = {0, 0, 0};
};

// One of the bundled example grids (KELVOR_EXAMPLES), read with the program's reader.
inline LoadedGrid loadExampleGrid(const std::string& name) {
    LoadedGrid out;
    const std::string path = std::string(KELVOR_EXAMPLES) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    GridReadOptions options;
    GridReadResult r = parseXdGridText(text.str(), path, options);
    if (!r.ok()) return out;
    out.grid.nx = r.grid.nx;
    out.grid.ny = r.grid.ny;
    out.grid.nz = r.grid.nz;
    out.grid.v.assign(r.grid.values.begin(), r.grid.values.end());
    for (int a = 0; a < 3; ++a) out.edge[a] = r.grid.edge[a];
    return out;
}

// A smooth blob slightly off the grid's centre, on an n-1 x n x n+1 grid of odd shape.
inline Grid blob(int n) {
    return Grid::from(n, n - 1, n + 1, [n](int i, int j, int k) {
        const float x = i - n / 2.0f, y = j - n / 2.0f + 0.3f, z = k - n / 2.0f - 0.2f;
        return std::exp(-(x * x + y * y + z * z) / (n * 0.6f));
    });
}

// A test in a working directory of its own, removed afterwards: the builds read and
// write their range files in the working directory.
class InTempWorkingDir : public ::testing::Test {
protected:
    void SetUp() override {
        work.emplace("kelvor-build");
        dir = work->path().string();
    }
    void TearDown() override { work.reset(); }
    std::optional<TempWorkDir> work;
    std::string dir;
};

}  // namespace kelvor::testing_support
