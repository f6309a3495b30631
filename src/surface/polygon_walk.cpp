// Pass 5, the polygon walk: inside each grid cell a walk from crossed edge to crossed edge
// across the cell's faces closes one polygon per piece of surface; ambiguous faces (four
// crossed edges) pair the vertices with the smaller summed squared distance.
// Reads: the edge slots and the vertices (their positions; their orientation signs only
// on the exact path), and from the SweepResult whether the vertices lie apart.
// Writes: per slab the packed polygons in memory order with their columns and counts per
// column (polygon_placement.cpp puts them in place); for orientByWalking the face notes
// the orientation reads. On the exact path, for surfaces whose polygons merge coincident
// vertices, the merged vertex records and the polygons straight into the shared array.
// Hands on: CellWalk (the walked slabs and their face notes), or none on the exact path.
// Positions are grid-fraction coordinates.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "surface/engine_workspace.h"
#include "surface/polygon_records.h"

namespace kelvor {

using engine::keepsWalkOrder;
using engine::kMaxWalk;
using engine::kPackedHeaderWords;
using engine::polygonsOutOfMemory;

const std::array<CellEdge, 12> cellEdges{{
    {0, 0, 0, 0},
    {1, 0, 0, 0},
    {2, 0, 0, 0},
    {0, 0, 0, 1},
    {1, 0, 0, 1},
    {2, 0, 1, 0},
    {0, 0, 1, 0},
    {1, 1, 0, 0},
    {2, 1, 0, 0},
    {0, 0, 1, 1},
    {1, 1, 0, 1},
    {2, 1, 1, 0},
}};

const std::array<std::array<std::array<int, 4>, 2>, 12> cellFaceTable{{
    {{{0, 1, 7, 6}, {0, 2, 8, 3}}},
    {{{1, 2, 5, 4}, {1, 0, 6, 7}}},
    {{{2, 0, 3, 8}, {2, 1, 4, 5}}},
    {{{3, 8, 2, 0}, {3, 4, 10, 9}}},
    {{{4, 3, 9, 10}, {4, 5, 2, 1}}},
    {{{5, 4, 1, 2}, {5, 6, 9, 11}}},
    {{{6, 5, 11, 9}, {6, 7, 1, 0}}},
    {{{7, 6, 0, 1}, {7, 8, 11, 10}}},
    {{{8, 7, 10, 11}, {8, 3, 0, 2}}},
    {{{9, 10, 4, 3}, {9, 11, 5, 6}}},
    {{{10, 11, 8, 7}, {10, 9, 3, 4}}},
    {{{11, 9, 6, 5}, {11, 10, 7, 8}}},
}};

namespace {

inline float distance2(const SurfaceVertex& a, const SurfaceVertex& b) {
    const float dx = a.position[0] - b.position[0];
    const float dy = a.position[1] - b.position[1];
    const float dz = a.position[2] - b.position[2];
    return dx * dx + dy * dy + dz * dz;
}

// The exit of a face with fewer than three other edges still carrying vertices: the
// first of them, or 0 when none does.
inline int firstCrossedExit(bool has1, bool has2, bool has3) { return has1 ? 1 : has2 ? 2 : has3 ? 3 : 0; }

// The exit rule of a face: e[0] is the edge the walk stands on (its vertex index is used
// for the distances even when its flag is already cleared); has1..3 tell whether the
// other three edges still carry vertices.
inline int faceExit(const EdgeSlot e[4], bool has1, bool has2, bool has3, const SurfaceVertex* v) {
    if (has1 && has2 && has3) {
        const float a = distance2(v[e[0]], v[e[1]]) + distance2(v[e[3]], v[e[2]]);
        const float b = distance2(v[e[0]], v[e[2]]) + distance2(v[e[1]], v[e[3]]);
        return a > b ? 2 : 1;
    }
    return firstCrossedExit(has1, has2, has3);
}

// The twelve slots of one cell and the bit set of those that carry a vertex.
struct CellSlots {
    EdgeSlot slot[12];
    unsigned flags;
    // When the walk notes the face pairings: where each edge that carries a vertex stands
    // in the sweep's order of crossed edges.
    std::int32_t edge[12];
};

// Reads the slots of one row of grid points: only points whose bit is set have them, the
// marked points of a word one after the other from the word's start.
struct RowView {
    const PointSlots* slots;
    const std::uint64_t* bits;
    const std::int32_t* starts;
    // The index in the slot table of point i, or -1 when no crossed edge starts there.
    std::int32_t point(int i) const {
        const std::uint64_t word = bits[i >> 6];
        const int bit = i & 63;
        if (!((word >> bit) & 1u)) return -1;
        return starts[i >> 6] + __builtin_popcountll(word & ((std::uint64_t{1} << bit) - 1));
    }
    EdgeSlot slot(std::int32_t point, int axis) const { return point < 0 ? kNoVertex : slots[point].axis[axis]; }
};

}  // namespace

std::string polygonsOutOfMemoryMessage() { return "Less Memory (Polygons)!!\n"; }

int SurfaceBuilder::chooseFaceExit(const EdgeSlot e[4]) const {
    const bool has1 = e[1] != kNoVertex, has2 = e[2] != kNoVertex, has3 = e[3] != kNoVertex;
    if (e[0] == kNoVertex && has1 && has2 && has3) return 1;  // no own vertex to measure from
    return faceExit(e, has1, has2, has3, arrays->vertices.data());
}

EdgeSlot SurfaceBuilder::neighbourAcrossFace(const EdgeSlot e[4]) const { return e[chooseFaceExit(e)]; }

namespace {

// Merges consecutive walk entries whose vertices coincide: both move to their midpoint
// and share the mean value (writes to the shared vertex records). Returns the number of
// entries kept in `kept`.
int mergeCoincidentNeighbours(SurfaceVertex* v, const EdgeSlot* list, int n, EdgeSlot* kept) {
    int count = 0;
    for (int m = 0; m < n;) {
        SurfaceVertex& a = v[list[m]];
        SurfaceVertex& b = v[list[(m + 1) % n]];
        if (distance2(a, b) > 0.0f) {
            kept[count++] = list[m];
            ++m;
        } else {
            for (int q = 0; q < 3; ++q) {
                const float mid = (a.position[q] + b.position[q]) * 0.5f;
                a.position[q] = mid;
                b.position[q] = mid;
            }
            b.value = (a.value + b.value) * 0.5f;
            a.value = b.value;
            kept[count++] = list[(m + 1) % n];
            m += 2;
        }
    }
    return count;
}

// The centre of the positions of `count` kept entries.
inline void keptCentre(const SurfaceVertex* v, const EdgeSlot* kept, int count, float centreOut[3]) {
    float centre[3] = {0.0f, 0.0f, 0.0f};
    for (int q = 0; q < count; ++q)
        for (int a = 0; a < 3; ++a) centre[a] += v[kept[q]].position[a];
    for (int a = 0; a < 3; ++a) centreOut[a] = centre[a] / static_cast<float>(count);
}

// The polygon of `count` kept entries: the centre of their positions, and their vertex
// indices (written to `indices`) in the winding chosen from the orientation of the walk's
// start vertex (list[0]).
void keptPolygon(const SurfaceVertex* v, const EdgeSlot* list, const EdgeSlot* kept, int count, float isoLevel,
                 float centreOut[3], std::int32_t* indices) {
    keptCentre(v, kept, count, centreOut);
    const bool keptOrder = keepsWalkOrder(v[list[0]].orientation, isoLevel);
    for (int q = 0; q < count; ++q) indices[q] = keptOrder ? kept[q] : kept[count - 1 - q];
}

SurfacePolygon polygonFromKept(const SurfaceVertex* v, const EdgeSlot* list, const EdgeSlot* kept, int count,
                               float isoLevel) {
    SurfacePolygon p;
    keptPolygon(v, list, kept, count, isoLevel, p.centre, p.vertices);
    p.count = count;
    for (int q = count; q < kMaxPolygonVertices; ++q) p.vertices[q] = 0;
    return p;
}

// Writes the polygon of `count` entries of a walk without merges straight into a slab's
// packed list (no record on the stack to copy from), in walk order: its winding is chosen
// when it is unpacked, as the orientation signs may still be unknown.
// `list` holds kMaxWalk entries (those past `count` unused), and they are all copied, into
// room kept behind the record that the next record overwrites: a copy of a fixed size is
// a few vector moves, where one of `count` entries was a slow string move.
inline bool packPolygon(const SurfaceVertex* v, const EdgeSlot (&list)[kMaxWalk], int count,
                        SurfaceBuilder::PageVector<std::int32_t>& out) {
    const std::size_t at = out.size();
    if (!out.extend(kPackedHeaderWords + static_cast<std::size_t>(count), kPackedHeaderWords + kMaxWalk)) return false;
    std::int32_t* const record = &out[at];
    float centre[3];
    keptCentre(v, list, count, centre);
    std::memcpy(record, centre, sizeof centre);
    record[3] = count;
    std::memcpy(record + kPackedHeaderWords, list, sizeof list);
    return true;
}

// What a walk's step across a cell face tells the orientation pass: the face joins the
// vertices of its two edges, and when they are its only crossed edges, every walk and the
// orientation's own face rule agree on that pairing. A vertex keeps the four vertices its
// faces join it to, in the order +b, -b, +c, -c (b, c the axes after its edge's axis in
// cyclic order). A face lies in two cells; only the cell with the face on its lower side
// along the face's normal notes it, or the last cell along that axis, where no cell lies
// beyond: so no two cells (nor two threads) write the same note.
struct FaceSteps {
    // Per edge and face index (cellFaceTable): the face's edges as a bit set of the cell's.
    std::array<std::array<unsigned, 2>, 12> edges{};
    // Per edge, face index and exit x (cellFaceTable[c][f][x] is the next edge): bits 0-1
    // the note of the edge's vertex, bits 2-3 that of the next edge's, bits 4-6 the axes
    // along which the cell must be the last for it to note the face (none when the face is
    // on its lower side).
    std::array<std::array<std::array<std::uint8_t, 4>, 2>, 12> code{};

