// Screenshots: the main window's pixels read back and written as a PPM file.
#include "gl/screenshot_gl.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "state/scene_state.h"
#include "output/ppm.h"
#include "gl/gl_errors.h"

namespace kelvor {

bool writeScreenshot(const std::string& path, const std::function<void()>& renderFrame) {
    std::string file = screenshotFileName(path);
    int w = screenshotDimension(scene.windowWidth);
    int h = screenshotDimension(scene.windowHeight);

    checkGlError();
    GLint savedReadBuffer = 0, savedPackAlignment = 4;
    GLboolean doubleBuffered = GL_FALSE;
    glGetIntegerv(GL_READ_BUFFER, &savedReadBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedPackAlignment);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    if (renderFrame) {
        renderFrame();
        // The frame just drawn is in the back buffer until the swap; read it there.
        glReadBuffer(doubleBuffered ? GL_BACK : GL_FRONT);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    if (w > 0 && h > 0) glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    checkGlError();
    glPixelStorei(GL_PACK_ALIGNMENT, savedPackAlignment);
    glReadBuffer(static_cast<GLenum>(savedReadBuffer));

    std::string error;
    if (!writePpmFromBottomUp(file, w, h, pixels.data(), error)) {
        std::fprintf(stderr, "Can not write the screenshot %s: %s.\n", file.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace kelvor
