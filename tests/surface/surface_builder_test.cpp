// Vertex extraction, gradient, volume bracket and the whole engine against the plain
// reference, on grids built in memory and on the bundled formamide grids.
#include "surface/surface_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <type_traits>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "surface_engine_reference.h"
#include "surface_test_support.h"

namespace kelvor {
namespace {

using testing_support::Grid;
using testing_support::quiet;
using testing_support::runEngine;
using testing_support::sameFloat;
using testing_support::sameSurface;
using testing_support::sameVolume;

// The engine and the reference on the same input, with the engine's passes on 1, 2, 3
// and 8 threads: the output must not depend on how the grid is cut into slabs. On 2 and
// 8 threads the orientation signs come from the polygon walk, with the value scan beside
// it, as in the build sequence (the scan must find what a scan afterwards finds), and on
// 1 and 3 threads from the orientation pass; on 3 and 8 the polygons are assembled
// and sorted by x in one go, as the build sequence does, and compared with the
// reference's polygons sorted alike. On 1 and 3 threads the sweep takes the scalar
// kernels, on 2 and 8 the widest the processor has.
void expectSameAsReference(const Grid& iso, const Grid* map, float level, float ex, float ey, float ez, int passes,
                           const char* what) {
    SCOPED_TRACE(what);
    SurfaceArrays expected;
    int expectedTotal = 0;
    const VolumeSums ev = reference::buildReference(expected, iso.v.data(), map ? map->v.data() : nullptr, level, iso.nx,
                                                    iso.ny, iso.nz, ex, ey, ez, passes, &expectedTotal);
    SurfaceArrays expectedSorted = expected;
    sortPolygons(expectedSorted, SortAxis::X, SortDirection::Ascending);
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        testing_support::WorkerThreads use(threads);
        SurfaceArrays actual;
        const bool sorted = threads % 3 == 0 || threads == 8;
        const VectorKernels kernels = threads % 2 == 0 ? VectorKernels::Best : VectorKernels::Scalar;
        const auto run = runEngine(actual, iso, map, level, ex, ey, ez, passes, threads % 2 == 0, sorted, kernels);
        EXPECT_TRUE(sameSurface(sorted ? expectedSorted : expected, actual));
        if (ex > 0) {
            EXPECT_TRUE(sameVolume(ev, run.volume));
        }
        EXPECT_EQ(expectedTotal, run.polygonVertexTotal);
        if (threads % 2 == 0 && passes == 0 && ex > 0) {
            const ValueScan& after = run.scanAfter;
            EXPECT_TRUE(sameFloat(after.valueMin, run.scan.valueMin) && sameFloat(after.valueMax, run.scan.valueMax));
            EXPECT_EQ(after.statistics.minIndex, run.scan.statistics.minIndex);
            EXPECT_EQ(after.statistics.maxIndex, run.scan.statistics.maxIndex);
            EXPECT_EQ(after.statistics.positiveCount, run.scan.statistics.positiveCount);
            // Bit for bit: grids with nan give nan figures, which must agree too.
            auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
            EXPECT_TRUE(same(after.statistics.mean, run.scan.statistics.mean));
            EXPECT_TRUE(same(after.statistics.averageDeviation, run.scan.statistics.averageDeviation));
        }
    }
}

TEST(VertexExtraction, PlaneFieldGivesFlatSheetAtTheLevelWithParallelNormals) {
    const Grid g = Grid::from(4, 4, 4, [](int i, int, int) { return static_cast<float>(i); });
    SurfaceArrays arrays;
    const auto run = runEngine(arrays, g, nullptr, 1.5f, 4, 4, 4);
    ASSERT_EQ(arrays.vertices.size(), 16u);  // one x edge (1 -> 2) per (j, k)
    for (const SurfaceVertex& v : arrays.vertices) {
        EXPECT_FLOAT_EQ(v.position[0], 0.5f);
        EXPECT_FLOAT_EQ(v.value, 1.5f);  // no map grid: the iso grid interpolated
        // Level > 0: normals point down the gradient.
        EXPECT_FLOAT_EQ(v.normal[0], -1.0f);
        EXPECT_FLOAT_EQ(v.normal[1], 0.0f);
        EXPECT_FLOAT_EQ(v.normal[2], 0.0f);
    }
    ASSERT_EQ(arrays.polygons.size(), 9u);
    for (const SurfacePolygon& p : arrays.polygons) EXPECT_EQ(p.count, 4);
    EXPECT_EQ(run.polygonVertexTotal, 36);
}

TEST(VertexExtraction, NormalsPointUpTheGradientForLevelsAtOrBelowZero) {
    const Grid g = Grid::from(4, 4, 4, [](int i, int, int) { return static_cast<float>(i) - 3.0f; });
    SurfaceArrays arrays;
    runEngine(arrays, g, nullptr, -1.5f, 4, 4, 4);
    ASSERT_FALSE(arrays.vertices.empty());
    for (const SurfaceVertex& v : arrays.vertices) EXPECT_FLOAT_EQ(v.normal[0], 1.0f);
}

TEST(VertexExtraction, UniformGridsGiveNothing) {
    for (float fill : {-1.0f, 1.0f}) {
        const Grid g(5, 4, 3, fill);
        SurfaceArrays arrays;
        SurfaceBuilder b;
        b.initialise({g.v.data(), nullptr, 0.0f, 5, 4, 3, {1.0f, 1.0f, 1.0f}}, arrays);
        const SweepResult sweep = b.sweepVertices(quiet());
        EXPECT_TRUE(arrays.vertices.empty());
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 5; ++i) EXPECT_EQ(b.edgeSlot(sweep, a, i, j, k), kNoVertex);
    }
}

