// PLY, glTF binary and OBJ writers of a coloured surface mesh.
#include "output/mesh_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/replace_file.h"
#include "platform/folders.h"

namespace kelvor {

namespace {

// Turns a surface mesh into the complete bytes of a PLY, glTF binary or OBJ file held in one
// string, then hands that string to a file replacement. Writing starts with the format taken from
// the path, checks the mesh, and only then builds the bytes through the writer for that format.
// The writers index every vertex attribute by the position's index without checking, so they rely
// on those earlier checks. Binary numbers are copied straight from memory, which gives the byte
// order the formats need on a little-endian machine only.
static_assert(std::endian::native == std::endian::little, "the binary mesh formats are written little-endian as held");

// Appends exactly sizeof(T) bytes, so the argument's type decides the field width in the file: a
// std::uint8_t gives one byte, a float or std::uint32_t four. Changing the type at a call changes
// the layout.
template <class T>
void appendRaw(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendf(std::string& out, const char* format, auto... args) {
    char buffer[256];
    // snprintf returns the length the whole text would have had, which may exceed the buffer. The
    // minimum keeps the append inside it: a result of 300 appends the 255 characters held. A
    // negative result, an encoding error, appends nothing.
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

std::uint8_t colourByte(float c) {
    // NaN is caught first because std::clamp would let it through and lround has no defined result
    // for it. In range, 0.5 gives 127.5, which rounds to 128.
    const float clamped = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::lround(clamped * 255.0f));
}

// Text without line ends, for a one-line comment.
std::string oneLine(const std::string& text) {
    // A line end left in the text would close the comment early, and its remainder would be read
    // as a header line in PLY or a statement in OBJ. Each one becomes a space, so "\r\n" leaves
    // two.
    std::string s = text;
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string plyBytes(const SurfaceMesh& m, bool binary, const std::string& description) {
    std::string out;
    out += "ply\n";
    out += binary ? "format binary_little_endian 1.0\n" : "format ascii 1.0\n";
    // The description is added directly rather than through appendf, so the length of that
    // function's buffer does not cut it.
    out += "comment " + oneLine(description) + "\n";
    appendf(out, "element vertex %zu\n", m.positions.size());
    // The vertex loop below must write these properties in the same order and types. A binary
    // vertex takes 32 bytes: six floats, four colour bytes and one float.
    out += "property float x\nproperty float y\nproperty float z\n"
           "property float nx\nproperty float ny\nproperty float nz\n"
           "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
           "property float value\n";
    appendf(out, "element face %zu\n", m.triangles.size());
    out += "property list uchar uint vertex_indices\nend_header\n";
    for (std::size_t v = 0; v < m.positions.size(); ++v) {
        const auto& p = m.positions[v];
        const auto& n = m.normals[v];
        const auto& c = m.colours[v];
        if (binary) {
            for (float x : p) appendRaw(out, x);
            for (float x : n) appendRaw(out, x);
            for (float x : c) appendRaw(out, colourByte(x));
            appendRaw(out, m.values[v]);
        } else {
            // Nine significant digits are enough to read the same float back.
            appendf(out, "%.9g %.9g %.9g %.9g %.9g %.9g %u %u %u %u %.9g\n", p[0], p[1], p[2], n[0], n[1], n[2],
                    unsigned{colourByte(c[0])}, unsigned{colourByte(c[1])}, unsigned{colourByte(c[2])},
                    unsigned{colourByte(c[3])}, static_cast<double>(m.values[v]));
        }
    }
    for (const auto& t : m.triangles) {
        if (binary) {
            // The list's count is one byte, as declared by "list uchar uint", so a binary face
            // takes 1 + 3 * 4 = 13 bytes with no padding.
            appendRaw(out, std::uint8_t{3});
            for (std::uint32_t i : t) appendRaw(out, i);
        } else {
            appendf(out, "3 %u %u %u\n", t[0], t[1], t[2]);
        }
    }
    return out;
}

std::string objBytes(const SurfaceMesh& m, const std::string& description) {
    std::string out;
    out += "# " + oneLine(description) + "\n";
    out += "# v: position (Angstrom) and colour; vn: normal; vt: the mapped value, 0\n";
    for (std::size_t v = 0; v < m.positions.size(); ++v) {
        const auto& p = m.positions[v];
        const auto& c = m.colours[v];
        appendf(out, "v %.9g %.9g %.9g %.6g %.6g %.6g\n", p[0], p[1], p[2], c[0], c[1], c[2]);
    }
    for (const auto& n : m.normals) appendf(out, "vn %.9g %.9g %.9g\n", n[0], n[1], n[2]);
    for (float value : m.values) appendf(out, "vt %.9g 0\n", static_cast<double>(value));
    for (const auto& t : m.triangles) {
        // OBJ counts from 1.
        const unsigned long a = t[0] + 1ul, b = t[1] + 1ul, c = t[2] + 1ul;
        appendf(out, "f %lu/%lu/%lu %lu/%lu/%lu %lu/%lu/%lu\n", a, a, a, b, b, b, c, c, c);
    }
    return out;
}

// JSON string contents: quotes, backslashes and control characters escaped.
std::string jsonText(const std::string& text) {
    std::string out;
    // Read as unsigned char so that UTF-8 bytes from 0x80 up pass unchanged; as negative chars
    // they would fall under the control character test.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            appendf(out, "\\u%04x", unsigned{c});
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string jsonNumber(float x) {
    std::string out;
    appendf(out, "%.9g", static_cast<double>(x));
    return out;
}

// A file with the header chunks only: glTF has no empty accessor or buffer.
std::string glbContainer(std::string json, const std::string& bin) {
    while (json.size() % 4 != 0) json += ' ';
    std::string out;
    // The file header is 12 bytes and each chunk header 8. With 800 bytes of padded JSON and 144
    // of binary data the total is 12 + 8 + 800 + 8 + 144 = 972. The JSON must be padded before
    // this sum, and the binary data needs no padding as it holds four-byte elements only.
    const std::uint32_t total =
        static_cast<std::uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size()));
    appendRaw(out, std::uint32_t{0x46546C67});  // "glTF"
    appendRaw(out, std::uint32_t{2});
    appendRaw(out, total);
    appendRaw(out, static_cast<std::uint32_t>(json.size()));
    appendRaw(out, std::uint32_t{0x4E4F534A});  // "JSON"
    out += json;
    if (!bin.empty()) {
        appendRaw(out, static_cast<std::uint32_t>(bin.size()));
        appendRaw(out, std::uint32_t{0x004E4942});  // "BIN\0"
        out += bin;
    }
    return out;
}

std::string glbBytes(const SurfaceMesh& m, const std::string& description) {
    const std::size_t n = m.positions.size();
    if (n == 0) {
        // No surface: a scene without nodes, as glTF has no empty accessor or buffer.
        return glbContainer("{\"asset\":{\"version\":\"2.0\",\"generator\":\"" + jsonText(oneLine(description)) +
                                "\"},\"scene\":0,\"scenes\":[{\"name\":\"no surface\"}]}",
                            std::string());
    }
    // The binary chunk: positions, normals, colours, values, indices, each starting on a
    // four-byte boundary (all of them are four-byte elements).
    std::string bin;
    struct View {
        std::size_t offset, length;
    };
    std::vector<View> views;
    // Records where each block starts and how long it is by measuring the buffer before and after
    // the writer runs. Three vertices and one triangle give offsets 0, 36, 72, 120 and 132, 144
    // bytes in all.
    auto addView = [&](auto writeAll) {
        const std::size_t offset = bin.size();
        writeAll();
        views.push_back({offset, bin.size() - offset});
    };
    addView([&] {
        for (const auto& p : m.positions)
            for (float x : p) appendRaw(bin, x);
    });
    addView([&] {
        for (const auto& p : m.normals)
            for (float x : p) appendRaw(bin, x);
    });
    addView([&] {
        for (const auto& c : m.colours)
            for (float x : c) appendRaw(bin, std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f));
    });
    addView([&] {
        for (float v : m.values) appendRaw(bin, v);
    });
    addView([&] {
        for (const auto& t : m.triangles)
            for (std::uint32_t i : t) appendRaw(bin, i);
    });

    std::array<float, 3> lo{0, 0, 0}, hi{0, 0, 0};
    if (n > 0) {
        // Starting from the first vertex rather than zero keeps the origin out of the bounds of a
        // surface that does not reach it. glTF requires these bounds on the position accessor.
        lo = hi = m.positions[0];
        for (const auto& p : m.positions)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
    }
    std::string json;
    json += "{\"asset\":{\"version\":\"2.0\",\"generator\":\"" + jsonText(oneLine(description)) + "\"},";
    json += "\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0,\"name\":\"isosurface\"}],";
    const bool hasTriangles = !m.triangles.empty();
    // These numbers are places in the accessor list below, which follows the order of the addView
    // calls. A new block must be added in step in all three places.
    json += "\"meshes\":[{\"name\":\"isosurface\",\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,"
            "\"COLOR_0\":2,\"_VALUE\":3}";
    if (hasTriangles) json += ",\"indices\":4";
    json += ",\"mode\":4}]}],";
    json += "\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) + "}],";
    json += "\"bufferViews\":[";
    // Without triangles the fifth view has length zero, so it is left out here, together with its
    // accessor and the primitive's "indices".
    const std::size_t viewCount = hasTriangles ? 5 : 4;
    for (std::size_t v = 0; v < viewCount; ++v) {
        if (v > 0) json += ",";
        json += "{\"buffer\":0,\"byteOffset\":" + std::to_string(views[v].offset) +
                ",\"byteLength\":" + std::to_string(views[v].length) +
                ",\"target\":" + (v == 4 ? "34963" : "34962") + "}";
    }
    json += "],\"accessors\":[";
    const std::string count = std::to_string(n);
    json += "{\"bufferView\":0,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC3\",\"min\":[" +
            jsonNumber(lo[0]) + "," + jsonNumber(lo[1]) + "," + jsonNumber(lo[2]) + "],\"max\":[" +
            jsonNumber(hi[0]) + "," + jsonNumber(hi[1]) + "," + jsonNumber(hi[2]) + "]},";
    json += "{\"bufferView\":1,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC3\"},";
    json += "{\"bufferView\":2,\"componentType\":5126,\"count\":" + count + ",\"type\":\"VEC4\"},";
    json += "{\"bufferView\":3,\"componentType\":5126,\"count\":" + count + ",\"type\":\"SCALAR\"}";
    // Counts single indices, three per triangle, unlike the vertex accessors, which count whole
    // vectors.
    if (hasTriangles)
        json += ",{\"bufferView\":4,\"componentType\":5125,\"count\":" + std::to_string(3 * m.triangles.size()) +
                ",\"type\":\"SCALAR\"}";
    json += "]}";
    return glbContainer(json, bin);
}

}  // namespace

