// A plain reference of the surface engine for the tests: a full gradient array, full
// edge arrays of {vertexIndex, hasVertex}, every loop in the order the algorithm states
// (grid points i outermost, k innermost; cells likewise). Slow and obvious on purpose;
// the optimised engine must give the same bytes. Grid values x fastest.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/surface_arrays.h"
#include "surface/surface_builder.h"

namespace kelvor::reference {

// Ties one grid edge to the vertex lying on it. vertexIndex counts from the start of the shared
// vertex list and means something only while hasVertex is nonzero; clearing the flag leaves a
// stale index behind.
struct Slot {
    int vertexIndex = 0;
    unsigned char hasVertex = 0;
};

// Holds the state of one build. The steps depend on each other's results: initialise sizes the
// arrays, extractVertices reads the gradient, and everything later reads the edge slots. The iso
// and map data and the output lists are borrowed, so they must outlive the engine.
struct Engine {
    const float* iso = nullptr;
    const float* map = nullptr;
    float level = 0;
    int nx = 0, ny = 0, nz = 0;
    bool cutPlane = false;
    double voxelVolume = 0;
    std::vector<float> gradient;  // 3 per point
    // edges[a] at point (i, j, k) is the edge from that point to its next neighbour along axis a.
    // Points on the last plane of an axis have a slot too, but it stays empty.
    std::vector<Slot> edges[3];
    SurfaceVertexList* vertices = nullptr;
    SurfacePolygonList* polygons = nullptr;
    int vertexBegin = 0;
    int polygonVertexTotal = 0;
    VolumeSums volume;

    // No bounds check, so callers keep the indices in range. With nx = 4 and ny = 3, point (1, 2,
    // 1) gives 1 + 4 * (2 + 3 * 1) = 21. The casts keep the product out of int arithmetic on large
    // grids.
    std::size_t at(int i, int j, int k) const {
        return static_cast<std::size_t>(i) + static_cast<std::size_t>(nx) * (j + static_cast<std::size_t>(ny) * k);
    }

    // A null mapData makes the surface carry its own iso values. The output arrays are not
    // cleared, so vertices and polygons are appended to what they already hold.
    void initialise(const float* isoData, const float* mapData, float isoLevel, int x, int y, int z, float edgeX,
                    float edgeY, float edgeZ, SurfaceArrays& arrays) {
        iso = isoData;
        map = mapData ? mapData : isoData;
        level = isoLevel;
        // A grid thinner than one cell along an axis has no cell and so no surface.
        const bool thin = x < 2 || y < 2 || z < 2;
        // With all sizes at zero the arrays become empty and each later loop runs no times, so the
        // other steps need no test for a thin grid.
        nx = thin ? 0 : x;
        ny = thin ? 0 : y;
        nz = thin ? 0 : z;
        // The sign of edgeX is a flag: negative asks for a cut plane, which switches off the
        // volume sums. The flag must be read before the sign is dropped for the volume.
        cutPlane = edgeX < 0;
        if (edgeX < 0) edgeX = -edgeX;
        // The box is divided by the number of points, not of cells: edges of 10 with 10 points
        // each give 1.0. The long long cast keeps the point count from overflowing int.
        voxelVolume = thin ? 0.0
                           : static_cast<double>(edgeX) * edgeY * edgeZ /
                                 static_cast<double>(static_cast<long long>(nx) * ny * nz);
        volume = VolumeSums{};
        volume.isoLevel = isoLevel;
        volume.voxelVolume = voxelVolume;
        vertices = &arrays.vertices;
        polygons = &arrays.polygons;
        std::size_t n = static_cast<std::size_t>(nx) * ny * nz;
        gradient.assign(3 * n, 0.0f);
        for (auto& e : edges) e.assign(n, Slot{});
    }