TEST(VertexExtraction, PointExactlyAtTheLevel) {
    struct Case {
        const char* name;
        int atLevel;       // x index of the point exactly at the level (0 or 1)
        float neighbour;   // value of the other points
        std::size_t vertices;
        float x;           // expected x of the vertex on the x edge
    };
    const Case cases[] = {
        {"start of the edge, lower neighbour: t = 0", 0, -1.0f, 3, 0.25f},
        {"end of the edge, lower neighbour: t = 1", 1, -1.0f, 3, 0.75f},
        {"higher neighbours: no vertex", 0, 1.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid g(2, 2, 2, c.neighbour);
        g.at(c.atLevel, 0, 0) = 0.0f;
        SurfaceArrays arrays;
        runEngine(arrays, g, nullptr, 0.0f, 1, 1, 1);
        ASSERT_EQ(arrays.vertices.size(), c.vertices);
        if (!c.vertices) continue;
        // The three vertices sit on the point itself, so the cell's walk merges them and
        // no polygon is left.
        for (const SurfaceVertex& v : arrays.vertices) EXPECT_FLOAT_EQ(v.position[0], c.x);
        EXPECT_TRUE(arrays.polygons.empty());
    }
}

TEST(VertexExtraction, MergedCoincidentVerticesMatchTheReference) {
    // A 3x3x3 block with its centre exactly at the level and a ring of points at the level:
    // many cells merge coincident vertices, which the engine must do in cell order.
    const Grid g = Grid::from(5, 5, 5, [](int i, int j, int k) {
        return static_cast<float>(std::abs(i - 2) + std::abs(j - 2) + std::abs(k - 2)) - 2.0f;
    });
    expectSameAsReference(g, nullptr, 0.0f, 5, 5, 5, 0, "diamond with points on the level");
    expectSameAsReference(g, nullptr, 0.0f, 5, 5, 5, 1, "the same, one regularisation pass");
}

TEST(Gradient, InteriorFacesEdgesAndSmallGrids) {
    const Grid g = Grid::from(5, 4, 3, [](int i, int j, int k) {
        return static_cast<float>(i * i + 2 * j + 3 * k * i);
    });
    SurfaceArrays arrays;
    SurfaceBuilder b;
    b.initialise({g.v.data(), nullptr, 0.5f, 5, 4, 3, {1.0f, 1.0f, 1.0f}}, arrays);
    reference::Engine r;
    r.initialise(g.v.data(), nullptr, 0.5f, 5, 4, 3, 1, 1, 1, arrays);
    r.computeGradients();
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i) {
                float got[3];
                b.gradientAt(i, j, k, got);
                for (int a = 0; a < 3; ++a) EXPECT_EQ(got[a], r.gradient[3 * r.at(i, j, k) + a]) << i << j << k << a;
            }
    // Corner (0,0,0) takes the gradient of (1,1,1); a face point that of its neighbour.
    float corner[3], inner[3], face[3], faceSource[3];
    b.gradientAt(0, 0, 0, corner);
    b.gradientAt(1, 1, 1, inner);
    b.gradientAt(4, 2, 1, face);
    b.gradientAt(3, 2, 1, faceSource);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(corner[a], inner[a]);
        EXPECT_EQ(face[a], faceSource[a]);
    }
    // Fewer than three points along an axis: no interior point, zero everywhere.
    const Grid flat = Grid::from(5, 2, 5, [](int i, int, int) { return static_cast<float>(i); });
    SurfaceBuilder thin;
    thin.initialise({flat.v.data(), nullptr, 0.5f, 5, 2, 5, {1.0f, 1.0f, 1.0f}}, arrays);
    float zero[3];
    thin.gradientAt(2, 1, 2, zero);
    EXPECT_EQ(zero[0], 0.0f);
    EXPECT_EQ(zero[1], 0.0f);
    EXPECT_EQ(zero[2], 0.0f);
}

