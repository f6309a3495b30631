// The vector kernels of the vertex sweep and the volume bracket, behind one table of
// functions. A build takes one table when it starts (the best this processor has, or one
// a caller names) and the passes call through it; no pass asks which processor it runs on.
//
// Every table gives the same results to the bit: the kernels compare and add in the same
// order, lane by lane, as the scalar table does, which is compiled and tested everywhere.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor::engine {

// The sweep handles blocks of this many points along x (one 64-bit word of crossing bits
// per row segment).
inline constexpr int kBlockWidth = 64;
// Row segments of a block are held as value - level, kLevelStride floats apart: the
// block's points, the next point along x, and padding to whole groups of four.
inline constexpr int kLevelStride = kBlockWidth + 4;

// Row classes: every value above the level, every value so far below it that the product
// of two of them is a normal positive number, or neither. No edge between two points of
// one class is crossed, so rows of one class skip the crossing tests (the product rule
// would call two tiny negative values crossed once their product rounds to zero, hence
// the margin below the level).
enum RowClass : std::uint8_t { kMixedRow = 0, kAboveRow = 1, kFarBelowRow = 2 };
inline constexpr float kFarBelow = 0x1p-60f;

// One end strictly below the level and the other at or above it (both exactly at the
// level is not a crossing). Written as the product test so that every float case,
// underflow included, is decided the same way everywhere in the program.
inline bool edgeCrossed(float q0, float q1) { return q0 * q1 <= 0.0f && (q0 < 0.0f || q1 < 0.0f); }

struct SweepKernels {
    const char* name;

    // Writes q[ii] = row[ii] - level for ii < n (1 <= n <= kBlockWidth + 1) and zeros up
    // to kLevelStride; with `inside`, inside[0] bit ii: row[ii] > level for ii < min(n, 64),
    // inside[1]: the same for point 64. Returns the RowClass of the n values.
    std::uint8_t (*fillRow)(const float* row, float level, float* q, int n, std::uint64_t* inside);

    // Bit ii: the edge from a[ii] to b[ii] is crossed (edgeCrossed), for ii < count <= 64;
    // a and b hold kBlockWidth readable floats.
    std::uint64_t (*crossings)(const float* a, const float* b, int count);

    // The volume cells `found` of one row segment whose corner values start at mb (the
    // neighbours along y and z at sy and sz; points ii < readable of each corner row may
    // be read): for each found cell in increasing ii, the mean of its eight map values
    // appended at means and its count of inside corners (bit ii of planes[0..3] are the
    // count's binary digits) at counts, and columns[ii] counted up. Returns how many were
    // written. The kernel may write up to cellRoom elements from means and counts.
    int (*collectCells)(const float* mb, std::size_t sy, std::size_t sz, int readable, std::uint64_t found,
                        const std::uint64_t planes[4], float* means, std::uint8_t* counts, std::int32_t* columns);
    std::size_t cellRoom;

    // Moves a block's cells from sweep order (layer dk < layers, row j < rowsJ, ii) to the
    // order of their cells (ii, j, k): row (dk, j) has the cells active[dk * ny + j] (a bit
    // each), starting at rowStart[dk * ny + j] in foundMeans / foundCounts; the next place
    // of column (ii, j) is starts[ii * ny + j], counted up as cells land there. Every cell
    // has at least one inside corner (a count above 0). The kernel may read
    // cellRoom - kBlockWidth elements beyond the block's last cell.
    void (*orderCells)(int layers, int rowsJ, int ny, const std::uint64_t* active, const std::int32_t* rowStart,
                       const float* foundMeans, const std::uint8_t* foundCounts, std::int32_t* starts, float* means,
                       std::uint8_t* counts);
};

// Plain C++, on every machine.
const SweepKernels& scalarKernels();
// 128-bit vectors; null where the build has none.
const SweepKernels* sse2Kernels();
// 512-bit vectors; null where this processor (or the compiler) has none.
const SweepKernels* wideKernels();
// The widest table this processor runs, found once.
const SweepKernels& bestKernels();

}  // namespace kelvor::engine
