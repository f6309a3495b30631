// Mouse: left drag turns, middle drag moves, the wheel moves toward or away from the eye.
#include "viewer/mouse.h"

#include <gtest/gtest.h>

#include "support/viewer_gl_fixture.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;
using Matrix = std::array<double, 16>;

Matrix frontMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -200, 1}; }

void expectNear(const Matrix& actual, const Matrix& expected) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 2e-5) << "entry " << i;
}

TEST_F(GlTest, WheelNotchMovesAboutTenPerCentOfTheDistance) {
    loadModelView(frontMatrix());
    onMouseButton(kWheelUpButton, kMouseDown, 10, 10);
    onMouseButton(kWheelUpButton, kMouseUp, 10, 10);
    EXPECT_NEAR(modelView()[14], -200.0 * 0.95 * 0.95, 1e-9);  // 9.75 % closer
    onMouseButton(kWheelDownButton, kMouseDown, 10, 10);
    onMouseButton(kWheelDownButton, kMouseUp, 10, 10);
    EXPECT_NEAR(modelView()[14], -200.0, 1e-9);  // a notch back undoes it
    EXPECT_EQ(viewer.mouse.lastMouseButton, kWheelDownButton);
    // At or behind the eye the step is a fixed half unit per event.
    EXPECT_DOUBLE_EQ(wheelStep(0.5, true), 0.5);
    EXPECT_DOUBLE_EQ(wheelStep(-3.0, false), -0.5);
}

TEST_F(GlTest, LeftDragTurnsHalfADegreePerPixel) {
    loadModelView(frontMatrix());
    onMouseButton(kLeftButton, kMouseDown, 100, 100);
    onMouseMotion(106, 90);  // drag as reported by GLUT: the last button, state 2
    Matrix expected = frontMatrix();
    rotateMatrix(expected.data(), -5.0, 1, 0, 0);  // (90 - 100) / 2 about X
    rotateMatrix(expected.data(), 3.0, 0, 1, 0);   // (106 - 100) / 2 about Y
    expectNear(modelView(), expected);
    EXPECT_EQ(viewer.mouse.lastMouseX, 106);
    EXPECT_EQ(viewer.mouse.lastMouseY, 90);
    // An odd pixel count gives a half degree, not a truncated step.
    onMouseMotion(107, 90);
    rotateMatrix(expected.data(), 0.0, 1, 0, 0);
    rotateMatrix(expected.data(), 0.5, 0, 1, 0);
    expectNear(modelView(), expected);
    // The release picks nothing and leaves the view.
    onMouseButton(kLeftButton, kMouseUp, 107, 90);
    expectNear(modelView(), expected);
}

TEST_F(GlTest, MiddleDragMovesTheModelWithTheMouse) {
    loadModelView(frontMatrix());
    onMouseButton(kMiddleButton, kMouseDown, 200, 300);
    onMouseMotion(210, 295);  // right and up on the screen
    Matrix expected = frontMatrix();
    expected[12] += 2.0;  // 10 px / 5
    expected[13] += 1.0;  // 5 px up / 5
    expectNear(modelView(), expected);
}

TEST_F(GlTest, OtherButtonsLeaveTheView) {
    loadModelView(frontMatrix());
    onMouseButton(2, kMouseDown, 5, 5);
    onMouseMotion(50, 50);
    onMouseButton(7, kMouseDown, 5, 5);
    EXPECT_EQ(modelView(), frontMatrix());
}

}  // namespace
}  // namespace kelvor
