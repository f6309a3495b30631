// Raw PPM ("P6", 8-bit RGB) images: the reader of reflection textures and the writer of
// screenshots. Pixels are RGB bytes, rows of width*3 bytes; a file holds the top row first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/scene_types.h"
#include "platform/error.h"

namespace kelvor {

// Parses a whole PPM file held in memory. The first line must be exactly "P6\n" (a
// "P6\r\n" line is rejected); then header lines of at most 255 characters are skipped
// until one starts with two unsigned numbers (width, height), then until one starts
// with a number (the maximum sample value, which must be 255); the samples follow that
// line's line feed. A failure's message is the reason, without the file's name.
Expected<TextureImage> parsePpm(std::string_view data);

// Reads `path` into `image`. Returns 0 on success, 1 on failure after printing
// "Can not open <path>." or "Format Error!" followed by a line naming the file and the
// fault on standard error. Reserves no texture names (see readPpmTexture in textures_gl).
int readPpm(const std::string& path, TextureImage& image);

// The screenshot file name: ".ppm" appended unless the path contains ".ppm" anywhere.
std::string screenshotFileName(const std::string& path);

// The picture size of a screenshot: each window dimension rounded down to a multiple of 16.
inline int screenshotDimension(int windowDimension) {
    return windowDimension > 0 ? windowDimension / 16 * 16 : 0;
}

// Writes a P6 file from pixels as glReadPixels delivers them (bottom row first, rows of
// width*3 bytes, no padding): the file gets the top row first. A failure (the file cannot
// be created or written) has the reason as its message, without the file's name.
Expected<void> writePpmFromBottomUp(const std::string& path, int width, int height, const std::uint8_t* pixels);

}  // namespace kelvor
