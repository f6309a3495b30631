// PNG pictures through libpng: screenshots and offscreen figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"

namespace kelvor {

enum class RowOrder { TopFirst, BottomFirst };

// Whether a screenshot name asks for PNG: it ends in ".png" (any letter case).
bool isPngName(const std::string& path);

// Writes width x height RGB pixels (rows of width * 3 bytes, no padding) as an 8-bit
// PNG. `order` says which row the data start with (glReadPixels delivers the bottom
// row first); the file always holds the top row first. The picture goes to a temporary
// file beside `path` that is renamed into place, so a failed write leaves an existing
// file as it was. A failure's message is the reason, without the file's name.
Expected<void> writePng(const std::string& path, int width, int height, const std::uint8_t* rgb, RowOrder order);

// Reads a PNG as 8-bit RGB, top row first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};
bool readPng(const std::string& path, RgbImage& image, std::string& error);

}  // namespace kelvor
