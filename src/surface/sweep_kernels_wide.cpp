// The 512-bit table of the sweep's kernels, for processors that have those vectors. Each
// kernel adds and compares in the same order, lane by lane, as the scalar one.
#include "surface/sweep_kernels.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KELVOR_WIDE_KERNELS 1
#endif

namespace kelvor::engine {

#ifdef KELVOR_WIDE_KERNELS
namespace {

bool processorHasWideVectors() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi2");
}

// Lanes outside the found cells are never loaded, so `readable` is not needed.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt"))) int collectCellsWide(
    const float* mb, std::size_t sy, std::size_t sz, int, std::uint64_t found, const std::uint64_t planes[4],
    float* means, std::uint8_t* counts, std::int32_t* columns) {
    int written = 0;
    for (int g = 0; g < 64; g += 16) {
        const __mmask16 m = static_cast<__mmask16>(found >> g);
        if (!m) continue;
        // Lanes outside the found cells are not read: they may lie beyond the grid.
        const float* q = mb + g;
        __m512 sum = _mm512_maskz_loadu_ps(m, q);
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(m, q + sz));
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(m, q + sy));
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(m, q + sy + sz));
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(m, q + 1));
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(m, q + 1 + sz));
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(m, q + 1 + sy));
        sum = _mm512_add_ps(sum, _mm512_maskz_loadu_ps(m, q + 1 + sy + sz));
        // Compressed in a register and stored whole: a compressing store to memory is
        // slow on some processors, and the room behind `means` takes the spare lanes.
        _mm512_storeu_ps(means + written, _mm512_maskz_compress_ps(m, _mm512_mul_ps(sum, _mm512_set1_ps(0.125f))));
        written += __builtin_popcount(m);
        const __m512i column = _mm512_maskz_loadu_epi32(m, columns + g);
        _mm512_mask_storeu_epi32(columns + g, m, _mm512_add_epi32(column, _mm512_set1_epi32(1)));
    }
    const __m512i bytes = _mm512_or_si512(
        _mm512_or_si512(_mm512_maskz_set1_epi8(planes[0], 1), _mm512_maskz_set1_epi8(planes[1], 2)),
        _mm512_or_si512(_mm512_maskz_set1_epi8(planes[2], 4), _mm512_maskz_set1_epi8(planes[3], 8)));
    _mm512_storeu_si512(counts, _mm512_maskz_compress_epi8(found, bytes));
    return written;
}

// Transposes the 16 x 16 matrix of 32-bit elements whose row q is r[q], in place.
__attribute__((target("avx512f"), always_inline)) inline void transpose16(__m512i r[16]) {
    // (The masked forms with every lane set: the plain ones draw false warnings of
    // uninitialised values from GCC 12.)
    constexpr __mmask16 kAll = 0xffff;
    constexpr __mmask8 kAll8 = 0xff;
    __m512i t[16];
    for (int q = 0; q < 16; q += 2) {
        t[q] = _mm512_maskz_unpacklo_epi32(kAll, r[q], r[q + 1]);
        t[q + 1] = _mm512_maskz_unpackhi_epi32(kAll, r[q], r[q + 1]);
    }
    // u[4g + c], 128-bit lane L: rows 4g .. 4g + 3 of element 4L + c.
    __m512i u[16];
    for (int g = 0; g < 16; g += 4) {
        u[g] = _mm512_maskz_unpacklo_epi64(kAll8, t[g], t[g + 2]);
        u[g + 1] = _mm512_maskz_unpackhi_epi64(kAll8, t[g], t[g + 2]);
        u[g + 2] = _mm512_maskz_unpacklo_epi64(kAll8, t[g + 1], t[g + 3]);
        u[g + 3] = _mm512_maskz_unpackhi_epi64(kAll8, t[g + 1], t[g + 3]);
    }
    for (int c = 0; c < 4; ++c) {
        const __m512i x = _mm512_maskz_shuffle_i32x4(kAll, u[c], u[4 + c], 0x44), y = _mm512_maskz_shuffle_i32x4(kAll, u[c], u[4 + c], 0xEE);
        const __m512i x2 = _mm512_maskz_shuffle_i32x4(kAll, u[8 + c], u[12 + c], 0x44),
                      y2 = _mm512_maskz_shuffle_i32x4(kAll, u[8 + c], u[12 + c], 0xEE);
        r[c] = _mm512_maskz_shuffle_i32x4(kAll, x, x2, 0x88);
        r[4 + c] = _mm512_maskz_shuffle_i32x4(kAll, x, x2, 0xDD);
        r[8 + c] = _mm512_maskz_shuffle_i32x4(kAll, y, y2, 0x88);
        r[12 + c] = _mm512_maskz_shuffle_i32x4(kAll, y, y2, 0xDD);
    }
}