    FaceSteps() {
        auto offset = [](int c, int axis) {
            const CellEdge& e = cellEdges[static_cast<std::size_t>(c)];
            return axis == 0 ? e.di : axis == 1 ? e.dj : e.dk;
        };
        // The note of edge c's vertex for the face of c that holds edge `other`.
        auto noteOf = [&](int c, int other) {
            const int a = cellEdges[static_cast<std::size_t>(c)].axis;
            int along = -1, side = 0;
            for (int d = 0; d < 3; ++d)
                if (d != a && offset(other, d) != offset(c, d)) {
                    along = d;
                    side = offset(other, d) - offset(c, d);
                }
            // A perpendicular edge lies in the face through its own position across the edge.
            if (cellEdges[static_cast<std::size_t>(other)].axis != a) {
                along = cellEdges[static_cast<std::size_t>(other)].axis;
                side = offset(c, along) == 0 ? 1 : -1;
            }
            return (along == (a + 1) % 3 ? 0 : 2) + (side > 0 ? 0 : 1);
        };
        for (int c = 0; c < 12; ++c)
            for (int f = 0; f < 2; ++f) {
                const auto& r = cellFaceTable[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)];
                unsigned bits = 0;
                for (int e : r) bits |= 1u << e;
                edges[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] = bits;
                // The face's normal: the axis along which all four of its edges share an offset.
                int normal = 0;
                for (int d = 0; d < 3; ++d) {
                    bool same = true;
                    for (int e : r) same = same && offset(e, d) == offset(c, d) &&
                                            cellEdges[static_cast<std::size_t>(e)].axis != d;
                    if (same) normal = d;
                }
                const unsigned last = offset(c, normal) ? 1u << normal : 0u;
                for (int x = 1; x < 4; ++x)
                    code[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)][static_cast<std::size_t>(x)] =
                        static_cast<std::uint8_t>(noteOf(c, r[x]) | (noteOf(r[x], c) << 2) | (last << 4));
            }
    }
};

