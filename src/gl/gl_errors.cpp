// Reporting of OpenGL errors: printed, never fatal.
#include "gl/gl_errors.h"

#include <GL/glu.h>

#include <cstdio>

namespace kelvor {

bool checkGlError() {
    GLenum err = glGetError();
    if (err == GL_NO_ERROR) return false;
    std::fprintf(stderr, "OpenGL Error: %s\n", reinterpret_cast<const char*>(gluErrorString(err)));
    return true;
}

}  // namespace kelvor
