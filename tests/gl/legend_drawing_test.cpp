// The legend as the display shows it: slot 4 called in a 70-pixel-wide panel; the bar's
// pixels, the labels' colours and the projection the legend leaves behind.
#include "state/surface_session.h"
#include "gl/legend_drawing.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "support/colours_gl_fixture.h"
#include "surface/colour_gradient.h"
#include "surface/colour_maps.h"
#include "surface/surface_builder.h"
#include "gl/surface_lists_gl.h"

namespace kelvor {
namespace {

// Compiles the legend into its display list, calls that list in a narrow panel and reads pixels
// and matrices back. A test sets the value range, colours and units on the scene and builder
// first, then calls compileLegendList, then draws, because a compiled list keeps the values it was
// built with and any later change needs another compile. Positions in the legend are fractions of
// the panel, so the checks multiply them by the panel's width or height to find a pixel.
constexpr int kPanelWidth = 70;
constexpr int kPanelHeight = testing_gl::kWindowHeight;

class LegendDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        testing_gl::ensureDisplayLists(scene);
        testing_gl::showUnitCube();
        scene.surfaces.gradient = ColorGradient{};
        // Deliberately different in shape from the panel: the perspective test relies on these two
        // numbers, not the viewport, giving the aspect ratio.
        scene.windowWidth = 400;
        scene.windowHeight = 200;
        scene.currentFontIndex = 2;  // 8 x 13
        scene.legendUnitFactor = 1.0;
        scene.legendUnitLabel = "e/Ang";
        builder.valueMin = -1.0f;
        builder.valueMax = 1.0f;
        builder.coloursPending = 0;
    }

    // Draws slot 4 in the legend panel with blending off, as the display does.
    void drawPanel() {
        glViewport(0, 0, kPanelWidth, kPanelHeight);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCallList(scene.displayListBase + kSlotLegend);
        glFinish();
    }

    SurfaceBuilder builder;

    SceneState scene;
};

std::array<int, 3> expectedPixel(const GradientRgba& c) {
    return {static_cast<int>(std::lround(c[0] * 255)), static_cast<int>(std::lround(c[1] * 255)),
            static_cast<int>(std::lround(c[2] * 255))};
}

TEST_F(LegendDrawing, BarRunsFromTheFirstToTheLastStop) {
    compileLegendList(scene, builder);
    drawPanel();
    const int x = static_cast<int>(0.11 * kPanelWidth);
    const int bottom = static_cast<int>(std::ceil(0.55 * kPanelHeight));
    // Rounding up at the bottom and down at the top keeps only rows that lie entirely inside the
    // bar, so no edge row mixed with background is compared.
    const int top = static_cast<int>(std::floor((0.55 + 255 * 0.00156) * kPanelHeight)) - 1;

    // Below the bar: background.
    auto below = testing_gl::pixelAt(x, bottom - 3);
    EXPECT_EQ(below[0] + below[1] + below[2], 0);

    // Every row shows the gradient colour of its value (smooth shading between 256 steps).
    for (int y = bottom; y <= top; ++y) {
        // Inverts the bar's layout: the row's centre gives a step number p, with 0.00156 of the
        // height per step, and each step is 0.0039 of the range of 2. Step 100 gives -1 + 100 *
        // 0.0039 * 2 = -0.22; step 255 gives 0.989, just below the maximum.
        double p = ((y + 0.5) / kPanelHeight - 0.55) / 0.00156;
        float value = static_cast<float>(-1.0 + p * 0.0039 * 2.0);
        auto want = expectedPixel(gradientColour(scene.surfaces.gradient, value, -1.0f, 1.0f));
        auto got = testing_gl::pixelAt(x, y);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 3) << "row " << y << " channel " << c;
    }
    // The ends: practically stop 0 and stop 5 (the bar stops 0.55 % short of the top value).
    auto first = testing_gl::pixelAt(x, bottom);
    auto last = testing_gl::pixelAt(x, top);
    auto stop0 = expectedPixel(scene.surfaces.gradient.gradientStops[0]);
    auto stop5 = expectedPixel(scene.surfaces.gradient.gradientStops[5]);
    auto stop4 = expectedPixel(scene.surfaces.gradient.gradientStops[4]);
    auto distance = [](const auto& a, const auto& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    // The distance adds up three channels. The top end gets a wider limit because the bar stops
    // short of the last stop, and the check against stop 4 shows that the bar runs through the
    // final segment instead of ending one stop early.
    EXPECT_LE(distance(first, stop0), 6);
    EXPECT_LE(distance(last, stop5), 20);
    EXPECT_GT(distance(last, stop4), 100);
}

