// Raw PPM reading and writing.
#include "output/ppm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/replace_file.h"

namespace kelvor {

namespace {

// Header lines are read as a 256-byte line buffer would read them: up to and including
// the line feed, or 255 bytes when the line is longer.
constexpr std::size_t kHeaderLineMax = 255;
// Images beyond this many sample bytes are refused rather than allocated.
constexpr std::size_t kMaxSampleBytes = std::size_t{1} << 30;

class LineReader {
public:
    explicit LineReader(std::string_view data) : data_(data) {}
    bool next(std::string_view& line) {
        if (pos_ >= data_.size()) return false;
        std::size_t limit = std::min(kHeaderLineMax, data_.size() - pos_);
        std::size_t nl = data_.substr(pos_, limit).find('\n');
        std::size_t len = nl == std::string_view::npos ? limit : nl + 1;
        line = data_.substr(pos_, len);
        pos_ += len;
        return true;
    }
    std::size_t position() const { return pos_; }

private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Parses an unsigned decimal number after optional white space; `allowSign` accepts a
// leading '+' or '-'. Values beyond `limit` saturate to limit + 1 so they fail later checks.
bool parseInteger(std::string_view s, std::size_t& pos, long long& out, bool allowSign) {
    constexpr long long limit = 1LL << 40;
    std::size_t p = pos;
    while (p < s.size() && isSpace(s[p])) ++p;
    bool negative = false;
    if (allowSign && p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    if (p >= s.size() || !isDigit(s[p])) return false;
    long long value = 0;
    while (p < s.size() && isDigit(s[p])) {
        if (value <= limit) value = value * 10 + (s[p] - '0');
        ++p;
    }
    if (value > limit) value = limit + 1;
    out = negative ? -value : value;
    pos = p;
    return true;
}

}  // namespace

Expected<TextureImage> parsePpm(std::string_view data) {
    // The reason alone: the caller names the file.
    auto fail = [](std::string reason) { return Error{"", 0, std::move(reason)}; };
    LineReader reader(data);
    std::string_view line;
    if (!reader.next(line) || line.substr(0, 3) != "P6\n") return fail("the first line is not \"P6\"");

    long long width = -1, height = -1;
    while (reader.next(line)) {
        std::size_t pos = 0;
        long long w, h;
        if (parseInteger(line, pos, w, false) && parseInteger(line, pos, h, false)) {
            width = w;
            height = h;
            break;
        }
    }
    if (width < 0) return fail("no line with the image width and height");

    long long maxValue = -1;
    bool haveMaxValue = false;
    while (reader.next(line)) {
        std::size_t pos = 0;
        if (parseInteger(line, pos, maxValue, true)) {
            haveMaxValue = true;
            break;
        }
    }
    if (!haveMaxValue) return fail("no line with the maximum sample value");
    if (maxValue != 255) return fail("maximum sample value " + std::to_string(maxValue) + ", only 255 is supported");
    if (width <= 0 || height <= 0 ||
        static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 3 > kMaxSampleBytes)
        return fail("unusable image size " + std::to_string(width) + " x " + std::to_string(height));

    std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    std::size_t available = data.size() - reader.position();
    if (available < needed)
        return fail("the samples end after " + std::to_string(available) + " of " + std::to_string(needed) + " bytes");
    const unsigned char* first = reinterpret_cast<const unsigned char*>(data.data() + reader.position());
    TextureImage image;
    image.pixels.assign(first, first + needed);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    return image;
}

int readPpm(const std::string& path, TextureImage& image) {
    std::string data;
    if (readWholeFile(path, data)) {
        std::fprintf(stderr, "Can not open %s.\n", path.c_str());
        return 1;
    }
    Expected<TextureImage> parsed = parsePpm(data);
    if (!parsed) {
        std::fprintf(stderr, "Format Error!\n%s: %s.\n", path.c_str(), parsed.error().message.c_str());
        return 1;
    }
    image = std::move(parsed).value();
    return 0;
}

std::string screenshotFileName(const std::string& path) {
    if (path.find(".ppm") != std::string::npos) return path;
    return path + ".ppm";
}

Expected<void> writePpmFromBottomUp(const std::string& path, int width, int height, const std::uint8_t* pixels) {
    if (width < 0 || height < 0) return Error{path, 0, "negative image size"};
    // The picture is made whole in memory and replaces the file in one checked write,
    // so that a full disk keeps the earlier picture instead of leaving half of one.
    char header[64];
    const int headerSize = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", width, height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::string file;
    file.reserve(static_cast<std::size_t>(headerSize) + rowBytes * static_cast<std::size_t>(height));
    file.append(header, static_cast<std::size_t>(headerSize));
    for (int row = height - 1; row >= 0 && rowBytes > 0; --row)
        file.append(reinterpret_cast<const char*>(pixels) + static_cast<std::size_t>(row) * rowBytes, rowBytes);
    if (std::optional<std::string> failure = replaceFileWithText(path, file)) return Error{path, 0, *failure};
    return {};
}

}  // namespace kelvor