TEST(Volume, BracketAboveBelowAndNonCubicBox) {
    struct Case {
        const char* name;
        float fill;
        float edge[3];
        bool inside;
    };
    const Case cases[] = {
        {"all above, cube", 2.0f, {6, 6, 6}, true},
        {"all below", -2.0f, {6, 6, 6}, false},
        {"all at the level counts as outside", 0.5f, {6, 6, 6}, false},
        {"all above, box 4 x 6 x 9", 2.0f, {4, 6, 9}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Grid g(4, 5, 6, c.fill);
        SurfaceArrays arrays;
        SurfaceBuilder b;
        b.initialise({g.v.data(), nullptr, 0.5f, 4, 5, 6, {c.edge[0], c.edge[1], c.edge[2]}}, arrays);
        b.sweepVertices(quiet());
        const float cell = c.edge[0] * c.edge[1] * c.edge[2] / 120.0f;
        EXPECT_FLOAT_EQ(b.volume.voxelVolume, cell);
        if (!c.inside) {
            EXPECT_EQ(b.volume.volumeLower, 0.0f);
            EXPECT_EQ(b.volume.volumeUpper, 0.0f);
            EXPECT_EQ(b.volume.volumeCornerWeighted, 0.0f);
            EXPECT_EQ(b.volume.upperPopulation, 0.0f);
            continue;
        }
        const int cells = 3 * 4 * 5;
        EXPECT_NEAR(b.volume.volumeLower, cells * cell, 1e-4);
        EXPECT_EQ(b.volume.volumeLower, b.volume.volumeUpper);
        EXPECT_EQ(b.volume.volumeCornerWeighted, b.volume.volumeUpper);
        EXPECT_EQ(b.volume.volumeEstimate, b.volume.volumeLower);
        // No map grid: the population is the integral of the iso grid itself.
        EXPECT_NEAR(b.volume.upperPopulation, cells * cell * c.fill, 1e-3);
        EXPECT_EQ(b.volume.lowerPopulation, b.volume.upperPopulation);
    }
}

// A ball of radius 40 on 101^3 points (about a million cells): the bracket is exact
// cell counts times the cell volume, so it holds the ball's volume and matches a count
// made here; the populations of a constant map are the counts times the constant.
// Single-precision sums of the cell volume drift by far more than the last digit
// on this many cells.
TEST(Volume, BracketIsExactOnManyCells) {
    const int n = 101;
    const float radius = 40.0f;
    const Grid ball = Grid::from(n, n, n, [&](int i, int j, int k) {
        const float x = static_cast<float>(i - 50), y = static_cast<float>(j - 50), z = static_cast<float>(k - 50);
        return radius - std::sqrt(x * x + y * y + z * z);
    });
    const Grid map(n, n, n, 0.25f);
    long long inside = 0, touching = 0, corners = 0;
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j)
            for (int k = 0; k + 1 < n; ++k) {
                int c = 0;
                for (int d = 0; d < 8; ++d)
                    c += ball.v[(i + (d & 1)) + n * ((j + (d >> 1 & 1)) + n * (k + (d >> 2)))] > 0.0f;
                inside += c == 8;
                touching += c > 0;
                corners += c;
            }
    SurfaceArrays arrays;
    SurfaceBuilder b;
    // One grid step of 0.1 A: the cell volume 0.001 A^3 has no exact binary form.
    b.initialise({ball.v.data(), map.v.data(), 0.0f, n, n, n, {10.1, 10.1, 10.1}}, arrays);
    b.sweepVertices(quiet());
    const double cell = 10.1 * 10.1 * 10.1 / (static_cast<double>(n) * n * n);
    EXPECT_EQ(b.volume.voxelVolume, cell);
    EXPECT_EQ(b.volume.cellsInside, inside);
    EXPECT_EQ(b.volume.cellsTouching, touching);
    EXPECT_EQ(b.volume.insideCorners, corners);
    EXPECT_EQ(b.volume.volumeLower, static_cast<double>(inside) * cell);
    EXPECT_EQ(b.volume.volumeUpper, static_cast<double>(touching) * cell);
    EXPECT_EQ(b.volume.volumeCornerWeighted, static_cast<double>(corners) * cell / 8);
    const double exact = 4.0 / 3.0 * M_PI * std::pow(radius * std::cbrt(cell), 3);
    EXPECT_LT(b.volume.volumeLower, exact);
    EXPECT_GT(b.volume.volumeUpper, exact);
    EXPECT_NEAR(b.volume.upperPopulation, static_cast<double>(touching) * cell * 0.25, 1e-12 * b.volume.upperPopulation);
    EXPECT_NEAR(b.volume.lowerPopulation, static_cast<double>(inside) * cell * 0.25, 1e-12 * b.volume.lowerPopulation);
}