// The block's cells from sweep order to the order of their cells, 16 layers by 16
// columns at a time: the rows of cells are expanded to full 16-lane vectors (empty cells
// count 0 inside corners), transposed so that a vector holds one column's cells along k,
// and each column's cells are compressed and stored as one run at its place. Storing
// cell by cell to 64 columns at once was the cost here.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,popcnt"))) void orderCellsWide(
    int layers, int rowsJ, int NY, const std::uint64_t* active, const std::int32_t* rowStart,
    const float* foundMeans, const std::uint8_t* foundCounts, std::int32_t* starts, float* means,
    std::uint8_t* counts) {
    constexpr __mmask16 kAll = 0xffff;
    for (int j = 0; j < rowsJ; ++j) {
        for (int dk0 = 0; dk0 < layers; dk0 += 16) {
            const int rows = std::min(16, layers - dk0);
            std::uint64_t any = 0;
            for (int r = 0; r < rows; ++r) any |= active[static_cast<std::size_t>(dk0 + r) * NY + j];
            for (int g = 0; g < 64; g += 16) {
                if (!((any >> g) & 0xffffu)) continue;
                __m512i m[16], c[16];
                const std::uint64_t below = (std::uint64_t{1} << g) - 1;
                for (int r = 0; r < 16; ++r) {
                    if (r >= rows) {
                        m[r] = c[r] = _mm512_setzero_si512();
                        continue;
                    }
                    const std::size_t row = static_cast<std::size_t>(dk0 + r) * NY + j;
                    const std::uint64_t a = active[row];
                    const __mmask16 lanes = static_cast<__mmask16>(a >> g);
                    // Whole vectors are read (the collection keeps sixteen cells of room
                    // behind the last); the lanes past the row's cells are not expanded.
                    const std::size_t q = static_cast<std::size_t>(rowStart[row]) +
                                          static_cast<std::size_t>(__builtin_popcountll(a & below));
                    m[r] = _mm512_maskz_expand_epi32(lanes, _mm512_loadu_si512(foundMeans + q));
                    c[r] = _mm512_maskz_expand_epi32(
                        lanes, _mm512_maskz_cvtepu8_epi32(kAll, _mm_loadu_si128(reinterpret_cast<const __m128i*>(foundCounts + q))));
                }
                transpose16(c);
                transpose16(m);
                for (int col = 0; col < 16; ++col) {
                    const __mmask16 cells = _mm512_test_epi32_mask(c[col], c[col]);
                    if (!cells) continue;
                    // (Read once: the stores below may alias it as far as the compiler knows.)
                    std::int32_t& start = starts[static_cast<std::size_t>(g + col) * NY + j];
                    const std::int32_t place = start;
                    const int n = __builtin_popcount(cells);
                    start = place + n;
                    const __mmask16 run = static_cast<__mmask16>((1u << n) - 1);
                    _mm512_mask_storeu_epi32(means + place, run, _mm512_maskz_compress_epi32(cells, m[col]));
                    _mm_mask_storeu_epi8(counts + place, run, _mm512_maskz_cvtepi32_epi8(kAll, _mm512_maskz_compress_epi32(cells, c[col])));
                }
            }
        }
    }
}

