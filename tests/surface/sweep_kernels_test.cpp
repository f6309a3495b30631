// The sweep's vector kernels: every table this machine runs must give the scalar table's
// results to the bit, over row lengths around the vector widths and over the values where
// float comparisons and sums go wrong first (the level itself, values a hair off it, -0,
// denormals, NaN). Tables the processor lacks are skipped.
#include "surface/sweep_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kelvor::engine {
namespace {

// Both getters return null when their table is not available, so the list holds zero to two
// tables. With an empty list the comparing tests loop over nothing and pass, which is why the note
// is printed.
std::vector<const SweepKernels*> otherTables() {
    std::vector<const SweepKernels*> tables;
    if (const SweepKernels* t = sse2Kernels()) tables.push_back(t);
    if (const SweepKernels* t = wideKernels()) tables.push_back(t);
    if (tables.size() < 2) std::printf("(kernel tables this machine lacks are skipped)\n");
    return tables;
}

// The lengths sit just below, at and just above 4, 16 and 64, so both full vectors and leftover
// tails are run. 65 also needs the second 64-bit word of inside bits.
const int kLengths[] = {1, 3, 4, 15, 16, 17, 63, 64, 65};

// Comparing bytes tells -0 from 0 and lets a NaN equal an identical NaN; a float == would get both
// the wrong way round for these tests.
bool sameBits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// A row of `n` values of one kind around `level`.
struct RowKind {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything. The
    // generator is passed to each kind, though only the mixed one draws from it.
    float (*value)(float level, int index, std::mt19937& random);
};

// Uses one draw per call. The list must not be empty, since the remainder would then divide by
// zero.
float pick(std::mt19937& random, std::initializer_list<float> choices) {
    const std::size_t at = random() % choices.size();
    return *(choices.begin() + at);
}

// The tiny offsets matter at level 0, where level + 1e-30f is a value of its own; at 0.5 and -2
// the float sum rounds back to the level itself. The denormals would show a kernel that flushes
// them to zero.
const RowKind kRowKinds[] = {
    {"all above", [](float level, int i, std::mt19937&) { return level + 1.0f + static_cast<float>(i); }},
    {"far below", [](float level, int i, std::mt19937&) { return level - 1000.0f - static_cast<float>(i); }},
    {"at the level", [](float level, int, std::mt19937&) { return level; }},
    {"1e-30 around the level",
     [](float level, int i, std::mt19937&) { return i % 2 ? level + 1e-30f : level - 1e-30f; }},
    {"negative zero", [](float, int, std::mt19937&) { return -0.0f; }},
    {"denormals", [](float, int i, std::mt19937&) { return i % 3 ? 1e-40f : -1e-41f; }},
    {"NaN", [](float, int, std::mt19937&) { return std::numeric_limits<float>::quiet_NaN(); }},
    {"all kinds mixed",
     [](float level, int, std::mt19937& random) {
         // Special values land next to ordinary ones in the same vector here, so a kernel has to
         // decide lane by lane, not for the whole vector at once.
         return pick(random, {level + 1.0f, level - 1000.0f, level, level + 1e-30f, level - 1e-30f, -0.0f, 0.0f, 1e-40f,
                              -1e-40f, std::numeric_limits<float>::quiet_NaN(), level - 0x1p-61f});
     }},
};

const float kLevels[] = {0.0f, 0.5f, -2.0f};

// Values are made in index order, so a given generator state always yields the same row. The
// vector holds exactly n values, with no padding behind them.
std::vector<float> makeRow(const RowKind& kind, float level, int n, std::mt19937& random) {
    std::vector<float> row(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = kind.value(level, i, random);
    return row;
}

// The kind pointer refers to an element of kRowKinds, which lives as long as the program, so cases
// can be copied freely. Tests that work on one block clamp n to kBlockWidth themselves.
struct Case {
    const RowKind* kind;
    float level;
    int n;
    std::string name() const {
        return std::string(kind->name) + ", level " + std::to_string(level) + ", length " + std::to_string(n);
    }
};

// The full product: 8 kinds x 3 levels x 9 lengths = 216 cases. The loop takes each kind by
// reference, so the stored address is that of the table entry and not of a loop copy.
std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const RowKind& kind : kRowKinds)
        for (float level : kLevels)
            for (int n : kLengths) cases.push_back({&kind, level, n});
    return cases;
}

