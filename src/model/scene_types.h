// Plain value types that the readers, the computations and the scene share: colours,
// the crystallographic cell, the atom appearance entries and RGB images.
#pragma once

#include <array>
#include <vector>

namespace kelvor {

// Red, green, blue, alpha in 0..1, as GL takes them.
using Rgba = std::array<float, 4>;
// The colour gradient interpolates in double precision and the surface drawing hands its
// colours to GL as they are; rounding them to Rgba first would change the pictures.
using GradientRgba = std::array<double, 4>;

// How a colour range spreads its values over the colours: evenly, or by decades (for
// densities, whose values near the nuclei are a thousand times those between atoms).
enum class ColourScale { Linear, Log };

// Most entries the atom appearance table "Atomcolors.dat" holds.
inline constexpr int kMaxAtomStyles = 18;

// One entry of the atom appearance table "Atomcolors.dat".
struct AtomTypeStyle {
    int atomicNumber = 0;
    Rgba color{0, 0, 0, 0};
    float radius = 0;  // 0: the default radius rule applies
};

// Crystallographic cell (Angstrom, degrees) and its derived quantities.
struct UnitCell {
    double cellA = 0, cellB = 0, cellC = 0;
    double cellAlpha = 0, cellBeta = 0, cellGamma = 0;
    double volumeRatio = 0, volume = 0;
    double aStar = 0, bStar = 0, cStar = 0;
    bool derivedValid = false;
};

struct TextureImage {
    std::vector<unsigned char> pixels;  // RGB, rows of width*3 bytes
    int width = 0;
    int height = 0;
};

}  // namespace kelvor
