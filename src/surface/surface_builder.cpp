// Surface builder: initialisation, the gradient estimate, the sweep that places the
// vertices on crossed grid edges and brackets the enclosed volume, and the scratch pool.
// Grid values are x fastest: v[i + nx*(j + ny*k)]; positions are grid-fraction coordinates.
#include "surface/surface_builder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvor {

namespace {

// Scratch sets of finished builders, kept mapped so that the next build (usually a
// rebuild of the same grid at another iso value) touches no fresh pages.
// The pool is never destroyed: builders held by globals release into it while the
// process exits, after function-local statics would already be gone.
std::vector<std::unique_ptr<SurfaceBuilder::Workspace>>& workspacePool() {
    static auto* pool = new std::vector<std::unique_ptr<SurfaceBuilder::Workspace>>;
    return *pool;
}

[[noreturn]] void outOfMemory(const char* message) {
    std::fputs(message, stderr);
    std::exit(1);
}

// The sweep handles blocks of this many points along x (one 64-bit word of crossing
// bits per row segment): the volume sums must be added in cell order (x slowest), so
// each block keeps the cell contributions of its x slices until the block is done.
constexpr int kBlockWidth = 64;

// One end strictly below the level and the other at or above it (both exactly at the
// level is not a crossing). Written as the product test so that every float case,
// underflow included, is decided the same way everywhere in the program.
inline bool edgeCrossed(float q0, float q1) { return q0 * q1 <= 0.0f && (q0 < 0.0f || q1 < 0.0f); }

}  // namespace

void printVolumeReport(const VolumeSums& v, std::FILE* out) {
    std::fprintf(out,
                 "\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\nIntegration of the surface volume[A^3]:\n"
                 " %f < %5.0f(%.0f)  (??%f) < %f\n",
                 v.volumeLower, v.volumeEstimate, (v.volumeUpper - v.volumeLower) / 4, v.volumeCornerWeighted,
                 v.volumeUpper);
    std::fprintf(out,
                 "If the map grid is 'xd_rho.grd' this is the electron poulation \ninside the isofurface: %f+-%f "
                 "(Min=%f Max=%f)\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n",
                 (v.upperPopulation + v.lowerPopulation) / 2, (v.upperPopulation - v.lowerPopulation) / 2,
                 v.lowerPopulation, v.upperPopulation);
}

void normaliseVector(float v[3]) {
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0f) return;
    float inverse = 1.0f / length;
    v[0] *= inverse;
    v[1] *= inverse;
    v[2] *= inverse;
}

SurfaceBuilder::~SurfaceBuilder() { release(); }

void SurfaceBuilder::release() {
    if (!workspace) return;
    workspacePool().emplace_back(workspace);
    workspace = nullptr;
    gradientsReady = false;
}

void releaseSurfaceWorkspace() { workspacePool().clear(); }

void adviseHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void SurfaceBuilder::initialise(const float* iso, const float* map, float level, int nxIn, int nyIn, int nzIn,
                                float boxEdge, float boxEdgeY, float boxEdgeZ, SurfaceArrays& target) {
    if (boxEdge < 0) {
        isCutPlane = 1;
        boxEdge = -boxEdge;
    } else {
        isCutPlane = 0;
    }
    // A grid without points (or without values) is handled as an empty grid.
    if (!iso || nxIn <= 0 || nyIn <= 0 || nzIn <= 0) nxIn = nyIn = nzIn = 0;
    nx = nxIn;
    ny = nyIn;
    nz = nzIn;
    strideY = nx;
    strideZ = nx * ny;
    coloursPending = 1;
    arrays = &target;

    volume = VolumeSums{};
    volume.isoLevel = level;
    long long points = static_cast<long long>(nx) * ny * nz;
    // The true cell volume of the box (the edges may differ); for a cube this is edge^3/(nx ny nz).
    volume.voxelVolume = points > 0 ? boxEdge * boxEdgeY * boxEdgeZ / static_cast<float>(points) : 0.0f;

    valueMax = -1e38f;
    valueMin = 1e38f;
    statistics = ValueStatistics{};
    polygonVertexTotal = 0;

    if (!workspace) {
        auto& pool = workspacePool();
        if (!pool.empty()) {
            workspace = pool.back().release();
            pool.pop_back();
        } else {
            workspace = new (std::nothrow) Workspace;
            if (!workspace) outOfMemory("Less Memory(X)!!\n");
        }
    }
    Workspace& w = *workspace;
    std::size_t n = static_cast<std::size_t>(points);
    // One array holds the x, y and z slots (the three edge arrays side by side).
    if (!w.slots.resize(n)) outOfMemory("Less Memory(X)!!\n");
    wordsPerRow = (nx + 63) / 64;
    if (!w.pointBits.resize(static_cast<std::size_t>(ny) * nz * wordsPerRow) ||
        !w.columns.resize(static_cast<std::size_t>(nx) * ny))
        outOfMemory("Less Memory(X)!!\n");

    isoData = iso;
    mapData = map ? map : iso;
    isoLevel = level;
    gradientsReady = false;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
}

