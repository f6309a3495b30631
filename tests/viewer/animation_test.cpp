// Continuous rotation steps and the frame-rate measurement.
#include "viewer/animation.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/viewer_gl_fixture.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;
using Matrix = std::array<double, 16>;

// Runs the idle callbacks that turn the model-view matrix, and feeds countFrame with made-up clock
// times. The callbacks act on the current GL matrix, so a test loads frontMatrix first and reads
// the result back; its sixteen entries are stored column by column, an unrotated view moved by (3,
// 0, -200). The frame-rate tests need no window.
Matrix frontMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, -200, 1}; }

TEST_F(GlTest, HundredEightyStepsOfTwoDegreesTurnOnceAround) {
    struct Case {
        void (*idle)();
        int axis;
    };
    for (const Case& k : {Case{rotateAboutX, 1}, Case{rotateAboutY, 2}, Case{rotateAboutZ, 3}}) {
        loadModelView(frontMatrix());
        k.idle();
        EXPECT_EQ(viewer.animation.rotationAxis, k.axis);
        EXPECT_NE(modelView(), frontMatrix());
        // One step is already done, so 179 more complete 180 * 2 = 360 degrees.
        for (int i = 1; i < 180; ++i) k.idle();
        const Matrix m = modelView();
        for (int e = 0; e < 16; ++e) EXPECT_NEAR(m[e], frontMatrix()[e], 2e-5) << "axis " << k.axis << " entry " << e;
    }
}

TEST_F(GlTest, NegativeStepTurnsTheOtherWay) {
    Matrix forward = frontMatrix(), backward = frontMatrix();
    rotateMatrix(forward.data(), 2.0, 0, 1, 0);
    rotateMatrix(backward.data(), -2.0, 0, 1, 0);
    scene.movieStepDegrees = -2.0;
    loadModelView(frontMatrix());
    rotateAboutY();
    const Matrix m = modelView();
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(m[e], backward[e], 2e-5) << e;
    EXPECT_NE(m, forward);
}

TEST(FrameRate, MeasuredOnceMoreThanASecondHasPassed) {
    SceneState scene;
    AnimationState animation;
    scene.framesPerSecond = 0;
    animation.lastFpsTime = 10.0;
    for (std::uint32_t t = 10'100; t <= 11'000; t += 100) countFrame(scene, animation, t);
    EXPECT_DOUBLE_EQ(scene.framesPerSecond, 0.0);  // exactly one second: not yet
    countFrame(scene, animation, 11'250);
    // Eleven frames were counted since second 10, ten in the loop and this one, over 1.25 s: 8.8
    // per second.
    EXPECT_NEAR(scene.framesPerSecond, 11 / 1.25, 1e-9);
    EXPECT_EQ(animation.framesSinceFpsUpdate, 0);
    EXPECT_DOUBLE_EQ(animation.lastFpsTime, 11.25);
}

TEST(FrameRate, AfterTheClockWrapsTheRateStaysAsItWas) {
    SceneState scene;
    AnimationState animation;
    scene.framesPerSecond = 42.0;
    // Times arrive in milliseconds and are kept in seconds; 2^32 ms is about 4294967.3 s. After
    // the wrap the elapsed time is negative, so the one-second condition fails and frames merely
    // accumulate.
    animation.lastFpsTime = 4294967.0;  // just before the 32-bit wrap
    countFrame(scene, animation, 500);
    countFrame(scene, animation, 5000);
    EXPECT_DOUBLE_EQ(scene.framesPerSecond, 42.0);
    EXPECT_EQ(animation.framesSinceFpsUpdate, 2);
}

TEST_F(GlTest, StartingAnotherAxisReplacesTheRotation) {
    startRotation(scene, 1);
    EXPECT_EQ(scene.rotating, 1);
    startRotation(scene, 3);
    // rotating is a flag and does not hold the axis, so it stays 1 for axis 3.
    EXPECT_EQ(scene.rotating, 1);
    stopRotation(scene);
    EXPECT_EQ(scene.rotating, 0);
    EXPECT_EQ(rotationIdleFor(2), &rotateAboutY);
    EXPECT_EQ(rotationIdleFor(0), nullptr);
}

}  // namespace
}  // namespace kelvor
