// One hidden GLUT window per test program, shared by every OpenGL test in it, and
// helpers to read back what was drawn (pixels of the back buffer, feedback records).
#pragma once

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/scene_state.h"

namespace kelvor::testing_gl {

inline constexpr int kWindowWidth = 256;
inline constexpr int kWindowHeight = 256;

// Creates the window on first use (double-buffered RGBA with depth, never shown) and
// makes it current. Reuses GLUT when another part of the program has initialised it.
inline int ensureHiddenWindow() {
    static int window = 0;
    if (window == 0) {
        if (!glutGet(GLUT_INIT_STATE)) {
            static char name[] = "kelvor_gl_tests";
            static char* argv[] = {name, nullptr};
            int argc = 1;
            glutInit(&argc, argv);
        }
        glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
        glutInitWindowSize(kWindowWidth, kWindowHeight);
        window = glutCreateWindow("kelvor GL tests");
        glutDisplayFunc([] {});
        glutHideWindow();
    }
    glutSetWindow(window);
    glViewport(0, 0, kWindowWidth, kWindowHeight);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    return window;
}

// Display lists for the 19 slots, reserved once per program and handed to `scene`.
inline unsigned ensureDisplayLists(SceneState& scene) {
    ensureHiddenWindow();
    static unsigned base = 0;
    if (base == 0) base = glGenLists(kDisplayListCount);
    scene.displayListBase = base;
    return base;
}

// RGBA of one pixel of the back buffer.
inline std::array<int, 4> pixelAt(int x, int y) {
    std::uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

// One primitive from feedback mode (GL_3D_COLOR_TEXTURE): window coordinates, RGBA and
// texture coordinates (s, t, r, q) per vertex.
struct FeedbackVertex {
    float x, y, z;
    float rgba[4];
    float tex[4];
};
struct FeedbackPolygon {
    std::vector<FeedbackVertex> vertices;
};

// Runs `draw` in feedback mode and returns the polygons it produced (points and lines
// are dropped). RGBA mode: every vertex carries 3 + 4 + 4 floats.
template <class Draw>
std::vector<FeedbackPolygon> feedbackPolygons(Draw draw, std::size_t bufferFloats = 1 << 20) {
    std::vector<GLfloat> buffer(bufferFloats);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint used = glRenderMode(GL_RENDER);
    std::vector<FeedbackPolygon> out;
    if (used < 0) return out;  // overflow: the caller's check on the count fails
    const int perVertex = 11;
    for (GLint i = 0; i < used;) {
        GLint token = static_cast<GLint>(buffer[i++]);
        if (token == GL_POLYGON_TOKEN) {
            int n = static_cast<int>(buffer[i++]);
            FeedbackPolygon p;
            for (int k = 0; k < n; ++k, i += perVertex)
                p.vertices.push_back({buffer[i], buffer[i + 1], buffer[i + 2],
                                      {buffer[i + 3], buffer[i + 4], buffer[i + 5], buffer[i + 6]},
                                      {buffer[i + 7], buffer[i + 8], buffer[i + 9], buffer[i + 10]}});
            out.push_back(std::move(p));
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            i += perVertex;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * perVertex;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            break;  // unknown token: stop rather than misread
        }
    }
    return out;
}

// A fresh temporary working directory for the lifetime of the object: builds read and
// write their range and gradient files in the working directory.
class TempWorkingDirectory {
public:
    TempWorkingDirectory() {
        old_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvor_colours_gl_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
        std::filesystem::current_path(path_);
    }
    ~TempWorkingDirectory() {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path_ / name, std::ios::binary) << text;
    }

private:
    std::filesystem::path old_, path_;
};

// Projection and model-view that show the unit cube [0,1]^3 across the whole viewport.
inline void showUnitCube() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
}

}  // namespace kelvor::testing_gl
