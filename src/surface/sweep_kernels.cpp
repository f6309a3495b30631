// The scalar and 128-bit tables of the sweep's kernels, and the choice of the table.
#include "surface/sweep_kernels.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
// Both the 128-bit table and the non-null result of sse2Kernels depend on this macro, so that
// table is chosen when compiling, not when running.
#define KELVOR_SSE2_KERNELS 1
#endif

namespace kelvor::engine {

namespace {

// The builtin is undefined for 0, so callers loop only while a bit is left.
inline int lowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

// The inside bits of a row segment and the zero padding, as every table leaves them.
inline void finishRow(const float* row, float level, float* q, int n, std::uint64_t* inside) {
    for (int ii = n; ii < kLevelStride; ++ii) q[ii] = 0.0f;
    if (!inside) return;
    std::uint64_t bits = 0;
    const int first = std::min(n, kBlockWidth);
    for (int ii = 0; ii < first; ++ii) bits |= static_cast<std::uint64_t>(row[ii] > level) << ii;
    inside[0] = bits;
    // The test of n comes first, so row[64] is not read when the segment ends at 64 points or
    // fewer.
    inside[1] = n > kBlockWidth && row[kBlockWidth] > level ? 1u : 0u;
}

std::uint8_t fillRowScalar(const float* row, float level, float* q, int n, std::uint64_t* inside) {
    // Both flags start true and can only be cleared. As n is at least 1, they cannot both survive
    // the loop.
    bool above = true, farBelow = true;
    for (int ii = 0; ii < n; ++ii) {
        const float d = row[ii] - level;
        q[ii] = d;
        // A NaN difference fails this test and the next, which makes the row mixed, so its edges
        // still get the crossing tests.
        above = above && d > 0.0f;
        farBelow = farBelow && d < -kFarBelow;
    }
    finishRow(row, level, q, n, inside);
    return above ? kAboveRow : farBelow ? kFarBelowRow : kMixedRow;
}

std::uint64_t crossingsScalar(const float* a, const float* b, int count) {
    std::uint64_t bits = 0;
    for (int ii = 0; ii < count; ++ii) bits |= static_cast<std::uint64_t>(edgeCrossed(a[ii], b[ii])) << ii;
    return bits;
}

// The mean of the eight map values of cell ii, added in the order of its corners (a, b, c), c
// fastest. x / 8 and x * 0.125 round the same exact quotient.
inline float cellMean(const float* mb, std::size_t sy, std::size_t sz, int ii) {
    // Float addition is not associative, so changing the order of these additions could change the
    // last bits and break agreement with the vector kernels.
    float sum = mb[ii];
    sum += mb[ii + sz];
    sum += mb[ii + sy];
    sum += mb[ii + sy + sz];
    sum += mb[ii + 1];
    sum += mb[ii + 1 + sz];
    sum += mb[ii + 1 + sy];
    sum += mb[ii + 1 + sy + sz];
    return sum / 8.0f;
}

// Puts together the four binary digits of cell ii's count. Bits 1, 0, 1, 0 in planes 0 to 3 give 1
// + 4 = 5; the fourth plane is needed for a count of 8.
inline std::uint8_t insideCount(const std::uint64_t planes[4], int ii) {
    return static_cast<std::uint8_t>(((planes[0] >> ii) & 1u) | (((planes[1] >> ii) & 1u) << 1) |
                                     (((planes[2] >> ii) & 1u) << 2) | (((planes[3] >> ii) & 1u) << 3));
}

int collectCellsScalar(const float* mb, std::size_t sy, std::size_t sz, int, std::uint64_t found,
                       const std::uint64_t planes[4], float* means, std::uint8_t* counts, std::int32_t* columns) {
    int written = 0;
    // Clearing the lowest set bit each time visits the cells in increasing ii: found = 0b10010
    // gives cell 1, then cell 4.
    for (std::uint64_t cells = found; cells; cells &= cells - 1) {
        const int ii = lowestBit(cells);
        means[written] = cellMean(mb, sy, sz, ii);
        counts[written] = insideCount(planes, ii);
        ++written;
        // Added to and not reset here, so the counts build up over successive calls, while written
        // starts again at 0.
        ++columns[ii];
    }
    return written;
}

// A few rows j at a time through all layers, so that the places written to (one run per
// column) stay few enough for the first-level cache.
void orderCellsScalar(int layers, int rowsJ, int ny, const std::uint64_t* active, const std::int32_t* rowStart,
                      const float* foundMeans, const std::uint8_t* foundCounts, std::int32_t* starts, float* means,
                      std::uint8_t* counts) {
    constexpr int kRowsAtOnce = 4;
    for (int j0 = 0; j0 < rowsJ; j0 += kRowsAtOnce) {
        const int j1 = std::min(rowsJ, j0 + kRowsAtOnce);
        for (int dk = 0; dk < layers; ++dk) {
            // Rows are spaced ny apart even when the block uses only rowsJ of them.
            const std::size_t row0 = static_cast<std::size_t>(dk) * ny;
            for (int j = j0; j < j1; ++j) {
                // The found cells of a row lie in increasing ii, the order in which the bits are
                // taken below, so one running index keeps cell and bit together.
                std::size_t q = static_cast<std::size_t>(rowStart[row0 + j]);
                for (std::uint64_t left = active[row0 + j]; left; left &= left - 1) {
                    // With ny = 10, column ii = 2 at j = 3 uses starts[23]. Layers rise for a
                    // fixed j, so each column's cells land in increasing k; swapping the loops
                    // over j0 and dk would keep that order.
                    const std::size_t place =
                        static_cast<std::size_t>(starts[static_cast<std::size_t>(lowestBit(left)) * ny + j]++);
                    means[place] = foundMeans[q];
                    counts[place] = foundCounts[q];
                    ++q;
                }
            }
        }
    }
}

#ifdef KELVOR_SSE2_KERNELS
std::uint8_t fillRowSse2(const float* row, float level, float* q, int n, std::uint64_t* inside) {
    const __m128 levels = _mm_set1_ps(level), zero = _mm_setzero_ps(), margin = _mm_set1_ps(-kFarBelow);
    // All bits set is the neutral start for the AND of each lane's comparisons.
    __m128 allAbove = _mm_castsi128_ps(_mm_set1_epi32(-1)), allFarBelow = allAbove;
    int ii = 0;
    for (; ii + 4 <= n; ii += 4) {
        const __m128 d = _mm_sub_ps(_mm_loadu_ps(row + ii), levels);
        _mm_storeu_ps(q + ii, d);
        allAbove = _mm_and_ps(allAbove, _mm_cmpgt_ps(d, zero));
        allFarBelow = _mm_and_ps(allFarBelow, _mm_cmplt_ps(d, margin));
    }
    // 15 means that all four lanes passed in every group. With n below 4 no group ran, the mask is
    // still 15, and the scalar tail alone decides.
    bool above = _mm_movemask_ps(allAbove) == 15;
    bool farBelow = _mm_movemask_ps(allFarBelow) == 15;
    // Takes the points left after the last whole group: for n = 65, sixteen groups cover 0 to 63
    // and this loop handles point 64.
    for (; ii < n; ++ii) {
        const float d = row[ii] - level;
        q[ii] = d;
        above = above && d > 0.0f;
        farBelow = farBelow && d < -kFarBelow;
    }
    if (inside) {
        std::uint64_t bits = 0;
        // Point 64 has its own word, so shifts into bits stay below 64.
        const int first = std::min(n, kBlockWidth);
        int p = 0;
        for (; p + 4 <= first; p += 4)
            bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(row + p), levels))) << p;
        for (; p < first; ++p) bits |= static_cast<std::uint64_t>(row[p] > level) << p;
        inside[0] = bits;
        inside[1] = n > kBlockWidth && row[kBlockWidth] > level ? 1u : 0u;
    }
    for (int p = n; p < kLevelStride; ++p) q[p] = 0.0f;
    return above ? kAboveRow : farBelow ? kFarBelowRow : kMixedRow;
}