// crossingBits over a whole row segment of a block, 16 lanes at a time: a and b have
// kBlockWidth readable floats (the rows in hand are padded), bits from `count` on are 0.
__attribute__((target("avx512f"))) std::uint64_t crossingBitsWide(const float* a, const float* b, int count) {
    const __m512 zero = _mm512_setzero_ps();
    std::uint64_t bits = 0;
    for (int g = 0; g < kBlockWidth; g += 16) {
        const __m512 qa = _mm512_loadu_ps(a + g), qb = _mm512_loadu_ps(b + g);
        const __mmask16 product = _mm512_cmp_ps_mask(_mm512_mul_ps(qa, qb), zero, _CMP_LE_OQ);
        const __mmask16 below = _mm512_cmp_ps_mask(qa, zero, _CMP_LT_OQ) | _mm512_cmp_ps_mask(qb, zero, _CMP_LT_OQ);
        bits |= static_cast<std::uint64_t>(product & below) << g;
    }
    return count >= 64 ? bits : bits & ((std::uint64_t{1} << count) - 1);
}

// subtractLevel, the zero padding of the row to kLevelStride floats and, with `inside`,
// the row's inside bits (two words: points 0..63 and 64) in one pass of 512-bit vectors.
__attribute__((target("avx512f,avx512bw"))) std::uint8_t fillRowWide(const float* row, float level, float* q, int n,
                                                                    std::uint64_t* inside) {
    const __m512 levels = _mm512_set1_ps(level), zero = _mm512_setzero_ps(), margin = _mm512_set1_ps(-kFarBelow);
    bool above = true, farBelow = true;
    std::uint64_t bits = 0;
    for (int g = 0; g < kBlockWidth; g += 16) {
        const int valid = std::clamp(n - g, 0, 16);
        const __mmask16 m = static_cast<__mmask16>((1u << valid) - 1);
        const __m512 values = _mm512_maskz_loadu_ps(m, row + g);
        const __m512 d = _mm512_maskz_sub_ps(m, values, levels);
        _mm512_storeu_ps(q + g, d);
        above = above && (_mm512_mask_cmp_ps_mask(m, d, zero, _CMP_GT_OQ) == m);
        farBelow = farBelow && (_mm512_mask_cmp_ps_mask(m, d, margin, _CMP_LT_OQ) == m);
        if (inside) bits |= static_cast<std::uint64_t>(_mm512_mask_cmp_ps_mask(m, values, levels, _CMP_GT_OQ)) << g;
    }
    // The next block's first point, when the segment reaches it, one value on its own: a
    // masked vector load of it stalled far more than the loads of whole lanes.
    std::uint64_t next = 0;
    for (int ii = kBlockWidth; ii < kLevelStride; ++ii) q[ii] = 0.0f;
    if (n > kBlockWidth) {
        const float d = row[kBlockWidth] - level;
        q[kBlockWidth] = d;
        above = above && d > 0.0f;
        farBelow = farBelow && d < -kFarBelow;
        next = row[kBlockWidth] > level ? 1u : 0u;
    }
    if (inside) {
        inside[0] = bits;
        inside[1] = next;
    }
    return above ? kAboveRow : farBelow ? kFarBelowRow : kMixedRow;
}

}  // namespace
#endif

const SweepKernels* wideKernels() {
#ifdef KELVOR_WIDE_KERNELS
    // The kernels store whole vectors (room for 64 cells), and the reorder reads whole
    // vectors from any cell on (16 more).
    static const SweepKernels table{"avx512", fillRowWide, crossingBitsWide, collectCellsWide, kBlockWidth + 16,
                                    orderCellsWide};
    static const bool present = processorHasWideVectors();
    return present ? &table : nullptr;
#else
    return nullptr;
#endif
}

}  // namespace kelvor::engine