// A blob cut by the box faces is open there: the faces it reaches, with the area of
// each that lies inside, are reported, and the volume is said to be a lower bound; a
// closed blob says nothing.
TEST(Volume, SurfacesCutByTheBoxFacesAreReported) {
    struct Case {
        const char* name;
        float centre[3];  // grid units
        std::array<bool, 6> open;
    };
    const Case cases[] = {
        {"closed", {5, 5, 5}, {false, false, false, false, false, false}},
        {"through x first", {0, 5, 5}, {true, false, false, false, false, false}},
        {"through y last and z first", {5, 10, 0}, {false, false, false, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Grid g = Grid::from(11, 11, 11, [&](int i, int j, int k) {
            const float x = i - c.centre[0], y = j - c.centre[1], z = k - c.centre[2];
            return 3.0f - std::sqrt(x * x + y * y + z * z);
        });
        SurfaceArrays arrays;
        SurfaceBuilder b;
        b.initialise({g.v.data(), nullptr, 0.0f, 11, 11, 11, {5.5, 11.0, 22.0}}, arrays);
        std::FILE* f = std::tmpfile();
        b.sweepVertices(f);
        std::rewind(f);
        char buffer[4096] = {};
        const std::string text(buffer, std::fread(buffer, 1, sizeof buffer - 1, f));
        std::fclose(f);
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(b.volume.openFaceArea[static_cast<std::size_t>(face)] > 0, c.open[static_cast<std::size_t>(face)])
                << face;
        EXPECT_EQ(b.volume.open(), text.find("Warning: the surface touches the grid's boundary") != std::string::npos);
    }
    // The x first face of the second case: points within 3 steps of its centre, each a
    // quarter of the cells around it, cells of 1 x 2 A.
    const Grid g = Grid::from(11, 11, 11, [](int i, int j, int k) {
        return 3.0f - std::sqrt(static_cast<float>(i * i + (j - 5) * (j - 5) + (k - 5) * (k - 5)));
    });
    const auto areas = insideFaceAreas(g.v.data(), 11, 11, 11, 0.0f, {1.0 * 2.0, 0.5 * 2.0, 0.5 * 1.0});
    long long corners = 0;
    for (int k = 0; k < 10; ++k)
        for (int j = 0; j < 10; ++j)
            for (int c = 0; c < 4; ++c) corners += g.v[static_cast<std::size_t>(11 * ((j + (c & 1)) + 11 * (k + (c >> 1))))] > 0.0f;
    EXPECT_EQ(areas[0], static_cast<double>(corners) * 2.0 / 4);
    EXPECT_GT(areas[0], 0.0);
}

TEST(Volume, ReportText) {
    VolumeSums v;
    v.volumeLower = 10;
    v.volumeUpper = 14;
    v.volumeEstimate = 12;
    v.volumeCornerWeighted = 11.5f;
    v.lowerPopulation = 20;
    v.upperPopulation = 24;
    std::FILE* f = std::tmpfile();
    printVolumeReport(v, f);
    std::rewind(f);
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const std::string text(buffer, n);
    const std::string tildes(50, '~');
    EXPECT_EQ(text, "\n" + tildes + "\nIntegration of the surface volume[A^3]:\n 10.000000 <    12(1)  (??11.500000) < "
                                    "14.000000\nIf the map grid is 'xd_rho.grd' this is the electron poulation \n"
                                    "inside the isofurface: 22.000000+-2.000000 (Min=20.000000 Max=24.000000)\n" +
                        tildes + "\n");

    // A negative map makes the touching cells' population the smaller: lowest first.
    v.lowerPopulation = -20;
    v.upperPopulation = -24;
    f = std::tmpfile();
    printVolumeReport(v, f);
    std::rewind(f);
    const std::size_t m = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    EXPECT_NE(std::string(buffer, m).find("inside the isofurface: -22.000000+-2.000000 (Min=-24.000000 Max=-20.000000)\n"),
              std::string::npos);
}

// The walk that orientByWalking makes serves the assembly that follows, unless the
// vertices have moved in between: after a smoothing pass the cells are walked again.
TEST(PolygonWalk, AWalkBeforeSmoothingIsNotReused) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> real(-1.0f, 1.0f);
    const Grid iso = Grid::from(9, 8, 7, [&](int, int, int) { return real(random); });
    auto build = [&](bool walkFirst, SurfaceArrays& arrays) {
        SurfaceBuilder b;
        b.initialise({iso.v.data(), nullptr, 0.1f, iso.nx, iso.ny, iso.nz, {1.0f, 1.0f, 1.0f}}, arrays);
        SweepResult sweep = b.sweepVertices(quiet());
        std::optional<Orientation> walked;
        if (walkFirst) walked = b.orientByWalking(sweep);
        Orientation smoothed = b.regularise(sweep, b.orderEdgesByVertex(sweep), quiet());
        // The stale walk is handed on, as a careless caller might: the assembly must
        // see that the vertices moved since and walk the cells again.
        b.assembleSortedPolygons(sweep, walkFirst ? std::move(*walked) : std::move(smoothed), SortAxis::X,
                                 SortDirection::Ascending);
    };
    SurfaceArrays walkedFirst, plain;
    build(true, walkedFirst);
    build(false, plain);
    ASSERT_FALSE(plain.polygons.empty());
    EXPECT_TRUE(sameSurface(plain, walkedFirst));
}

// The passes that go vertex by vertex (smoothing, the orientation pass) take the crossed
// edges of the latest sweep: a builder that sweeps a second time, into the same arrays,
// smooths its new vertices as a fresh builder would.
TEST(PolygonWalk, ASecondSweepSmoothsItsOwnVertices) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> real(-1.0f, 1.0f);
    const Grid iso = Grid::from(9, 8, 7, [&](int, int, int) { return real(random); });
    auto smooth = [](SurfaceBuilder& b) {
        SweepResult sweep = b.sweepVertices(quiet());
        b.regularise(sweep, b.orderEdgesByVertex(sweep), quiet());
    };
    SurfaceArrays twice;
    SurfaceBuilder again;
    again.initialise({iso.v.data(), nullptr, 0.1f, iso.nx, iso.ny, iso.nz, {1.0f, 1.0f, 1.0f}}, twice);
    smooth(again);
    smooth(again);
    SurfaceArrays single;
    SurfaceBuilder one;
    one.initialise({iso.v.data(), nullptr, 0.1f, iso.nx, iso.ny, iso.nz, {1.0f, 1.0f, 1.0f}}, single);
    smooth(one);
    ASSERT_FALSE(single.vertices.empty());
    ASSERT_EQ(twice.vertices.size(), 2 * single.vertices.size());
    const std::size_t half = single.vertices.size();
    for (std::size_t q = 0; q < half; ++q)
        for (int c = 0; c < 3; ++c) {
            ASSERT_TRUE(sameFloat(twice.vertices[half + q].position[c], single.vertices[q].position[c])) << q;
            ASSERT_TRUE(sameFloat(twice.vertices[half + q].normal[c], single.vertices[q].normal[c])) << q;
        }
}

