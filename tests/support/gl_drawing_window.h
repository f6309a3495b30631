// The one hidden GLUT window of the molecule drawing tests, and helpers that read
// back what was drawn through selection and feedback mode.
#pragma once

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <functional>
#include <vector>

namespace kelvor::test {

// Creates the window on first use and makes it current.
inline void ensureGlWindow() {
    static int window = [] {
        int argc = 1;
        char name[] = "molecule_gl_tests";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGBA | GLUT_DEPTH | GLUT_DOUBLE);
        glutInitWindowSize(200, 200);
        int w = glutCreateWindow("molecule tests");
        glutDisplayFunc([] {});
        glutHideWindow();
        return w;
    }();
    glutSetWindow(window);
    glViewport(0, 0, 200, 200);
}

// Projection (0..1)^2 in x and y, z from -1 to 1, identity model view.
inline void unitOrtho() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Names of the hit records of `draw` in selection mode, in record order; the
// optional pick region is centred on window pixel (x, y).
inline std::vector<GLuint> selectNames(const std::function<void()>& draw, double x = -1, double y = -1,
                                       double size = 1) {
    static GLuint buffer[4096];
    glSelectBuffer(4096, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    glPushName(~0u);
    if (x >= 0) {
        GLint viewport[4];
        GLdouble projection[16];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPickMatrix(x, y, size, size, viewport);
        glMultMatrixd(projection);
        glMatrixMode(GL_MODELVIEW);
        draw();
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixd(projection);
        glMatrixMode(GL_MODELVIEW);
    } else {
        draw();
    }
    GLint hits = glRenderMode(GL_RENDER);
    std::vector<GLuint> names;
    GLuint* p = buffer;
    for (GLint h = 0; h < hits; ++h) {
        GLuint count = p[0];
        if (count > 0) names.push_back(p[3 + count - 1]);
        p += 3 + count;
    }
    return names;
}

// The feedback buffer of `draw` (type GL_3D or GL_3D_COLOR).
inline std::vector<GLfloat> feedback(const std::function<void()>& draw, GLenum type = GL_3D) {
    static std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), type, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint n = glRenderMode(GL_RENDER);
    if (n < 0) return {};
    return std::vector<GLfloat>(buffer.begin(), buffer.begin() + n);
}

// Vertices (window x, y, z) of the feedback buffer, with the token each came from.
struct FeedbackVertex {
    GLenum token;
    float x, y, z;
    float color[4];
};
inline std::vector<FeedbackVertex> feedbackVertices(const std::vector<GLfloat>& f, bool withColor = false) {
    std::vector<FeedbackVertex> out;
    const std::size_t vertexSize = withColor ? 7 : 3;
    std::size_t i = 0;
    auto take = [&](GLenum token) {
        FeedbackVertex v{token, f[i], f[i + 1], f[i + 2], {0, 0, 0, 0}};
        if (withColor)
            for (int c = 0; c < 4; ++c) v.color[c] = f[i + 3 + c];
        out.push_back(v);
        i += vertexSize;
    };
    while (i < f.size()) {
        GLenum token = static_cast<GLenum>(f[i++]);
        switch (token) {
            case GL_POINT_TOKEN:
            case GL_BITMAP_TOKEN:
            case GL_DRAW_PIXEL_TOKEN:
            case GL_COPY_PIXEL_TOKEN: take(token); break;
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN: take(token); take(token); break;
            case GL_POLYGON_TOKEN: {
                int n = static_cast<int>(f[i++]);
                for (int k = 0; k < n; ++k) take(token);
                break;
            }
            case GL_PASS_THROUGH_TOKEN: ++i; break;
            default: return out;  // unknown token: stop rather than misread
        }
    }
    return out;
}

}  // namespace kelvor::test
