// Pixels of a drawn frame for movies and pictures: the window's back buffer, or an
// offscreen framebuffer of any size the GL implementation allows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvor {

// Reads the rectangle (0, 0, width, height) of the back buffer of a double-buffered
// window (the front buffer of a single-buffered one) as RGB bytes, bottom row first,
// rows of width * 3 bytes. Call it after drawing and before the buffer swap: after a
// swap the back buffer is undefined, and some drivers read the front buffer as black.
// The read buffer and pack alignment are restored afterwards.
void readBackBufferRgb(int width, int height, std::vector<std::uint8_t>& pixels);

// The colour buffer a frame just drawn is in: the back buffer of a double-buffered
// surface, else the one drawn to (the front of a window, the back of a pbuffer).
unsigned drawnColourBuffer();

// The largest offscreen picture this context can draw (width, height).
struct OffscreenLimit {
    int width = 0;
    int height = 0;
};
OffscreenLimit offscreenLimit();

// A framebuffer object with an RGBA colour buffer and a depth/stencil buffer. While
// bound, drawing goes into it with the viewport set to its size.
class OffscreenTarget {
public:
    OffscreenTarget() = default;
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // Needs a current GL context. Sizes above offscreenLimit() or not positive are
    // refused with a message giving the limit.
    bool create(int width, int height, std::string& error);
    // Makes the target the draw and read framebuffer and sets the viewport to it; the
    // previous framebuffer, read/draw buffers and viewport come back with unbind().
    void bind();
    void unbind();
    // RGB bytes, bottom row first. Only while bound.
    void readRgb(std::vector<std::uint8_t>& pixels) const;

    int width() const { return width_; }
    int height() const { return height_; }
    bool valid() const { return framebuffer_ != 0; }

private:
    void release();
    unsigned framebuffer_ = 0;
    unsigned colour_ = 0;
    unsigned depth_ = 0;
    int width_ = 0;
    int height_ = 0;
    int savedFramebuffer_ = 0;
    int savedDrawBuffer_ = 0;
    int savedReadBuffer_ = 0;
    int savedViewport_[4] = {0, 0, 0, 0};
    bool bound_ = false;
};

// Draws one picture offscreen: creates the target, binds it, calls draw (which sets its
// own projection for width x height), reads the pixels (bottom row first) and restores
// the window as the drawing target.
bool renderOffscreen(int width, int height, const std::function<void()>& draw, std::vector<std::uint8_t>& pixels,
                     std::string& error);

}  // namespace kelvor
