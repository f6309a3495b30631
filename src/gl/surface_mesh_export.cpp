// The drawn surface as a mesh in Angstrom.
#include "gl/surface_mesh_export.h"

#include <cmath>
#include <cstdio>
#include <numeric>

#include "gl/surface_buffers.h"
#include "gl/surface_drawing.h"
#include "gl/surface_lists_gl.h"
#include "state/scene_state.h"
#include "state/surface_session.h"

namespace kelvor {

// Turns the surface held by the scene into a compact mesh and writes it out with a one-line
// description. drawnSurfaceMesh builds the buffer vertices and triangle indices afresh, gives each
// buffer vertex its mapped value, then copies the used vertices while renumbering them; triangles
// can be translated only after that pass. writeSceneMesh takes the description from the same scene
// state and turns the outcome of writeMeshFile into a console line and a bool.
SurfaceMesh drawnSurfaceMesh(SceneState& scene) {
    SurfaceMesh out;
    SurfaceBuilder* builder = currentSurfaceOrNull(scene);
    const SurfaceArrays& arrays = scene.surfaces.arrays;
    if (!builder || arrays.polygons.empty()) return out;
    const SurfaceBufferMesh mesh = makeSurfaceBufferMesh(scene, *builder, arrays, scene.quadMode);
    std::vector<std::uint32_t> order(arrays.polygons.size());
    // The identity order 0, 1, 2, ... keeps the polygons as they are stored; nothing is sorted by
    // depth here.
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<std::uint32_t> indices = surfaceOrderIndices(arrays, mesh, order, scene.quadMode);

    // The value of each buffer vertex: the surface vertex's, or the fan's mean.
    std::vector<float> values(mesh.vertices.size(), 0.0f);
    // Surface vertices keep their index in the buffer, so values are copied one to one; fan
    // centres have their own slots, filled next.
    for (std::size_t v = 0; v < arrays.vertices.size(); ++v) values[v] = arrays.vertices[v].value;
    for (std::size_t q = 0; q < arrays.polygons.size(); ++q)
        if (mesh.fanCentre[q] != kNoFanCentre) values[mesh.fanCentre[q]] = fanCentre(arrays.polygons[q], arrays).value;

    // Only the vertices a triangle uses go to the file, in buffer order.
    constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
    std::vector<std::uint32_t> fileIndex(mesh.vertices.size(), kUnused);
    // The 0 only marks the vertex as used. The real number is set in the copying loop below, which
    // overwrites it.
    for (std::uint32_t i : indices) fileIndex[i] = 0;
    const SurfaceTransform t = surfaceTransformOf(scene);
    const double factor = scene.legendUnitFactor;
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        if (fileIndex[v] == kUnused) continue;
        // Taken before the push_back, so it is the index this vertex is about to get. With buffer
        // vertices 0, 2 and 5 in use, they become 0, 1 and 2.
        fileIndex[v] = static_cast<std::uint32_t>(out.positions.size());
        const SurfaceBufferVertex& b = mesh.vertices[v];
        std::array<float, 3> p{}, n{};
        double length = 0;
        for (int a = 0; a < 3; ++a) {
            // Transform first, then the change of unit, because translate and scale both work in
            // drawing units.
            p[a] = static_cast<float>((t.translate[a] + t.scale[a] * b.position[a]) / kDrawingUnitsPerAngstrom);
            // Normals go through the inverse transpose of the (diagonal) scaling.
            const double na = t.scale[a] != 0 ? b.normal[a] / t.scale[a] : 0.0;
            n[a] = static_cast<float>(na);
            length += na * na;
        }
        // The scaling changes the length, so the normal is made unit again: (0.707, 0.707, 0)
        // under scale (2, 1, 1) becomes (0.354, 0.707, 0) and then (0.447, 0.894, 0).
        length = std::sqrt(length);
        if (length > 0 && std::isfinite(length)) {
            for (float& x : n) x = static_cast<float>(x / length);
        } else {
            n = {0.0f, 0.0f, 1.0f};  // a vertex without a direction; mesh formats want unit normals
        }
        out.positions.push_back(p);
        out.normals.push_back(n);
        out.colours.push_back({b.colour[0], b.colour[1], b.colour[2], b.colour[3]});
        out.values.push_back(static_cast<float>(values[v] * factor));
    }
    out.triangles.reserve(indices.size() / 3);
    // Each index used here was marked above, so no kUnused can reach a triangle.
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3)
        out.triangles.push_back({fileIndex[indices[k]], fileIndex[indices[k + 1]], fileIndex[indices[k + 2]]});
    return out;
}

bool writeSceneMesh(SceneState& scene, const std::string& path) {
    const SurfaceMesh mesh = drawnSurfaceMesh(scene);
    char description[512];
    // snprintf cuts the text at 511 characters, so long grid paths shorten the description but can
    // not overrun the buffer.
    std::snprintf(description, sizeof description,
                  "Kelvor isosurface at %g of %s coloured by %s; positions in Angstrom from the box centre, "
                  "value in %s",
                  static_cast<double>(scene.surfaces.current ? scene.surfaces.current->volume.isoLevel : scene.isoValue),
                  scene.isoGridPath.c_str(), scene.mapGridPath.c_str(), scene.legendUnitLabel.c_str());
    if (const std::optional<std::string> error = writeMeshFile(path, mesh, description)) {
        std::fprintf(stderr, "Can not write the mesh %s: %s\n", path.c_str(), error->c_str());
        return false;
    }
    std::printf("Mesh %s written: %zu vertices, %zu triangles\n", path.c_str(), mesh.positions.size(),
                mesh.triangles.size());
    std::fflush(stdout);
    return true;
}

}  // namespace kelvor