    // Each interior point sums the differences to its 26 neighbours, weighted by the sign of their
    // offset. The outer layer then borrows from the interior, faces first, then box edges and
    // corners. Direction matters more than scale: a ramp of slope 1 along x has 18 neighbours
    // adding 1 each, giving 18/26, about 0.69.
    void computeGradients() {
        if (nx < 3 || ny < 3 || nz < 3) return;  // no interior point: zero everywhere
        std::vector<char> has(static_cast<std::size_t>(nx) * ny * nz, 0);
        for (int i = 1; i <= nx - 2; ++i)
            for (int j = 1; j <= ny - 2; ++j)
                for (int k = 1; k <= nz - 2; ++k) {
                    const float c = iso[at(i, j, k)];
                    float g[3] = {0, 0, 0};
                    for (int di = -1; di <= 1; ++di)
                        for (int dj = -1; dj <= 1; ++dj)
                            for (int dk = -1; dk <= 1; ++dk) {
                                if (!di && !dj && !dk) continue;
                                // In exact arithmetic c cancels, since positive and negative
                                // offsets balance. In floats the subtraction changes the rounding,
                                // so leaving it out would change the resulting bytes.
                                const float d = iso[at(i + di, j + dj, k + dk)] - c;
                                if (di) g[0] += di * d;
                                if (dj) g[1] += dj * d;
                                if (dk) g[2] += dk * d;
                            }
                    float* out = &gradient[3 * at(i, j, k)];
                    for (int a = 0; a < 3; ++a) out[a] = (1.0f / 26.0f) * g[a];
                    has[at(i, j, k)] = 1;
                    auto copyTo = [&](int x, int y, int z) {
                        std::copy(out, out + 3, &gradient[3 * at(x, y, z)]);
                        has[at(x, y, z)] = 1;
                    };
                    // These are separate ifs because one point can feed two opposite faces: with
                    // nx = 3, i = 1 is both the first and the last interior index.
                    if (i == 1) copyTo(0, j, k);
                    if (j == 1) copyTo(i, 0, k);
                    if (k == 1) copyTo(i, j, 0);
                    if (i == nx - 2) copyTo(nx - 1, j, k);
                    if (j == ny - 2) copyTo(i, ny - 1, k);
                    if (k == nz - 2) copyTo(i, j, nz - 1);
                }
        // Box edges and corners: the nearest point that has a gradient.
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nz; ++k) {
                    if (has[at(i, j, k)]) continue;
                    // On a 5 x 5 x 5 grid, point (0, 4, 2) takes the gradient of (1, 3, 2). The
                    // early return for sizes below 3 guarantees that each clamp has a valid range.
                    const std::size_t from = at(std::clamp(i, 1, nx - 2), std::clamp(j, 1, ny - 2), std::clamp(k, 1, nz - 2));
                    std::copy(&gradient[3 * from], &gradient[3 * from] + 3, &gradient[3 * at(i, j, k)]);
                }
    }

