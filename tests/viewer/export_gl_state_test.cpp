// Every way out of the window (pictures, the PDF page, movie frames, the histogram and
// the mesh) leaves the GL state as it found it: the next frame is drawn as if nothing
// had been exported.
#include "viewer/export_actions.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gl/cut_plane_gl.h"
#include "gl/frame_capture.h"
#include "gl/screenshot_gl.h"
#include "support/temp_work_dir.h"
#include "support/viewer_gl_fixture.h"
#include "viewer/analysis_actions.h"
#include "viewer/display.h"

namespace kelvor {
namespace {

using kelvor::testing::GlTest;

// The state a frame relies on, by name, so that a difference says what changed.
using GlStateRecord = std::vector<std::pair<std::string, std::vector<double>>>;

// Reads the GL state with queries alone and changes none of it. The entries go in by a fixed
// order, so two records can be compared position by position, and all values are widened to double
// so that switches, integers and reals share one type.
GlStateRecord recordGlState() {
    GlStateRecord record;
    const std::pair<const char*, GLenum> switches[] = {
        {"cull face", GL_CULL_FACE},
        {"blend", GL_BLEND},
        {"depth test", GL_DEPTH_TEST},
        {"lighting", GL_LIGHTING},
        {"light 0", GL_LIGHT0},
        {"texture 1D", GL_TEXTURE_1D},
        {"texture 2D", GL_TEXTURE_2D},
        {"texgen s", GL_TEXTURE_GEN_S},
        {"texgen t", GL_TEXTURE_GEN_T},
        {"alpha test", GL_ALPHA_TEST},
        {"normalize", GL_NORMALIZE},
        {"colour material", GL_COLOR_MATERIAL},
        {"scissor test", GL_SCISSOR_TEST},
        {"polygon offset", GL_POLYGON_OFFSET_FILL},
        {"fog", GL_FOG},
        {"line smooth", GL_LINE_SMOOTH},
        {"stencil test", GL_STENCIL_TEST},
        {"dither", GL_DITHER},
    };
    for (const auto& [name, cap] : switches) record.push_back({name, {glIsEnabled(cap) ? 1.0 : 0.0}});
    // The second number is how many values the query returns: polygon mode gives one for front and
    // one for back faces, the viewport gives x, y, width and height. It must match the query,
    // because that many values are copied into the record.
    const std::pair<const char*, std::pair<GLenum, int>> integers[] = {
        {"blend source", {GL_BLEND_SRC, 1}},
        {"blend destination", {GL_BLEND_DST, 1}},
        {"polygon mode", {GL_POLYGON_MODE, 2}},
        {"matrix mode", {GL_MATRIX_MODE, 1}},
        {"model-view stack depth", {GL_MODELVIEW_STACK_DEPTH, 1}},
        {"projection stack depth", {GL_PROJECTION_STACK_DEPTH, 1}},
        {"texture stack depth", {GL_TEXTURE_STACK_DEPTH, 1}},
        {"attribute stack depth", {GL_ATTRIB_STACK_DEPTH, 1}},
        {"bound 1D texture", {GL_TEXTURE_BINDING_1D, 1}},
        {"bound 2D texture", {GL_TEXTURE_BINDING_2D, 1}},
        {"viewport", {GL_VIEWPORT, 4}},
        {"draw framebuffer", {GL_DRAW_FRAMEBUFFER_BINDING, 1}},
        {"read framebuffer", {GL_READ_FRAMEBUFFER_BINDING, 1}},
        {"draw buffer", {GL_DRAW_BUFFER, 1}},
        {"read buffer", {GL_READ_BUFFER, 1}},
        {"pack alignment", {GL_PACK_ALIGNMENT, 1}},
        {"unpack alignment", {GL_UNPACK_ALIGNMENT, 1}},
        {"cull face mode", {GL_CULL_FACE_MODE, 1}},
        {"front face", {GL_FRONT_FACE, 1}},
        {"shade model", {GL_SHADE_MODEL, 1}},
        {"depth function", {GL_DEPTH_FUNC, 1}},
        {"depth write mask", {GL_DEPTH_WRITEMASK, 1}},
        {"colour write mask", {GL_COLOR_WRITEMASK, 4}},
        {"alpha function", {GL_ALPHA_TEST_FUNC, 1}},
        {"render mode", {GL_RENDER_MODE, 1}},
        {"list base", {GL_LIST_BASE, 1}},
    };
    for (const auto& [name, query] : integers) {
        // Four places suffice for the longest query in the table. One that returns more would
        // write past the end of this array, so such an entry needs a larger buffer.
        GLint values[4] = {0, 0, 0, 0};
        glGetIntegerv(query.first, values);
        record.push_back({name, std::vector<double>(values, values + query.second)});
    }
    const std::pair<const char*, std::pair<GLenum, int>> reals[] = {
        {"clear colour", {GL_COLOR_CLEAR_VALUE, 4}},
        {"alpha reference", {GL_ALPHA_TEST_REF, 1}},
        {"line width", {GL_LINE_WIDTH, 1}},
        {"point size", {GL_POINT_SIZE, 1}},
        {"projection matrix", {GL_PROJECTION_MATRIX, 16}},
        {"model-view matrix", {GL_MODELVIEW_MATRIX, 16}},
    };
    for (const auto& [name, query] : reals) {
        // Sixteen places hold a whole matrix; shorter queries fill only the front, and only their
        // own count is copied.
        GLdouble values[16] = {};
        glGetDoublev(query.first, values);
        record.push_back({name, std::vector<double>(values, values + query.second)});
    }
    // The texture environment mode belongs to the texture unit and has a query function of its
    // own, so it can't join the integer table.
    GLint environment = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    record.push_back({"texture environment", {double(environment)}});
    return record;
}

// The names whose values differ (matrices within `tolerance`, the rest exactly).
std::string differences(const GlStateRecord& before, const GlStateRecord& after, double tolerance) {
    std::string text;
    // Entries are paired by position and the name is taken from the first record, which works
    // because recordGlState pushes the same names in the same order at each call.
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        bool same = before[i].second.size() == after[i].second.size();
        // The tolerance applies to every entry. Switches, enums and depths differ by at least 1,
        // so 1e-4 still compares them exactly, and a tolerance of 0 asks for equality throughout.
        // The loop stops at the first value that differs.
        for (std::size_t k = 0; same && k < before[i].second.size(); ++k)
            same = std::fabs(before[i].second[k] - after[i].second[k]) <= tolerance;
        if (same) continue;
        // One line per changed entry with the values before and after: blending left on reads
        // "blend: 0.000000 -> 1.000000".
        text += before[i].first + ":";
        for (double v : before[i].second) text += " " + std::to_string(v);
        text += " ->";
        for (double v : after[i].second) text += " " + std::to_string(v);
        text += "\n";
    }
    return text;
}

// Builds one scene that draws as many parts of a frame as possible, so that state left over from
// an export has something to spoil. The test then works on the scene and viewer in place.
class ExportGlState : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        work_.emplace("kelvor_export_state");

