// The generated reflection image (a random walk along the diagonals per channel).
#include "model/noise_image.h"

#include <cmath>

namespace kelvor {

std::vector<unsigned char> makeNoiseImage(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::vector<unsigned char> image(rowBytes * static_cast<std::size_t>(height));
    NoiseRandom random(666);
    for (int p = 0; p < height; ++p) {
        for (int q = 0; q < width; ++q) {
            const std::size_t at = p * rowBytes + static_cast<std::size_t>(q) * 3;
            for (int c = 0; c < 3; ++c) {
                if (p == 0 || q == 0) {
                    image[at + c] = 32;
                    continue;
                }
                // Double precision as the generator's definition computes it; the
                // quotient u/32767 reaches 1 only for u = 32767, giving r = 32.
                const int u = random.next();
                const int r = static_cast<int>(std::floor(u / 32767.0 * 32.0));
                const int before = image[at - rowBytes - 3 + c];
                image[at + c] = static_cast<unsigned char>((before + r - 16) & 0xff);
            }
        }
    }
    return image;
}

}  // namespace kelvor
