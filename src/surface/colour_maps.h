// Named colour maps: the built-in gradient ("classic", or the stops of a gradient file)
// and published tables (viridis, cividis, ColorBrewer's red-white-blue, Moreland's
// cool-warm). A map turns a fraction t of the colour range (0 at valueMin, 1 at
// valueMax) into RGB components 0..1.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvor {

enum class ColourMapId { Classic, Viridis, Cividis, RedWhiteBlue, CoolWarm };

inline constexpr int kColourMapCount = 5;

// The names as the settings file, the command line and the console use them.
std::string_view colourMapName(ColourMapId id);
// The map of a name (exact, lower case); nullopt for any other text.
std::optional<ColourMapId> colourMapFromName(std::string_view name);
// "classic, viridis, cividis, rwb, coolwarm", for messages.
std::string colourMapNameList();
// The map after `id` in the order above, the last followed by the first.
ColourMapId nextColourMap(ColourMapId id);
// Diverging maps have a neutral middle meant for zero.
bool isDivergingColourMap(ColourMapId id);

// The colour at t of a table map, linear between the table's evenly spaced entries;
// t is held to 0..1 (NaN gives the low end). Classic has no table: black.
std::array<double, 3> tableColourMapColour(ColourMapId id, double t);

// WCAG 2 relative luminance of an sRGB colour (components 0..1), and the contrast ratio
// (L1 + 0.05) / (L2 + 0.05) of two colours, 1 to 21.
double relativeLuminance(const std::array<double, 3>& rgb);
double contrastRatio(const std::array<double, 3>& a, const std::array<double, 3>& b);

// A text colour that reads on `background`: `preferred` when its contrast is at least
// 4.5 : 1, else black or white, whichever contrasts more.
std::array<double, 3> readableTextColour(const std::array<double, 3>& background,
                                         const std::array<double, 3>& preferred);

}  // namespace kelvor
