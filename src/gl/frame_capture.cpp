// Reads drawn frames back as tightly packed RGB bytes, from the window's own buffer or from a
// framebuffer object of a chosen size. OffscreenTarget goes through create, bind, drawing, readRgb
// and unbind in that order, and renderOffscreen runs the whole sequence for one picture. The
// target keeps the caller's framebuffer, buffers and viewport between bind and unbind. The define
// has to come before the GL headers, which declare the framebuffer functions only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include "gl/frame_capture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>

namespace kelvor {

void readBackBufferRgb(int width, int height, std::vector<std::uint8_t>& pixels) {
    // Negative sizes count as 0, so the caller gets an empty vector and not a huge allocation.
    pixels.assign(static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) * 3, 0);
    if (width <= 0 || height <= 0) return;
    GLint savedReadBuffer = 0, savedAlignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &savedReadBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
    glReadBuffer(drawnColourBuffer());
    // The default alignment of 4 would pad rows: 5 pixels make 15 bytes but would be written as
    // 16, running past the end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
    glReadBuffer(static_cast<GLenum>(savedReadBuffer));
}

unsigned drawnColourBuffer() {
    GLboolean doubleBuffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffered);
    if (doubleBuffered) return GL_BACK;
    GLint drawBuffer = GL_FRONT;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    // A single-buffered surface may draw to its front or its back, so the context is asked.
    return static_cast<GLenum>(drawBuffer);
}

OffscreenLimit offscreenLimit() {
    GLint renderbuffer = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // A picture has to fit both limits: a renderbuffer limit of 16384 with a viewport limit of
    // 8192 gives 8192.
    return {std::min(renderbuffer, viewport[0]), std::min(renderbuffer, viewport[1])};
}

OffscreenTarget::~OffscreenTarget() {
    // Unbinding comes first, while the saved state can still be put back; release only deletes the
    // GL objects.
    if (bound_) unbind();
    release();
}

void OffscreenTarget::release() {
    if (depth_) glDeleteRenderbuffers(1, &depth_);
    if (colour_) glDeleteRenderbuffers(1, &colour_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    // Zeroed names make a second release do nothing and make valid() return false.
    depth_ = colour_ = framebuffer_ = 0;
    width_ = height_ = 0;
}

bool OffscreenTarget::create(int width, int height, std::string& error) {
    // The old target is dropped before the size is checked, so a refused size also leaves the
    // object empty.
    if (bound_) unbind();
    release();
    const OffscreenLimit limit = offscreenLimit();
    if (width <= 0 || height <= 0 || width > limit.width || height > limit.height) {
        error = "An offscreen picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is not possible here; the largest is " + std::to_string(limit.width) + " x " +
                std::to_string(limit.height) + ".";
        return false;
    }
    // Clears errors left by earlier calls, so that the check after the setup reports only this
    // allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &framebuffer_);
    glGenRenderbuffers(1, &colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    const GLenum glError = glGetError();
    // Done before the result is tested, so success and failure both leave the caller's framebuffer
    // bound.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE || glError != GL_NO_ERROR) {
        release();
        error = "The GL implementation could not make an offscreen picture of " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels" + (glError == GL_OUT_OF_MEMORY ? " (out of memory)." : ".");
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void OffscreenTarget::bind() {
    // A second bind must not save again, or the target's own state would replace the caller's.
    if (!framebuffer_ || bound_) return;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer_);
    glGetIntegerv(GL_DRAW_BUFFER, &savedDrawBuffer_);
    glGetIntegerv(GL_READ_BUFFER, &savedReadBuffer_);
    glGetIntegerv(GL_VIEWPORT, savedViewport_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glViewport(0, 0, width_, height_);
    bound_ = true;
}

void OffscreenTarget::unbind() {
    if (!bound_) return;
    // The framebuffer goes back first because the draw and read buffer settings belong to
    // whichever framebuffer is bound.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer_));
    glDrawBuffer(static_cast<GLenum>(savedDrawBuffer_));
    glReadBuffer(static_cast<GLenum>(savedReadBuffer_));
    glViewport(savedViewport_[0], savedViewport_[1], savedViewport_[2], savedViewport_[3]);
    bound_ = false;
}

void OffscreenTarget::readRgb(std::vector<std::uint8_t>& pixels) const {
    pixels.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 0);
    // When not bound, the result is a zero-filled picture of the target's size.
    if (!bound_) return;
    GLint savedAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
}

bool renderOffscreen(int width, int height, const std::function<void()>& draw, std::vector<std::uint8_t>& pixels,
                     std::string& error) {
    OffscreenTarget target;
    if (!target.create(width, height, error)) return false;
    target.bind();
    if (draw) draw();
    // Pixels are copied out while the target is still bound; its GL objects are deleted when the
    // function returns.
    target.readRgb(pixels);
    target.unbind();
    return true;
}

}  // namespace kelvor
