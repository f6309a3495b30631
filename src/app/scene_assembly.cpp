// The second half of the main routine: the main window, the fixed GL state, the
// textures and display lists in their fixed order, the surface, then the GLUT event
// loop, or in batch mode one picture and the end of the process.
#include "app/scene_assembly.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/computed_run.h"
#include "app/exit_actions.h"
#include "app/input_file_location.h"
#include "app/startup.h"
#include "app/structure_loader.h"
#include "app/termination_signals.h"
#include "gl/frame_capture.h"
#include "model/noise_image.h"
#include "state/scene_state.h"
#include "gl/molecule_lists.h"
#include "gl/screenshot_gl.h"
#include "gl/textures_gl.h"
#include "gl/cut_plane_gl.h"
#include "gl/surface_lists_gl.h"
#include "gl/bitmap_text.h"
#include "viewer/display.h"
#include "viewer/export_actions.h"
#include "viewer/glut_adapter.h"
#include "gl/gl_errors.h"
#include "viewer/main_window.h"

namespace kelvor {

namespace {

const char* glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

void printDriverReport() {
    std::printf("______3D_information______________________________\nVendor:%s\n", glText(GL_VENDOR));
    std::printf("Renderer:%s\n", glText(GL_RENDERER));
    std::printf("GLVersion:%s\n", glText(GL_VERSION));
    const auto* glu = reinterpret_cast<const char*>(gluGetString(GLU_VERSION));
    std::printf("GLUVersion:%s\n", glu ? glu : "");
    std::printf("__________________________________________________\n");
}

void setFixedGlState(SceneState& scene) {
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    scene.displayListBase = glGenLists(kDisplayListCount);
    const GLfloat specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glAlphaFunc(GL_GREATER, 0.001f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glMaterialf(GL_FRONT, GL_SHININESS, 127.0f);
    checkGlError();
}

// The reflection image: the PPM file of the settings when one is named (located
// through the open-file dialog when it does not read), else the noise image.
void makeTextures(SceneState& scene) {
    scene.textureImage.pixels = makeNoiseImage(kNoiseImageSize, kNoiseImageSize);
    scene.textureImage.width = kNoiseImageSize;
    scene.textureImage.height = kNoiseImageSize;
    if (!scene.reflectionTexturePath.empty()) {
        std::printf("Try to open %s for pseudo reflection.\n", scene.reflectionTexturePath.c_str());
        std::fflush(stdout);
        if (readPpmTexture(scene, scene.reflectionTexturePath, scene.textureImage) != 0) {
            LocatedFile located = locateInputFile(scene.reflectionTexturePath, "rb");
            if (located.file) std::fclose(located.file);
            scene.reflectionTexturePath = located.path;
            // A second failure keeps the noise image; uploadTextures reserves the names.
            readPpmTexture(scene, scene.reflectionTexturePath, scene.textureImage);
        }
    } else {
        reserveTextureNames(scene);
    }
    uploadTextures(scene, scene.textureImage);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    buildContourTexture(scene);
    checkGlError();
}

// The screenshot drawn offscreen at the asked size: the scene is drawn as for a window
// of that size, so the projection keeps the picture's proportions, and text, panels
// and line widths scale with the height as the molecule does.
bool writeOffscreenScreenshot(SceneState& scene, ViewerState& viewer, const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "--size: no valid picture size was given; no picture written.\n");
        return false;
    }
    const int savedWidth = scene.windowWidth, savedHeight = scene.windowHeight;
    std::vector<std::uint8_t> pixels;
    std::string error;
    scene.windowWidth = width;
    scene.windowHeight = height;
    scene.pictureScale = offscreenPictureScale(height, savedHeight);
    const bool drawn = renderOffscreen(
        width, height, [&scene, &viewer] { renderFrame(scene, viewer); }, pixels, error);
    // The view state is taken with the window's size in force again.
    scene.pictureScale = 1.0;
    scene.windowWidth = savedWidth;
    scene.windowHeight = savedHeight;
    applyMainProjection(scene);
    if (!drawn) {
        std::fprintf(stderr, "Can not draw the %dx%d picture for %s: %s\n", width, height, path.c_str(),
                     error.c_str());
        return false;
    }
    return writePictureAndViewState(scene, path, width, height, pixels.data());
}

[[noreturn]] void finishBatchRun(SceneState& scene, ViewerState& viewer) {
    const CommandLineOptions& options = startupOptions();
    int status = 0;
    if (scene.mainWindow != 0) glutSetWindow(scene.mainWindow);
    if (!scene.batchScreenshotPath.empty()) {
        const bool sized = options.pictureWidth != 0 || options.pictureHeight != 0;
        const bool ok = sized ? writeOffscreenScreenshot(scene, viewer, scene.batchScreenshotPath, options.pictureWidth,
                                                         options.pictureHeight)
                              : writeScreenshot(scene, scene.batchScreenshotPath,
                                                [&scene, &viewer] { renderFrame(scene, viewer); });
        if (!ok) status = 1;
    }
    if (!options.pdfPath.empty()) {
        renderFrame(scene, viewer);  // the projection and deferred work of a frame, as in the viewer
        if (!exportPdfTo(scene, viewer.display, options.pdfPath)) status = 1;
    }
    if (!options.moviePath.empty() && !recordMovieTo(scene, viewer, options.moviePath)) status = 1;
    if (!writeHistogramAndMesh(scene, options.histogramPath)) status = 1;
    // Files written along the way (stored surface, range files, statistics, view state)
    // that failed have said so already.
    if (scene.surfaces.failedWrites != 0) status = 1;
    if (const int signal = caughtTerminationSignal()) {
        std::fprintf(stderr, "kelvor: ended by signal %d.\n", signal);
        status = 128 + signal;
    }
    std::fflush(stdout);
    endRun(status);
}

// Loads the view-state file of --view into the fresh scene; a file that cannot be
// used ends the run, since the picture asked for could not be made.
void applyStartupView(SceneState& scene) {
    const std::string& path = startupOptions().viewPath;
    if (path.empty()) return;
    std::string error;
    if (!loadAndApplyViewState(scene, path, error)) {
        std::fprintf(stderr, "--view %s: %s\n", path.c_str(), error.c_str());
        std::fflush(stderr);
        std::exit(1);
    }
}

}  // namespace