const FaceSteps& faceSteps() {
    static const FaceSteps steps;
    return steps;
}

// Where a walk leaves its notes: four per crossed edge in the sweep's order, which is
// nearly the order of the walk, so that the notes are written as a few streams. `last`
// has bit d set when the cell at hand is the last along axis d.
struct FaceNotes {
    std::int32_t* notes = nullptr;
    unsigned last = 0;
    void step(const CellSlots& cell, int c, int next, std::uint8_t code) const {
        if (!(code & 0x80u) || ((code >> 4) & 7u & ~last)) return;
        notes[4 * static_cast<std::size_t>(cell.edge[c]) + (code & 3u)] = cell.slot[next];
        notes[4 * static_cast<std::size_t>(cell.edge[next]) + ((code >> 2) & 3u)] = cell.slot[c];
    }
};

// Whether a step from edge c across its face f to exit x is noted for the orientation:
// it moves to another edge, and the face has no crossed edges but these two.
inline bool noted(const FaceSteps& steps, unsigned flags, int c, int f, int x) {
    return x != 0 && __builtin_popcount(flags & steps.edges[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)]) == 2;
}

// The walks of a cell whose every face exit follows from its flags alone (no face where
// the walk stands on one crossed edge with three others still unvisited, which the
// vertices' distances decide): for each walk its edges in order. Most cells are of
// this kind, and replaying a stored walk spares the step-by-step search, whose branches
// follow the cell's shape and are mostly mispredicted.
struct WalkPlans {
    // Per flag set: where its walks start in `data`, or kUndecided.
    static constexpr std::uint32_t kUndecided = 0xFFFFFFFF;
    std::array<std::uint32_t, 4096> start{};
    // Per cell kind: the number of walks, then per walk its length n, its n edges and
    // the FaceSteps codes of its n steps (from each edge to the next, the last back to
    // the first), with bit 7 set where the step is noted for the orientation.
    std::vector<std::uint8_t> data;

