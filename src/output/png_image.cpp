/*
 * Writes and reads 8-bit RGB PNG files through libpng's simplified API, where one png_image struct
 * carries size, format and error text. Writing goes through a temporary file that replaceFile puts
 * in place only if the callback reports no failure. Reading fills a local buffer first and hands
 * it over at the end.
 */
#include "output/png_image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/replace_file.h"

namespace kelvor {

bool isPngName(const std::string& path) {
    // Shorter names must leave here, as size() - 4 would wrap around below.
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".png";
}

Expected<void> writePng(const std::string& path, int width, int height, const std::uint8_t* rgb, RowOrder order) {
    if (width <= 0 || height <= 0 || !rgb)
        return Error{path, 0, "no picture to write (" + std::to_string(width) + " x " + std::to_string(height) + ")"};
    // Computed in 64 bits because 3 * width can overflow an int; the largest width that passes is
    // 715827882.
    const long long stride = 3LL * width;
    if (stride > std::numeric_limits<png_int_32>::max()) return Error{path, 0, "the picture is too wide for PNG"};
    const std::optional<std::string> failure = replaceFile(path, [&](const std::string& temp) -> std::optional<std::string> {
        FILE* file = std::fopen(temp.c_str(), "wb");
        if (!file) return std::string("can not create a file beside ") + path + ": " + std::strerror(errno);
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.width = static_cast<png_uint_32>(width);
        image.height = static_cast<png_uint_32>(height);
        image.format = PNG_FORMAT_RGB;
        // A negative row stride tells libpng that the buffer holds the bottom row first.
        const png_int_32 rowStride = static_cast<png_int_32>(order == RowOrder::TopFirst ? stride : -stride);
        const bool written = png_image_write_to_stdio(&image, file, 0, rgb, rowStride, nullptr) != 0;
        std::string reason = written ? "" : image.message;
        png_image_free(&image);
        // Closing flushes buffered data, so a full disk may show only here; both results must be
        // good before the file is moved into place.
        const bool closed = std::fclose(file) == 0;
        if (written && !closed) reason = std::string("writing failed: ") + std::strerror(errno);
        if (!written || !closed) return reason;
        return std::nullopt;
    });
    if (failure) return Error{path, 0, *failure};
    return {};
}

bool readPng(const std::string& path, RgbImage& out, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE depends on the format, so that is set first. The zeroed buffer also serves as
    // the background: with no colour given, libpng blends transparent pixels onto it, which makes
    // them black.
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    // The output is touched only after a full read, so a failure leaves the caller's picture as it
    // was.
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels = std::move(pixels);
    return true;
}

}  // namespace kelvor
