// The view operations on known matrices, the reshape rule and the first view.
#include "viewer/main_window.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/viewer_gl_fixture.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;
using Matrix = std::array<double, 16>;

// Checks the view maths first on plain double-precision matrices and then through the matrix state
// of a real GL context. Expected rotations come from a separate reference, rotatedReference, which
// serves both groups, and expectNear compares all sixteen entries. Matrices are column-major: an
// entry sits at 4 * column + row, and the translation fills entries 12 to 14. The GL tests share
// the global scene and the current GL matrices, so the order of load, call and read-back matters
// in them.
constexpr double kPi = 3.141592653589793;

// A matrix with a distinct value in every entry, so a wrong row or column shows.
Matrix sampleMatrix() { return {0.3, -0.7, 0.2, 0.0, 0.9, 0.1, -0.4, 0.0, -0.2, 0.5, 0.8, 0.0, 3.0, -4.0, -200.0, 1.0}; }

// R (a right-handed rotation about a unit eye-space axis) times m, column-major.
Matrix rotatedReference(const Matrix& m, double degrees, int axis) {
    const double t = degrees * kPi / 180.0, c = std::cos(t), s = std::sin(t);
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The cyclic order keeps the turn right-handed for every axis: axis 1 gives a = 2 and b = 0,
    // so 90 degrees about Y takes eye z to eye x.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    r[a][a] = c, r[a][b] = -s, r[b][a] = s, r[b][b] = c;
    // The copy supplies the translation and the bottom row, since the loops write just rows 0 to 2
    // of columns 0 to 2.
    Matrix out = m;
    for (int k = 0; k < 3; ++k)
        for (int row = 0; row < 3; ++row) {
            double sum = 0;
            // Reads m, not out: a row already written to out would spoil the later sums of the
            // same column.
            for (int j = 0; j < 3; ++j) sum += r[row][j] * m[4 * k + j];
            out[4 * k + row] = sum;
        }
    return out;
}

// The tolerance is absolute and the same for small entries and for the -200 translation. The entry
// number in a failure gives the place: entry 6 is column 1, row 2.
void expectNear(const Matrix& actual, const Matrix& expected, double tolerance = 1e-12) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "entry " << i;
}

// GL keeps its matrices in single precision: relative 1e-6 of the largest entry.
constexpr double kGlTolerance = 1e-6 * 200.0;

TEST(RotateMatrix, TurnsAboutTheChosenEyeAxisFromTheLeft) {
    struct Case {
        double x, y, z;
        int axis;  // 0 X, 1 Y, 2 Z
        const char* why;
    };
    // The axis arguments act as flags tested in the order X, Y, Z, with Z as the fallback; (0.001,
    // 0, 5) turns about X by the full angle.
    const Case cases[] = {
        {1, 0, 0, 0, "X"},
        {-1, 0, 0, 0, "the sign of the axis is ignored"},
        {1, 1, 0, 0, "X wins over Y"},
        {0.001, 0, 5, 0, "only zero or non-zero counts"},
        {0, 1, 0, 1, "Y"},
        {0, -3, 7, 1, "Y wins over Z"},
        {0, 0, 1, 2, "Z"},
        {0, 0, 0, 2, "no axis gives Z"},
    };
    for (const auto& k : cases) {
        // Both angles start from a fresh sample, so no turn builds on another, and the negative
        // one exposes a lost sign.
        for (double angle : {30.0, -75.0}) {
            Matrix m = sampleMatrix();
            rotateMatrix(m.data(), angle, k.x, k.y, k.z);
            SCOPED_TRACE(k.why);
            expectNear(m, rotatedReference(sampleMatrix(), angle, k.axis));
        }
    }
}

TEST(RotateMatrix, KeepsTranslationAndBottomRow) {
    Matrix m = sampleMatrix();
    translateMatrix(m.data(), 5, 0, 0);
    // If the turn also reached the translation column, 90 degrees about Y would give x = -200 and
    // z = -8 instead of 8 and -200.
    rotateMatrix(m.data(), 90, 0, 1, 0);
    // The model turns about its own origin, now 5 units to the right of where it was.
    EXPECT_DOUBLE_EQ(m[12], 8.0);
    EXPECT_DOUBLE_EQ(m[13], -4.0);
    EXPECT_DOUBLE_EQ(m[14], -200.0);
    // Compared exactly, because the bottom row has to stay untouched for the matrix to remain
    // affine.
    EXPECT_EQ(m[3], 0.0);
    EXPECT_EQ(m[7], 0.0);
    EXPECT_EQ(m[11], 0.0);
    EXPECT_EQ(m[15], 1.0);
}

TEST(RotateMatrix, ManySmallStepsAccumulateWithoutRenormalising) {
    Matrix m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // 180 steps of 2 degrees make one full turn, so the product must return to the identity with
    // less than 1e-12 of drift.
    for (int i = 0; i < 180; ++i) rotateMatrix(m.data(), 2.0, 0, 0, 1);
    expectNear(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-12);
    rotateMatrix(m.data(), 90.0, 1, 0, 0);
    // X: eye y goes to eye z.
    EXPECT_NEAR(m[5], 0.0, 1e-12);
    EXPECT_NEAR(m[6], 1.0, 1e-12);
}

TEST(TranslateMatrix, AddsToTheTranslationColumnOnly) {
    Matrix m = sampleMatrix();
    translateMatrix(m.data(), 1.5, -2.0, 0.5);
    Matrix expected = sampleMatrix();
    expected[12] += 1.5, expected[13] -= 2.0, expected[14] += 0.5;
    // Exact equality holds because both sides perform the same double additions.
    EXPECT_EQ(m, expected);
}

