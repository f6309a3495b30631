// The view-state file "mconf.dat" (model-view matrix, colours, display switches) and
// the orientation matrix typed on the console.
#pragma once

#include <array>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace kelvor {

inline constexpr const char* kViewStateFileName = "mconf.dat";
inline constexpr const char* kNoViewStateMessage = "No picture saved yet! So no rotation matrix could be loaded.\n";
inline constexpr const char* kExportOrientationHeading = "Exporting orientaion Matrix:\n";
inline constexpr const char* kImportOrientationPrompt = "Importing orientaion Matrix please insert 16 numbers:\n";
inline constexpr const char* kImportOrientationEcho = "You etntered these numbers, right?\n";

// A model-view matrix in OpenGL's column-major order.
using ViewMatrix = std::array<float, 16>;

struct ViewSwitches {
    int showAtoms = 1;
    int showBonds = 1;
    int showLabels = 1;
    int showSurface = 1;
    int showLegend = 1;
    int reflectionOn = 0;
    int contourMapOn = 0;
    int ellipsoidMode = 0;
    int transparencyOn = 0;
    int niceTransparency = 1;
    int ellipsoidsEnabled = 1;
    int ellipsoidProbability = 50;
    int labelFontIndex = 0;

    bool operator==(const ViewSwitches&) const = default;
};

struct ViewState {
    ViewMatrix matrix{};
    std::array<float, 3> backgroundColor{};
    std::array<float, 3> textColor{};
    ViewSwitches switches;
};

// The file's four lines, each matrix entry and colour written "%12.9f", the switches
// "%d"; line 3 ends in a line feed and a blank, and so does line 4.
std::string formatViewState(const ViewState& state);

// Parses the file's text. Numbers may be separated by any white space; sixteen finite
// numbers, six numbers and thirteen integers must follow each other. On any fault
// (missing or non-numeric entry) the error's message names the line and the entry
// ("line N: ..."; the caller names the file), and no half-read view is ever applied.
Expected<ViewState> parseViewState(std::string_view text);

enum class ViewStateLoad { Loaded, Missing, Malformed };
// Reads `path`: Missing when it cannot be opened (the caller prints
// kNoViewStateMessage), Malformed with a message naming the file and line, else Loaded.
ViewStateLoad loadViewStateFile(const std::string& path, ViewState& out, std::string& error);

// Writes the file whole to a temporary file and renames it into place. A failure's
// message names the file.
Expected<void> writeViewStateFile(const std::string& path, const ViewState& state);

// Sixteen entries "%12.9f " on one line and a line feed: what > prints, and what the
// console import echoes.
std::string formatOrientation(const ViewMatrix& matrix);

// Reads sixteen numbers separated by any white space (line ends included). Fewer
// numbers before the end of input, or a word that is not a number, give nothing: the
// view is then left as it was. Reading stops right after the sixteenth number.
std::optional<ViewMatrix> readOrientation(std::istream& in);

}  // namespace kelvor