namespace {

// With `windowless`, the current GL context (a framebuffer of the window's size) takes
// the window's place.
void assembleSceneIn(SceneState& scene, ViewerState& viewer, int argc, char** argv, StartupReading* reading,
                     bool windowless) {
    attachViewer(scene, viewer);
    // The window is made while the grid files are still read (it needs nothing of
    // them); the camera and lights wait for the scene scale.
    const int window = windowless ? 0 : openMainWindow(scene, argc, argv, scene.batchMode);
    if (windowless) openWindowlessView(scene);
    if (reading)
        finishStartup(scene, *reading, [&scene, window] {
            if (window != 0) discardMainWindow(scene, window);
        });
    setUpMainView(scene.sceneScale);
    setWindowTeardown([&scene] { destroyViewerWindows(scene); });
    setMovieTeardown([&viewer] { finishMovieOnExit(viewer.movie); });
    printDriverReport();

    scene.boxEdgeXf = static_cast<float>(scene.boxEdgeX);
    checkGlError();
    selectFont(scene, scene.labelFontIndex);
    checkGlError();
    std::fflush(stdout);

    setFixedGlState(scene);
    makeTextures(scene);

    compileMoleculeLists(scene, [&scene] { loadStructure(scene); });
    if (scene.storedSurfacePath.empty()) rebuildCutPlaneList(scene);
    buildSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
    std::printf("\n\n");
    std::fflush(stdout);
}

}  // namespace

void assembleScene(SceneState& scene, ViewerState& viewer, int argc, char** argv, StartupReading* reading) {
    assembleSceneIn(scene, viewer, argc, argv, reading, false);
}

void runBatchWithoutWindow(SceneState& scene, ViewerState& viewer, StartupReading& reading) {
    setQuitAction([](int status) { std::exit(status); });
    char name[] = "kelvor";
    char* argv[] = {name, nullptr};
    assembleSceneIn(scene, viewer, 1, argv, &reading, true);
    applyStartupView(scene);
    finishBatchRun(scene, viewer);
}

void runViewer(SceneState& scene, ViewerState& viewer, StartupReading& reading, int argc, char** argv) {
    // The quit key and the menu end the run here, on the main thread, so that the
    // exit actions run in their order.
    setQuitAction([](int status) { std::exit(status); });
    catchTerminationSignals();
    assembleScene(scene, viewer, argc, argv, &reading);
    applyStartupView(scene);
    if (scene.batchMode) finishBatchRun(scene, viewer);
    watchTerminationSignals();
    glutMainLoop();
    std::exit(0);
}

}  // namespace kelvor