TEST(ProjectionAspect, DegenerateSizesKeepTheLastValidRatio) {
    // projectionAspect updates this variable, so the calls below form a sequence: 800 by 400
    // stores 2.0, the three degenerate sizes return it unchanged, and 333 by 1000 replaces it.
    double lastValid = SceneState{}.lastValidAspect;
    EXPECT_DOUBLE_EQ(projectionAspect(0, 0, lastValid), 1024.0 / 768.0);
    EXPECT_DOUBLE_EQ(projectionAspect(800, 400, lastValid), 2.0);
    EXPECT_DOUBLE_EQ(projectionAspect(640, 0, lastValid), 2.0);
    EXPECT_DOUBLE_EQ(projectionAspect(0, 480, lastValid), 2.0);
    EXPECT_DOUBLE_EQ(projectionAspect(-5, 100, lastValid), 2.0);
    EXPECT_DOUBLE_EQ(projectionAspect(333, 1000, lastValid), 0.333);
    EXPECT_DOUBLE_EQ(lastValid, 0.333);
}

TEST_F(GlTest, CameraOfTheFirstViewShowsModelXUpAndZTowardTheViewer) {
    const auto camera = cameraSetupFor(kelvor::testing::kTestSceneScale);
    EXPECT_DOUBLE_EQ(camera.eyePosition[2], 200.0);
    // The length of 400 does not affect the view, since gluLookAt normalises the up vector.
    EXPECT_DOUBLE_EQ(camera.upVector[0], 400.0);
    EXPECT_FLOAT_EQ(camera.lightPosition[0], 100.0f);
    EXPECT_FLOAT_EQ(camera.lightPosition[3], 0.0f);
    glMatrixMode(GL_MODELVIEW);
    // gluLookAt multiplies the current matrix, so anything left there would end up in the result.
    glLoadIdentity();
    gluLookAt(camera.eyePosition[0], camera.eyePosition[1], camera.eyePosition[2], camera.viewCentre[0],
              camera.viewCentre[1], camera.viewCentre[2], camera.upVector[0], camera.upVector[1], camera.upVector[2]);
    expectNear(modelView(), kelvor::testing::lookAtMatrix(), kGlTolerance);
}

TEST_F(GlTest, RotateViewAndTranslateViewChangeTheModelViewMatrix) {
    loadModelView(sampleMatrix());
    rotateView(40.0, 0, 0, 1);
    expectNear(modelView(), rotatedReference(sampleMatrix(), 40.0, 2), kGlTolerance);

    // Reloaded so that the 40 degree turn does not carry into the translation check.
    loadModelView(sampleMatrix());
    translateView(5, 0, -2);
    Matrix expected = sampleMatrix();
    expected[12] += 5, expected[14] -= 2;
    expectNear(modelView(), expected, kGlTolerance);

    // Equal to glRotated applied on the eye side.
    loadModelView(sampleMatrix());
    rotateView(25.0, 1, 0, 0);
    const Matrix ours = modelView();
    // GL multiplies on the right, so rotating first and then multiplying by the sample gives
    // rotation times sample.
    glLoadIdentity();
    glRotated(25.0, 1, 0, 0);
    glMultMatrixd(sampleMatrix().data());
    Matrix gl = modelView();
    gl[12] = ours[12], gl[13] = ours[13], gl[14] = ours[14];  // glRotated turns the translation too
    expectNear(ours, gl, kGlTolerance);
}

TEST_F(GlTest, ReshapeStoresTheSizeAndKeepsTheAspectOfAZeroHeight) {
    auto aspectOfProjection = [] {
        double p[16];
        glGetDoublev(GL_PROJECTION_MATRIX, p);
        return p[5] / p[0];  // gluPerspective: p0 = f / aspect, p5 = f
    };
    ::testing::internal::CaptureStdout();
    // The valid size must come first: it stores the 4:3 ratio that the zero height then falls back
    // on.
    onMainReshape(800, 600);
    EXPECT_NEAR(aspectOfProjection(), 800.0 / 600.0, 1e-6);
    onMainReshape(800, 0);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "800 600\n800 0\n");
    EXPECT_EQ(scene.windowWidth, 800);
    EXPECT_EQ(scene.windowHeight, 0);
    EXPECT_NEAR(aspectOfProjection(), 800.0 / 600.0, 1e-6);
    EXPECT_TRUE(std::isfinite(aspectOfProjection()));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    // The viewport takes the real height of 0 even though the projection keeps the earlier ratio.
    EXPECT_EQ(viewport[3], 0);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    // Replaces the zero height just stored in the scene with a usable size.
    onMainReshape(1024, 768);
}

TEST_F(GlTest, FieldOfViewShowsInTheProjectionOfTheNextFrame) {
    scene.fieldOfView = 45.0;
    applyMainProjection(scene);
    double p[16];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    // This entry is the cotangent of half the field of view, about 2.41421 for 45 degrees, and
    // does not depend on the window's aspect.
    EXPECT_NEAR(p[5], 1.0 / std::tan(22.5 * kPi / 180.0), 1e-6);
    // Near 1 and far 8000.
    EXPECT_NEAR(p[10], -(8000.0 + 1.0) / (8000.0 - 1.0), 1e-6);
}

}  // namespace
}  // namespace kelvor