    WalkPlans() {
        const FaceSteps& steps = faceSteps();
        for (unsigned flags = 0; flags < 4096; ++flags) {
            std::vector<std::uint8_t> walks;
            int walkCount = 0;
            bool decided = true;
            unsigned work = flags;
            for (int s = 0; s < 12 && decided; ++s) {
                if (!(work & (1u << s))) continue;
                std::uint8_t list[kMaxWalk], codes[kMaxWalk];
                int n = 0, c = s, f = 0;
                for (;;) {
                    list[n] = static_cast<std::uint8_t>(c);
                    const auto& r = cellFaceTable[c][f];
                    const bool has1 = (work >> r[1]) & 1u, has2 = (work >> r[2]) & 1u, has3 = (work >> r[3]) & 1u;
                    if (has1 && has2 && has3) {
                        decided = false;
                        break;
                    }
                    const int x = firstCrossedExit(has1, has2, has3);
                    codes[n++] = noted(steps, flags, c, f, x) ? steps.code[c][f][x] | 0x80u : 0u;
                    c = r[x];
                    if (x == 2) f = 1 - f;
                    work &= ~(1u << c);
                    if (c == s || n == kMaxWalk) break;
                }
                // A walk cut short at twelve steps does not step back to its first edge.
                if (n && c != s) codes[n - 1] = 0;
                walks.push_back(static_cast<std::uint8_t>(n));
                walks.insert(walks.end(), list, list + n);
                walks.insert(walks.end(), codes, codes + n);
                ++walkCount;
            }
            if (!decided) {
                start[flags] = kUndecided;
                continue;
            }
            start[flags] = static_cast<std::uint32_t>(data.size());
            data.push_back(static_cast<std::uint8_t>(walkCount));
            data.insert(data.end(), walks.begin(), walks.end());
        }
    }
};

const WalkPlans& walkPlans() {
    static const WalkPlans plans;
    return plans;
}

