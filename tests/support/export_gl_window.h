// One hidden GLUT window per test program for the export tests (never shown, under
// Xvfb), and a small flat scene drawn in window pixels.
#pragma once

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvor::testing_gl_export {

inline constexpr int kWidth = 320;
inline constexpr int kHeight = 240;

inline void ensureWindow() {
    static int window = 0;
    if (window == 0) {
        if (!glutGet(GLUT_INIT_STATE)) {
            static char name[] = "kelvor_export_gl_tests";
            static char* argv[] = {name, nullptr};
            int argc = 1;
            glutInit(&argc, argv);
        }
        glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
        glutInitWindowSize(kWidth, kHeight);
        window = glutCreateWindow("kelvor export tests");
        glutDisplayFunc([] {});
        glutHideWindow();
    }
    glutSetWindow(window);
    glViewport(0, 0, kWidth, kHeight);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
}

// Window-pixel projection for a target of width x height.
inline void pixelProjection(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Background dark blue; a red rectangle over the left third, a green one over the
// right third, the middle third left as background; coordinates as fractions of the
// target, so the same picture comes out at any size.
inline void drawFlatScene(int width, int height) {
    pixelProjection(width, height);
    glClearColor(0.1f, 0.1f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    glBegin(GL_TRIANGLES);
    glColor3f(0.9f, 0.1f, 0.1f);
    glVertex2f(0.05f * w, 0.1f * h);
    glVertex2f(0.3f * w, 0.1f * h);
    glVertex2f(0.3f * w, 0.9f * h);
    glVertex2f(0.05f * w, 0.1f * h);
    glVertex2f(0.3f * w, 0.9f * h);
    glVertex2f(0.05f * w, 0.9f * h);
    glColor3f(0.1f, 0.8f, 0.2f);
    glVertex2f(0.7f * w, 0.1f * h);
    glVertex2f(0.95f * w, 0.1f * h);
    glVertex2f(0.95f * w, 0.9f * h);
    glVertex2f(0.7f * w, 0.1f * h);
    glVertex2f(0.95f * w, 0.9f * h);
    glVertex2f(0.7f * w, 0.9f * h);
    glEnd();
}

// Points of the flat scene (fractions of the target, from the bottom left) and the
// colour expected there.
struct Probe {
    float x, y;
    std::array<int, 3> rgb;
};
inline constexpr Probe kFlatSceneProbes[] = {
    {0.17f, 0.5f, {230, 26, 26}},  // red
    {0.83f, 0.5f, {26, 204, 51}},  // green
    {0.5f, 0.5f, {26, 26, 102}},   // background
    {0.02f, 0.02f, {26, 26, 102}},
};

// RGB at a fraction of an image stored bottom row first.
inline std::array<int, 3> rgbAt(const std::vector<std::uint8_t>& pixels, int width, int height, float fx, float fy,
                                bool topRowFirst = false) {
    int x = static_cast<int>(fx * static_cast<float>(width));
    int y = static_cast<int>(fy * static_cast<float>(height));
    if (topRowFirst) y = height - 1 - y;
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

}  // namespace kelvor::testing_gl_export
