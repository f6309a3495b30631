// Pass 4, the orientation: the sign (+1/-1) of every vertex, which chooses the winding of
// the polygons that start at it.
// Reads: the vertices' positions, the edge slots, and the gradients the sweep kept with
// the crossed edges: in the order of the vertices (EdgesInVertexOrder), or in the
// sweep's order (SweepResult) beside the face notes of the polygon walk (CellWalk).
// Writes: SurfaceVertex::orientation of this builder's vertices and the compact copy of
// the signs (Workspace::signs).
// Hands on: Orientation (the compact signs when there was room for them; the CellWalk
// when the signs came from its notes).
#include <cstddef>
#include <cstdint>

#include "surface/engine_workspace.h"

namespace kelvor {

namespace {

// ((bp - bm) x (cp - cm)) . g
inline float orientationFrom(const float* bp, const float* bm, const float* cp, const float* cm, const float* g) {
    const float d1[3] = {bp[0] - bm[0], bp[1] - bm[1], bp[2] - bm[2]};
    const float d2[3] = {cp[0] - cm[0], cp[1] - cm[1], cp[2] - cm[2]};
    const float cross[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
    return cross[0] * g[0] + cross[1] * g[1] + cross[2] * g[2];
}

}  // namespace

// Orientation of the vertex on the edge of `axis` at (i, j, k): the sign of
// ((P(+b) - P(-b)) x (P(+c) - P(-c))) . g, where (b, c) are the next two axes in cyclic
// order, P(+-b) the vertex that the cell face on that side joins to this one (this vertex
// itself at the box wall), and g the gradient at (i, j, k).
float SurfaceBuilder::orientationValue(const CrossedEdge& e) const {
    const SurfaceVertex* v = arrays->vertices.data();
    const int p[3] = {e.i, e.j, e.k};
    const int n[3] = {nx, ny, nz};
    const int a = e.axis;
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    // The faces on both sides along b and c need the slots of eight points around the
    // edge (p, p + a, p -+ b, p - b + a, ...); each is looked up once.
    auto slotsAt = [&](int db, int dc, int da) -> const PointSlots* {
        int q[3] = {p[0], p[1], p[2]};
        q[b] += db;
        q[c] += dc;
        q[a] += da;
        const std::ptrdiff_t index = findPoint(q[0], q[1], q[2]);
        return index < 0 ? nullptr : &workspace->slots[static_cast<std::size_t>(index)];
    };
    auto slotOf = [](const PointSlots* s, int axis) { return s ? s->axis[axis] : kNoVertex; };
    const bool endWall = p[a] == n[a] - 1;
    const PointSlots* here = endWall ? nullptr : slotsAt(0, 0, 0);
    const PointSlots* ahead = endWall ? nullptr : slotsAt(0, 0, 1);
    // P(+-d): the vertex the face on that side along axis d (b or c) joins to this one.
    auto across = [&](int d, int side) -> const float* {
        if (endWall || (side > 0 ? p[d] == n[d] - 1 : p[d] == 0)) return v[e.vertex].position;
        const int db = d == b ? side : 0, dc = d == c ? side : 0;
        EdgeSlot slots[4];
        slots[0] = e.vertex;
        if (side > 0) {
            slots[1] = slotOf(here, d);
            slots[2] = slotOf(ahead, d);
            slots[3] = slotOf(slotsAt(db, dc, 0), a);
        } else {
            const PointSlots* behind = slotsAt(db, dc, 0);
            slots[1] = slotOf(behind, d);
            slots[2] = slotOf(slotsAt(db, dc, 1), d);
            slots[3] = slotOf(behind, a);
        }
        return v[neighbourAcrossFace(slots)].position;
    };
    return orientationFrom(across(b, 1), across(b, -1), across(c, 1), across(c, -1), e.gradient);
}

// Every vertex reads the others and writes only its own sign, so the slabs run on the
// worker threads.
Orientation SurfaceBuilder::orientVertices(const SweepResult&, const EdgesInVertexOrder& edges,
                                           const std::function<void()>& alongside) {
    SurfaceVertex* v = arrays->vertices.data();
    std::int8_t* const signs = keepSigns();
    const int first = vertexBegin;
    forEachCrossedEdge(
        edges,
        [&](const CrossedEdge& e) {
            const std::int8_t sign = orientationValue(e) > 0.0f ? 1 : -1;
            v[e.vertex].orientation = sign;
            if (signs) signs[e.vertex - first] = sign;
        },
        alongside);
    Orientation orientation;
    orientation.signs = signs;
    return orientation;
}

// Room for the compact copy of the signs, or null (then the windings read the vertices).
std::int8_t* SurfaceBuilder::keepSigns() {
    const bool room = workspace && workspace->signs.resize(static_cast<std::size_t>(vertexEnd - vertexBegin));
    return room ? workspace->signs.data() : nullptr;
}

// The orientation from the walk's notes: each vertex reads the four vertices its faces
// join it to from its notes, instead of looking up the slots of eight grid points. The
// edges are taken in the sweep's order, slab by slab, where the notes lie. A vertex with
// a face the walk did not note (one with four crossed edges, which the vertices'
// distances pair) takes the full pass's way.
Orientation SurfaceBuilder::orientFromNotes(const SweepResult& sweep, const CellWalk& walk) {
    SurfaceVertex* v = arrays->vertices.data();
    const Workspace& w = *workspace;
    const std::int32_t* const allNotes = walk.faceNotes;
    const int counts[3] = {nx, ny, nz};
    std::int8_t* const signs = keepSigns();
    const int first = vertexBegin;
    constexpr std::size_t kAhead = 8;
    runTasks(sweep.slabCount, workerThreadCount(), [&](int s) {
        const Slab& slab = w.slabs[static_cast<std::size_t>(s)];
        const CrossedEdge* const edges = slab.crossed.store.data();
        const std::int32_t* const notes = allNotes + 4 * static_cast<std::size_t>(slab.crossedBase);
        const std::size_t end = slab.crossed.size();
        for (std::size_t n = 0; n < end; ++n) {
            // The vertices a little ahead, and those their notes name, are asked for
            // before they are needed.
            if (n + kAhead < end) {
                __builtin_prefetch(v + edges[n + kAhead].vertex);
                for (int m = 0; m < 4; ++m) {
                    const std::int32_t joined = notes[4 * (n + kAhead) + static_cast<std::size_t>(m)];
                    if (joined != kNoVertex) __builtin_prefetch(v + joined);
                }
            }
            const CrossedEdge& e = edges[n];
            const int p[3] = {e.i, e.j, e.k};
            const int a = e.axis;
            const float* own = v[e.vertex].position;
            const float* at[4];
            bool known = true;
            for (int m = 0; m < 4; ++m) {
                const int d = (a + 1 + m / 2) % 3;
                // At the box wall there is no face on that side: the vertex stands in.
                const bool wall = m % 2 == 0 ? p[d] == counts[d] - 1 : p[d] == 0;
                const std::int32_t joined = notes[4 * n + static_cast<std::size_t>(m)];
                known = known && (wall || joined != kNoVertex);
                at[m] = wall || joined == kNoVertex ? own : v[joined].position;
            }
            const float value = known ? orientationFrom(at[0], at[1], at[2], at[3], e.gradient) : orientationValue(e);
            const std::int8_t sign = value > 0.0f ? 1 : -1;
            v[e.vertex].orientation = sign;
            if (signs) signs[e.vertex - first] = sign;
        }
    });
    Orientation orientation;
    orientation.signs = signs;
    return orientation;
}

}  // namespace kelvor