// Walks one cell. Dry: nothing is written to the vertices, and with `checkMerges` it
// returns false as soon as a polygon would merge coincident vertices (the caller then
// redoes everything in cell order, because merges move shared vertices that later cells
// read); without it the caller knows that no two vertices coincide. Emit receives each
// polygon's walk entries and the `count` kept of them.
template <bool Dry, class Emit>
bool walkCell(const CellSlots& cell, SurfaceVertex* v, bool checkMerges, const FaceNotes* notes, Emit&& emit) {
    if constexpr (Dry) {
        const WalkPlans& plans = walkPlans();
        const std::uint32_t at = plans.start[cell.flags];
        if (at != WalkPlans::kUndecided) {
            const std::uint8_t* walk = plans.data.data() + at;
            const int walks = *walk++;
            for (int w = 0; w < walks; ++w) {
                const int n = *walk++;
                EdgeSlot list[kMaxWalk];
                for (int m = 0; m < n; ++m) list[m] = cell.slot[walk[m]];
                if (notes)
                    for (int m = 0; m < n; ++m) notes->step(cell, walk[m], walk[m + 1 < n ? m + 1 : 0], walk[n + m]);
                walk += 2 * n;
                if (checkMerges)
                    for (int m = 0; m < n; ++m)
                        if (!(distance2(v[list[m]], v[list[(m + 1) % n]]) > 0.0f)) return false;
                if (n < 3) continue;
                emit(list, list, n);
            }
            return true;
        }
    }
    const FaceSteps& steps = faceSteps();
    unsigned work = cell.flags;
    for (int s = 0; s < 12; ++s) {
        if (!(work & (1u << s))) continue;
        EdgeSlot list[kMaxWalk];
        int n = 0, c = s, f = 0;
        for (;;) {
            list[n++] = cell.slot[c];
            const auto& r = cellFaceTable[c][f];
            const EdgeSlot e[4] = {cell.slot[r[0]], cell.slot[r[1]], cell.slot[r[2]], cell.slot[r[3]]};
            const int x = faceExit(e, (work >> r[1]) & 1u, (work >> r[2]) & 1u, (work >> r[3]) & 1u, v);
            if (notes && noted(steps, cell.flags, c, f, x)) notes->step(cell, c, r[x], steps.code[c][f][x] | 0x80u);
            c = r[x];
            if (x == 2) f = 1 - f;
            work &= ~(1u << c);
            if (c == s || n == kMaxWalk) break;
        }
        // Merge coincident neighbours, then centre and winding.
        EdgeSlot kept[kMaxWalk];
        int count = 0;
        if (Dry) {
            if (checkMerges)
                for (int m = 0; m < n; ++m)
                    if (!(distance2(v[list[m]], v[list[(m + 1) % n]]) > 0.0f)) return false;
            for (int m = 0; m < n; ++m) kept[count++] = list[m];
        } else {
            count = mergeCoincidentNeighbours(v, list, n, kept);
        }
        if (count < 3) continue;
        emit(list, kept, count);
    }
    return true;
}

// The twelve slots of cell (i, j, k) from the four point rows around it.
inline CellSlots gatherCell(const RowView& r00, const RowView& r10, const RowView& r01, const RowView& r11, int i,
                            bool withPoints = false) {
    // The seven corners where the cell's edges start; edge e runs along axis e % 3.
    const std::int32_t p000 = r00.point(i), p100 = r00.point(i + 1), p010 = r10.point(i), p110 = r10.point(i + 1),
                       p001 = r01.point(i), p101 = r01.point(i + 1), p011 = r11.point(i);
    const std::int32_t starts[12] = {p000, p000, p000, p001, p001, p010, p010, p100, p100, p011, p101, p110};
    CellSlots c;
    unsigned flags = 0;
    for (int e = 0; e < 12; ++e) {
        c.slot[e] = r00.slot(starts[e], e % 3);
        flags |= static_cast<unsigned>(c.slot[e] != kNoVertex) << e;
    }
    c.flags = flags;
    if (withPoints)
        for (unsigned f = flags; f; f &= f - 1) {
            const int e = __builtin_ctz(f), a = e % 3;
            const PointSlots& point = r00.slots[starts[e]];
            c.edge[e] = point.firstEdge + (a >= 1 && point.axis[0] != kNoVertex) + (a == 2 && point.axis[1] != kNoVertex);
        }
    return c;
}

