#include "gl/headless_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstring>
#include <string>


namespace kelvor {

namespace {

bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0')) return true;
    return false;
}

// The surfaceless platform needs nothing of the machine; a device of the device
// platform (Mesa lists its software device there too) is the second choice.
EGLDisplay softwareDisplay() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (hasExtension(client, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
    }
    if (hasExtension(client, "EGL_EXT_platform_device")) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT devices[16];
        EGLint count = 0;
        if (queryDevices != nullptr && queryDevices(16, devices, &count)) {
            for (EGLint i = 0; i < count; ++i) {
                EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                if (display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr)) return display;
            }
        }
    }
    return EGL_NO_DISPLAY;
}

}  // namespace

bool openHeadlessContext(int width, int height, std::string& error) {
    EGLDisplay display = softwareDisplay();
    if (display == EGL_NO_DISPLAY) {
        error = "EGL offers neither the surfaceless nor the device platform (is Mesa's libegl-mesa0 installed?)";
        return false;
    }
    // A pbuffer, not a framebuffer object: it has the colour format of the window's
    // visual (8 bits per colour, no alpha), and blending rounds by the format, so only
    // such a surface gives the window's pixels to the last bit.
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                             EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 0,
                             EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLint count = 0;
    EGLConfig configs[64];
    if (!eglBindAPI(EGL_OPENGL_API) || !eglChooseConfig(display, wanted, configs, 64, &count) || count < 1) {
        error = "EGL offers no desktop OpenGL here";
        return false;
    }
    // Sizes are lower bounds, and deeper colours sort first: 10 bits per colour would
    // round the colours otherwise.
    EGLConfig config = nullptr;
    for (EGLint i = 0; i < count && config == nullptr; ++i) {
        auto attribute = [&](EGLint name) {
            EGLint value = -1;
            eglGetConfigAttrib(display, configs[i], name, &value);
            return value;
        };
        if (attribute(EGL_RED_SIZE) == 8 && attribute(EGL_GREEN_SIZE) == 8 && attribute(EGL_BLUE_SIZE) == 8 &&
            attribute(EGL_ALPHA_SIZE) == 0)
            config = configs[i];
    }
    if (config == nullptr) {
        error = "EGL offers no 8-bit RGB surface for desktop OpenGL here";
        return false;
    }
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context)) {
        error = "EGL could not make an OpenGL context with a picture of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels";
        return false;
    }
    // Never released: the context draws until the process ends, as the window's does.
    return true;
}

}  // namespace kelvor