// Random grids: continuous values, and values from a few integers so that grid points
// land exactly on the level (coincident vertices, merges, the exact assembly path).
TEST(EngineAgainstReference, RandomGrids) {
    std::mt19937 random(20261215);
    struct Shape {
        int nx, ny, nz;
    };
    // Rows of 64 points and more cross the sweep's 64-point blocks (64, 65, 70, 128 points).
    const Shape shapes[] = {{7, 5, 6}, {2, 2, 2}, {1, 4, 4}, {3, 1, 5}, {9, 3, 2}, {70, 4, 3}, {5, 6, 130},
                            {64, 3, 4}, {65, 3, 3}, {128, 2, 3}};
    for (const Shape& s : shapes) {
        for (int kind = 0; kind < 4; ++kind) {
            std::uniform_real_distribution<float> real(-1.0f, 1.0f);
            std::uniform_int_distribution<int> small(-2, 2);
            // Kind 2: values a hair off the level, whose vertices round onto grid points
            // although no value equals the level.
            const float hair[] = {1.0f, -1.0f, 1e-30f, -1e-30f};
            // Kind 3: whole rows a hair below level 0, where the crossing rule finds an
            // edge between two values whose product rounds to zero.
            const float below[] = {-1e-30f, -1e-30f, -1e-20f, -1e-10f};
            const Grid iso = Grid::from(s.nx, s.ny, s.nz, [&](int, int, int) {
                if (kind == 2) return hair[small(random) & 3];
                if (kind == 3) return below[small(random) & 3];
                return kind == 0 ? real(random) : static_cast<float>(small(random));
            });
            const Grid map = Grid::from(s.nx, s.ny, s.nz, [&](int, int, int) { return real(random); });
            for (float level : {0.0f, 0.3f, -0.5f, 1.0f}) {
                for (int passes : {0, 2}) {
                    const std::string what = std::to_string(s.nx) + "x" + std::to_string(s.ny) + "x" +
                                             std::to_string(s.nz) + (kind == 0 ? " reals" : kind == 1 ? " integers" : kind == 2 ? " near the level" : " just below 0") + " level " +
                                             std::to_string(level) + " passes " + std::to_string(passes);
                    expectSameAsReference(iso, &map, level, 3.0f, 2.0f, 5.0f, passes, what.c_str());
                }
            }
        }
    }
}