// Cells of a cell row that may hold a polygon, as bits of word `word`: cell i touches
// the points i and i + 1 of the four point rows around it. Cells past nx - 2 are masked.
inline std::uint64_t activeCells(const RowView& a, const RowView& b, const RowView& c, const RowView& d,
                                 std::size_t word, std::size_t words, int nx) {
    const std::uint64_t here = a.bits[word] | b.bits[word] | c.bits[word] | d.bits[word];
    const std::uint64_t next =
        word + 1 < words ? (a.bits[word + 1] | b.bits[word + 1] | c.bits[word + 1] | d.bits[word + 1]) : 0;
    std::uint64_t cells = here | (here >> 1) | (next << 63);
    const long long lastCell = static_cast<long long>(nx) - 2 - static_cast<long long>(word) * 64;  // in this word
    if (lastCell < 0) return 0;
    if (lastCell < 63) cells &= (std::uint64_t{2} << lastCell) - 1;
    return cells;
}

}  // namespace

// The cells of layers slab.k0 <= k < slab.k1, walked in memory order (x fastest), which
// reads each row of slots as a stream. The polygons are kept in the slab's list with
// their column (i, j), and each column's count is taken.
void SurfaceBuilder::walkSlab(Slab& slab, bool checkMerges, std::int32_t* const noteBase) {
    Workspace& w = *workspace;
    const std::size_t sy = static_cast<std::size_t>(nx);
    SurfaceVertex* v = arrays->vertices.data();
    slab.polygons.clear();
    slab.polygonColumns.clear();
    slab.polygonVertices = 0;
    slab.wouldMerge = false;
    if (!slab.columns.resize(static_cast<std::size_t>(nx) * ny)) polygonsOutOfMemory();
    std::fill(slab.columns.begin(), slab.columns.end(), 0);
    const std::size_t words = static_cast<std::size_t>(wordsPerRow);
    auto rowView = [&](int j, int k) {
        const std::size_t row = static_cast<std::size_t>(j) + static_cast<std::size_t>(ny) * k;
        return RowView{w.slots.data(), w.pointBits.data() + row * words, w.wordStart.data() + row * words};
    };
    // The cells of one cell row with their columns. The next row's cells are gathered,
    // and their vertex records asked for, before the row at hand is walked: the vertices
    // are numbered along k, so a row's vertices lie far apart in memory.
    struct RowCells {
        std::vector<CellSlots> cells;
        std::vector<std::int32_t> columns;
    };
    RowCells rowsInHand[2];
    auto gatherRow = [&](int j, int k, RowCells& out) {
        out.cells.clear();
        out.columns.clear();
        const RowView r00 = rowView(j, k), r10 = rowView(j + 1, k), r01 = rowView(j, k + 1), r11 = rowView(j + 1, k + 1);
        const std::int32_t column0 = static_cast<std::int32_t>(sy * j);
        for (std::size_t word = 0; word < words; ++word) {
            for (std::uint64_t cellBits = activeCells(r00, r10, r01, r11, word, words, nx); cellBits;
                 cellBits &= cellBits - 1) {
                const int i = static_cast<int>(word * 64) + __builtin_ctzll(cellBits);
                const CellSlots cell = gatherCell(r00, r10, r01, r11, i, noteBase != nullptr);
                if (!cell.flags) continue;
                for (unsigned f = cell.flags; f; f &= f - 1) __builtin_prefetch(v + cell.slot[__builtin_ctz(f)]);
                try {
                    out.cells.push_back(cell);
                    out.columns.push_back(column0 + i);
                } catch (const std::bad_alloc&) {
                    polygonsOutOfMemory();
                }
            }
        }
    };
    const int rowsPerLayer = ny - 1;
    const long long rowCount = static_cast<long long>(slab.k1 - slab.k0) * rowsPerLayer;
    FaceNotes notes;
    notes.notes = noteBase;
    if (rowCount > 0) gatherRow(0, slab.k0, rowsInHand[0]);
    for (long long r = 0; r < rowCount; ++r) {
        const int j = static_cast<int>(r % rowsPerLayer), k = slab.k0 + static_cast<int>(r / rowsPerLayer);
        if (r + 1 < rowCount)
            gatherRow(static_cast<int>((r + 1) % rowsPerLayer), slab.k0 + static_cast<int>((r + 1) / rowsPerLayer),
                      rowsInHand[(r + 1) & 1]);
        const RowCells& row = rowsInHand[r & 1];
        const unsigned rowLast = (j == ny - 2 ? 2u : 0u) | (k == nz - 2 ? 4u : 0u);
        const std::int32_t lastColumn = static_cast<std::int32_t>(sy * j) + nx - 2;
        for (std::size_t q = 0; q < row.cells.size(); ++q) {
            const std::int32_t column = row.columns[q];
            notes.last = rowLast | (column == lastColumn ? 1u : 0u);
            const bool walked = walkCell<true>(
                row.cells[q], v, checkMerges, notes.notes ? &notes : nullptr,
                [&](const EdgeSlot (&list)[kMaxWalk], const EdgeSlot*, int count) {
                    if (!packPolygon(v, list, count, slab.polygons) ||
                        !slab.polygonColumns.push_back(column))
                        polygonsOutOfMemory();
                    ++slab.columns[static_cast<std::size_t>(column)];
                    slab.polygonVertices += count;
                });
            if (!walked) {
                slab.wouldMerge = true;
                return;
            }
        }
    }
}