        // A sphere of radius 3 grid steps in an 8^3 grid, coloured by the distance
        // along x, with its legend, the cut plane and its legend, contour lines and
        // the credit line: every part of a frame that sets GL state of its own.
        constexpr int n = 8;
        scene.gridNx = scene.gridNy = scene.gridNz = n;
        scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 4.0;
        scene.boxEdgeXf = 4.0f;
        scene.aspectXY = scene.aspectXZ = 1.0;
        scene.sceneScale = 40.0f;
        // The fill loops below index all 512 values, so a failed resize ends the setup here.
        ASSERT_TRUE(scene.isoGridValues.resize(n * n * n));
        ASSERT_TRUE(scene.mapGridValues.resize(n * n * n));
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // x runs fastest in the index. The centre lies at 3.5, between nodes, and the
                    // grid ends 3.5 steps away, so the surface at 3 closes inside it: along x at j
                    // = k = 3 the value is 2.60 at i = 6 and 3.57 at i = 7.
                    scene.isoGridValues[i + n * (j + n * k)] = static_cast<float>(
                        std::sqrt((i - 3.5) * (i - 3.5) + (j - 3.5) * (j - 3.5) + (k - 3.5) * (k - 3.5)));
                    // Runs from -3.5 to 3.5 along x, so the colours change sign across the middle
                    // of the sphere.
                    scene.mapGridValues[i + n * (j + n * k)] = static_cast<float>(i - 3.5);
                }
        scene.isoValue = scene.isoValue2 = 3.0f;
        scene.isoGridPath = "sphere.grd";
        scene.cutPlaneNormal = {0.0, 0.0, 1.0};
        scene.planeDistance = 0.0;
        scene.showCutPlane = 1;
        scene.showLegend = 1;
        scene.contourMapOn = 1;
        // The scene takes its window size from the viewport in force, so that the frame drawn and
        // the pixels read back cover the same area.
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        scene.windowWidth = viewport[2];
        scene.windowHeight = viewport[3];
        viewer.display.surfaceRebuildPending = 1;
        rebuildCutPlaneList(scene);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // This frame is drawn before anything is recorded, so work done only by a first frame
        // can't be mistaken for a change made by an export.
        renderFrame(scene, viewer);
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override { work_.reset(); }

    // Draws a frame and reads it back at the size held in the scene. An export that left another
    // window size behind would therefore also show up as a different picture.
    std::vector<std::uint8_t> framePixels() {
        renderFrame(scene, viewer);
        std::vector<std::uint8_t> pixels;
        readBackBufferRgb(scene.windowWidth, scene.windowHeight, pixels);
        return pixels;
    }

    // Optional so that the folder is made during SetUp and given up in TearDown, not with the
    // fixture object.
    std::optional<testing_support::TempWorkDir> work_;
};

