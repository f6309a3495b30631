// Function keys, the F1 cycle and the modifier steps of the arrow and page keys.
#include "viewer/render_modes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/viewer_gl_fixture.h"
#include "viewer/keyboard.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;
using Matrix = std::array<double, 16>;

// The modifier mask is matched as a whole value, not bit by bit: Shift alone gives 0.1, but Shift
// with Ctrl is a different mask and falls back to the plain step of 1.0, as does every other
// combination listed here.
TEST(KeyStep, ExactlyOneModifierChoosesTheStep) {
    struct Case {
        int modifiers;
        double step;
    };
    const Case cases[] = {
        {0, 1.0},
        {GLUT_ACTIVE_SHIFT, 0.1},
        {GLUT_ACTIVE_CTRL, 5.0},
        {GLUT_ACTIVE_ALT, 50.0},
        {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL, 1.0},
        {GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT, 1.0},
        {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL | GLUT_ACTIVE_ALT, 1.0},
    };
    for (const auto& k : cases) EXPECT_DOUBLE_EQ(keyStepForModifiers(k.modifiers), k.step) << k.modifiers;
}

// The angle of the turn from `before` to `after` about the eye Y axis (degrees),
// read from the first column of the rotation block.
double turnAboutY(const Matrix& before, const Matrix& after) {
    // In the column-major layout, entries 0 and 2 are the x and z parts of the first column. An
    // unturned view gives atan2(1, 0), or 90 degrees, and the angle before is subtracted from the
    // angle after. The difference is not wrapped into a half turn, which is enough for steps of a
    // few degrees.
    return (std::atan2(after[0], after[2]) - std::atan2(before[0], before[2])) * 180.0 / 3.141592653589793;
}

// Column-major: the rotation block is the identity, and entry 14 moves the scene 200 units down
// the eye's negative z axis.
Matrix frontMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -200, 1}; }

TEST_F(GlTest, ArrowStepsFollowTheModifiers) {
    struct Case {
        int modifiers;
        double turn;   // degrees about the screen's Y axis
        double shift;  // eye-space x shift (Alt moves instead of turning)
    };
    // With Alt the step of 50 becomes a sideways move of 0.5, a hundredth of the step, while the
    // other rows use the step directly as degrees.
    const Case cases[] = {
        {0, 1.0, 0.0},
        {GLUT_ACTIVE_SHIFT, 0.1, 0.0},
        {GLUT_ACTIVE_CTRL, 5.0, 0.0},
        {GLUT_ACTIVE_ALT, 0.0, 0.5},
        {GLUT_ACTIVE_SHIFT | GLUT_ACTIVE_CTRL, 1.0, 0.0},
    };
    for (const auto& k : cases) {
        // Reloading the start matrix for each case keeps the turns from adding up across the
        // table.
        loadModelView(frontMatrix());
        // The handler takes the modifiers from this field, so it must be set before the call.
        viewer.renderModes.modifiers = k.modifiers;
        onSpecialKey(scene, viewer.renderModes, GLUT_KEY_RIGHT, 0, 0);
        const Matrix after = modelView();
        Matrix expected = frontMatrix();
        rotateMatrix(expected.data(), k.turn, 0, 1, 0);
        // Entry 12 is the eye-space x translation, so the shift is added after the turn and is not
        // rotated by it.
        expected[12] += k.shift;
        // Neighbouring floats near 200 are about 1.5e-5 apart, so the tolerance leaves room for a
        // matrix held in single precision.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(after[i], expected[i], 2e-5) << k.modifiers << " entry " << i;
        // The size of the turn is measured separately from the matrix comparison; its sign is
        // covered only by the entries above.
        EXPECT_NEAR(std::fabs(turnAboutY(frontMatrix(), after)), k.turn, 2e-5) << k.modifiers;
    }
}