// The slabs of cell layers are walked on the worker threads (and `alongside` beside
// them), noting the face pairings in `faceNotes` when given. This is exact as long as no
// polygon merges coincident vertices, because only merges write to shared vertices: when
// the sweep found every vertex strictly inside its edge none can coincide; otherwise the
// walk checks, and gives no CellWalk for a surface with merges, which is walked in cell
// order instead (assembleInCellOrder).
std::optional<CellWalk> SurfaceBuilder::walkCells(const SweepResult& sweep, std::int32_t* faceNotes,
                                                  const std::function<void()>& alongside) {
    Workspace& w = *workspace;
    const int count = planSlabs(nz - 1);
    const bool checkMerges = !sweep.verticesApart();
    const int extra = alongside ? 1 : 0;
    runTasks(count + extra, workerThreadCount(), [&](int task) {
        if (task < extra)
            alongside();
        else
            walkSlab(w.slabs[static_cast<std::size_t>(task - extra)], checkMerges, faceNotes);
    });
    for (int s = 0; s < count; ++s)
        if (w.slabs[static_cast<std::size_t>(s)].wouldMerge) return std::nullopt;
    CellWalk walk;
    walk.slabCount = count;
    walk.faceNotes = faceNotes;
    walk.smoothingPasses = sweep.smoothingPasses;
    return walk;
}

// The walk the orientation made, while it still fits the vertices, else a walk now.
std::optional<CellWalk> SurfaceBuilder::walkFor(const SweepResult& sweep, Orientation& orientation) {
    std::optional<CellWalk> walked = std::exchange(orientation.walk, std::nullopt);
    if (walked && walked->smoothingPasses == sweep.smoothingPasses) return walked;
    return walkCells(sweep, nullptr, {});
}

// A prefix sum over the columns in the order i, j (and inside a column over the slabs,
// which is the order of k) gives each column's polygons of each slab their place, which
// is the cell order (i outermost, k innermost). Returns the end of the polygons.
long long SurfaceBuilder::numberWalkedPolygons(const CellWalk& walk) {
    Workspace& w = *workspace;
    long long vertexTotal = 0;
    for (int s = 0; s < walk.slabCount; ++s) vertexTotal += w.slabs[static_cast<std::size_t>(s)].polygonVertices;
    const long long next =
        numberSlabColumns(walk.slabCount, nx - 1, ny - 1, static_cast<long long>(arrays->polygons.size()));
    if (next > INT_MAX) polygonsOutOfMemory();
    polygonVertexTotal += static_cast<int>(vertexTotal);
    return next;
}

Orientation SurfaceBuilder::orientByWalking(const SweepResult& sweep, const std::function<void()>& alongside) {
    // No cells, or no room for the notes: the orientation pass finds the neighbours itself.
    Workspace& w = *workspace;
    const std::size_t notes = 4 * static_cast<std::size_t>(vertexEnd - vertexBegin);
    if (nx < 2 || ny < 2 || nz < 2 || notes == 0 || !w.faceNotes.resize(notes))
        return orientVertices(sweep, orderEdgesByVertex(sweep), alongside);
    runInPieces(notes, [&](std::size_t begin, std::size_t end) {
        std::fill(w.faceNotes.data() + begin, w.faceNotes.data() + end, kNoVertex);
    });
    std::optional<CellWalk> walk = walkCells(sweep, w.faceNotes.data(), alongside);
    if (!walk) {
        // Polygons would merge vertices, which moves them as the cells are walked in
        // order (the assembly does that later); the signs come from the vertices as the
        // sweep placed them.
        return orientVertices(sweep, orderEdgesByVertex(sweep));
    }
    Orientation orientation = orientFromNotes(sweep, *walk);
    orientation.walk = std::move(walk);
    return orientation;
}