// For each export and each culling setting: draw and record, export, record again, then draw once
// more and compare the pictures.
TEST_F(ExportGlState, EveryExportLeavesTheStateOfTheNextFrame) {
    struct Case {
        const char* name;
        std::function<bool(SceneState&, ViewerState&)> run;
        double matrixTolerance;  // the movie turns the view once round, in float steps
    };
    // Gives the exports a callback that draws a frame. The inner lambda refers to the caller's
    // scene and viewer, not to copies, so it sees size changes made after it was created.
    const auto frame = [](SceneState& s, ViewerState& v) { return [&s, &v] { renderFrame(s, v); }; };
    const Case cases[] = {
        {"PPM screenshot", [&](SceneState& s, ViewerState& v) { return writeScreenshot(s, "shot.ppm", frame(s, v)); },
         0.0},
        {"PNG screenshot", [&](SceneState& s, ViewerState& v) { return writeScreenshot(s, "shot.png", frame(s, v)); },
         0.0},
        {"screenshot of the frame drawn", [](SceneState& s, ViewerState&) { return writeScreenshot(s, "drawn.ppm"); },
         0.0},
        {"picture of another size",
         [&](SceneState& s, ViewerState& v) {
             std::vector<std::uint8_t> pixels;
             std::string error;
             const int width = s.windowWidth, height = s.windowHeight;
             s.windowWidth = 2 * width;
             s.windowHeight = 2 * height;
             s.pictureScale = 2.0;
             // The result is kept until the scale and the window size are put back, so a failed
             // drawing restores them too. The file is written only if the drawing succeeded.
             const bool ok = renderOffscreen(2 * width, 2 * height, frame(s, v), pixels, error);
             s.pictureScale = 1.0;
             s.windowWidth = width;
             s.windowHeight = height;
             return ok && writePictureAndViewState(s, "big.png", 2 * width, 2 * height, pixels.data());
         },
         0.0},
        {"PDF page", [](SceneState& s, ViewerState& v) { return exportPdfTo(s, v.display, "page.pdf"); }, 0.0},
        {"movie",
         [](SceneState& s, ViewerState& v) {
             // Four steps of 90 degrees make the full turn, which keeps the movie short.
             s.movieStepDegrees = 90.0;
             return recordMovieTo(s, v, "turn.avi");
         },
         1e-4},
        {"histogram",
         [](SceneState& s, ViewerState&) {
             // Success is judged by the file being there, as the call's own result isn't used.
             writeHistogramFromViewer(s);
             return std::filesystem::exists("histogram.png");
         },
         0.0},
        {"mesh",
         [](SceneState& s, ViewerState&) {
             s.meshPath = "surface.ply";
             writeMeshFromViewer(s);
             return std::filesystem::exists("surface.ply");
         },
         0.0},
    };
    // Culling is the user's (key C switches it): an export keeps it on or off.
    for (const bool culling : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (culling ? ", culling on" : ", culling off"));
            if (culling)
                glEnable(GL_CULL_FACE);
            else
                glDisable(GL_CULL_FACE);
            // The picture comes first because drawing may itself set state: the record then holds
            // what a finished frame leaves, which is what the export starts from.
            const std::vector<std::uint8_t> before = framePixels();
            const GlStateRecord state = recordGlState();
            const std::array<double, 16> view = modelView();
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
            const bool written = c.run(scene, viewer);
            const std::string errors = ::testing::internal::GetCapturedStderr();
            ::testing::internal::GetCapturedStdout();
            EXPECT_TRUE(written) << errors;
            // The state is recorded again before the view is reloaded or another frame is drawn,
            // since either could cover up a change. Empty text means that no entry differs.
            EXPECT_EQ(differences(state, recordGlState(), c.matrixTolerance), "");
            // The movie may bring the view back with small rounding errors. Loading the exact
            // matrix lets the pictures be compared byte for byte.
            loadModelView(view);
            // Compared as a plain truth value so that a failure prints the message and not pixel
            // values.
            EXPECT_TRUE(framePixels() == before) << "the next frame differs";
            // GL keeps an error until it is read, so this last check covers the export, both
            // frames and the state queries of this round.
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}

}  // namespace
}  // namespace kelvor