TEST(SweepKernels, EveryTableFillsRowsAsTheScalarOneDoes) {
    // A fixed seed makes the rows repeatable from run to run on the same set of tables.
    std::mt19937 random(7);
    const SweepKernels& scalar = scalarKernels();
    for (const SweepKernels* table : otherTables())
        for (const Case& c : allCases()) {
            SCOPED_TRACE(std::string(table->name) + ": " + c.name());
            // Exactly n values: a kernel that reads beyond them is caught by the sanitizer build.
            const std::vector<float> row = makeRow(*c.kind, c.level, c.n, random);
            // The inside bits are an optional output: null asks for the levels and the row class
            // alone, and both ways must give the same result as the scalar table.
            for (bool withInside : {false, true}) {
                float expectQ[kLevelStride], gotQ[kLevelStride];
                // The two buffers start with different bytes, so an element that both kernels
                // leave unwritten still compares unequal. The inside words start at 7 and 9 for
                // the same reason.
                std::memset(expectQ, 0x55, sizeof expectQ);
                std::memset(gotQ, 0x77, sizeof gotQ);
                std::uint64_t expectInside[2] = {7, 7}, gotInside[2] = {9, 9};
                const std::uint8_t expectClass =
                    scalar.fillRow(row.data(), c.level, expectQ, c.n, withInside ? expectInside : nullptr);
                const std::uint8_t gotClass = table->fillRow(row.data(), c.level, gotQ, c.n, withInside ? gotInside : nullptr);
                EXPECT_EQ(expectClass, gotClass);
                // Compares the whole stride, not just the first n values, so the padding behind a
                // short row must match as well.
                EXPECT_TRUE(sameBits(expectQ, gotQ, sizeof gotQ));
                if (withInside) {
                    EXPECT_EQ(expectInside[0], gotInside[0]);
                    // The second word is checked for short rows too: a row of 3 points must still
                    // have both words written.
                    EXPECT_EQ(expectInside[1], gotInside[1]);
                }
            }
        }
}

// Checks the scalar table against results written out by hand, since the other tests only compare
// tables with it. The level is 0 throughout, so each row value is also its distance from the
// level.
TEST(SweepKernels, ScalarRowClassesFollowTheirDefinition) {
    const SweepKernels& scalar = scalarKernels();
    struct Expect {
        std::vector<float> row;
        std::uint8_t rowClass;
    };
    const Expect cases[] = {
        {{1.0f, 2.0f, 3.0f}, kAboveRow},
        {{-1.0f, -2.0f}, kFarBelowRow},
        {{1.0f, 0.0f}, kMixedRow},                      // at the level is not above
        {{-1.0f, -0x1p-61f}, kMixedRow},                // too near below to be far below
        {{std::numeric_limits<float>::quiet_NaN()}, kMixedRow},
    };
    for (const Expect& e : cases) {
        float q[kLevelStride];
        EXPECT_EQ(scalar.fillRow(e.row.data(), 0.0f, q, static_cast<int>(e.row.size()), nullptr), e.rowClass);
        // Everything from the row's end up to kLevelStride must be zero: for the row of three
        // values that is q[3] onwards.
        for (int i = static_cast<int>(e.row.size()); i < kLevelStride; ++i) EXPECT_EQ(q[i], 0.0f);
    }
}

// Each case is paired with every row kind at the same level, so crossings are tried between, say,
// a far below row and a NaN row.
TEST(SweepKernels, EveryTableFindsTheCrossingsTheScalarOneFinds) {
    std::mt19937 random(11);
    const SweepKernels& scalar = scalarKernels();
    for (const SweepKernels* table : otherTables())
        for (const Case& c : allCases())
            for (const RowKind& otherKind : kRowKinds) {
                SCOPED_TRACE(std::string(table->name) + ": " + c.name() + " against " + otherKind.name);
                // The result has one bit per column in a 64-bit word, so a length of 65 is cut to
                // the block width.
                const int count = std::min(c.n, kBlockWidth);
                // The kernels may read kBlockWidth values of each row segment.
                std::vector<float> a = makeRow(*c.kind, c.level, kBlockWidth, random);
                std::vector<float> b = makeRow(otherKind, c.level, kBlockWidth, random);
                // crossings takes no level, so both rows are turned into differences from it
                // first; a value at the level becomes 0.
                for (float& v : a) v -= c.level;
                for (float& v : b) v -= c.level;
                const std::uint64_t expect = scalar.crossings(a.data(), b.data(), count);
                EXPECT_EQ(expect, table->crossings(a.data(), b.data(), count));
                // Columns from count upwards hold real values but must not set bits: with count 3
                // only bits 0 to 2 may be set. The guard is needed because shifting a 64-bit value
                // by 64 is undefined.
                if (count < 64) {
                    EXPECT_EQ(expect >> count, 0u);
                }
            }
}

