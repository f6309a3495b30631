// The display: the view-direction rule, the order in which drawScene calls the
// display lists and draws its overlays, the label and surface list chosen for a view,
// and the deferred work of a frame.
#include "viewer/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "gl/surface_lists_gl.h"
#include "support/viewer_gl_fixture.h"
#include "viewer/keyboard.h"

namespace kelvor {
namespace {

using kelvor::testing::collapseBitmaps;
using kelvor::testing::compileMarkerList;
using kelvor::testing::feedbackEvents;
using kelvor::testing::GlTest;

// Checks which display lists a frame draws, in what order, and what it leaves behind in GL and the
// viewer state. The first tests call plain functions and need no window. DrawSceneTest fills the
// list slots with markers, so that a frame drawn in feedback mode yields the slot numbers in
// drawing order, with -1 for bitmap text. The remaining tests draw real frames and look at pixels,
// state or polygon counts. The direction stored by one frame is the fallback for the next, so
// successive draws in a test can depend on each other.
TEST(ViewDirectionRule, PicksTheLargestComponentWithItsSign) {
    struct Case {
        float a, b, c;
        // Directions run from 1 to 6 as +X, -X, +Y, -Y, +Z, -Z. Outside the zero rows, previous
        // differs from expected, so merely returning it would fail.
        int previous, expected;
        const char* why;
    };
    const Case cases[] = {
        {0.9f, 0.1f, 0.1f, 3, 1, "+X"},
        {-0.9f, 0.1f, 0.1f, 3, 2, "-X"},
        {0.1f, 0.9f, -0.2f, 1, 3, "+Y"},
        {0.1f, -0.9f, 0.2f, 1, 4, "-Y"},
        {0.1f, 0.2f, 0.9f, 1, 5, "+Z"},
        {0.1f, 0.2f, -0.9f, 1, 6, "-Z"},
        {0.6f, -0.6f, 0.2f, 1, 4, "|a| = |b| goes to b"},
        {-0.6f, 0.6f, 0.2f, 1, 3, "|a| = |b| goes to b, positive"},
        {0.7f, 0.1f, -0.7f, 3, 1, "|c| = |t| keeps t"},
        {0.1f, -0.5f, 0.5f, 1, 4, "|c| = |b| keeps b"},
        {0.0f, 0.0f, 0.0f, 4, 4, "a zero row keeps the previous direction"},
        {0.0f, 0.0f, 0.0f, 6, 6, "a zero row keeps the previous direction"},
        {-0.0f, 0.0f, -0.0f, 2, 2, "negative zeros are zero"},
        {0.0f, 0.0f, 1e-30f, 2, 5, "any non-zero component decides"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(viewDirectionForRow(k.a, k.b, k.c, k.previous), k.expected) << k.why;
}

TEST(ViewDirectionRule, SlotsAndLabelVariantsOfEachDirection) {
    // Indexed by direction minus 1. The first surface and label slots stand apart from the others,
    // so a slot cannot be computed as a plain offset from the direction.
    const int surfaceSlots[6] = {3, 7, 8, 9, 10, 11};
    const int labelSlots[6] = {2, 17, 13, 16, 14, 15};
    const int labelVariants[6] = {0, 5, 1, 4, 2, 3};
    for (int d = 1; d <= 6; ++d) {
        EXPECT_EQ(surfaceSlotForDirection(d), surfaceSlots[d - 1]) << d;
        EXPECT_EQ(labelSlotForDirection(d), labelSlots[d - 1]) << d;
        EXPECT_EQ(labelVariantForDirection(d), labelVariants[d - 1]) << d;
        // The label list of a slot holds variant 0 (slot 2) or slot - 12.
        const int slot = labelSlotForDirection(d);
        EXPECT_EQ(slot == 2 ? 0 : slot - 12, labelVariantForDirection(d)) << d;
    }
}

TEST(ScreenshotCountdown, CapturesOnTheSixthFrameAfterTheRequest) {
    int pending = 1;  // the s key
    std::vector<bool> captured;
    int redisplays = 0;
    for (int frame = 0; frame < 8; ++frame) {
        bool redisplay = false;
        captured.push_back(advanceScreenshotCountdown(pending, &redisplay));
        // The bool adds 0 or 1, so this counts the calls that asked for another frame. redisplay
        // is reset in each pass, or an earlier request would be counted again.
        redisplays += redisplay;
    }
    EXPECT_EQ(captured, (std::vector<bool>{false, false, false, false, false, true, false, false}));
    EXPECT_EQ(redisplays, 5);  // five more frames are drawn before the capture
    EXPECT_EQ(pending, 0);
}

TEST(CutPlanePrompt, FollowsThePickCount) {
    std::string text = "old";
    EXPECT_TRUE(formatCutPlanePrompt(1, "C1", "O1", text));
    EXPECT_EQ(text, "Now click on 1st atom !");
    EXPECT_TRUE(formatCutPlanePrompt(2, "C1", "O1", text));
    EXPECT_EQ(text, "C1 Now click on 2nd atom !");
    EXPECT_TRUE(formatCutPlanePrompt(3, "C1", "O1", text));
    EXPECT_EQ(text, "C1--O1  Now click on 3rd atom and wait!");
    // A count beyond the three picks returns false and leaves the text untouched, so the last
    // prompt is still there.
    EXPECT_FALSE(formatCutPlanePrompt(4, "C1", "O1", text));
    EXPECT_EQ(text, "C1--O1  Now click on 3rd atom and wait!");
}

class DrawSceneTest : public GlTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because the markers go into the lists of the scene it
        // prepares.
        GlTest::SetUp();
        for (int slot = 0; slot < kDisplayListCount; ++slot) compileMarkerList(scene, slot);
    }
    std::vector<int> listOrder() {
        // A run of text characters is collapsed to one -1, so the expected orders do not depend on
        // the length of the text.
        return collapseBitmaps(feedbackEvents([this] { drawScene(scene, viewer.display); }));
    }
};

// In the expected order 4 is the legend, -1 the text strip, 1 the bonds, 0 the atoms, 10 the
// surface sorted for this view and 2 the labels.
TEST_F(DrawSceneTest, OverlaysComeFirstThenTheSceneListsInTheirOrder) {
    // Look-at view: model +X up (labels 1 -> slot 2), +Z toward the viewer (surface 5 -> slot 10).
    EXPECT_EQ(listOrder(), (std::vector<int>{4, -1, 1, 0, 10, 2}));
}

TEST_F(DrawSceneTest, SwitchesSelectTheLists) {
    struct Case {
        const char* what;
        void (*set)(SceneState&);
        std::vector<int> expected;
    };
    // Slot 18 is the cut plane, 5 the line bonds and 6 the ellipsoids. Bonds and atoms are chosen
    // separately, so ellipsoid mode with ellipsoids disabled still takes slot 5 but draws the
    // spheres of slot 0.
    const Case cases[] = {
        {"cut plane after the surface", [](SceneState& scene) { scene.showCutPlane = 1; }, {4, -1, 1, 0, 10, 18, 2}},
        {"cut plane first",
         [](SceneState& scene) {
             scene.showCutPlane = 1;
             scene.cutPlaneFirst = 1;
         },
         {4, -1, 1, 0, 18, 10, 2}},
        {"ellipsoids and line bonds", [](SceneState& scene) { scene.ellipsoidMode = 1; }, {4, -1, 5, 6, 10, 2}},
        {"ellipsoid mode without ellipsoids keeps spheres",
         [](SceneState& scene) {
             scene.ellipsoidMode = 1;
             scene.ellipsoidsEnabled = 0;
         },
         {4, -1, 5, 0, 10, 2}},
        {"FAST draws the one surface list", [](SceneState& scene) { scene.niceTransparency = 0; }, {4, -1, 1, 0, 3, 2}},
        {"everything hidden but the text strip",
         [](SceneState& scene) {
             scene.showLegend = scene.showBonds = scene.showAtoms = scene.showSurface = scene.showLabels = 0;
         },
         {-1}},
    };
    for (const auto& k : cases) {
        scene = SceneState{};  // each case from a fresh scene on the window
        // Replacing the scene also drops what the set-up stored in it, so the set-up is run again,
        // markers included, before the switches are changed.
        SetUp();
        k.set(scene);
        EXPECT_EQ(listOrder(), k.expected) << k.what;
    }
}

TEST_F(DrawSceneTest, LabelAndSurfaceListsFollowTheViewDirection) {
    const int labelSlots[6] = {2, 17, 13, 16, 14, 15};
    const int surfaceSlots[6] = {3, 7, 8, 9, 10, 11};
    for (int d = 1; d <= 6; ++d) {
        // Row 1 (entries 1, 5, 9) and row 2 (entries 2, 6, 10) pointing along the axis of d.
        std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -200, 1};
        const int axis = (d - 1) / 2;
        const double sign = d % 2 == 1 ? 1.0 : -1.0;
        for (int k = 0; k < 3; ++k) {
            // The other components stay at 0.15 or below in size, so the axis entry of 1 decides.
            // For d = 4 the rows are (0.05, -1, 0.15) and (-0.1, -1, -0.1), which gives surface
            // slot 9 and label slot 16.
            m[4 * k + 1] = k == axis ? sign : 0.1 * (k + 1) * 0.5;
            m[4 * k + 2] = k == axis ? sign : -0.1;
        }
        loadModelView(m);
        const auto order = listOrder();
        // The size is asserted before entries 4 and 5 are read, the surface and the labels at the
        // end of the order.
        ASSERT_EQ(order.size(), 6u);
        EXPECT_EQ(order[4], surfaceSlots[d - 1]) << "direction " << d;
        EXPECT_EQ(order[5], labelSlots[d - 1]) << "direction " << d;
        EXPECT_EQ(viewer.display.labelViewDirection, d);
        EXPECT_EQ(viewer.display.surfaceViewDirection, d);
    }
}

TEST_F(DrawSceneTest, TiedDepthRowAndThenAZeroOneKeepTheSortedList) {
    // Depth row (0.6, -0.6, 0.2): |a| = |b| gives -Y, slot 9.
    std::array<double, 16> m{0, 1, 0.6, 0, -1, 0, -0.6, 0, 0, 0, 0.2, 0, 0, 0, -200, 1};
    loadModelView(m);
    EXPECT_EQ(listOrder()[4], 9);
    // With the depth row zero the direction left by the previous draw, 4, is used again, so the
    // first draw must come before this.
    m[2] = m[6] = m[10] = 0;
    loadModelView(m);
    EXPECT_EQ(listOrder()[4], 9);
    EXPECT_EQ(viewer.display.surfaceViewDirection, 4);
}

TEST_F(DrawSceneTest, PicturesOfAnotherSizeDrawLegendAndLabelsAtOnce) {
    // The legend and label lists hold text of the window's size; a larger picture
    // draws them directly (with no surface and no atoms here they draw nothing).
    scene.pictureScale = 2.0;
    EXPECT_EQ(listOrder(), (std::vector<int>{-1, 1, 0, 10}));
    scene.ellipsoidMode = 1;
    EXPECT_EQ(listOrder(), (std::vector<int>{-1, 5, 6, 10}));
    // Line width and point size must be back at 1 after a picture drawn at twice the scale, or
    // they would carry over into later drawing.
    GLfloat width = 0, size = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(size, 1.0f);
    scene.pictureScale = 1.0;
    EXPECT_EQ(listOrder(), (std::vector<int>{4, -1, 5, 6, 10, 2}));
}

TEST_F(DrawSceneTest, RestoresMatricesLightingAndBlending) {
    double projectionBefore[16], projectionAfter[16];
    applyMainProjection(scene);
    glGetDoublev(GL_PROJECTION_MATRIX, projectionBefore);
    const auto modelViewBefore = modelView();
    drawScene(scene, viewer.display);
    glGetDoublev(GL_PROJECTION_MATRIX, projectionAfter);
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(projectionAfter[i], projectionBefore[i]) << i;
    EXPECT_EQ(modelView(), modelViewBefore);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Reads one pixel of the back buffer.
std::array<int, 3> pixelAt(int x, int y) {
    unsigned char rgb[3];
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

TEST_F(GlTest, LegendListIsDrawnWithoutBlendingInTheLeftStrip) {
    // A half-transparent red square over the whole legend viewport.
    glNewList(scene.displayListBase + kSlotLegend, GL_COMPILE);
    // Blending with alpha 0.5 would mix background into the red, so a pure 255, 0, 0 shows that it
    // was off for this list.
    glColor4f(1.0f, 0.0f, 0.0f, 0.5f);
    glRectf(0.0f, 0.0f, 1.0f, 1.0f);
    glEndList();
    renderFrame(scene, viewer);
    EXPECT_EQ(pixelAt(35, 400), (std::array<int, 3>{255, 0, 0}));  // unblended
    // Columns 69 and 71 lie on either side of the strip's right edge. The background 0.2, 0.2, 0.3
    // becomes 51, 51, 76 in bytes.
    EXPECT_EQ(pixelAt(69, 700), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixelAt(71, 700), (std::array<int, 3>{51, 51, 76}));  // background beside it
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(GlTest, TextStripIsDrawnInTheInverseOfTheBackground) {
    renderFrame(scene, viewer);
    std::vector<unsigned char> strip(static_cast<std::size_t>(400) * 25 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 400, 25, GL_RGB, GL_UNSIGNED_BYTE, strip.data());
    int textPixels = 0, otherPixels = 0;
    for (std::size_t i = 0; i < strip.size(); i += 3) {
        const int r = strip[i], g = strip[i + 1], b = strip[i + 2];
        if (r == 51 && g == 51 && b == 76) continue;  // background (0.2, 0.2, 0.3)
        // The inverse of the background is 0.8, 0.8, 0.7, or 204, 204, 178.5 in bytes; the
        // tolerance of 1 covers the rounding.
        if (std::abs(r - 204) <= 1 && std::abs(g - 204) <= 1 && std::abs(b - 178) <= 1)
            ++textPixels;
        else
            ++otherPixels;
    }
    EXPECT_GT(textPixels, 100);  // the credit line
    EXPECT_EQ(otherPixels, 0);
}

TEST_F(GlTest, FramesPerSecondShowOnlyWhileRotating) {
    // The events are not collapsed here, so a character counts as one; comparing two draws cancels
    // the text that both contain.
    auto bitmapCount = [this] {
        const auto events = feedbackEvents([this] { drawScene(scene, viewer.display); });
        return std::count(events.begin(), events.end(), -1);
    };
    scene.framesPerSecond = 12.5;
    const auto still = bitmapCount();
    scene.rotating = 1;
    const auto turning = bitmapCount();
    EXPECT_EQ(viewer.display.framesPerSecondText, " 12.50 FPS");
    EXPECT_EQ(turning, still + 10);  // one bitmap per character of " 12.50 FPS"
}

TEST_F(GlTest, ChosenColourReachesBackgroundOrTextOnTheNextFrame) {
    viewer.display.colorChoicePending = 1;
    viewer.display.colorChoiceForBackground = 1;
    viewer.display.chosenColor = {1.0f, 0.5f, 0.0f};
    displayFrame();
    EXPECT_EQ(viewer.display.colorChoicePending, 0);
    EXPECT_FLOAT_EQ(scene.backgroundColor[0], 1.0f);
    EXPECT_FLOAT_EQ(scene.backgroundColor[1], 0.5f);
    EXPECT_FLOAT_EQ(scene.backgroundColor[2], 0.0f);
    EXPECT_FLOAT_EQ(scene.backgroundColor[3], 1.0f);

    viewer.display.colorChoicePending = 1;
    viewer.display.colorChoiceForBackground = 0;
    viewer.display.chosenColor = {0.0f, 0.0f, 1.0f};
    scene.textColor[3] = 0.75f;
    displayFrame();
    EXPECT_FLOAT_EQ(scene.textColor[2], 1.0f);
    EXPECT_FLOAT_EQ(scene.textColor[0], 0.0f);
    EXPECT_FLOAT_EQ(scene.textColor[3], 0.75f);  // alpha unchanged
    EXPECT_FLOAT_EQ(scene.backgroundColor[0], 1.0f);
}

// Counts the polygons a list draws (feedback mode).
int polygonsOfSlot(SceneState& scene, int slot) {
    // If the values did not fit, glRenderMode would return a negative number, the loop would not
    // run and the count would be 0.
    std::vector<GLfloat> buffer(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    drawSurfaceSlot(scene, slot);
    const GLint n = glRenderMode(GL_RENDER);
    int polygons = 0;
    for (GLint i = 0; i < n;) {
        const auto token = static_cast<GLint>(buffer[i]);
        if (token == GL_POLYGON_TOKEN) {
            ++polygons;
            // Token, vertex count, then three floats per vertex: a triangle takes 2 + 3 * 3 = 11
            // values. A wrong step here would read coordinates as tokens.
            i += 2 + static_cast<int>(buffer[i + 1]) * 3;
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 2;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 7;
        } else {
            // The remaining tokens, such as points and bitmaps, carry one vertex: 1 + 3 values.
            i += 4;
        }
    }
    return polygons;
}

TEST_F(GlTest, RebuildRequestedByTheIsoValueWindowRunsInTheNextFrame) {
    // The engine writes its range file into the working directory.
    const auto home = std::filesystem::current_path();
    const auto work = std::filesystem::temp_directory_path() / ("kelvor_display_" + std::to_string(::getpid()));
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    // A sphere of radius 3 grid steps in an 8^3 grid of 4 A edges.
    constexpr int n = 8;
    scene.gridNx = scene.gridNy = scene.gridNz = n;
    scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 4.0;
    scene.boxEdgeXf = 4.0f;
    scene.aspectXY = scene.aspectXZ = 1.0;
    scene.sceneScale = 40.0f;
    ASSERT_TRUE(scene.isoGridValues.resize(n * n * n));
    // i runs fastest: point (1, 2, 3) is at 1 + 8 * (2 + 8 * 3) = 209. The value is the distance
    // from the grid middle 3.5, so the level 3 is a sphere; it stays half a step inside the outer
    // grid points and is therefore closed.
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                scene.isoGridValues[i + n * (j + n * k)] =
                    static_cast<float>(std::sqrt((i - 3.5) * (i - 3.5) + (j - 3.5) * (j - 3.5) + (k - 3.5) * (k - 3.5)));
    scene.isoValue = scene.isoValue2 = 3.0f;
    viewer.display.surfaceRebuildPending = 1;
    ::testing::internal::CaptureStdout();
    displayFrame();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(viewer.display.surfaceRebuildPending, 0);
    EXPECT_NE(printed.find("Isosurface1| Isosurface2| Isosurface3| Isosurface4| Isosurface5| Isosurface6| legend|"),
              std::string::npos)
        << printed;
    const int polygons = polygonsOfSlot(scene, kSlotSurface1);
    EXPECT_GT(polygons, 20);
    for (int slot : {kSlotSurface2, kSlotSurface3, kSlotSurface4, kSlotSurface5, kSlotSurface6})
        EXPECT_EQ(polygonsOfSlot(scene, slot), polygons) << "slot " << slot;

    // Q rebuilds at once; FAST then builds the one list and switches blending off.
    scene.niceTransparency = 0;
    ::testing::internal::CaptureStdout();
    onKey(scene, viewer, 'Q', 0, 0);
    const std::string rebuilt = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.quadMode, 0);
    EXPECT_NE(rebuilt.find("Isosurface1| legend|"), std::string::npos) << rebuilt;
    EXPECT_EQ(scene.transparencyOn, 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));  // the common tail follows transparencyOn

    // Going back first keeps the process from standing in a directory that is being deleted.
    std::filesystem::current_path(home);
    std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace kelvor
