// Pass 3, smoothing (regularisation): one pass moves every vertex towards the mean of the
// vertices on the grid edges around its edge's start point, by as much as their normals
// agree, and gives it their mean normal and a blend of their mean value.
// Reads: the vertices and the edge slots, vertex by vertex (EdgesInVertexOrder).
// Writes: the vertices' positions, normals and values (through a working copy,
// Workspace::vertexCopy), then their orientation (orientVertices); the SweepResult
// counts the pass, as its vertices no longer lie where the sweep put them.
// Hands on: Orientation.
// Positions are grid-fraction coordinates.
#include <cstdio>

#include "surface/engine_workspace.h"

namespace kelvor {

Orientation SurfaceBuilder::regularise(SweepResult& sweep, const EdgesInVertexOrder& edges, std::FILE* out) {
    std::fputs("Regularizing polygons.\n", out);
    std::fflush(out);
    Workspace& w = *workspace;
    const std::size_t count = static_cast<std::size_t>(vertexEnd - vertexBegin);
    // Without room for the working copy the pass is skipped: the surface stays as the
    // previous pass left it, which is still a valid (less smooth) surface.
    if (!w.vertexCopy.resize(count)) {
        std::fputs("Less Memory (Regularize): this smoothing pass is skipped.\n", stderr);
        return orientVertices(sweep, edges);
    }
    SurfaceVertex* v = arrays->vertices.data();
    SurfaceVertex* copy = w.vertexCopy.data();
    // Smoothed vertices may meet anywhere: the polygon walk must look for coincident
    // ones, and a walk made before no longer fits them.
    ++sweep.smoothingPasses;

    // Every vertex reads the old records and writes only its own new one, so the vertices
    // are smoothed on the worker threads; the new records replace the old ones after all
    // have been computed.
    forEachCrossedEdge(edges, [&](const CrossedEdge& e) {
        constexpr int kMaxList = 82;
        int list[kMaxList];
        const SurfaceVertex& self = v[e.vertex];
        int listSize = 1;
        list[0] = e.vertex;
        float positionSum[3] = {self.position[0], self.position[1], self.position[2]};
        float normalSum[3] = {self.normal[0], self.normal[1], self.normal[2]};
        float valueSum = self.value;
        const int diLo = e.i == 0 ? 0 : -1, diHi = e.i == nx - 1 ? 0 : 1;
        const int djLo = e.j == 0 ? 0 : -1, djHi = e.j == ny - 1 ? 0 : 1;
        const int dkLo = e.k == 0 ? 0 : -1, dkHi = e.k == nz - 1 ? 0 : 1;
        for (int di = diLo; di <= diHi; ++di)
            for (int dj = djLo; dj <= djHi; ++dj)
                for (int dk = dkLo; dk <= dkHi; ++dk) {
                    const std::ptrdiff_t q = findPoint(e.i + di, e.j + dj, e.k + dk);
                    if (q < 0) continue;
                    for (int a = 0; a < 3; ++a) {
                        const EdgeSlot s = w.slots[static_cast<std::size_t>(q)].axis[a];
                        if (s == kNoVertex) continue;
                        const SurfaceVertex& other = v[s];
                        list[listSize++] = s;
                        for (int c = 0; c < 3; ++c) {
                            positionSum[c] += other.position[c];
                            normalSum[c] += other.normal[c];
                        }
                        valueSum += other.value;
                    }
                }
        float mean[3] = {normalSum[0], normalSum[1], normalSum[2]};
        normaliseVector(mean);
        float agreement = 0.0f;
        for (int q = 0; q < listSize; ++q) {
            const float* nq = v[list[q]].normal;
            const float d = nq[0] * mean[0] + nq[1] * mean[1] + nq[2] * mean[2];
            agreement += d * d;
        }
        const float inverse = 1.0f / static_cast<float>(listSize);
        const float flatness = inverse * agreement;
        SurfaceVertex& result = copy[e.vertex - vertexBegin];
        for (int c = 0; c < 3; ++c) {
            result.position[c] = self.position[c] * (1.0f - flatness) + (positionSum[c] * flatness) * inverse;
            result.normal[c] = mean[c];
        }
        result.value = (1.0f - flatness) * self.value + flatness * (valueSum / static_cast<float>(listSize));
    });
    // Vertices whose neighbourhood normals cancel keep their record.
    forEachCrossedEdge(edges, [&](const CrossedEdge& e) {
        const int index = e.vertex;
        const SurfaceVertex& r = copy[index - vertexBegin];
        const float length2 = r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] + r.normal[2] * r.normal[2];
        if (!(length2 > 0.9f && length2 < 1.2f)) return;
        SurfaceVertex& target = v[index];
        for (int c = 0; c < 3; ++c) {
            target.position[c] = r.position[c];
            target.normal[c] = r.normal[c];
        }
        target.value = r.value;
    });
    return orientVertices(sweep, edges);
}

}  // namespace kelvor