TEST(SweepKernels, ScalarCrossingsFollowTheProductRule) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Pair {
        float a, b;
        bool crossed;
    };
    // The pairs fit this rule: the float product is at most 0 and at least one value is below 0.
    // So (0, 0) and (-0, 1) do not cross, as -0 is not below 0, while (-1e-30, -1e-30) does,
    // because its product 1e-60 underflows to 0. NaN fails the comparison.
    const Pair pairs[] = {{-1, 1, true}, {1, -1, true}, {-1, 0, true}, {0, -1, true}, {0, 0, false},
                          {1, 2, false}, {-1, -2, false}, {-0.0f, 1, false}, {-1e-30f, -1e-30f, true},
                          {nan, -1, false}, {-1, nan, false}};
    // The columns behind the pairs stay zero, so a kernel that reads the full block width meets
    // defined values.
    float a[kBlockWidth] = {}, b[kBlockWidth] = {};
    const int n = static_cast<int>(std::size(pairs));
    for (int i = 0; i < n; ++i) {
        a[i] = pairs[i].a;
        b[i] = pairs[i].b;
    }
    const std::uint64_t bits = scalarKernels().crossings(a, b, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(((bits >> i) & 1u) != 0, pairs[i].crossed) << "pair " << i;
}

TEST(SweepKernels, EveryTableCollectsVolumeCellsAsTheScalarOneDoes) {
    std::mt19937 random(13);
    const SweepKernels& scalar = scalarKernels();
    for (const SweepKernels* table : otherTables())
        for (const Case& c : allCases()) {
            SCOPED_TRACE(std::string(table->name) + ": " + c.name());
            // One row segment of cells: its corner rows (j, k), (j + 1, k), (j, k + 1),
            // (j + 1, k + 1) in a 2 x 2 grid of rows, cells + 1 points long.
            const int cells = std::min(c.n, kBlockWidth);
            // With 3 cells nx is 4, sy 4 and sz 8, so the four corner rows start at 0, 4, 8 and 12
            // in a map of 16 values.
            const int nx = cells + 1;
            const std::size_t sy = static_cast<std::size_t>(nx), sz = 2 * sy;
            const std::vector<float> map = makeRow(*c.kind, c.level, 4 * nx, random);
            // One bit per cell: 3 cells give binary 111. A full 64 is handled apart, since
            // shifting by 64 is undefined.
            const std::uint64_t all = cells == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << cells) - 1;
            // The generator gives 32 bits a draw, so two draws make one word. The planes need not
            // agree with the map values, as both tables receive the same ones.
            const std::uint64_t planes[4] = {random() | (std::uint64_t{random()} << 32),
                                             random() | (std::uint64_t{random()} << 32),
                                             random() | (std::uint64_t{random()} << 32),
                                             random() | (std::uint64_t{random()} << 32)};
            // Three selections: every cell, the even columns, and a random subset. Masking with
            // all keeps bits beyond the last cell clear.
            for (std::uint64_t found : {all, all & 0x5555555555555555u, all & (random() | (std::uint64_t{random()} << 32))}) {
                // The 16 extra places leave room for stores that run past the last collected cell;
                // only the first gotN means and counts are compared.
                const std::size_t room = static_cast<std::size_t>(kBlockWidth) + 16;
                std::vector<float> expectMeans(room, 0.0f), gotMeans(room, 0.0f);
                std::vector<std::uint8_t> expectCounts(room, 0), gotCounts(room, 0);
                std::vector<std::int32_t> expectColumns(kBlockWidth, 3), gotColumns(kBlockWidth, 3);
                // Cells never exceed kBlockWidth, so this equals nx: the points that can be read
                // in each corner row.
                const int readable = std::min(nx, kBlockWidth + 1);
                const int expectN = scalar.collectCells(map.data(), sy, sz, readable, found, planes, expectMeans.data(),
                                                        expectCounts.data(), expectColumns.data());
                const int gotN = table->collectCells(map.data(), sy, sz, readable, found, planes, gotMeans.data(),
                                                     gotCounts.data(), gotColumns.data());
                // Fatal, because the comparisons below take their length from gotN.
                ASSERT_EQ(expectN, gotN);
                EXPECT_TRUE(sameBits(expectMeans.data(), gotMeans.data(), sizeof(float) * static_cast<std::size_t>(gotN)));
                EXPECT_TRUE(sameBits(expectCounts.data(), gotCounts.data(), static_cast<std::size_t>(gotN)));
                // Unlike the means and counts, all kBlockWidth columns are compared, so entries
                // behind the last cell must match too.
                EXPECT_EQ(expectColumns, gotColumns);
            }
        }
}