TEST(EngineAgainstReference, FormamideDensityAndPotential) {
    const auto rho = testing_support::loadExampleGrid("formamide_rho.grd");
    const auto esp = testing_support::loadExampleGrid("formamide_esp.grd");
    ASSERT_EQ(rho.grid.nx, 66);
    ASSERT_EQ(rho.grid.ny, 57);
    ASSERT_EQ(rho.grid.nz, 53);
    ASSERT_EQ(esp.grid.v.size(), rho.grid.v.size());
    const float ex = static_cast<float>(rho.edge[0]), ey = static_cast<float>(rho.edge[1]),
                ez = static_cast<float>(rho.edge[2]);
    expectSameAsReference(rho.grid, &esp.grid, 0.0067483f, ex, ey, ez, 0, "density 0.0067483, ESP mapped");
    expectSameAsReference(rho.grid, &esp.grid, 0.0067483f, ex, ey, ez, 2, "density, two regularisation passes");
    expectSameAsReference(rho.grid, &rho.grid, 0.05f, ex, ey, ez, 0, "density 0.05 mapped with itself");
    expectSameAsReference(esp.grid, &rho.grid, -0.02f, ex, ey, ez, 0, "potential at -0.02");
    expectSameAsReference(esp.grid, nullptr, 0.02f, ex, ey, ez, 1, "potential at 0.02, one pass");
}

TEST(EngineAgainstReference, VertexCountIsTheNumberOfCrossedEdges) {
    const auto rho = testing_support::loadExampleGrid("formamide_rho.grd");
    ASSERT_FALSE(rho.grid.v.empty());
    Grid g = rho.grid;
    const float level = 0.0067483f;
    std::size_t crossed = 0;
    for (int k = 0; k < g.nz; ++k)
        for (int j = 0; j < g.ny; ++j)
            for (int i = 0; i < g.nx; ++i) {
                const bool below = g.at(i, j, k) < level;
                if (i + 1 < g.nx && below != (g.at(i + 1, j, k) < level)) ++crossed;
                if (j + 1 < g.ny && below != (g.at(i, j + 1, k) < level)) ++crossed;
                if (k + 1 < g.nz && below != (g.at(i, j, k + 1) < level)) ++crossed;
            }
    SurfaceArrays arrays;
    runEngine(arrays, g, nullptr, level, 1, 1, 1);
    EXPECT_EQ(arrays.vertices.size(), crossed);
    EXPECT_GT(crossed, 1000u);
}