// The labels read on the background in print: every lit label pixel, measured from the
// framebuffer, has a WCAG contrast of at least 4.5 : 1 with the background pixels, on
// dark, light and middle backgrounds and whatever the text colour.
TEST_F(LegendDrawing, LabelsContrastWithTheBackground) {
    struct Case { std::array<float, 4> background, text; };
    const Case cases[] = {
        {{0.2f, 0.2f, 0.3f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},  // the defaults
        {{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},  // white on white would vanish
        {{0.5f, 0.5f, 0.5f, 1.0f}, {0.6f, 0.6f, 0.6f, 1.0f}},
        {{0.0f, 0.0f, 0.0f, 1.0f}, {0.2f, 0.0f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        scene.backgroundColor = c.background;
        scene.textColor = c.text;
        scene.surfaces.gradient.colourMap = ColourMapId::RedWhiteBlue;
        // Compiled again for each case, after both colours are set, so the label colours can
        // follow them. The panel is cleared by hand here because drawPanel() clears to black.
        compileLegendList(scene, builder);
        glViewport(0, 0, kPanelWidth, kPanelHeight);
        glClearColor(c.background[0], c.background[1], c.background[2], 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCallList(scene.displayListBase + kSlotLegend);
        glFinish();
        // Read back from a corner instead of computed from the case, so that rounding to bytes is
        // already included and the exact comparison p == bg below works.
        const auto bg = testing_gl::pixelAt(kPanelWidth - 1, 2);
        const std::array<double, 3> bgColour{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0};
        // The factor and unit must match the scene's legendUnitFactor and legendUnitLabel, and the
        // range the builder's, or the rows searched would not be those of the drawn labels.
        auto labels = legendLabels(builder.valueMin, builder.valueMax, 1.0, "e/Ang");
        for (int q = 0; q < kLegendLabelCount; ++q) {
            int y0 = static_cast<int>(labels[q].y * kPanelHeight);
            int lit = 0;
            // 21 is the highest contrast ratio possible, so any lit pixel can only lower it. A
            // label that was not drawn would keep it and pass, which is why the number of lit
            // pixels is checked as well.
            double worst = 21.0;
            for (int y = y0; y < y0 + 10; ++y)
                for (int x = static_cast<int>(0.2 * kPanelWidth) + 1; x < kPanelWidth; ++x) {
                    auto p = testing_gl::pixelAt(x, y);
                    if (p == bg) continue;
                    ++lit;
                    worst = std::min(worst, contrastRatio({p[0] / 255.0, p[1] / 255.0, p[2] / 255.0}, bgColour));
                }
            EXPECT_GT(lit, 5) << "label " << q;
            EXPECT_GE(worst, 4.5) << "label " << q << " on background " << bg[0] << " " << bg[1] << " " << bg[2];
        }
    }
}

TEST_F(LegendDrawing, LeavesTheScenePerspective) {
    compileLegendList(scene, builder);
    drawPanel();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    GLdouble got[16], want[16];
    glGetDoublev(GL_PROJECTION_MATRIX, got);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The aspect ratio is 2, from the scene's window of 400 by 200, although the viewport is only
    // 70 pixels wide. GL builds the reference matrix itself, between push and pop, after the
    // legend's own projection has been read.
    gluPerspective(29.0, 400.0 / 200.0, 50.0, 800.0);
    glGetDoublev(GL_PROJECTION_MATRIX, want);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_1D));
}

TEST_F(LegendDrawing, EmptyRangeAndMissedPlaneStillDraw) {
    struct Case {
        // The first range has zero width, which cannot be divided by; the second is inverted, with
        // the minimum far above the maximum.
        float lo, hi;
    } cases[] = {{2.0f, 2.0f}, {1e38f, -1e38f}};
    for (const auto& c : cases) {
        builder.valueMin = c.lo;
        builder.valueMax = c.hi;
        compileLegendList(scene, builder);
        drawPanel();
        // Three quarters of the height lies inside the bar, which spans about 0.55 to 0.95, so any
        // colour other than the black background shows that it was drawn.
        auto p = testing_gl::pixelAt(static_cast<int>(0.11 * kPanelWidth), kPanelHeight * 3 / 4);
        EXPECT_GT(p[0] + p[1] + p[2], 0) << c.lo << " " << c.hi;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace kelvor