TEST(SweepKernels, EveryTableOrdersABlocksCellsAsTheScalarOneDoes) {
    std::mt19937 random(17);
    const SweepKernels& scalar = scalarKernels();
    for (const SweepKernels* table : otherTables())
        for (int layers : kLengths)
            for (int rowsJ : {1, 3, 17}) {
                SCOPED_TRACE(std::string(table->name) + ": " + std::to_string(layers) + " layers, " +
                             std::to_string(rowsJ) + " rows");
                // ny is one more than the rows in use, so each layer ends with a row that stays
                // empty. With 3 rows, layer 1 starts at row 4; a kernel that stepped by rowsJ
                // would read the wrong masks.
                const int ny = rowsJ + 1;
                // Rows in sweep order with random cells; sparse and full rows both.
                std::vector<std::uint64_t> active(static_cast<std::size_t>(layers) * ny, 0);
                std::vector<std::int32_t> rowStart(active.size(), 0);
                std::vector<std::int32_t> perColumn(static_cast<std::size_t>(kBlockWidth) * ny, 0);
                std::int32_t total = 0;
                for (int dk = 0; dk < layers; ++dk)
                    for (int j = 0; j < rowsJ; ++j) {
                        const std::size_t row = static_cast<std::size_t>(dk) * ny + j;
                        const std::uint64_t bits = random() | (std::uint64_t{random()} << 32);
                        // Every fourth row along dk + j is full; in the others a bit survives only
                        // if the bit three places higher is set too, which leaves about a quarter
                        // of them.
                        active[row] = (dk + j) % 4 == 0 ? ~std::uint64_t{0} : bits & (bits >> 3);
                        // The number of cells in all earlier rows, which is where this row's means
                        // and counts begin in the found arrays.
                        rowStart[row] = total;
                        // Clearing the lowest set bit each turn visits the row's cells by rising
                        // column, and counts them per (ii, j) over all layers.
                        for (std::uint64_t left = active[row]; left; left &= left - 1)
                            ++perColumn[static_cast<std::size_t>(__builtin_ctzll(left)) * ny + j];
                        total += __builtin_popcountll(active[row]);
                    }
                const std::size_t room = static_cast<std::size_t>(total) + 16;
                std::vector<float> foundMeans(room);
                std::vector<std::uint8_t> foundCounts(room);
                for (std::size_t q = 0; q < room; ++q) {
                    // Each mean is different and exact in float, so a cell moved to the wrong
                    // place shows up. The padding behind the last cell is filled as well, so reads
                    // past the end see defined values.
                    foundMeans[q] = static_cast<float>(q) * 0.25f - 3.0f;
                    foundCounts[q] = static_cast<std::uint8_t>(1 + q % 8);
                }
                // The places of each column (ii, j), in the order of the cells.
                std::vector<std::int32_t> starts(perColumn.size());
                std::int32_t next = 0;
                // A running sum: column counts 2, 0, 3 give starts 0, 2, 2.
                for (std::size_t q = 0; q < perColumn.size(); ++q) {
                    starts[q] = next;
                    next += perColumn[q];
                }
                // Each table gets its own copy, because orderCells takes the starts as writable;
                // their final state is part of the result compared below.
                std::vector<std::int32_t> expectStarts = starts, gotStarts = starts;
                // Sized to exactly total, without the spare places of the found arrays, so a
                // kernel must not store past the last cell.
                std::vector<float> expectMeans(static_cast<std::size_t>(total)), gotMeans(static_cast<std::size_t>(total));
                std::vector<std::uint8_t> expectCounts(static_cast<std::size_t>(total)),
                    gotCounts(static_cast<std::size_t>(total));
                scalar.orderCells(layers, rowsJ, ny, active.data(), rowStart.data(), foundMeans.data(), foundCounts.data(),
                                  expectStarts.data(), expectMeans.data(), expectCounts.data());
                table->orderCells(layers, rowsJ, ny, active.data(), rowStart.data(), foundMeans.data(), foundCounts.data(),
                                  gotStarts.data(), gotMeans.data(), gotCounts.data());
                EXPECT_EQ(expectStarts, gotStarts);
                EXPECT_TRUE(sameBits(expectMeans.data(), gotMeans.data(), sizeof(float) * expectMeans.size()));
                EXPECT_EQ(expectCounts, gotCounts);
            }
}

// Tables are compared by address. A getter may return null, which never equals best, as that is
// the address of a real table.
TEST(SweepKernels, TheBestTableIsOneOfTheTablesAndStaysTheSame) {
    const SweepKernels* best = &bestKernels();
    EXPECT_TRUE(best == wideKernels() || best == sse2Kernels() || best == &scalarKernels());
    // When the wide table exists it must be the one chosen, ahead of the SSE2 and scalar ones.
    if (wideKernels()) {
        EXPECT_EQ(best, wideKernels());
    }
    EXPECT_EQ(best, &bestKernels());
}

}  // namespace
}  // namespace kelvor::engine
