// Shared fixture of the viewer's OpenGL tests: one hidden main window per test
// program (created on first use, under Xvfb), and a scene and viewer of each test's
// own that take over the window's identifier and display lists.
#pragma once

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "state/surface_session.h"
#include "gl/molecule_lists.h"
#include "state/scene_state.h"
#include "surface/surface_build.h"
#include "viewer/display.h"
#include "viewer/glut_adapter.h"
#include "viewer/main_window.h"
#include "viewer/render_modes.h"

namespace kelvor::testing {

inline constexpr float kTestSceneScale = 100.0f;

struct GlWindow {
    int window = 0;
    unsigned displayListBase = 0;
};

// Creates the window once, with the fixed GL state of the scene assembly that the
// drawing relies on (display lists reserved, blending and alpha test on).
inline GlWindow ensureGlWindow() {
    static const GlWindow created = [] {
        static char name[] = "viewer_gl_tests";
        static char* argv[] = {name, nullptr};
        SceneState first;
        setUpMainWindow(first, 1, argv, kTestSceneScale, true);
        const GlWindow made{first.mainWindow, glGenLists(kDisplayListCount)};
        glAlphaFunc(GL_GREATER, 0.001f);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        return made;
    }();
    return created;
}

// The model-view matrix as it stands after the window set-up (the look-at camera).
inline std::array<double, 16> lookAtMatrix() {
    return {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -2.0 * kTestSceneScale, 1};
}

// Window pixel (origin top left, rounded) of a unit-box point under the normal
// projection and the look-at camera, where a click there lands.
inline std::array<int, 2> windowPixelOf(const SceneState& scene, const std::array<float, 3>& q) {
    const double S = scene.sceneScale;
    const auto mv = lookAtMatrix();
    double projection[16];
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(scene.fieldOfView, static_cast<double>(scene.windowWidth) / scene.windowHeight, 1, 8000);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    const GLint viewport[4] = {0, 0, scene.windowWidth, scene.windowHeight};
    double x, y, z;
    gluProject(S * (q[0] - 0.5), S * (q[1] - 0.5), S * (q[2] - 0.5), mv.data(), projection, viewport, &x, &y, &z);
    return {static_cast<int>(x + 0.5), static_cast<int>(scene.windowHeight - y + 0.5)};
}

class GlTest : public ::testing::Test {
protected:
    // The windows outlive the test's viewer: callbacks after the test (freeglut closes
    // the windows at exit) must not reach it.
    ~GlTest() override { detachViewer(viewer); }

    void SetUp() override {
        const GlWindow gl = ensureGlWindow();
        const int window = gl.window;
        const unsigned base = gl.displayListBase;
        scene.mainWindow = window;
        scene.displayListBase = base;
        scene.sceneScale = kTestSceneScale;
        // Each test has a scene and viewer of its own; the callbacks GLUT runs act on them.
        attachViewer(scene, viewer);
        glutSetWindow(window);
        for (int slot = 0; slot < kDisplayListCount; ++slot) {
            glNewList(base + slot, GL_COMPILE);
            glEndList();
        }
        glMatrixMode(GL_MODELVIEW);
        const auto m = lookAtMatrix();
        glLoadMatrixd(m.data());
        glEnable(GL_BLEND);
        glEnable(GL_ALPHA_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glDisable(GL_LIGHT1);
        glDisable(GL_LIGHT2);
        glDisable(GL_CULL_FACE);
        glShadeModel(GL_SMOOTH);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        while (glGetError() != GL_NO_ERROR) {
        }
    }

    SceneState scene;
    ViewerState viewer;

    static std::array<double, 16> modelView() {
        std::array<double, 16> m{};
        glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
        return m;
    }
    static void loadModelView(const std::array<double, 16>& m) {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(m.data());
    }
};

// Compiles `slot` as a list that only emits a pass-through token with the slot number,
// so that a feedback-mode drawing shows which lists were called and in which order.
inline void compileMarkerList(SceneState& scene, int slot) {
    glNewList(scene.displayListBase + slot, GL_COMPILE);
    glPassThrough(static_cast<GLfloat>(slot));
    glEndList();
}

// Events of a feedback-mode drawing: pass-through values, and -1 for each bitmap
// (text) drawn.
inline std::vector<int> feedbackEvents(const std::function<void()>& draw) {
    std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<int> events;
    // GL_3D_COLOR in RGBA mode: a vertex is x, y, z and four colour values.
    constexpr int vertexSize = 7;
    for (GLint i = 0; i < n;) {
        const auto token = static_cast<GLint>(buffer[i]);
        switch (token) {
            case GL_PASS_THROUGH_TOKEN: events.push_back(static_cast<int>(buffer[i + 1])); i += 2; break;
            case GL_POINT_TOKEN:
            case GL_BITMAP_TOKEN:
            case GL_DRAW_PIXEL_TOKEN:
            case GL_COPY_PIXEL_TOKEN:
                if (token == GL_BITMAP_TOKEN) events.push_back(-1);
                i += 1 + vertexSize;
                break;
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN: i += 1 + 2 * vertexSize; break;
            case GL_POLYGON_TOKEN: {
                const int count = static_cast<int>(buffer[i + 1]);
                i += 2 + count * vertexSize;
                break;
            }
            default: ADD_FAILURE() << "unknown feedback token " << token; return events;
        }
    }
    return events;
}

// Events with runs of bitmaps collapsed to one -1 (a text is many bitmaps).
inline std::vector<int> collapseBitmaps(const std::vector<int>& events) {
    std::vector<int> out;
    for (int e : events)
        if (e != -1 || out.empty() || out.back() != -1) out.push_back(e);
    return out;
}

// The picking tests' molecule: C1=O1 bonded along x in a 10 A box (sceneScale 100) and
// two hydrogens where the test puts them, compiled into the display lists in a working
// folder of its own (the lists write bondlist.out there); the scene's window size is the
// viewport's.
class MoleculeScene : public GlTest {
protected:
    void compileMolecule(const std::array<float, 3>& h2, const std::array<float, 3>& h3) {
        scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = scene.boxEdgeXf = 10;
        scene.aspectXY = scene.aspectXZ = 1;
        scene.atomCount = 4;
        scene.atomElement = {"C", "O", "H", "H"};
        scene.atomLabel = {"1", "1", "2", "3"};
        scene.atomPosition = {{0.5f, 0.5f, 0.5f}, {0.62f, 0.5f, 0.5f}, h2, h3};
        scene.ellipsoidsEnabled = 0;
        scene.showSurface = scene.showLegend = 0;
        char pattern[] = "/tmp/kelvor_molecule_scene_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        ::testing::internal::CaptureStdout();
        compileMoleculeLists(scene, {});
        ::testing::internal::GetCapturedStdout();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        scene.windowWidth = viewport[2];
        scene.windowHeight = viewport[3];
    }
    void TearDown() override {
        if (!dir_.empty()) {
            std::filesystem::current_path(previous_);
            std::filesystem::remove_all(dir_);
        }
    }

private:
    std::filesystem::path dir_, previous_;
};

}  // namespace kelvor::testing