void SurfaceBuilder::computeGradients() { gradientsReady = true; }

namespace {

// The 26-neighbour estimate at an interior point p (index into v): for each axis the sum
// of d * (neighbour - centre) over the 18 neighbours with component d != 0 along it,
// taken in the order di, dj, dk = -1..1 (dk fastest), times 1/26.
inline void interiorGradient(const float* v, std::size_t p, std::size_t sy, std::size_t sz, float g[3]) {
    const float c = v[p];
    float gx = 0.0f, gy = 0.0f, gz = 0.0f;
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
            for (int dk = -1; dk <= 1; ++dk) {
                if (di == 0 && dj == 0 && dk == 0) continue;
                const float d = v[p + di + dj * static_cast<std::ptrdiff_t>(sy) + dk * static_cast<std::ptrdiff_t>(sz)] - c;
                if (di != 0) gx += di < 0 ? -d : d;
                if (dj != 0) gy += dj < 0 ? -d : d;
                if (dk != 0) gz += dk < 0 ? -d : d;
            }
    constexpr float kOver26 = 1.0f / 26.0f;
    g[0] = kOver26 * gx;
    g[1] = kOver26 * gy;
    g[2] = kOver26 * gz;
}

}  // namespace

void SurfaceBuilder::gradientAt(int i, int j, int k, float g[3]) const {
    if (nx < 3 || ny < 3 || nz < 3) {
        g[0] = g[1] = g[2] = 0.0f;
        return;
    }
    i = std::clamp(i, 1, nx - 2);
    j = std::clamp(j, 1, ny - 2);
    k = std::clamp(k, 1, nz - 2);
    std::size_t p = static_cast<std::size_t>(i) + static_cast<std::size_t>(strideY) * j +
                    static_cast<std::size_t>(strideZ) * k;
    interiorGradient(isoData, p, static_cast<std::size_t>(strideY), static_cast<std::size_t>(strideZ), g);
}


namespace {

// Row segments of a block are held as value - isoLevel, kLevelStride floats apart: the
// block's points, the next point along x, and padding to whole groups of four.
constexpr int kLevelStride = kBlockWidth + 4;

// Bit ii of the result: the edge from a[ii] to b[ii] is crossed, for ii < count (count <= 64).
inline std::uint64_t crossingBits(const float* a, const float* b, int count) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    int ii = 0;
    for (; ii + 4 <= count; ii += 4) {
        const __m128 qa = _mm_loadu_ps(a + ii), qb = _mm_loadu_ps(b + ii);
        const __m128 product = _mm_cmple_ps(_mm_mul_ps(qa, qb), zero);
        const __m128 below = _mm_or_ps(_mm_cmplt_ps(qa, zero), _mm_cmplt_ps(qb, zero));
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_and_ps(product, below))) << ii;
    }
    for (; ii < count; ++ii) bits |= static_cast<std::uint64_t>(edgeCrossed(a[ii], b[ii])) << ii;
#else
    for (int ii = 0; ii < count; ++ii) bits |= static_cast<std::uint64_t>(edgeCrossed(a[ii], b[ii])) << ii;
#endif
    return bits;
}

// Bit ii: a[ii] > 0 (the point is inside: strictly above the level), for ii < count.
inline std::uint64_t insideBits(const float* a, int count) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    int ii = 0;
    for (; ii + 4 <= count; ii += 4)
        bits |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(a + ii), zero))) << ii;
    for (; ii < count; ++ii) bits |= static_cast<std::uint64_t>(a[ii] > 0.0f) << ii;
#else
    for (int ii = 0; ii < count; ++ii) bits |= static_cast<std::uint64_t>(a[ii] > 0.0f) << ii;
#endif
    return bits;
}

inline int lowestBit(std::uint64_t bits) { return __builtin_ctzll(bits); }

}  // namespace

