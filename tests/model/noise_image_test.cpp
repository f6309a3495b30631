// The generated reflection image against values worked out by hand from the
// generator's definition (seed 666, state*214013 + 2531011, draw = bits 16..30).
#include "model/noise_image.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelvor {
namespace {

// 64-bit FNV-1a: each byte is mixed in by exclusive or before the multiplication, and the product
// wraps modulo 2^64. The result depends on the order of the bytes too.
std::uint64_t fnv1a(const std::vector<unsigned char>& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Rows lie one after another, 512 pixels of 3 bytes or 1536 bytes each, so this fits only the
// default size and checks no bounds.
int byteAt(const std::vector<unsigned char>& image, int p, int q, int c) {
    return image[static_cast<std::size_t>(p) * 1536 + static_cast<std::size_t>(q) * 3 + c];
}

TEST(NoiseRandom, FirstDrawsOfSeed666) {
    // The first state is 666 * 214013 + 2531011 = 145063669, and its bits from 16 upwards give
    // 2213.
    NoiseRandom random(666);
    for (int expected : {2213, 22734, 23992, 5052, 29849, 5559}) EXPECT_EQ(random.next(), expected);
}

TEST(NoiseImage, SizeAndGreyBorderOfRowZeroAndColumnZero) {
    const auto image = makeNoiseImage();
    ASSERT_EQ(image.size(), 512u * 512u * 3u);
    for (int i = 0; i < 512; ++i)
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(byteAt(image, 0, i, c), 32) << "row 0, column " << i;
            ASSERT_EQ(byteAt(image, i, 0, c), 32) << "column 0, row " << i;
        }
}

TEST(NoiseImage, PixelsAsComputedFromTheDefinition) {
    const auto image = makeNoiseImage();
    struct Case {
        int p, q;
        int rgb[3];
    };
    // (1,1): draws 2213, 22734, 23992 give r = 2, 22, 23 on top of 32 - 16.
    const Case cases[] = {
        {1, 1, {18, 38, 39}},     {1, 2, {20, 45, 21}},    {2, 2, {23, 25, 46}},
        {511, 511, {158, 64, 103}}, {300, 17, {68, 23, 61}}, {17, 300, {215, 43, 2}},
        {256, 256, {47, 172, 186}},
    };
    // Draws are used three per pixel along a row: (1,2) takes 5052, 29849 and 5559, which give 4,
    // 29 and 5 on top of 16.
    for (const auto& k : cases)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(byteAt(image, k.p, k.q, c), k.rgb[c]) << "pixel " << k.p << "," << k.q << " channel " << c;
}

TEST(NoiseImage, WholeImageMatchesTheReferenceChecksumInEveryRun) {
    // Two calls must agree, so no generator state may carry over from one to the next.
    const auto first = makeNoiseImage();
    const auto second = makeNoiseImage();
    EXPECT_EQ(first, second);
    EXPECT_EQ(fnv1a(first), 0xfa7dfb080feae8efull);
}

TEST(NoiseImage, EachChannelWalksAlongTheDiagonalBySixteenAtMost) {
    const auto image = makeNoiseImage();
    for (int p = 1; p < 512; ++p)
        for (int q = 1; q < 512; ++q)
            for (int c = 0; c < 3; ++c) {
                // Channels wrap at 256, so the difference is taken modulo 256 and its upper half
                // read as negative: 250 to 5 is a step of 11, and 5 to 250 gives 245, hence -11.
                const int step = (byteAt(image, p, q, c) - byteAt(image, p - 1, q - 1, c) + 256) % 256;
                const int signedStep = step > 128 ? step - 256 : step;
                ASSERT_GE(signedStep, -16);
                ASSERT_LE(signedStep, 16);
            }
}

TEST(NoiseImage, DegenerateSizeGivesNoImage) {
    EXPECT_TRUE(makeNoiseImage(0, 512).empty());
    EXPECT_TRUE(makeNoiseImage(512, -1).empty());
}

}  // namespace
}  // namespace kelvor