TEST_F(GlTest, ArrowAndPageKeysTurnAndMoveTheView) {
    struct Case {
        int key, modifiers;
        double angle;  // rotateView angle; 0 for a shift
        double x, y;   // rotation axis
        double shift[3];
    };
    // Page keys move along z by half the step: 1.0 gives 0.5, Alt's 50 gives 25.0 and Shift's 0.1
    // gives 0.05. Arrows with Alt move by a hundredth of the step instead.
    const Case cases[] = {
        {GLUT_KEY_LEFT, 0, -1.0, 0, 1, {0, 0, 0}},
        {GLUT_KEY_UP, 0, -1.0, 1, 0, {0, 0, 0}},
        {GLUT_KEY_DOWN, GLUT_ACTIVE_CTRL, 5.0, 1, 0, {0, 0, 0}},
        {GLUT_KEY_LEFT, GLUT_ACTIVE_ALT, 0, 0, 0, {-0.5, 0, 0}},
        {GLUT_KEY_UP, GLUT_ACTIVE_ALT, 0, 0, 0, {0, 0.5, 0}},
        {GLUT_KEY_DOWN, GLUT_ACTIVE_ALT, 0, 0, 0, {0, -0.5, 0}},
        {GLUT_KEY_PAGE_UP, 0, 0, 0, 0, {0, 0, 0.5}},
        {GLUT_KEY_PAGE_UP, GLUT_ACTIVE_ALT, 0, 0, 0, {0, 0, 25.0}},
        {GLUT_KEY_PAGE_DOWN, GLUT_ACTIVE_SHIFT, 0, 0, 0, {0, 0, -0.05}},
    };
    for (const auto& k : cases) {
        loadModelView(frontMatrix());
        viewer.renderModes.modifiers = k.modifiers;
        onSpecialKey(scene, viewer.renderModes, k.key, 0, 0);
        Matrix expected = frontMatrix();
        // Shift cases carry the axis (0, 0, 0), which has no direction to turn about, so the
        // rotation is skipped for them. Turn cases have a zero shift, so the translation below
        // leaves them unchanged.
        if (k.angle != 0) rotateMatrix(expected.data(), k.angle, k.x, k.y, 0);
        translateMatrix(expected.data(), k.shift[0], k.shift[1], k.shift[2]);
        const Matrix after = modelView();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(after[i], expected[i], 2e-5) << "key " << k.key << " entry " << i;
    }
}

TEST_F(GlTest, ModifierKeyCodesAndUnknownCodesAreIgnored) {
    loadModelView(frontMatrix());
    for (int code : {112, 113, 114, 115, 116, 117, 109, 111, 200, -1})
        onSpecialKey(scene, viewer.renderModes, code, 0, 0);
    // Exact equality works here because the start values are whole numbers that a float holds
    // without rounding.
    EXPECT_EQ(modelView(), frontMatrix());
    EXPECT_EQ(viewer.renderModes.lightingCycleStep, 0);
    EXPECT_DOUBLE_EQ(viewer.renderModes.keyStep, 1.0);
}

TEST_F(GlTest, F1CyclesThroughTwelveLightingStatesAndBack) {
    ::testing::internal::CaptureStdout();
    // One entry is stored per press, so the state of step n is at index n - 1, and step 0, reached
    // by the twelfth press, is at index 11.
    std::vector<int> shading, twoSide, cullMode, lighting, light0, light1, light2;
    for (int press = 0; press < 12; ++press) {
        onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F1, 0, 0);
        GLint v;
        glGetIntegerv(GL_SHADE_MODEL, &v), shading.push_back(v);
        glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &v), twoSide.push_back(v);
        glGetIntegerv(GL_CULL_FACE_MODE, &v), cullMode.push_back(v);
        lighting.push_back(glIsEnabled(GL_LIGHTING));
        light0.push_back(glIsEnabled(GL_LIGHT0));
        light1.push_back(glIsEnabled(GL_LIGHT1));
        light2.push_back(glIsEnabled(GL_LIGHT2));
    }
    // The capture ends before the first check, so that failure messages, which also go to standard
    // output, stay out of the compared text.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(viewer.renderModes.lightingCycleStep, 0);
    // Presses 1..12 give the steps 1, 2, ..., 11, 0.
    EXPECT_EQ(shading.front(), GL_SMOOTH);
    EXPECT_EQ(shading.back(), GL_FLAT);
    EXPECT_EQ(twoSide[1], 1);  // step 2
    EXPECT_EQ(cullMode[2], GL_FRONT);  // step 3
    EXPECT_EQ(twoSide[3], 0);  // step 4
    EXPECT_EQ(cullMode[4], GL_BACK);  // step 5
    EXPECT_EQ(lighting[5], 0);  // step 6
    EXPECT_EQ(lighting[6], 1);  // step 7
    // Steps 8 and 10 swap light 0 for light 1 or light 2, and the step after each swaps it back,
    // so the cycle ends with light 0 on.
    EXPECT_EQ(light0[7], 0);  // step 8
    EXPECT_EQ(light1[7], 1);
    EXPECT_EQ(light0[8], 1);  // step 9
    EXPECT_EQ(light1[8], 0);
    EXPECT_EQ(light0[9], 0);  // step 10
    EXPECT_EQ(light2[9], 1);
    EXPECT_EQ(light0[10], 1);  // step 11
    EXPECT_EQ(light2[10], 0);
    // The text is compared character by character in press order, so a change to the spacing or
    // punctuation of a printed line fails here.
    EXPECT_EQ(printed,
              "glShadeModel( GL_SMOOTH );\n"
              "glLightModeli(  GL_LIGHT_MODEL_TWO_SIDE, 1 );\n"
              "glCullFace(GL_FRONT);\n"
              "glLightModeli(  GL_LIGHT_MODEL_TWO_SIDE, 0 );\n"
              "glCullFace(GL_BACK)\n"
              "glDisable(GL_LIGHTING);\n"
              "glEnable(GL_LIGHTING);\n"
              "glDisable(GL_LIGHT0);glEnable(GL_LIGHT1);\n"
              "glEnable(GL_LIGHT0);glDisable(GL_LIGHT1);\n"
              "glDisable(GL_LIGHT0);glEnable(GL_LIGHT2);\n"
              "glEnable(GL_LIGHT0);glDisable(GL_LIGHT2);\n"
              "glShadeModel( GL_FLAT );\n");
}

