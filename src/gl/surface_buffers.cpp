// The isosurface in a vertex buffer with one index buffer per depth order.
#define GL_GLEXT_PROTOTYPES 1
#include "gl/surface_buffers.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "state/scene_state.h"
#include "state/surface_session.h"
#include "gl/surface_drawing.h"
#include "surface/colour_gradient.h"
#include "surface/polygon_sort.h"
#include "surface/surface_builder.h"

namespace kelvor {

namespace {

// Triangles go out as they are, quads too when quadMode is set; other polygons, such as a
// pentagon, are split around an added centre vertex.
bool drawnAsFan(const SurfacePolygon& p, int quadMode) { return !(p.count == 3 || (p.count == 4 && quadMode)); }

// Stores both the gradient colour and the texture coordinate of the value, so one buffer serves
// drawing with either.
void setVertex(SceneState& scene, SurfaceBufferVertex& out, SurfaceBuilder& builder, float value, const float normal[3],
               const float position[3]) {
    const GradientRgba c = colourForValue(scene.surfaces.gradient, builder, value);
    for (int a = 0; a < 4; ++a) out.colour[a] = static_cast<float>(c[a]);
    out.texCoord = texCoordForValue(builder, value);
    for (int a = 0; a < 3; ++a) {
        out.normal[a] = normal[a];
        out.position[a] = position[a];
    }
}

}  // namespace

// The surface's vertices keep their own numbers and the fan centres follow: with 100 vertices and
// two fans, the centres are 100 and 101. fanCentre is indexed by the polygon's place in the arrays
// at this moment, so it no longer matches once applySurfaceOrder has moved the polygons.
SurfaceBufferMesh makeSurfaceBufferMesh(SceneState& scene, SurfaceBuilder& builder, const SurfaceArrays& arrays,
                                        int quadMode) {
    SurfaceBufferMesh mesh;
    const auto& verts = arrays.vertices;
    const std::size_t polygonCount = arrays.polygons.size();
    mesh.fanCentre.assign(polygonCount, kNoFanCentre);
    std::size_t fans = 0;
    // The tests must equal those of the loop below, or the centres would not fit the space
    // reserved for them.
    for (const SurfacePolygon& p : arrays.polygons)
        if (drawablePolygon(p) && polygonIndicesInRange(p, verts.size()) && drawnAsFan(p, quadMode)) ++fans;
    mesh.vertices.assign(verts.size() + fans, SurfaceBufferVertex{});
    // Polygons share vertices; the flag has each colour looked up once. Vertices that no accepted
    // polygon uses keep their default values.
    std::vector<bool> coloured(verts.size(), false);
    std::uint32_t nextCentre = static_cast<std::uint32_t>(verts.size());
    for (std::size_t q = 0; q < polygonCount; ++q) {
        const SurfacePolygon& p = arrays.polygons[q];
        // A skipped polygon keeps kNoFanCentre; surfaceOrderIndices skips it by the same tests and
        // so does not use that value as an index.
        if (!drawablePolygon(p) || !polygonIndicesInRange(p, verts.size())) continue;
        const int n = p.count;
        if (drawnAsFan(p, quadMode)) {
            const FanCentre centre = fanCentre(p, arrays);
            mesh.fanCentre[q] = nextCentre;
            setVertex(scene, mesh.vertices[nextCentre++], builder, centre.value, centre.normal, centre.position);
        }
        for (int k = 0; k < n; ++k) {
            const int v = p.vertices[k];
            if (coloured[v]) continue;
            coloured[v] = true;
            setVertex(scene, mesh.vertices[v], builder, verts[v].value, verts[v].normal, verts[v].position);
        }
    }
    return mesh;
}

// Turns the polygons, in the given order, into one list of triangle indices. The order holds
// polygon numbers and must fit the arrays and the mesh as makeSurfaceBufferMesh saw them, with the
// same quadMode, because that decides which polygons have a centre.
std::vector<std::uint32_t> surfaceOrderIndices(const SurfaceArrays& arrays, const SurfaceBufferMesh& mesh,
                                               const std::vector<std::uint32_t>& order, int quadMode, std::FILE* out,
                                               std::FILE* err, std::vector<std::uint32_t>* quadRuns) {
    const std::size_t vertexCount = arrays.vertices.size();
    std::size_t total = 0;
    for (std::uint32_t q : order) {
        const SurfacePolygon& p = arrays.polygons[q];
        // A pentagon as a fan needs 15 indices, a quad 6, a triangle 3. Polygons with bad indices
        // are counted too, so this is an upper bound for the reserve.
        if (drawablePolygon(p)) total += drawnAsFan(p, quadMode) ? 3 * static_cast<std::size_t>(p.count) : 3 * (p.count - 2);
    }
    std::vector<std::uint32_t> indices;
    indices.reserve(total);
    int badIndexPolygons = 0;
    for (std::uint32_t q : order) {
        const SurfacePolygon& p = arrays.polygons[q];
        const int n = p.count;
        if (!drawablePolygon(p)) {
            std::fprintf(out, "moehp!\n");
            continue;
        }
        // Must come before any index is used: GL would otherwise read outside the vertex buffer.
        // These are counted and reported once after the loop.
        if (!polygonIndicesInRange(p, vertexCount)) {
            ++badIndexPolygons;
            continue;
        }
        const auto v = [&p](int k) { return static_cast<std::uint32_t>(p.vertices[k]); };
        const std::size_t before = indices.size();
        if (n == 3) {
            indices.insert(indices.end(), {v(0), v(1), v(2)});
        } else if (n == 4 && quadMode) {
            // The runs count indices, not polygons. Triangle, quad, quad, triangle gives {3}, then
            // {3, 6}, {3, 12} and {3, 12, 3}; a list that begins with a quad starts with a run of
            // 0.
            if (quadRuns) {
                // Runs alternate, non-quads first: an even count ends in a quad run.
                if (quadRuns->empty()) quadRuns->push_back(static_cast<std::uint32_t>(indices.size()));
                if (quadRuns->size() % 2 == 1) quadRuns->push_back(0);
                quadRuns->back() += 6;
            }
            // Split along the diagonal from 1 to 3. makeQuadDraws rebuilds the quad from exactly
            // this order of six, so the two must change together.
            indices.insert(indices.end(), {v(0), v(1), v(3), v(1), v(2), v(3)});
            continue;
        } else {
            // One triangle per edge; the modulo joins the last corner to the first.
            const std::uint32_t c = mesh.fanCentre[q];
            for (int k = 0; k < n; ++k) indices.insert(indices.end(), {c, v(k), v((k + 1) % n)});
        }
        // Before the first quad nothing is recorded, since that quad enters all earlier indices as
        // the first run. Without quads the list stays empty, which drawSurfaceOrder takes as
        // nothing to regroup.
        if (quadRuns && !quadRuns->empty()) {
            if (quadRuns->size() % 2 == 0) quadRuns->push_back(0);
            quadRuns->back() += static_cast<std::uint32_t>(indices.size() - before);
        }
    }
    if (badIndexPolygons > 0)
        std::fprintf(err, "%d polygons name vertices the surface does not hold; they are not drawn.\n",
                     badIndexPolygons);
    return indices;
}

// Reorders polygon numbers, not polygons. Depth orders 1 to 6 are x, y and z, each ascending then
// descending: 1 is x ascending, 4 is y descending. Any other value leaves the order as it is.
void sortSurfaceOrder(const SurfaceArrays& arrays, int depthOrder, std::vector<std::uint32_t>& order) {
    if (depthOrder < 1 || depthOrder > 6) return;
    const std::size_t n = order.size();
    if (n < 2) return;
    const int axis = (depthOrder - 1) / 2;
    const SortDirection direction = depthOrder % 2 ? SortDirection::Ascending : SortDirection::Descending;
    // Each item carries the sort key in its upper 32 bits and the polygon number in its lower 32,
    // so the number travels with its key through the sort.
    std::vector<std::uint64_t> items(n), buffer(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i] = (static_cast<std::uint64_t>(polygonSortKey(arrays.polygons[order[i]].centre[axis], direction)) << 32) |
                   order[i];
    // The result is read through the returned pointer, which need not be the start of `items`.
    const std::uint64_t* sorted = sortItemsByKey(items.data(), buffer.data(), n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(sorted[i] & 0xFFFFFFFFu);
}

// With order {2, 0, 1}, place 0 takes record 2, place 2 takes record 1, and place 1 takes the kept
// record 0. The order must be a permutation of the polygon numbers: a cycle ends only on coming
// back to its start.
void applySurfaceOrder(SurfaceArrays& arrays, const std::vector<std::uint32_t>& order) {
    // In place, one cycle of the permutation after the other: a sorted copy of the
    // polygons would add their whole size to the peak memory of every build. Place i
    // takes the record from place order[i], which its cycle has not written yet, except
    // for the cycle's first place, kept aside.
    SurfacePolygonList& polygons = arrays.polygons;
    const std::size_t n = order.size();
    std::vector<bool> placed(n, false);
    for (std::size_t start = 0; start < n; ++start) {
        if (placed[start]) continue;
        const SurfacePolygon kept = polygons[start];
        for (std::size_t i = start;;) {
            placed[i] = true;
            const std::size_t from = order[i];
            if (from == start) {
                polygons[i] = kept;
                break;
            }
            polygons[i] = polygons[from];
            i = from;
        }
    }
}

// --- GL ---

class SurfaceVertexBuffer {
public:
    SurfaceVertexBuffer() { glGenBuffers(1, &id_); }
    ~SurfaceVertexBuffer() { glDeleteBuffers(1, &id_); }
    // A copy would hold the same GL name and delete it a second time; orders share the buffer
    // through a shared_ptr instead.
    SurfaceVertexBuffer(const SurfaceVertexBuffer&) = delete;
    SurfaceVertexBuffer& operator=(const SurfaceVertexBuffer&) = delete;
    GLuint id() const { return id_; }
    GLuint vertexCount = 0;

private:
    GLuint id_ = 0;
};

namespace {

// One depth order as drawn: its own index buffers over a vertex buffer that several orders can
// share. The index buffers are bare GL names without a destructor, so release must run before a
// slot is overwritten.
struct SurfaceOrder {
    std::shared_ptr<SurfaceVertexBuffer> vertices;
    GLuint indexBuffer = 0;
    GLsizei indexCount = 0;
    SurfaceBufferVertex last{};  // the last vertex drawn: current afterwards
    double scale = 1, ratioY = 1, ratioZ = 1;
    // Lengths in indices, non-quads and quads in turn; empty when the order has no quads.
    std::vector<std::uint32_t> quadRuns;
    // Made the first time the order is drawn as lines or points: the indices with each
    // quad's two triangles as one quad, and the runs as draws of (mode, first, count).
    GLuint quadIndexBuffer = 0;
    std::vector<std::array<GLuint, 3>> quadDraws;
};

// Slots are addressed by depth order directly, so 1 to 6 are in use and slot 0 stays empty.
std::array<SurfaceOrder, 7>& orders() {
    // Kept to the end of the process: the buffers live as long as the GL context.
    static auto* held = new std::array<SurfaceOrder, 7>;
    return *held;
}

// Resetting the slot also drops its share of the vertex buffer, which is deleted when the last
// holder lets go.
void release(SurfaceOrder& o) {
    if (o.indexBuffer) glDeleteBuffers(1, &o.indexBuffer);
    if (o.quadIndexBuffer) glDeleteBuffers(1, &o.quadIndexBuffer);
    o = SurfaceOrder{};
}

}  // namespace

// glBufferData copies the data, so the mesh's vertices can be freed after this call.
std::shared_ptr<SurfaceVertexBuffer> uploadSurfaceVertices(const SurfaceBufferMesh& mesh) {
    auto buffer = std::make_shared<SurfaceVertexBuffer>();
    buffer->vertexCount = static_cast<GLuint>(mesh.vertices.size());
    glBindBuffer(GL_ARRAY_BUFFER, buffer->id());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(SurfaceBufferVertex)),
                 mesh.vertices.empty() ? nullptr : mesh.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return buffer;
}

void setSurfaceOrder(const SceneState& scene, int depthOrder, std::shared_ptr<SurfaceVertexBuffer> vertices,
                     std::vector<std::uint32_t>&& indices, std::vector<std::uint32_t>&& quadRuns) {
    if (depthOrder < 1 || depthOrder > 6) return;
    SurfaceOrder& o = orders()[depthOrder];
    // If the old order held the same vertex buffer, the `vertices` argument keeps it alive through
    // this.
    release(o);
    o.vertices = std::move(vertices);
    // Scale and ratios are stored with the order, so drawing uses the box as it was at this call,
    // whatever the scene holds later.
    o.scale = scene.sceneScale;
    // A box without an x edge has no aspect ratios; it is drawn as a cube.
    o.ratioY = scene.boxEdgeX != 0 ? scene.boxEdgeY / scene.boxEdgeX : 1.0;
    o.ratioZ = scene.boxEdgeX != 0 ? scene.boxEdgeZ / scene.boxEdgeX : 1.0;
    if (!indices.empty() && o.vertices) {
        // The client copy of the vertices is gone by now; the one vertex comes back.
        glBindBuffer(GL_ARRAY_BUFFER, o.vertices->id());
        glGetBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(indices.back() * sizeof(SurfaceBufferVertex)),
                           sizeof(SurfaceBufferVertex), &o.last);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenBuffers(1, &o.indexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        o.indexCount = static_cast<GLsizei>(indices.size());
    }
    // Swapping with an empty vector gives the caller's memory back now; clear() would keep the
    // capacity.
    std::vector<std::uint32_t>().swap(indices);
    if (o.indexCount > 0) o.quadRuns = std::move(quadRuns);
}

namespace {

// The quad form of an order's indices, read back from its buffer.
void makeQuadDraws(SurfaceOrder& o) {
    // The slot number comes from the address, so `o` must be an element of orders() and not a
    // copy.
    std::vector<std::uint32_t> triangles = readSurfaceOrderIndices(static_cast<int>(&o - orders().data()));
    std::vector<std::uint32_t> indices;
    indices.reserve(triangles.size());
    std::size_t at = 0;
    // Follows the alternation set up in surfaceOrderIndices: even runs are plain triangles, odd
    // runs are split quads.
    for (std::size_t r = 0; r < o.quadRuns.size() && at < triangles.size(); ++r) {
        const bool quads = r % 2 == 1;
        const std::size_t end = std::min<std::size_t>(at + o.quadRuns[r], triangles.size());
        const GLuint first = static_cast<GLuint>(indices.size());
        for (; at < end; at += quads ? 6 : 1) {
            if (!quads) {
                indices.push_back(triangles[at]);
                continue;
            }
            // (0, 1, 3), (1, 2, 3) back to 0, 1, 2, 3.
            indices.insert(indices.end(), {triangles[at], triangles[at + 1], triangles[at + 4], triangles[at + 2]});
        }
        // An empty run, such as the leading 0 of a list that begins with a quad, gives no draw.
        if (indices.size() > first)
            o.quadDraws.push_back({quads ? GLuint{GL_QUADS} : GLuint{GL_TRIANGLES}, first,
                                   static_cast<GLuint>(indices.size()) - first});
    }
    if (at < triangles.size()) {  // after the last quad
        const GLuint first = static_cast<GLuint>(indices.size());
        indices.insert(indices.end(), triangles.begin() + static_cast<std::ptrdiff_t>(at), triangles.end());
        o.quadDraws.push_back({GLuint{GL_TRIANGLES}, first, static_cast<GLuint>(indices.size()) - first});
    }
    glGenBuffers(1, &o.quadIndexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.quadIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

}  // namespace

void drawSurfaceOrder(int depthOrder) {
    if (depthOrder < 1 || depthOrder > 6) return;
    SurfaceOrder& o = orders()[depthOrder];
    if (!o.vertices || o.indexCount == 0) return;
    // Filled, the two triangles of a quad look like one face. As lines the shared diagonal would
    // show as an edge, so the quad form is used when either side is not filled, and built on first
    // need.
    bool asQuads = false;
    if (!o.quadRuns.empty()) {
        GLint modes[2] = {GL_FILL, GL_FILL};
        glGetIntegerv(GL_POLYGON_MODE, modes);
        asQuads = modes[0] != GL_FILL || modes[1] != GL_FILL;
        if (asQuads && !o.quadIndexBuffer) makeQuadDraws(o);
    }
    const double s = o.scale;
    glPushMatrix();
    // Scaling acts on the vertices first, then the shift: a unit cube becomes the box centred on
    // the origin. With s = 2 and ratioY = 0.5, y runs from -0.5 to 0.5.
    glTranslated(-s / 2, -s * o.ratioY / 2, -s * o.ratioZ / 2);
    glScaled(s, s * o.ratioY, s * o.ratioZ);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // Must be bound before the pointer calls below, which then take their last argument as a byte
    // offset into this buffer.
    glBindBuffer(GL_ARRAY_BUFFER, o.vertices->id());
    constexpr GLsizei stride = sizeof(SurfaceBufferVertex);
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, at(offsetof(SurfaceBufferVertex, position)));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, at(offsetof(SurfaceBufferVertex, normal)));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, stride, at(offsetof(SurfaceBufferVertex, colour)));
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(1, GL_FLOAT, stride, at(offsetof(SurfaceBufferVertex, texCoord)));
    // The range spares Mesa a scan of the indices for their bounds.
    const GLuint lastVertex = o.vertices->vertexCount - 1;
    if (asQuads) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.quadIndexBuffer);
        for (const auto& d : o.quadDraws)
            glDrawRangeElements(d[0], 0, lastVertex, static_cast<GLsizei>(d[2]), GL_UNSIGNED_INT,
                                at(d[1] * sizeof(std::uint32_t)));
    } else {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.indexBuffer);
        glDrawRangeElements(GL_TRIANGLES, 0, lastVertex, o.indexCount, GL_UNSIGNED_INT, nullptr);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
    glPopMatrix();
    // A display list's playback leaves its last vertex's attributes current.
    glColor4fv(o.last.colour);
    // Colour, texture coordinate and normal came from arrays, and GL does not specify their
    // current values after such a draw; setting them gives later drawing a known state.
    glTexCoord1f(o.last.texCoord);
    glNormal3fv(o.last.normal);
}

// Counts the triangle form, not the quad form; 0 for a slot that is unset or out of range.
std::size_t surfaceOrderIndexCount(int depthOrder) {
    if (depthOrder < 1 || depthOrder > 6) return 0;
    return static_cast<std::size_t>(orders()[depthOrder].indexCount);
}

// Copies the indices back from GL, since no client copy is kept; makeQuadDraws builds on this.
std::vector<std::uint32_t> readSurfaceOrderIndices(int depthOrder) {
    std::vector<std::uint32_t> indices(surfaceOrderIndexCount(depthOrder));
    if (indices.empty()) return indices;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, orders()[depthOrder].indexBuffer);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                       indices.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return indices;
}

// Needs the GL context still current, because it deletes buffers. Afterwards drawSurfaceOrder
// draws nothing until setSurfaceOrder fills a slot again.
void clearSurfaceOrders() {
    for (SurfaceOrder& o : orders()) release(o);
}

}  // namespace kelvor
