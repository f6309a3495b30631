// The wire-frame sphere: compiled into a display list it survives selection and
// feedback mode (where freeglut's line-loop sphere crashes Mesa), is picked under its
// name, and draws as many segments as glutWireSphere, all on the sphere.
#include "gl/wire_sphere.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/gl_drawing_window.h"

namespace kelvor {
namespace {

int lineSegments(const std::vector<GLfloat>& f) {
    int lines = 0;
    for (const auto& v : test::feedbackVertices(f))
        if (v.token == GL_LINE_TOKEN || v.token == GL_LINE_RESET_TOKEN) ++lines;
    return lines / 2;
}

TEST(WireSphere, ListOfSpheresCanBePickedAndFedBack) {
    test::ensureGlWindow();
    test::unitOrtho();
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    for (int i = 0; i < 3; ++i) {
        glLoadName(static_cast<GLuint>(i));
        glPushMatrix();
        glTranslated(0.2 + 0.3 * i, 0.5, 0);
        drawWireSphere(0.1, 12, 12);
        glPopMatrix();
    }
    glEndList();
    // The middle sphere's outline passes through window pixel (100 + 20, 100) of 200.
    EXPECT_EQ(test::selectNames([&] { glCallList(list); }, 120, 100, 4), std::vector<GLuint>{1});
    EXPECT_EQ(test::selectNames([&] { glCallList(list); }).size(), 3u);
    const auto fed = test::feedback([&] { glCallList(list); });
    // Per sphere: 12 meridians of 12 segments and 11 parallels of 12.
    EXPECT_EQ(lineSegments(fed), 3 * (12 * 12 + 11 * 12));
    glDeleteLists(list, 1);
}

TEST(WireSphere, SameSegmentCountAsFreeglutAndPointsOnTheSphere) {
    test::ensureGlWindow();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    struct Case {
        int slices, stacks;
    };
    for (const Case c : {Case{12, 12}, Case{48, 48}, Case{3, 2}}) {
        // freeglut's own sphere drawn outside a list, where Mesa copes with its loops.
        const int reference = lineSegments(test::feedback([&] { glutWireSphere(0.5, c.slices, c.stacks); }));
        const auto fed = test::feedback([&] { drawWireSphere(0.5, c.slices, c.stacks); });
        EXPECT_EQ(lineSegments(fed), reference) << c.slices << " x " << c.stacks;
        // Window coordinates of the unit ortho: 200 pixels span 2 units; radius 50 px.
        for (const auto& v : test::feedbackVertices(fed)) {
            const double dx = v.x - 100, dy = v.y - 100, dz = (v.z - 0.5) * 2 * 100;  // depth 0..1 -> -1..1
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 50.0, 0.01) << c.slices << " x " << c.stacks;
        }
    }
    EXPECT_TRUE(test::feedback([] { drawWireSphere(0.5, 2, 12); }).empty());
    EXPECT_TRUE(test::feedback([] { drawWireSphere(0.5, 12, 1); }).empty());
}

}  // namespace
}  // namespace kelvor
