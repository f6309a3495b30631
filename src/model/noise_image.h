// The generated reflection image: a 512 x 512 RGB colour noise streaked along the
// diagonals, used as the sphere-map texture when no reflection image is configured.
// Rows of width*3 bytes, row 0 first; byte (p*width + q)*3 + c is channel c of row p, column q.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvor {

inline constexpr int kNoiseImageSize = 512;

// The linear congruential generator the image is drawn with (state*214013 + 2531011
// modulo 2^32; each draw yields bits 16..30 of the new state, 0..32767).
class NoiseRandom {
public:
    explicit NoiseRandom(std::uint32_t seed) : state_(seed) {}
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7fffu);
    }

private:
    std::uint32_t state_;
};

// Makes the image: row 0 and column 0 are grey 32; every other channel is the same
// channel of the upper-left diagonal neighbour plus r - 16 (mod 256), with
// r = floor(u / 32767 * 32) for the next draw u of the generator seeded with 666.
// Byte-identical in every run.
std::vector<unsigned char> makeNoiseImage(int width = kNoiseImageSize, int height = kNoiseImageSize);

}  // namespace kelvor
