/*
 * Builds a sphere's vertices, normals and strip indices in client memory on every call and draws
 * them at once, keeping nothing between calls. Two sine and cosine tables, a full circle for the
 * longitudes and a half circle for the latitudes, are multiplied into rings of points between two
 * single poles. The index strips then join pole to ring, ring to ring and ring to pole.
 */
#include "gl/solid_sphere.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace kelvor {

namespace {

// Sines and cosines of `n` steps around a full circle (a negative n turns the other
// way) or a half circle, in freeglut's arithmetic: a float angle, double sin and cos.
void circleTable(std::vector<GLfloat>& sint, std::vector<GLfloat>& cost, int n, bool halfCircle) {
    const int size = std::abs(n);
    // For n = -4 over a full circle the step is minus a quarter turn, so sint[1] is about -1. The
    // test for 0 keeps the division defined.
    const GLfloat angle = (halfCircle ? 1 : 2) * static_cast<GLfloat>(M_PI) / static_cast<GLfloat>(n == 0 ? 1 : n);
    sint.assign(size + 1, 0.0f);
    cost.assign(size + 1, 0.0f);
    sint[0] = 0.0f;
    cost[0] = 1.0f;
    for (int i = 1; i < size; ++i) {
        sint[i] = static_cast<GLfloat>(std::sin(static_cast<double>(angle * i)));
        cost[i] = static_cast<GLfloat>(std::cos(static_cast<double>(angle * i)));
    }
    // The end values are set, not computed: the sine of a float pi is not exactly 0, and a full
    // circle must end on its first point to close without a gap.
    if (halfCircle) {
        sint[size] = 0.0f;
        cost[size] = -1.0f;
    } else {
        sint[size] = sint[0];
        cost[size] = cost[0];
    }
}

}  // namespace

void drawSolidSphere(double radius, int slices, int stacks) {
    if (slices < 1 || stacks < 2) return;
    const GLfloat r = static_cast<GLfloat>(radius);
    // Each pole is one vertex and the stacks - 1 rings between hold `slices` each: 4 slices and 3
    // stacks give 4 * 2 + 2 = 10.
    const int vertexCount = slices * (stacks - 1) + 2;
    std::vector<GLfloat> sint1, cost1, sint2, cost2;
    circleTable(sint1, cost1, -slices, false);
    circleTable(sint2, cost2, stacks, true);

    std::vector<GLfloat> vertices(static_cast<std::size_t>(vertexCount) * 3);
    std::vector<GLfloat> normals(vertices.size());
    // The unscaled point lies on the unit sphere and so serves as the normal; only the position
    // takes the radius.
    auto put = [&](std::size_t at, GLfloat x, GLfloat y, GLfloat z) {
        vertices[at] = x * r;
        vertices[at + 1] = y * r;
        vertices[at + 2] = z * r;
        normals[at] = x;
        normals[at + 1] = y;
        normals[at + 2] = z;
    };
    // The poles are given exactly, not as multiples of the radius.
    vertices[0] = 0.0f;
    vertices[1] = 0.0f;
    vertices[2] = r;
    normals[0] = normals[1] = 0.0f;
    normals[2] = 1.0f;
    std::size_t idx = 3;
    for (int i = 1; i < stacks; ++i)
        for (int j = 0; j < slices; ++j, idx += 3) put(idx, cost1[j] * sint2[i], sint1[j] * sint2[i], cost2[i]);
    vertices[idx] = vertices[idx + 1] = 0.0f;
    vertices[idx + 2] = -r;
    normals[idx] = normals[idx + 1] = 0.0f;
    normals[idx + 2] = -1.0f;

    // One triangle strip per stack, each closed by repeating its first pair.
    const int perStrip = (slices + 1) * 2;
    std::vector<GLushort> strips(static_cast<std::size_t>(perStrip) * stacks);
    std::size_t k = 0;
    auto pair = [&](int a, int b) {
        strips[k++] = static_cast<GLushort>(a);
        strips[k++] = static_cast<GLushort>(b);
    };
    for (int j = 0; j < slices; ++j) pair(j + 1, 0);
    pair(1, 0);
    for (int i = 0; i < stacks - 2; ++i) {
        // Ring i starts at this vertex, after the north pole at 0. Each pair names the lower ring
        // first, then the upper, which fixes the winding.
        const int offset = 1 + i * slices;
        for (int j = 0; j < slices; ++j) pair(offset + j + slices, offset + j);
        pair(offset + slices, offset);
    }
    // First vertex of the last ring: with 4 slices and 3 stacks it is 5, the ring is 5 to 8 and
    // the south pole is 9.
    const int offset = 1 + (stacks - 2) * slices;
    for (int j = 0; j < slices; ++j) pair(vertexCount - 1, offset + j);
    pair(vertexCount - 1, offset);

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // These are client memory addresses, so no array or element buffer may be bound here; GL would
    // take them as offsets into it.
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glNormalPointer(GL_FLOAT, 0, normals.data());
    for (int i = 0; i < stacks; ++i)
        glDrawElements(GL_TRIANGLE_STRIP, perStrip, GL_UNSIGNED_SHORT, strips.data() + static_cast<std::size_t>(i) * perStrip);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

}  // namespace kelvor