TEST(EngineAgainstReference, TwoLevelsInOneSetOfArrays) {
    const Grid g = Grid::from(12, 11, 10, [](int i, int j, int k) {
        const float x = i - 5.5f, y = j - 5.0f, z = k - 4.5f;
        return std::exp(-(x * x + y * y + z * z) / 10.0f);
    });
    SurfaceArrays expected, actual;
    reference::buildReference(expected, g.v.data(), nullptr, 0.5f, 12, 11, 10, 1, 1, 1, 0);
    reference::buildReference(expected, g.v.data(), nullptr, 0.2f, 12, 11, 10, 1, 1, 1, 1);
    runEngine(actual, g, nullptr, 0.5f, 1, 1, 1, 0);
    const std::size_t firstVertices = actual.vertices.size(), firstPolygons = actual.polygons.size();
    runEngine(actual, g, nullptr, 0.2f, 1, 1, 1, 1);
    EXPECT_TRUE(sameSurface(expected, actual));
    ASSERT_GT(actual.polygons.size(), firstPolygons);
    // The second surface's polygons name only its own vertices.
    for (std::size_t q = firstPolygons; q < actual.polygons.size(); ++q)
        for (int c = 0; c < actual.polygons[q].count; ++c)
            EXPECT_GE(actual.polygons[q].vertices[c], static_cast<int>(firstVertices));
}

// Assembling and sorting in one go must give what assembling and then sorting gives,
// equal keys in cell order included: on a flat sheet every polygon has the same centre x;
// on a diagonal plane vertices sit on grid points and the walk merges them (the exact
// cell-order path); a second surface appended to a first is sorted together with it.
TEST(Builder, SortedAssemblyEqualsAssemblyThenSort) {
    struct Case {
        const char* what;
        Grid grid;
        float level;
        bool appended;
    };
    const Case cases[] = {
        {"flat sheet, all keys equal", Grid::from(9, 7, 70, [](int i, int, int) { return static_cast<float>(i); }),
         3.5f, false},
        {"waves", Grid::from(21, 18, 40, [](int i, int j, int k) {
             return std::sin(i * 0.4f) + std::cos(j * 0.3f) * std::sin(k * 0.5f);
         }),
         0.25f, false},
        {"diagonal plane through grid points",
         Grid::from(8, 8, 30, [](int i, int j, int k) { return static_cast<float>(i + j) + 0.0f * k; }), 5.0f, false},
        {"second surface", Grid::from(21, 18, 40, [](int i, int j, int k) {
             return std::sin(i * 0.4f) + std::cos(j * 0.3f) * std::sin(k * 0.5f);
         }),
         -0.3f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            testing_support::WorkerThreads use(threads);
            SurfaceArrays expected, actual;
            if (c.appended) {
                runEngine(expected, c.grid, nullptr, 0.4f, 1, 1, 1, 0, false, true);
                runEngine(actual, c.grid, nullptr, 0.4f, 1, 1, 1, 0, false, true);
            }
            const auto plain = runEngine(expected, c.grid, nullptr, c.level, 1, 1, 1);
            sortPolygons(expected, SortAxis::X, SortDirection::Ascending);
            const auto sorted = runEngine(actual, c.grid, nullptr, c.level, 1, 1, 1, 0, false, true);
            ASSERT_GT(expected.polygons.size(), 10u);
            EXPECT_TRUE(sameSurface(expected, actual));
            EXPECT_EQ(plain.polygonVertexTotal, sorted.polygonVertexTotal);
        }
    }
}

// Whether the assembly takes an orientation handed over as O, and whether smoothing can be
// given a sweep as S (it must be able to note that the vertices moved).
template <class B, class Sweep, class O>
concept AssemblesFrom = requires(B& b, const Sweep& sweep, O&& orientation) {
    b.assemblePolygons(sweep, std::forward<O>(orientation));
};
template <class B, class S>
concept SmoothsWith = requires(B& b, S&& sweep, const EdgesInVertexOrder& edges) {
    b.regularise(std::forward<S>(sweep), edges, stdout);
};

// The passes' results are made only by the passes and handed on, never copied: a pass
// cannot be given a result that no pass made, nor one that is still kept for another.
TEST(Builder, PassResultsComeOnlyFromThePasses) {
    static_assert(!std::is_default_constructible_v<SweepResult>);
    static_assert(!std::is_default_constructible_v<EdgesInVertexOrder>);
    static_assert(!std::is_default_constructible_v<Orientation>);
    static_assert(!std::is_copy_constructible_v<SweepResult>);
    static_assert(!std::is_copy_constructible_v<Orientation>);
    static_assert(AssemblesFrom<SurfaceBuilder, SweepResult, Orientation&&>);
    static_assert(!AssemblesFrom<SurfaceBuilder, SweepResult, Orientation&>);
    static_assert(SmoothsWith<SurfaceBuilder, SweepResult&>);
    static_assert(!SmoothsWith<SurfaceBuilder, const SweepResult&>);
    SUCCEED();
}