std::optional<MeshFormat> meshFormatOfPath(const std::string& path) {
    const std::string_view name = fileNameOf(path);
    // The last dot decides, so "a.obj.glb" is glb, and a name ending in a dot has an empty
    // extension that matches nothing. ASCII PLY is never chosen by name; it has to be asked for
    // through meshFileBytes.
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "ply") return MeshFormat::ply;
    if (ext == "glb") return MeshFormat::glb;
    if (ext == "obj") return MeshFormat::obj;
    return std::nullopt;
}

std::string meshFileBytes(const SurfaceMesh& mesh, MeshFormat format, const std::string& description) {
    switch (format) {
    case MeshFormat::ply: return plyBytes(mesh, true, description);
    case MeshFormat::plyAscii: return plyBytes(mesh, false, description);
    case MeshFormat::glb: return glbBytes(mesh, description);
    case MeshFormat::obj: return objBytes(mesh, description);
    }
    return {};
}

std::optional<std::string> writeMeshFile(const std::string& path, const SurfaceMesh& mesh,
                                         const std::string& description) {
    const std::optional<MeshFormat> format = meshFormatOfPath(path);
    if (!format) return std::string("the name must end in .ply, .glb or .obj");
    const std::size_t n = mesh.positions.size();
    // The writers loop over the positions and read the other attributes at the same index, so a
    // shorter array would be read past its end.
    if (mesh.normals.size() != n || mesh.colours.size() != n || mesh.values.size() != n)
        return std::string("the mesh's vertex attributes differ in number");
    // With no vertices any triangle fails here, so the empty scene written for glTF never drops
    // one.
    for (const auto& t : mesh.triangles)
        for (std::uint32_t i : t)
            if (i >= n) return std::string("a triangle names a vertex the mesh does not hold");
    // glTF binary files hold at most 4 GiB.
    if (*format == MeshFormat::glb && n * 48 + mesh.triangles.size() * 12 > std::numeric_limits<std::uint32_t>::max() - 4096)
        return std::string("the surface is too large for a glTF binary file");
    return replaceFileWithText(path, meshFileBytes(mesh, *format, description));
}

}  // namespace kelvor