    // Walks the points once and does two jobs at each: places vertices on the three edges starting
    // there, and adds the cell whose lowest corner it is to the volume sums. The order of the
    // pushes fixes the vertex numbering.
    void extractVertices() {
        vertexBegin = static_cast<int>(vertices->size());
        // For a positive level the normals run against the gradient, towards falling values; for a
        // zero or negative level they follow it.
        const float s = level > 0 ? -1.0f : 1.0f;
        double lowerMeans = 0, upperMeans = 0;
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nz; ++k) {
                    const float q0 = iso[at(i, j, k)] - level;
                    const int p[3] = {i, j, k};
                    const int n[3] = {nx, ny, nz};
                    for (int a = 0; a < 3; ++a) {
                        Slot& slot = edges[a][at(i, j, k)];
                        if (p[a] == n[a] - 1) {
                            slot.hasVertex = 0;
                            continue;
                        }
                        const int i1 = i + (a == 0), j1 = j + (a == 1), k1 = k + (a == 2);
                        const float q1 = iso[at(i1, j1, k1)] - level;
                        // At least one end must be below the level. Ends of -1 and 3 cross; 0 and
                        // -2 also count, with the vertex on the first point. Two zeros give no
                        // vertex, which also avoids 0/0 in t. A NaN fails the test.
                        if (!(q0 * q1 <= 0.0f && (q0 < 0.0f || q1 < 0.0f))) {
                            slot.hasVertex = 0;
                            continue;
                        }
                        // Fraction of the way from the first point to the second: q0 = -1 and q1 =
                        // 3 give -1 / -4 = 0.25.
                        const float t = q0 / (q0 - q1);
                        SurfaceVertex v{};
                        v.position[0] = (static_cast<float>(i) + 0.5f) / static_cast<float>(nx);
                        v.position[1] = (static_cast<float>(j) + 0.5f) / static_cast<float>(ny);
                        v.position[2] = (static_cast<float>(k) + 0.5f) / static_cast<float>(nz);
                        // Positions are fractions of the box with points at cell centres, hence
                        // the 0.5. Only the component along the edge gets t: i = 2, t = 0.25, nx =
                        // 10 gives 0.275. The order of the additions affects the rounding.
                        v.position[a] = (static_cast<float>(p[a]) + t + 0.5f) / static_cast<float>(n[a]);
                        const float* g0 = &gradient[3 * at(i, j, k)];
                        const float* g1 = &gradient[3 * at(i1, j1, k1)];
                        for (int c = 0; c < 3; ++c) v.normal[c] = s * ((1.0f - t) * g0[c] + t * g1[c]);
                        normaliseVector(v.normal);
                        v.value = (1.0f - t) * map[at(i, j, k)] + t * map[at(i1, j1, k1)];
                        // Provisional; orientVertices sets the real sign once all vertices exist,
                        // because it needs the neighbours.
                        v.orientation = 1;
                        // Taken before the push, so the size is exactly the index the new vertex
                        // will get.
                        slot.vertexIndex = static_cast<int>(vertices->size());
                        slot.hasVertex = 1;
                        vertices->push_back(v);
                    }
                    if (cutPlane || i >= nx - 1 || j >= ny - 1 || k >= nz - 1) continue;
                    int inside = 0;
                    float sum = 0;
                    bool first = true;
                    for (int a = 0; a < 2; ++a)
                        for (int b = 0; b < 2; ++b)
                            for (int c = 0; c < 2; ++c) {
                                // Strictly greater: a corner exactly at the level counts as
                                // outside.
                                if (iso[at(i + a, j + b, k + c)] > level) ++inside;
                                const float m = map[at(i + a, j + b, k + c)];
                                sum = first ? m : sum + m;
                                first = false;
                            }
                    const float mean = sum / 8.0f;
                    if (inside == 8) {
                        ++volume.cellsInside;
                        lowerMeans += mean;
                    }
                    // A full cell is counted here as well as above, so the touching cells include
                    // the inside ones. Cells with 8, 3 and 0 inside corners give cellsInside 1,
                    // cellsTouching 2 and insideCorners 11; at voxelVolume 1 that is lower 1,
                    // upper 2, corner weighted 1.375 and estimate 1.5.
                    if (inside) {
                        ++volume.cellsTouching;
                        upperMeans += mean;
                        volume.insideCorners += inside;
                    }
                }
        volume.volumeLower = static_cast<double>(volume.cellsInside) * voxelVolume;
        volume.volumeUpper = static_cast<double>(volume.cellsTouching) * voxelVolume;
        volume.volumeCornerWeighted = static_cast<double>(volume.insideCorners) * voxelVolume / 8;
        volume.lowerPopulation = lowerMeans * voxelVolume;
        volume.upperPopulation = upperMeans * voxelVolume;
        volume.volumeEstimate = (volume.volumeLower + volume.volumeUpper) / 2;
    }

    const Slot& slot(int a, int i, int j, int k) const { return edges[a][at(i, j, k)]; }

    // Squared distance in box fractions, so unequal box edges are not taken into account.
    static float d2(const SurfaceVertex& a, const SurfaceVertex& b) {
        const float dx = a.position[0] - b.position[0], dy = a.position[1] - b.position[1],
                    dz = a.position[2] - b.position[2];
        return dx * dx + dy * dy + dz * dz;
    }

    // Picks where the surface leaves a face it entered at e0; e3 is the edge opposite e0. With all
    // four edges crossed there are two ways to pair them, e0-e1 with e3-e2 or e0-e2 with e1-e3,
    // and the shorter total wins, a tie going to e1. Otherwise the first crossed edge is taken,
    // and 0 means no exit. The flag of e0 itself is not tested.
    int chooseFaceExit(const Slot& e0, const Slot& e1, const Slot& e2, const Slot& e3) const {
        const auto& v = *vertices;
        if (e1.hasVertex && e2.hasVertex && e3.hasVertex) {
            const float A = d2(v[e0.vertexIndex], v[e1.vertexIndex]) + d2(v[e3.vertexIndex], v[e2.vertexIndex]);
            const float B = d2(v[e0.vertexIndex], v[e2.vertexIndex]) + d2(v[e1.vertexIndex], v[e3.vertexIndex]);
            return A > B ? 2 : 1;
        }
        if (e1.hasVertex) return 1;
        if (e2.hasVertex) return 2;
        if (e3.hasVertex) return 3;
        return 0;
    }

    // Finds the vertex joined to this one across the face spanned by axes a and b, on the given
    // side of b. The caller must pass an edge that has a vertex. At a wall, or without an exit,
    // the vertex's own position comes back, so the caller's difference becomes one-sided. The
    // pointer is good only until the vertex list grows.
    const float* across(int a, int i, int j, int k, int b, int side) const {
        const int p[3] = {i, j, k}, n[3] = {nx, ny, nz};
        const Slot& own = slot(a, i, j, k);
        const bool wall = (side > 0 ? p[b] == n[b] - 1 : p[b] == 0) || p[a] == n[a] - 1;
        if (wall) return (*vertices)[own.vertexIndex].position;
        int q[3] = {i, j, k};
        // On the lower side the b edges start one step down. For a = 0, b = 1 at (2, 3, 4), side
        // -1 uses b edges at (2, 2, 4) and (3, 2, 4) and the opposite edge at (2, 2, 4).
        if (side < 0) q[b] -= 1;
        int qa[3] = {q[0], q[1], q[2]};
        qa[a] += 1;
        int qb[3] = {i, j, k};
        qb[b] += side;
        const Slot s[4] = {own, slot(b, q[0], q[1], q[2]), slot(b, qa[0], qa[1], qa[2]), slot(a, qb[0], qb[1], qb[2])};
        const int x = chooseFaceExit(s[0], s[1], s[2], s[3]);
        return (*vertices)[s[x].vertexIndex].position;
    }

    // Crosses the two lines through each vertex's neighbours and compares the result with the
    // gradient at the edge's first point. It writes only the orientation, which the neighbour
    // search does not read, so the visiting order does not matter.
    void orientVertices() {
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nz; ++k)
                    for (int a = 0; a < 3; ++a) {
                        const Slot& own = slot(a, i, j, k);
                        if (!own.hasVertex) continue;
                        // The cyclic choice keeps the same handedness for all three axes; for a =
                        // 1 it gives b = 2 and c = 0. Swapping b and c would flip the sign.
                        const int b = (a + 1) % 3, c = (a + 2) % 3;
                        const float *bp = across(a, i, j, k, b, 1), *bm = across(a, i, j, k, b, -1);
                        const float *cp = across(a, i, j, k, c, 1), *cm = across(a, i, j, k, c, -1);
                        const float d1[3] = {bp[0] - bm[0], bp[1] - bm[1], bp[2] - bm[2]};
                        const float e[3] = {cp[0] - cm[0], cp[1] - cm[1], cp[2] - cm[2]};
                        const float x[3] = {d1[1] * e[2] - d1[2] * e[1], d1[2] * e[0] - d1[0] * e[2],
                                            d1[0] * e[1] - d1[1] * e[0]};
                        const float* g = &gradient[3 * at(i, j, k)];
                        const float value = x[0] * g[0] + x[1] * g[1] + x[2] * g[2];
                        (*vertices)[own.vertexIndex].orientation = value > 0.0f ? 1 : -1;
                    }
    }

    // One smoothing pass: each vertex moves towards the mean of the vertices on edges starting at
    // the surrounding points. The results go to a copy, so no vertex sees a neighbour already
    // moved in the same pass.
    void regularise() {
        auto& v = *vertices;
        std::vector<SurfaceVertex> copy(v.size());
        for (int i = 0; i < nx; ++i)
            for (int j = 0; j < ny; ++j)
                for (int k = 0; k < nz; ++k)
                    for (int a = 0; a < 3; ++a) {
                        const Slot& own = slot(a, i, j, k);
                        if (!own.hasVertex) continue;
                        const SurfaceVertex& V = v[own.vertexIndex];
                        // The vertex is entered here and met again in the loops at zero offset
                        // with b == a, so it counts twice. With a single neighbour the list has 3
                        // entries, not 2.
                        std::vector<int> list{own.vertexIndex};
                        float ps[3] = {V.position[0], V.position[1], V.position[2]};
                        float ns[3] = {V.normal[0], V.normal[1], V.normal[2]};
                        float vs = V.value;
                        for (int di = (i == 0 ? 0 : -1); di <= (i == nx - 1 ? 0 : 1); ++di)
                            for (int dj = (j == 0 ? 0 : -1); dj <= (j == ny - 1 ? 0 : 1); ++dj)
                                for (int dk = (k == 0 ? 0 : -1); dk <= (k == nz - 1 ? 0 : 1); ++dk)
                                    for (int b = 0; b < 3; ++b) {
                                        const Slot& w = slot(b, i + di, j + dj, k + dk);
                                        if (!w.hasVertex) continue;
                                        list.push_back(w.vertexIndex);
                                        const SurfaceVertex& W = v[w.vertexIndex];
                                        for (int c = 0; c < 3; ++c) {
                                            ps[c] += W.position[c];
                                            ns[c] += W.normal[c];
                                        }
                                        vs += W.value;
                                    }
                        float M[3] = {ns[0], ns[1], ns[2]};
                        normaliseVector(M);
                        float sum = 0;
                        for (int q : list) {
                            const float d = v[q].normal[0] * M[0] + v[q].normal[1] * M[1] + v[q].normal[2] * M[2];
                            sum += d * d;
                        }
                        const float inv = 1.0f / static_cast<float>(list.size());
                        // Mean squared cosine between the listed normals and their mean direction.
                        // Where unit normals all agree it is 1 and the vertex goes fully to the
                        // mean; where they spread it falls, and 0.75 keeps a quarter of the old
                        // position.
                        const float E = inv * sum;
                        SurfaceVertex& r = copy[own.vertexIndex];
                        for (int c = 0; c < 3; ++c) {
                            r.position[c] = V.position[c] * (1.0f - E) + (ps[c] * E) * inv;
                            r.normal[c] = M[c];
                        }
                        // This divides by the count while the position multiplies by its inverse.
                        // The two can round differently, so they are not interchangeable when
                        // bytes are compared.
                        r.value = (1.0f - E) * V.value + E * (vs / static_cast<float>(list.size()));
                    }
        for (int q = vertexBegin; q < static_cast<int>(v.size()); ++q) {
            const SurfaceVertex& r = copy[q];
            const float l2 = r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] + r.normal[2] * r.normal[2];
            // A vertex whose mean normal did not come out near unit length keeps its old data.
            // Written as a negation so that a NaN length is rejected too. Starting at vertexBegin
            // leaves vertices from earlier builds alone.
            if (!(l2 > 0.9f && l2 < 1.2f)) continue;
            for (int c = 0; c < 3; ++c) {
                v[q].position[c] = r.position[c];
                v[q].normal[c] = r.normal[c];
            }
            v[q].value = r.value;
        }
        // Moved vertices change the neighbour directions and the pairing on ambiguous faces, so
        // the signs are worked out again after each pass.
        orientVertices();
    }

    // Turns one walk around a cell into a polygon, joining neighbours that coincide: vertices 7,
    // 8, 9, 4 with 7 and 8 at the same place leave 8, 9, 4. The joining writes to the shared
    // vertices, so later cells see it and the cell order is part of the result.
    void finishPolygon(int n, const Slot* list) {
        auto& v = *vertices;
        std::vector<int> kept;
        for (int m = 0; m < n;) {
            SurfaceVertex& a = v[list[m].vertexIndex];
            SurfaceVertex& b = v[list[(m + 1) % n].vertexIndex];
            if (d2(a, b) > 0.0f) {
                kept.push_back(list[m].vertexIndex);
                ++m;
            } else {
                for (int c = 0; c < 3; ++c) {
                    // The test above also fails for points so close that the squared distance
                    // underflows to zero, so the positions may still differ and are made equal
                    // here.
                    const float mid = (a.position[c] + b.position[c]) * 0.5f;
                    a.position[c] = mid;
                    b.position[c] = mid;
                }
                b.value = (a.value + b.value) * 0.5f;
                a.value = b.value;
                kept.push_back(list[(m + 1) % n].vertexIndex);
                m += 2;
            }
        }
        const int c = static_cast<int>(kept.size());
        float centre[3] = {0, 0, 0};
        for (int q : kept)
            for (int a = 0; a < 3; ++a) centre[a] += v[q].position[a];
        // Fewer than three distinct corners make no polygon, but the averaging done above stays in
        // the vertices.
        if (c < 3) return;
        SurfacePolygon p{};
        for (int a = 0; a < 3; ++a) p.centre[a] = centre[a] / static_cast<float>(c);
        p.count = c;
        // The first vertex of the walk decides the winding for the whole polygon. Level 1.5 with
        // orientation 1 gives a positive product, so 5, 9, 2 is stored as 2, 9, 5. A level of zero
        // also reverses.
        const bool keptOrder = static_cast<float>(v[list[0].vertexIndex].orientation) * level < 0.0f;
        for (int q = 0; q < c; ++q) p.vertices[q] = keptOrder ? kept[q] : kept[c - 1 - q];
        polygons->push_back(p);
        polygonVertexTotal += c;
    }

    // maxWalk 12 closes a 12-cycle in one polygon; 11 is the cut of the plain walk.
    void assemblePolygons(int maxWalk = 12) {
        for (int i = 0; i + 1 < nx; ++i)
            for (int j = 0; j + 1 < ny; ++j)
                for (int k = 0; k + 1 < nz; ++k) {
                    // A copy per cell, because the walk clears flags as it goes and neighbouring
                    // cells share the same edges.
                    Slot work[12];
                    bool any = false;
                    for (int e = 0; e < 12; ++e) {
                        const CellEdge& ce = cellEdges[e];
                        work[e] = slot(ce.axis, i + ce.di, j + ce.dj, k + ce.dk);
                        any |= work[e].hasVertex != 0;
                    }
                    if (!any) continue;
                    // Edges still flagged after one walk belong to another piece of surface in the
                    // cell, so a cell can give several polygons.
                    for (int s = 0; s < 12; ++s) {
                        if (!work[s].hasVertex) continue;
                        Slot list[12];
                        int n = 0, c = s, f = 0;
                        for (;;) {
                            // The list has 12 places, so maxWalk must not exceed 12.
                            list[n++] = work[c];
                            const auto& r = cellFaceTable[c][f];
                            const int x = chooseFaceExit(work[r[0]], work[r[1]], work[r[2]], work[r[3]]);
                            c = r[x];
                            if (x == 2) f = 1 - f;
                            // The starting edge keeps its flag until the walk comes back to it;
                            // clearing it at the start would hide the exit that closes the loop.
                            work[c].hasVertex = 0;
                            if (c == s || n == maxWalk) break;
                        }
                        finishPolygon(n, list);
                    }
                }
    }
};

// The build steps up to the polygons (no range, no sorting): what the optimised
// extractVertices / regularise / orientVertices / assemblePolygons must reproduce.
inline VolumeSums buildReference(SurfaceArrays& arrays, const float* iso, const float* map, float level, int nx, int ny,
                                 int nz, float edgeX, float edgeY, float edgeZ, int regularIterations,
                                 int* polygonVertexTotal = nullptr) {
    Engine e;
    e.initialise(iso, map, level, nx, ny, nz, edgeX, edgeY, edgeZ, arrays);
    e.computeGradients();
    e.extractVertices();
    // Each regularise pass ends by orienting the vertices, so the separate call is needed only
    // without iterations. Polygons come last because their centres and face pairings use the final
    // positions. The volume sums were fixed by extractVertices and do not change with smoothing.
    if (regularIterations > 0)
        for (int r = 0; r < regularIterations; ++r) e.regularise();
    else
        e.orientVertices();
    e.assemblePolygons();
    if (polygonVertexTotal) *polygonVertexTotal = e.polygonVertexTotal;
    return e.volume;
}

}  // namespace kelvor::reference