// Builders that borrow one scratch, one after the other (as the program rebuilds its
// surface), find the lists of the build before in it: what they make must not depend on
// them, nor on the scratch having been released in between.
TEST(Builder, ABorrowedScratchServesBuildAfterBuild) {
    const Grid g = Grid::from(20, 18, 16, [](int i, int j, int k) {
        return std::sin(i * 0.4f) + std::cos(j * 0.3f) * std::sin(k * 0.5f);
    });
    SurfaceArrays reference;
    runEngine(reference, g, nullptr, 0.25f, 1, 1, 1);
    SurfaceScratch scratch;
    auto build = [&](SurfaceArrays& arrays, float level) {
        SurfaceBuilder b;
        b.initialise({g.v.data(), nullptr, level, g.nx, g.ny, g.nz, {1.0f, 1.0f, 1.0f}}, arrays, scratch);
        const SweepResult sweep = b.sweepVertices(quiet());
        b.assemblePolygons(sweep, b.orientVertices(sweep, b.orderEdgesByVertex(sweep)));
    };
    SurfaceArrays other, second, third;
    build(other, -0.6f);
    build(second, 0.25f);
    ASSERT_FALSE(reference.polygons.empty());
    EXPECT_TRUE(sameSurface(reference, second));
    scratch.release();
    build(third, 0.25f);
    EXPECT_TRUE(sameSurface(reference, third));
}

// Runs a build of `g` in a forked child whose address space may grow by only `room`
// bytes: returns the child's exit status (3: SurfaceOutOfMemory with its message in
// `message`, 4: another std::bad_alloc, 0: no failure), or -1 when it did not exit.
// Unused where the address sanitizer skips the one test that calls it.
[[maybe_unused]] int buildWithLittleMemory(const Grid& g, int threads, std::size_t room, std::string& message) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        alarm(60);
        setWorkerThreadCount(threads);
        // One small build first, so that the worker threads exist before the limit.
        SurfaceArrays warm;
        runEngine(warm, Grid::from(8, 8, 8, [](int i, int, int) { return float(i); }), nullptr, 3.5f, 1, 1, 1);
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_AS, &r);
        int status = 0;
        try {
            SurfaceArrays arrays;
            runEngine(arrays, g, nullptr, 0.1f, 1, 1, 1, 1, true, true);
        } catch (const SurfaceOutOfMemory& e) {
            const std::string text = e.what();
            if (write(pipeEnds[1], text.data(), text.size()) < 0) status = 5;
            status = status ? status : 3;
        } catch (const std::bad_alloc&) {
            status = 4;
        }
        _exit(status);
    }
    close(pipeEnds[1]);
    char text[256];
    const ssize_t n = read(pipeEnds[0], text, sizeof text);
    message.assign(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(Builder, RunningOutOfMemoryThrowsToTheCallerOnAnyThreadCount) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps more address space than the limit leaves";
#else
    const Grid g = Grid::from(96, 96, 96, [](int i, int j, int k) {
        return std::sin(i * 0.5f) * std::cos(j * 0.45f) + std::sin(k * 0.55f);
    });
    for (int threads : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::string message;
        // Far too little for the surface: the build must fail, and fail by a throw that
        // reaches this thread (an exit or abort in a worker would end the child otherwise).
        const int status = buildWithLittleMemory(g, threads, 1 << 20, message);
        ASSERT_TRUE(status == 3 || status == 4) << "status " << status;
        if (status == 3) {
            EXPECT_EQ(message.rfind("Less Memory", 0), 0u) << message;
            EXPECT_EQ(message.back(), '\n');
        }
    }
#endif
}

TEST(Builder, OutOfMemoryMessagesAreTheProgramsTexts) {
    EXPECT_EQ(scratchOutOfMemoryMessage(), "Less Memory(X)!!\n");
    EXPECT_EQ(verticesOutOfMemoryMessage(1234), "Less Memory(ort) 1234!!\n");
    EXPECT_EQ(polygonsOutOfMemoryMessage(), "Less Memory (Polygons)!!\n");
    const SurfaceOutOfMemory e(polygonsOutOfMemoryMessage());
    EXPECT_STREQ(e.what(), "Less Memory (Polygons)!!\n");
}

}  // namespace
}  // namespace kelvor