TEST_F(GlTest, FunctionKeysSwitchPolygonModeReflectionContourAndPlaneOrder) {
    auto polygonMode = [] {
        // This query writes two values, for front and back faces, so the array needs both places
        // even though only the first is returned.
        GLint modes[2];
        glGetIntegerv(GL_POLYGON_MODE, modes);
        return modes[0];
    };
    auto envMode = [] {
        GLint mode;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        return mode;
    };
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F3, 0, 0);
    EXPECT_EQ(polygonMode(), GL_LINE);
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F4, 0, 0);
    EXPECT_EQ(polygonMode(), GL_POINT);
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F5, 0, 0);
    EXPECT_EQ(polygonMode(), GL_FILL);

    // The starting state is read rather than assumed: one press must invert it and a second must
    // restore it.
    const bool smooth = glIsEnabled(GL_LINE_SMOOTH);
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F2, 0, 0);
    EXPECT_NE(glIsEnabled(GL_LINE_SMOOTH), smooth);
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F2, 0, 0);
    EXPECT_EQ(glIsEnabled(GL_LINE_SMOOTH), smooth);

    // F6 and F7 toggle the same flag but set different texture modes, so the three presses take it
    // through 1, 0, 1. Their order matters to the expected values.
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F6, 0, 0);
    EXPECT_EQ(scene.reflectionOn, 1);
    EXPECT_EQ(envMode(), GL_REPLACE);
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F7, 0, 0);
    EXPECT_EQ(scene.reflectionOn, 0);  // off again, now in modulate mode
    EXPECT_EQ(envMode(), GL_MODULATE);
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F7, 0, 0);
    EXPECT_EQ(scene.reflectionOn, 1);
    EXPECT_EQ(envMode(), GL_MODULATE);

    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F8, 0, 0);
    EXPECT_EQ(scene.contourMapOn, 1);
    onSpecialKey(scene, viewer.renderModes, GLUT_KEY_F9, 0, 0);
    EXPECT_EQ(scene.cutPlaneFirst, 1);
}

TEST_F(GlTest, ControlCharactersThroughOnKeyActAsFunctionKeys) {
    // The character code equals the function key's number: 8 acts as F8, 9 as F9 and 1 as F1.
    onKey(scene, viewer, 8, 0, 0);  // Backspace: F8
    EXPECT_EQ(scene.contourMapOn, 1);
    onKey(scene, viewer, 9, 0, 0);  // Tab: F9
    EXPECT_EQ(scene.cutPlaneFirst, 1);
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 1, 0, 0);  // F1
    // This line is printed only when the lighting cycle stands at step 0 before the press, so no
    // earlier F1 may come in this test.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "glShadeModel( GL_SMOOTH );\n");
    // A menu separator (0) changes nothing but runs the common tail.
    loadModelView(frontMatrix());
    onKey(scene, viewer, 0, 0, 0);
    EXPECT_EQ(modelView(), frontMatrix());
    EXPECT_DOUBLE_EQ(viewer.renderModes.keyStep, 1.0);
}

}  // namespace
}  // namespace kelvor
