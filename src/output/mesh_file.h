// Surface meshes for other programs (renderers, 3D printing, analysis): PLY, glTF
// binary and OBJ. Positions in Angstrom, unit normals, RGBA colours 0..1 and one value
// per vertex; triangles as three vertex indices, counter-clockwise as drawn.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

struct SurfaceMesh {
    std::vector<std::array<float, 3>> positions;  // Angstrom
    std::vector<std::array<float, 3>> normals;    // unit length
    std::vector<std::array<float, 4>> colours;    // RGBA, 0..1
    std::vector<float> values;                    // the mapped value at the vertex
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

enum class MeshFormat { ply, plyAscii, glb, obj };

// The format a file name asks for by its extension (any case): ".ply" binary PLY,
// ".glb" glTF binary, ".obj" Wavefront OBJ; nothing for any other name.
std::optional<MeshFormat> meshFormatOfPath(const std::string& path);

// The whole file. PLY: binary little-endian (or ASCII), vertex properties x y z, nx ny
// nz, red green blue alpha (0..255), value (float); faces as lists of three uint indices.
// glTF binary: one mesh of one triangle primitive with POSITION, NORMAL, COLOR_0 (float
// RGBA) and the custom attribute _VALUE (float). OBJ: "v x y z r g b", "vn", the value as
// the first texture coordinate ("vt value 0"), faces "f a/a/a b/b/b c/c/c".
// `description` goes into the file's comment (PLY, OBJ) or the asset's generator (glTF).
std::string meshFileBytes(const SurfaceMesh& mesh, MeshFormat format, const std::string& description);

// Writes the mesh to `path` in the format its extension asks for, whole or not at all
// (through a new file renamed into place). Returns why it failed, or nothing.
std::optional<std::string> writeMeshFile(const std::string& path, const SurfaceMesh& mesh,
                                         const std::string& description);

}  // namespace kelvor
