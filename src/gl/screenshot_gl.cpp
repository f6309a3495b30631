// Screenshots: the main window's pixels read back and written as a PPM or PNG file,
// followed by the view-state file of the same view.
#include "gl/screenshot_gl.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "state/output_guard.h"
#include "gl/frame_capture.h"
#include "gl/gl_errors.h"
#include "output/png_image.h"
#include "output/ppm.h"
#include "state/scene_state.h"

namespace kelvor {

// The matrix is read from GL, not from the scene, so the context must be current and its
// model-view matrix must still be that of the view to be saved.
ViewState currentViewState(const SceneState& scene) {
    ViewState state;
    glGetFloatv(GL_MODELVIEW_MATRIX, state.matrix.data());
    for (int i = 0; i < 3; ++i) {
        state.backgroundColor[i] = scene.backgroundColor[i];
        state.textColor[i] = scene.textColor[i];
    }
    ViewSwitches& s = state.switches;
    s.showAtoms = scene.showAtoms;
    s.showBonds = scene.showBonds;
    s.showLabels = scene.showLabels;
    s.showSurface = scene.showSurface;
    s.showLegend = scene.showLegend;
    s.reflectionOn = scene.reflectionOn;
    s.contourMapOn = scene.contourMapOn;
    s.ellipsoidMode = scene.ellipsoidMode;
    s.transparencyOn = scene.transparencyOn;
    s.niceTransparency = scene.niceTransparency;
    s.ellipsoidsEnabled = scene.ellipsoidsEnabled;
    s.ellipsoidProbability = scene.ellipsoidProbability;
    s.labelFontIndex = scene.labelFontIndex;
    return state;
}

double offscreenPictureScale(int pictureHeight, int windowHeight) {
    if (pictureHeight <= 0 || windowHeight <= 0) return 1.0;
    // The cast comes before the division: 900 over 600 gives 1.5, where integer division would
    // give 1.
    return static_cast<double>(pictureHeight) / windowHeight;
}

bool writePictureAndViewState(SceneState& scene, const std::string& path, int width, int height,
                              const unsigned char* rgbBottomUp) {
    const bool png = isPngName(path);
    // From here on the final name counts, not the requested one: the clash check, the writers and
    // the messages all use it.
    const std::string file = png ? path : screenshotFileName(path);
    // Checked before a writer opens the file, because writing would overwrite an input the scene
    // came from.
    if (const std::string clash = outputIsAnInput(scene, file); !clash.empty()) {
        std::fprintf(stderr, "Can not write the screenshot %s: %s.\n", file.c_str(), clash.c_str());
        return false;
    }
    // OpenGL delivers the bottom row first, so both writers are told to turn the rows round.
    const Expected<void> picture = png ? writePng(file, width, height, rgbBottomUp, RowOrder::BottomFirst)
                                       : writePpmFromBottomUp(file, width, height, rgbBottomUp);
    if (!picture) {
        std::fprintf(stderr, "Can not write the screenshot %s: %s.\n", file.c_str(), picture.error().message.c_str());
        return false;
    }
    // A view-state file that cannot be written does not spoil the picture; say so.
    if (const Expected<void> view = writeViewStateFile(kViewStateFileName, currentViewState(scene)); !view) {
        std::fprintf(stderr, "Can not write %s: %s\n", kViewStateFileName, view.error().message.c_str());
        // The failure is counted in the scene, but the result stays true, since the picture itself
        // was written.
        ++scene.surfaces.failedWrites;
    }
    return true;
}

bool writeScreenshot(SceneState& scene, const std::string& path, const std::function<void()>& renderFrame) {
    // A window 1023 pixels wide gives a picture 1008 wide; the pixels beyond that are left out.
    int w = screenshotDimension(scene.windowWidth);
    int h = screenshotDimension(scene.windowHeight);

    // Checked here and again after the readback, so that an error left by earlier drawing is not
    // taken for one of this function.
    checkGlError();
    // Both settings are global GL state that the readback changes; they are put back below so that
    // later reads behave as before.
    GLint savedReadBuffer = 0, savedPackAlignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &savedReadBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedPackAlignment);
    if (renderFrame) {
        renderFrame();
        // The frame just drawn is in the back buffer until the swap; read it there.
        glReadBuffer(drawnColourBuffer());
    }
    // With alignment 1 the rows follow each other without padding, w * 3 bytes each, which is the
    // layout the vector is sized for.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    if (w > 0 && h > 0) glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    checkGlError();
    glPixelStorei(GL_PACK_ALIGNMENT, savedPackAlignment);
    glReadBuffer(static_cast<GLenum>(savedReadBuffer));

    return writePictureAndViewState(scene, path, w, h, pixels.data());
}

}  // namespace kelvor
