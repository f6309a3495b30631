// The mesh files read back by other programs' readers: meshio for PLY and OBJ, the
// Khronos validator and a container parse for glTF binary.
#include "output/mesh_file.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "support/external_tools.h"

namespace kelvor {
namespace {

using testing_tools::TempFolder;

// Two triangles of a square in Angstrom, one vertex nearly white, one value negative.
SurfaceMesh squareMesh() {
    // Positions, normals, colours and values run in parallel, one entry per vertex, and triangles
    // index into them. Tests that need a faulty mesh copy this one and break a single array.
    SurfaceMesh m;
    m.positions = {{-1.5f, -2.0f, 0.25f}, {1.5f, -2.0f, 0.25f}, {1.5f, 2.0f, 0.25f}, {-1.5f, 2.0f, 0.25f}};
    // The tilted normal still has length 1 (0.36 + 0.64), as glTF requires of normals.
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0.6f, 0.8f}, {0, 0, 1}};
    // The alpha of 0.5 shows whether a format keeps transparency. 0.996 is 253.98 in bytes:
    // rounding to 254 stays within half a byte step, while cutting down to 253 would not.
    m.colours = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0, 0, 1, 1}, {0.996f, 0.996f, 0.996f, 1}};
    m.values = {-0.0375f, 0.0125f, 0.5f, 1e-6f};
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
    return m;
}

nlohmann::json readBack(const std::string& path) {
    const testing_tools::CommandResult r = testing_tools::readMeshWithPython(path);
    EXPECT_EQ(r.status, 0) << r.output;
    // Parsing with exceptions off turns unreadable output into a discarded value, so callers must
    // check is_object() before using the result.
    return nlohmann::json::parse(r.output, nullptr, false);
}

// Each format is written, read by an outside reader and compared with the mesh in memory, so a
// mistake shared by a writer and a reader of our own could not hide.
TEST(MeshFile, EveryFormatReadsBackWithCountsColoursAndValues) {
    const SurfaceMesh mesh = squareMesh();
    struct Case {
        const char* name;
        MeshFormat format;
        double colourTolerance;  // PLY holds bytes
        bool hasAlpha;
    };
    // A tolerance of 0 for glb demands the exact floats back. OBJ is compared without alpha, and
    // its upper-case extension checks that case does not matter.
    const Case cases[] = {
        {"s.ply", MeshFormat::ply, 0.5 / 255, true},
        {"s_ascii.ply", MeshFormat::plyAscii, 0.5 / 255, true},
        {"s.OBJ", MeshFormat::obj, 1e-6, false},
        {"s.glb", MeshFormat::glb, 0, true},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(c.name);
        // The .ply extension selects the binary form, so the ASCII form is made through
        // meshFileBytes. The temporary stream closes at the end of the statement, before the file
        // is read back.
        if (c.format == MeshFormat::plyAscii) {
            std::ofstream(path, std::ios::binary) << meshFileBytes(mesh, c.format, "test");
        } else {
            ASSERT_EQ(meshFormatOfPath(path), c.format);
            // writeMeshFile returns the error text, if any, so a false result means success.
            ASSERT_FALSE(writeMeshFile(path, mesh, "test square"));
        }
        const nlohmann::json got = readBack(path);
        ASSERT_TRUE(got.is_object());
        ASSERT_EQ(got["points"], mesh.positions.size());
        ASSERT_EQ(got["triangles"], mesh.triangles.size());
        // Corners are compared in order, because a changed order could flip the side a triangle
        // faces.
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(got["faces"][t][k], mesh.triangles[t][k]);
        for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
            for (int a = 0; a < 3; ++a) {
                EXPECT_FLOAT_EQ(got["positions"][v][a].get<float>(), mesh.positions[v][a]);
                EXPECT_NEAR(got["normals"][v][a].get<double>(), mesh.normals[v][a], 1e-6);
            }
            for (int a = 0; a < (c.hasAlpha ? 4 : 3); ++a)
                EXPECT_NEAR(got["colours"][v][a].get<double>(), mesh.colours[v][a], c.colourTolerance) << v << " " << a;
            EXPECT_FLOAT_EQ(got["values"][v].get<float>(), mesh.values[v]);
        }
    }
}

TEST(MeshFile, GltfBinaryPassesTheKhronosValidator) {
    if (!testing_tools::haveGltfValidator()) GTEST_SKIP() << "gltf-validator (npm) is not installed";
    TempFolder folder;
    // An empty mesh needs its own check: glTF does not allow accessors with a count of zero, so
    // empty arrays cannot simply be written out.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "no triangles" : "square");
        SurfaceMesh mesh = empty ? SurfaceMesh{} : squareMesh();
        const std::string path = folder.file(empty ? "e.glb" : "s.glb");
        // The quotes and the line break in the title must be escaped to keep the file's JSON
        // valid.
        ASSERT_FALSE(writeMeshFile(path, mesh, "Kelvor \"test\"\n"));
        const testing_tools::CommandResult r = testing_tools::validateGltf(path);
        const nlohmann::json report = nlohmann::json::parse(r.output, nullptr, false);
        ASSERT_TRUE(report.is_object()) << r.output;
        EXPECT_EQ(report["errors"], 0) << r.output;
        EXPECT_EQ(report["warnings"], 0) << r.output;
    }
}

TEST(MeshFile, RefusedWritesLeaveNothing) {
    TempFolder folder;
    const SurfaceMesh good = squareMesh();
    SurfaceMesh badIndex = good;
    // With four vertices the valid indices are 0 to 3, so 4 is the first one out of range.
    badIndex.triangles.push_back({0, 1, 4});
    SurfaceMesh shortValues = good;
    shortValues.values.pop_back();
    struct Case {
        std::string path;
        const SurfaceMesh* mesh;
        const char* because;
    };
    // The cases point at the meshes above, which must outlive the loop.
    const Case cases[] = {
        {folder.file("mesh.stl"), &good, ".ply, .glb or .obj"},
        {folder.file("noext"), &good, ".ply, .glb or .obj"},
        {folder.file("obj.dir/mesh"), &good, ".ply, .glb or .obj"},  // the extension is the file name's
        {folder.file("missing/mesh.ply"), &good, "No such file"},
        {folder.file("i.glb"), &badIndex, "does not hold"},
        {folder.file("v.ply"), &shortValues, "differ in number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> error = writeMeshFile(c.path, *c.mesh, "t");
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.because), std::string::npos) << *error;
    }
    // An empty listing also rules out partly written or temporary files, not just the final names.
    EXPECT_EQ(folder.listing(), "");
    // An earlier file stays whole when a later write is refused.
    ASSERT_FALSE(writeMeshFile(folder.file("keep.ply"), good, "t"));
    const std::uintmax_t size = std::filesystem::file_size(folder.file("keep.ply"));
    ASSERT_TRUE(writeMeshFile(folder.file("keep.ply"), badIndex, "t"));
    EXPECT_EQ(std::filesystem::file_size(folder.file("keep.ply")), size);
    EXPECT_EQ(folder.listing(), "keep.ply");
}

}  // namespace
}  // namespace kelvor