std::uint64_t crossingsSse2(const float* a, const float* b, int count) {
    std::uint64_t bits = 0;
    const __m128 zero = _mm_setzero_ps();
    int ii = 0;
    for (; ii + 4 <= count; ii += 4) {
        const __m128 qa = _mm_loadu_ps(a + ii), qb = _mm_loadu_ps(b + ii);
        const __m128 product = _mm_cmple_ps(_mm_mul_ps(qa, qb), zero);
        // The product alone would also accept two ends exactly at the level (0 * 0 <= 0); asking
        // for one end below excludes them. NaN fails these comparisons, as it does in edgeCrossed.
        const __m128 below = _mm_or_ps(_mm_cmplt_ps(qa, zero), _mm_cmplt_ps(qb, zero));
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_and_ps(product, below))) << ii;
    }
    for (; ii < count; ++ii) bits |= static_cast<std::uint64_t>(edgeCrossed(a[ii], b[ii])) << ii;
    return bits;
}

// Four cells side by side add their corners in the same order, lane by lane, where all
// four lanes' values may be read; elsewhere cell by cell.
int collectCellsSse2(const float* mb, std::size_t sy, std::size_t sz, int readable, std::uint64_t found,
                     const std::uint64_t planes[4], float* means, std::uint8_t* counts, std::int32_t* columns) {
    int written = 0;
    for (std::uint64_t left = found; left;) {
        // A lowest bit of 6 gives g = 4, and the whole group 4 to 7 is then removed from left, so
        // each group is handled once.
        const int g = lowestBit(left) & ~3;  // the group of four cells g .. g + 3
        const std::uint64_t group = left & (std::uint64_t{15} << g);
        left &= ~(std::uint64_t{15} << g);
        // Lanes of cells that were not found may hold unset or meaningless values; only lanes
        // named in group are read back.
        alignas(16) float mean[4];
        // The corners at + 1 reach point g + 4, so five points must be readable. For g = 60 that
        // takes readable = 65; with 64 the cells are summed singly, each reading only up to its
        // own ii + 1.
        if (g + 5 <= readable) {
            const float* q = mb + g;
            __m128 sum = _mm_loadu_ps(q);
            sum = _mm_add_ps(sum, _mm_loadu_ps(q + sz));
            sum = _mm_add_ps(sum, _mm_loadu_ps(q + sy));
            sum = _mm_add_ps(sum, _mm_loadu_ps(q + sy + sz));
            sum = _mm_add_ps(sum, _mm_loadu_ps(q + 1));
            sum = _mm_add_ps(sum, _mm_loadu_ps(q + 1 + sz));
            sum = _mm_add_ps(sum, _mm_loadu_ps(q + 1 + sy));
            sum = _mm_add_ps(sum, _mm_loadu_ps(q + 1 + sy + sz));
            _mm_store_ps(mean, _mm_mul_ps(sum, _mm_set1_ps(0.125f)));
        } else {
            for (std::uint64_t cells = group; cells; cells &= cells - 1) {
                const int ii = lowestBit(cells);
                mean[ii - g] = cellMean(mb, sy, sz, ii);
            }
        }
        // Packs the group's found cells without gaps, in increasing ii, as the scalar kernel does.
        for (std::uint64_t cells = group; cells; cells &= cells - 1) {
            const int ii = lowestBit(cells);
            counts[written] = insideCount(planes, ii);
            means[written] = mean[ii - g];
            ++written;
            ++columns[ii];
        }
    }
    return written;
}

// The cell room is 0 because collectCellsSse2 writes only the found cells, and the scalar reorder
// it is paired with reads no further than them.
constexpr SweepKernels kSse2{"sse2", fillRowSse2, crossingsSse2, collectCellsSse2, 0, orderCellsScalar};
#endif

constexpr SweepKernels kScalar{"scalar", fillRowScalar, crossingsScalar, collectCellsScalar, 0, orderCellsScalar};

}  // namespace

const SweepKernels& scalarKernels() { return kScalar; }

const SweepKernels* sse2Kernels() {
#ifdef KELVOR_SSE2_KERNELS
    return &kSse2;
#else
    return nullptr;
#endif
}

const SweepKernels& bestKernels() {
    // The static is initialised on the first call, and later calls return the same table. Wider
    // tables are tried first; each getter returns null when its table cannot be used, and the
    // scalar one is the fallback.
    static const SweepKernels* const best = [] {
        if (const SweepKernels* wide = wideKernels()) return wide;
        if (const SweepKernels* sse2 = sse2Kernels()) return sse2;
        return &kScalar;
    }();
    return *best;
}

}  // namespace kelvor::engine
