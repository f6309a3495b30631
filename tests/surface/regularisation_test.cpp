// Regularisation: a flat sheet stays flat, zero passes change nothing, values are
// smoothed with the positions, and a neighbourhood whose normals cancel keeps its record.
#include <gtest/gtest.h>

#include <cmath>

#include "surface/surface_builder.h"
#include "surface_engine_reference.h"
#include "surface_test_support.h"

namespace kelvor {
namespace {

using testing_support::Grid;
using testing_support::quiet;
using testing_support::runEngine;
using testing_support::sameSurface;

TEST(Regularisation, FlatSheetStaysFlatWithParallelNormals) {
    // A tilted plane sampled on the grid: the sheet is flat, its normals parallel (E = 1).
    const Grid g = Grid::from(9, 8, 7, [](int i, int j, int k) { return 1.0f * i + 0.25f * j + 0.125f * k; });
    SurfaceArrays arrays;
    runEngine(arrays, g, nullptr, 4.1f, 1, 1, 1, 3);
    ASSERT_GT(arrays.vertices.size(), 20u);
    // Plane through the sheet in grid-fraction coordinates: 9x*1 + 8y*0.25 + 7z*0.125 = const.
    const auto planeValue = [](const float* p) {
        return (9 * p[0] - 0.5) * 1.0 + (8 * p[1] - 0.5) * 0.25 + (7 * p[2] - 0.5) * 0.125;
    };
    for (const SurfaceVertex& v : arrays.vertices) {
        EXPECT_NEAR(planeValue(v.position), 4.1, 1e-4);
        const float* n0 = arrays.vertices[0].normal;
        EXPECT_NEAR(v.normal[0] * n0[0] + v.normal[1] * n0[1] + v.normal[2] * n0[2], 1.0, 1e-6);
    }
}

TEST(Regularisation, FlatSheetMovesEachVertexToItsNeighbourhoodMean) {
    const Grid g = Grid::from(4, 5, 6, [](int i, int, int) { return static_cast<float>(i); });
    SurfaceArrays before, after;
    runEngine(before, g, nullptr, 1.25f, 1, 1, 1, 0);
    runEngine(after, g, nullptr, 1.25f, 1, 1, 1, 1);
    ASSERT_EQ(before.vertices.size(), after.vertices.size());
    for (std::size_t q = 0; q < after.vertices.size(); ++q) {
        // x stays on the sheet; y and z move to the mean of the neighbours, which differs
        // from the vertex itself only at the sheet's border.
        EXPECT_NEAR(after.vertices[q].position[0], before.vertices[q].position[0], 1e-6);
        EXPECT_EQ(after.vertices[q].normal[0], -1.0f);
    }
    // An inner vertex of the sheet (y, z not at the border) stays where it was.
    bool sawInner = false;
    for (std::size_t q = 0; q < after.vertices.size(); ++q) {
        const float y = before.vertices[q].position[1], z = before.vertices[q].position[2];
        if (y > 0.2f && y < 0.8f && z > 0.2f && z < 0.8f) {
            sawInner = true;
            EXPECT_NEAR(after.vertices[q].position[1], y, 1e-6);
            EXPECT_NEAR(after.vertices[q].position[2], z, 1e-6);
        }
    }
    EXPECT_TRUE(sawInner);
}

TEST(Regularisation, ZeroPassesIsTheUnsmoothedSurfaceAndValuesAreSmoothed) {
    const Grid g = Grid::from(10, 9, 8, [](int i, int j, int k) {
        const float x = i - 4.5f, y = j - 4.0f, z = k - 3.5f;
        return std::exp(-(x * x + y * y + z * z) / 8.0f);
    });
    const Grid map = Grid::from(10, 9, 8, [](int i, int j, int) { return static_cast<float>(i * j % 7); });
    SurfaceArrays plain, reference, smoothed;
    runEngine(plain, g, &map, 0.3f, 1, 1, 1, 0);
    reference::buildReference(reference, g.v.data(), map.v.data(), 0.3f, 10, 9, 8, 1, 1, 1, 0);
    EXPECT_TRUE(sameSurface(reference, plain));
    runEngine(smoothed, g, &map, 0.3f, 1, 1, 1, 1);
    ASSERT_EQ(plain.vertices.size(), smoothed.vertices.size());
    int changedValues = 0;
    for (std::size_t q = 0; q < plain.vertices.size(); ++q) changedValues += plain.vertices[q].value != smoothed.vertices[q].value;
    EXPECT_GT(changedValues, 0);
}

TEST(Regularisation, NormalsThatSumToZeroKeepTheOldRecord) {
    // Two points along x: no interior point, so every normal is the zero vector and every
    // neighbourhood's normal sum is exactly zero. No vertex may move.
    const Grid g = Grid::from(2, 6, 5, [](int i, int j, int k) { return static_cast<float>(i) + 0.1f * j + 0.05f * k; });
    SurfaceArrays before, after;
    runEngine(before, g, nullptr, 0.6f, 1, 1, 1, 0);
    runEngine(after, g, nullptr, 0.6f, 1, 1, 1, 2);
    ASSERT_FALSE(before.vertices.empty());
    EXPECT_TRUE(sameSurface(before, after));
}

}  // namespace
}  // namespace kelvor