// The sweep. Vertices are numbered in the order of grid points with i outermost and k
// innermost (x, y, z edge of each point); the volume sums are added cell by cell in the
// same order. The sweep itself runs in blocks of 64 points along x, and inside a block
// row by row in memory order (k outer, j inner), so that the grid is read as a stream:
//  1. each row segment is turned into value - level once (two layers are kept), its
//     crossings become three 64-bit masks, and every crossed edge gets its rank within
//     its column (i, j) — columns see their points in increasing k — and its vertex,
//     computed while the rows are in cache;
//  2. each x slice of the block collects the volume contributions of its cells, stored
//     by (k, j) and added up after the block in the order j, k;
//  3. a prefix sum over the columns in the order i, j gives every column its first
//     vertex index, and the vertices are moved to their places.
// Edge slots are written only at points where a crossed edge starts; pointBits marks
// them, and lookups elsewhere answer "no vertex", so the sweep touches slot memory only
// near the surface.
void SurfaceBuilder::extractVertices(std::FILE* out) {
    Workspace& w = *workspace;
    const int NX = nx, NY = ny, NZ = nz;
    vertexBegin = vertexEnd = static_cast<int>(arrays->vertices.size());
    w.crossed.clear();
    w.found.clear();

    const bool doVolume = !isCutPlane;
    const float iso = isoLevel;
    const float vv = volume.voxelVolume;
    const float s = isoLevel > 0 ? -1.0f : 1.0f;
    float volumeLower = 0, volumeUpper = 0, volumeCorner = 0, lowerPopulation = 0, upperPopulation = 0;

    if (NX > 0) {
        std::fill(w.columns.begin(), w.columns.end(), 0);
        const std::size_t sy = static_cast<std::size_t>(NX);
        const std::size_t sz = static_cast<std::size_t>(NX) * NY;
        const std::size_t words = static_cast<std::size_t>(wordsPerRow);
        const std::size_t cellRows =
            NY > 1 && NZ > 1 ? static_cast<std::size_t>(NY - 1) * static_cast<std::size_t>(NZ - 1) : 0;
        const bool volumeCells = doVolume && cellRows > 0;
        if (!w.levels.resize(2 * static_cast<std::size_t>(NY) * kLevelStride)) outOfMemory("Less Memory(X)!!\n");
        if (volumeCells) {
            if (!w.cellCount.resize(cellRows * kBlockWidth) || !w.cellMean.resize(cellRows * kBlockWidth) ||
                !w.firstCell.resize(static_cast<std::size_t>(NY - 1) * kBlockWidth) ||
                !w.lastCell.resize(static_cast<std::size_t>(NY - 1) * kBlockWidth))
                outOfMemory("Less Memory(X)!!\n");
        }
        PointSlots* const slots = w.slots.data();
        std::uint64_t* const pointBits = w.pointBits.data();
        std::int32_t* const columns = w.columns.data();
        const float* const v = isoData;
        const float* const m = mapData;
        const int counts[3] = {NX, NY, NZ};

        for (int i0 = 0; i0 < NX; i0 += kBlockWidth) {
            const int i1 = std::min(NX, i0 + kBlockWidth);
            const int width = i1 - i0;
            const bool hasRight = i1 < NX;            // the segment's x edges reach the next block
            const int taken = width + (hasRight ? 1 : 0);
            const int cells = std::min(i1, NX - 1) - i0;  // cells of this block along x
            const std::size_t word = static_cast<std::size_t>(i0 >> 6);
            const std::uint64_t widthMask = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
            const std::uint64_t xMask = hasRight ? widthMask : widthMask >> 1;
            const std::uint64_t cellMask = cells <= 0 ? 0 : (cells == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << cells) - 1);
            if (volumeCells) {
                std::fill(w.firstCell.begin(), w.firstCell.end(), INT_MAX);
                std::fill(w.lastCell.begin(), w.lastCell.end(), -1);
            }
            float* layers[2] = {w.levels.data(), w.levels.data() + static_cast<std::size_t>(NY) * kLevelStride};
            auto fillLayer = [&](int k, float* layer) {
                for (int j = 0; j < NY; ++j) {
                    const float* row = v + sy * j + sz * k + i0;
                    float* q = layer + static_cast<std::size_t>(j) * kLevelStride;
                    for (int ii = 0; ii < taken; ++ii) q[ii] = row[ii] - iso;
                    for (int ii = taken; ii < kLevelStride; ++ii) q[ii] = 0.0f;
                }
            };
            fillLayer(0, layers[0]);
            for (int k = 0; k < NZ; ++k) {
                const float* cur = layers[k & 1];
                float* next = layers[(k + 1) & 1];
                const bool hasZ = k + 1 < NZ;
                if (hasZ) fillLayer(k + 1, next);
                for (int j = 0; j < NY; ++j) {
                    const float* q0 = cur + static_cast<std::size_t>(j) * kLevelStride;
                    const bool hasY = j + 1 < NY;
                    const float* qy = q0 + kLevelStride;
                    const float* qz = next + static_cast<std::size_t>(j) * kLevelStride;
                    const std::uint64_t xBits = crossingBits(q0, q0 + 1, width) & xMask;
                    const std::uint64_t yBits = hasY ? crossingBits(q0, qy, width) : 0;
                    const std::uint64_t zBits = hasZ ? crossingBits(q0, qz, width) : 0;
                    const std::uint64_t any = xBits | yBits | zBits;
                    const std::size_t rowIndex = static_cast<std::size_t>(j) + static_cast<std::size_t>(NY) * k;
                    pointBits[rowIndex * words + word] = any;
                    const std::size_t rowBase = sy * j + sz * k;
                    for (std::uint64_t left = any; left; left &= left - 1) {
                        const int ii = lowestBit(left);
                        const int i = i0 + ii;
                        const std::size_t p = rowBase + i;
                        std::int32_t& column = columns[static_cast<std::size_t>(i) + sy * j];
                        float gStart[3];
                        gradientAt(i, j, k, gStart);
                        const float q0v = q0[ii];
                        const float* const ends[3] = {q0 + 1, qy, qz};
                        const std::uint64_t axisBits[3] = {xBits, yBits, zBits};
                        const std::size_t steps[3] = {1, sy, sz};
                        const int coordinate[3] = {i, j, k};
                        for (int a = 0; a < 3; ++a) {
                            if (!((axisBits[a] >> ii) & 1u)) {
                                slots[p].axis[a] = kNoVertex;
                                continue;
                            }
                            const std::size_t p1 = p + steps[a];
                            const float t = q0v / (q0v - ends[a][ii]);
                            SurfaceVertex vert;
                            vert.position[0] = (static_cast<float>(i) + 0.5f) / static_cast<float>(NX);
                            vert.position[1] = (static_cast<float>(j) + 0.5f) / static_cast<float>(NY);
                            vert.position[2] = (static_cast<float>(k) + 0.5f) / static_cast<float>(NZ);
                            vert.position[a] =
                                (static_cast<float>(coordinate[a]) + t + 0.5f) / static_cast<float>(counts[a]);
                            float gEnd[3];
                            gradientAt(i + (a == 0), j + (a == 1), k + (a == 2), gEnd);
                            const float w0 = 1.0f - t;
                            for (int c = 0; c < 3; ++c) vert.normal[c] = s * (w0 * gStart[c] + t * gEnd[c]);
                            normaliseVector(vert.normal);
                            vert.value = w0 * m[p] + t * m[p1];
                            vert.orientation = 1;
                            const CrossedEdge e{i, j, k, a, column, {gStart[0], gStart[1], gStart[2]}};
                            ++column;
                            if (!w.crossed.push_back(e) || !w.found.push_back(vert)) {
                                std::fprintf(stderr, "Less Memory(ort) %d!!\n",
                                             static_cast<int>(arrays->vertices.size() + w.found.size()));
                                std::exit(1);
                            }
                        }
                    }

                    // Volume: the cells (i0 .. i0+cells-1, j, k), when at least one corner is inside.
                    if (!volumeCells || !hasY || !hasZ || cells <= 0) continue;
                    const float* qyz = qz + kLevelStride;
                    const std::uint64_t in0 = insideBits(q0, taken > 64 ? 64 : taken),
                                        inY = insideBits(qy, taken > 64 ? 64 : taken),
                                        inZ = insideBits(qz, taken > 64 ? 64 : taken),
                                        inYZ = insideBits(qyz, taken > 64 ? 64 : taken);
                    const std::uint64_t inAny = in0 | inY | inZ | inYZ;
                    // Point 64 of the segment (the next block's first) ends the last cell's x edges.
                    const bool rightInside =
                        taken > 64 && (q0[64] > 0.0f || qy[64] > 0.0f || qz[64] > 0.0f || qyz[64] > 0.0f);
                    std::uint64_t active = (inAny | (inAny >> 1)) & cellMask;
                    if (rightInside && cells == 64) active |= std::uint64_t{1} << 63;
                    if (!active) continue;
                    const float* mb = m + rowBase;
                    const std::size_t cellRow = static_cast<std::size_t>(k) * (NY - 1) + j;
                    for (; active; active &= active - 1) {
                        const int ii = lowestBit(active);
                        auto inside = [&](std::uint64_t bits, const float* q) -> int {
                            const int here = static_cast<int>((bits >> ii) & 1u);
                            const int right = ii + 1 < 64 ? static_cast<int>((bits >> (ii + 1)) & 1u) : (q[64] > 0.0f);
                            return here + right;
                        };
                        const int count = inside(in0, q0) + inside(inY, qy) + inside(inZ, qz) + inside(inYZ, qyz);
                        const int i = i0 + ii;
                        // Mean of the eight map values, corners (a, b, c) with c fastest.
                        float sum = mb[i];
                        sum += mb[i + sz];
                        sum += mb[i + sy];
                        sum += mb[i + sy + sz];
                        sum += mb[i + 1];
                        sum += mb[i + 1 + sz];
                        sum += mb[i + 1 + sy];
                        sum += mb[i + 1 + sy + sz];
                        std::uint8_t* sliceCounts = w.cellCount.data() + cellRows * ii;
                        float* sliceMeans = w.cellMean.data() + cellRows * ii;
                        const std::size_t range = static_cast<std::size_t>(ii) * (NY - 1) + j;
                        std::int32_t& first = w.firstCell[range];
                        std::int32_t& last = w.lastCell[range];
                        if (last < 0) {
                            first = k;
                        } else {
                            for (int gap = last + 1; gap < k; ++gap) sliceCounts[static_cast<std::size_t>(gap) * (NY - 1) + j] = 0;
                        }
                        last = k;
                        sliceCounts[cellRow] = static_cast<std::uint8_t>(count);
                        sliceMeans[cellRow] = sum / 8.0f;
                    }
                }
            }
            // The block's cells in cell order: slice by slice, each in the order j, k.
            if (volumeCells) {
                for (int ii = 0; ii < cells; ++ii) {
                    const std::uint8_t* sliceCounts = w.cellCount.data() + cellRows * ii;
                    const float* sliceMeans = w.cellMean.data() + cellRows * ii;
                    for (int j = 0; j + 1 < NY; ++j) {
                        const std::size_t range = static_cast<std::size_t>(ii) * (NY - 1) + j;
                        const int last = w.lastCell[range];
                        for (int k = w.firstCell[range]; k <= last; ++k) {
                            const std::size_t c = static_cast<std::size_t>(k) * (NY - 1) + j;
                            const int count = sliceCounts[c];
                            if (!count) continue;
                            const float population = vv * sliceMeans[c];
                            if (count == 8) {
                                volumeLower += vv;
                                lowerPopulation += population;
                            }
                            volumeUpper += vv;
                            upperPopulation += population;
                            volumeCorner += vv * static_cast<float>(count) * 0.125f;
                        }
                    }
                }
            }
        }

        // First vertex index of every column, columns in the order i, j.
        long long nextIndex = vertexBegin;
        for (int i = 0; i < NX; ++i)
            for (int j = 0; j < NY; ++j) {
                std::int32_t& c = columns[static_cast<std::size_t>(i) + sy * j];
                const long long count = c;
                c = static_cast<std::int32_t>(std::min<long long>(nextIndex, INT_MAX));
                nextIndex += count;
            }
        if (nextIndex > INT_MAX) {
            std::fprintf(stderr, "Less Memory(ort) %d!!\n", static_cast<int>(arrays->vertices.size()));
            std::exit(1);
        }
        try {
            if (!reserveForFill(arrays->vertices, static_cast<std::size_t>(nextIndex))) throw std::bad_alloc();
            arrays->vertices.resize(static_cast<std::size_t>(nextIndex));
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "Less Memory(ort) %d!!\n", static_cast<int>(arrays->vertices.size()));
            std::exit(1);
        }
        SurfaceVertex* const dst = arrays->vertices.data();
        for (std::size_t n = 0; n < w.crossed.size(); ++n) {
            CrossedEdge& e = w.crossed[n];
            const std::size_t p = static_cast<std::size_t>(e.i) + sy * e.j + sz * e.k;
            e.vertex += columns[static_cast<std::size_t>(e.i) + sy * e.j];
            slots[p].axis[e.axis] = e.vertex;
            dst[e.vertex] = w.found[n];
        }
        vertexEnd = static_cast<int>(nextIndex);
    }

    if (doVolume) {
        volume.volumeLower = volumeLower;
        volume.volumeUpper = volumeUpper;
        volume.volumeCornerWeighted = volumeCorner;
        volume.lowerPopulation = lowerPopulation;
        volume.upperPopulation = upperPopulation;
        volume.volumeEstimate = (volumeLower + volumeUpper) / 2;
        printVolumeReport(volume, out);
    }
}

}  // namespace kelvor