// The exact walk in cell order, for surfaces whose polygons merge vertices: the active
// cells are collected in memory order, put into cell order by a counting sort over the
// columns, and walked one after the other with the merges written as they happen.
void SurfaceBuilder::assembleInCellOrder() {
    Workspace& w = *workspace;
    const std::size_t sy = static_cast<std::size_t>(nx), sz = static_cast<std::size_t>(nx) * ny;
    w.activeCells.clear();
    std::fill(w.columns.begin(), w.columns.end(), 0);
    const std::size_t words = static_cast<std::size_t>(wordsPerRow);
    auto rowView = [&](int j, int k) {
        const std::size_t row = static_cast<std::size_t>(j) + static_cast<std::size_t>(ny) * k;
        return RowView{w.slots.data(), w.pointBits.data() + row * words, w.wordStart.data() + row * words};
    };
    for (int k = 0; k + 1 < nz; ++k)
        for (int j = 0; j + 1 < ny; ++j) {
            const RowView r00 = rowView(j, k), r10 = rowView(j + 1, k), r01 = rowView(j, k + 1),
                          r11 = rowView(j + 1, k + 1);
            for (std::size_t word = 0; word < words; ++word)
              for (std::uint64_t cellBits = activeCells(r00, r10, r01, r11, word, words, nx); cellBits;
                   cellBits &= cellBits - 1) {
                const int i = static_cast<int>(word * 64) + __builtin_ctzll(cellBits);
                if (!gatherCell(r00, r10, r01, r11, i).flags) continue;
                if (!w.activeCells.push_back(static_cast<std::int64_t>(i) + static_cast<std::int64_t>(sy) * j +
                                             static_cast<std::int64_t>(sz) * k))
                    polygonsOutOfMemory();
                ++w.columns[static_cast<std::size_t>(i) + sy * j];
            }
        }
    long long next = 0;
    for (int i = 0; i + 1 < nx; ++i)
        for (int j = 0; j + 1 < ny; ++j) {
            std::int32_t& c = w.columns[static_cast<std::size_t>(i) + sy * j];
            const long long count = c;
            c = static_cast<std::int32_t>(next);
            next += count;
        }
    std::vector<std::int64_t> ordered(static_cast<std::size_t>(next));
    for (std::size_t n = 0; n < w.activeCells.size(); ++n) {
        const std::int64_t p = w.activeCells[n];
        ordered[static_cast<std::size_t>(w.columns[static_cast<std::size_t>(p % static_cast<std::int64_t>(sz))]++)] = p;
    }
    for (const std::int64_t p : ordered) {
        const int k = static_cast<int>(p / static_cast<std::int64_t>(sz));
        const std::int64_t rest = p % static_cast<std::int64_t>(sz);
        const int j = static_cast<int>(rest / static_cast<std::int64_t>(sy));
        const int i = static_cast<int>(rest % static_cast<std::int64_t>(sy));
        const CellSlots cell = gatherCell(rowView(j, k), rowView(j + 1, k), rowView(j, k + 1), rowView(j + 1, k + 1), i);
        SurfaceVertex* const v = arrays->vertices.data();
        walkCell<false>(cell, v, true, nullptr, [&](const EdgeSlot* list, const EdgeSlot* kept, int count) {
            const SurfacePolygon poly = polygonFromKept(v, list, kept, count, isoLevel);
            try {
                arrays->polygons.push_back(poly);
            } catch (const std::bad_alloc&) {
                polygonsOutOfMemory();
            }
            polygonVertexTotal += poly.count;
        });
    }
}

}  // namespace kelvor
