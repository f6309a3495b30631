// The settings file "kelvor.ini" (key=value lines, read once at start, written at
// exit) and the atom appearance table "Atomcolors.dat" (colours and display
// radii per element, optional covalent radii in Angstrom).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_chooser.h"
#include "state/scene_state.h"

namespace kelvor {

// Longest settings line taken into account; a longer line is skipped with a message.
inline constexpr std::size_t kMaxSettingsLine = 4095;

// Asks the user for a settings file that neither place holds; the file it gives
// may be absent (none opened).
using LocateSettingsFile = std::function<LocatedFile(const std::string& path, const char* mode)>;

// The surface analysis choices of the settings file. They are written back after the
// twenty fixed lines, each only when it differs from its start value, so that a file
// that never set them reads and writes exactly as before.
//   Extrema_Merge_Distance[Ang]=    0..5        extrema of one kind closer than this are one (0: no merging)
//   Polar_Threshold[kcal/mol]=      0..1000     |V| above this is polar surface
//   Histogram_Bin_Width=            0..1000000  in shown units; 0: 2 kcal/mol, or about 40 bins
//   Show_Extrema=                   0 or 1      the surface extrema drawn (key x switches it)
//   Show_Cell=                      0, 1, auto  the grid's cell drawn as lines (auto: periodic grids and skewed cells)
//   Cell_Repeat=                    1..10 each  cells drawn along a, b, c for a periodic grid ("2 2 1")
// A value outside its range (or NaN) is reported and the start value is used (Cell_Repeat:
// 1 along each axis that is outside).
// (AnalysisSettings is in state/scene_state.h, the scene's `analysis`.)
inline constexpr double kMaxExtremaMergeDistance = 5.0;
inline constexpr double kMaxPolarThresholdKcal = 1000.0;
inline constexpr double kMaxHistogramBinWidth = 1e6;

// What the command line names for one run, put over what the settings file says.
struct SettingsOverrides {
    std::optional<std::string> isoGridPath, mapGridPath, structurePath;
    // This run's stored surface (empty: none); the settings' own value is written back.
    std::optional<std::string> storedSurfacePath;
    // Everything the run needs is named: without a settings file the built-in values are
    // used (ellipsoids off unless a structure file is named), nobody is asked, and no
    // settings file is written at exit.
    bool settingsFileOptional = false;
    // A batch run: a settings file that is there but cannot be read (a folder, no
    // permission, a loop of links) ends the run with status 1 instead of asking.
    bool unreadableEndsRun = false;
};

// Finds and reads the settings file into `scene` (asking `locate` for it when
// neither kelvor.ini nor $HOME/.kelvor/kelvor.ini opens, unless `overrides` make it
// optional), puts `overrides` over it, reads the atom appearance table, and prints the
// paths in use. Returns the exit status 9 when no settings file opens (1 when a batch
// run's settings file is there but cannot be read), nothing when the
// run can go on. A named structure file turns the ellipsoids on.
std::optional<int> readSettings(SceneState& scene, const LocateSettingsFile& locate,
                                const SettingsOverrides& overrides = {});

// Writes `scene` (held to the ranges below, silently) to scene.settingsPath through
// saveSettingsText; nothing when settingsPath is empty (no settings file was read).
bool writeSettings(SceneState& scene);

// Valid ranges of the numeric settings. A value read outside its range is reported on
// the error stream with its key and value, replaced, and the replacement is what is
// written back:
//   Iso_Value (each of the two)     any finite number      NaN/inf: the start value 0.0067483
//                                                           (the second: the first value)
//   CutPlaneAtoms, the three atoms  0 or more               negative: the start value (0, 1, 2)
//   CutPlaneAtoms, grid switch      0 or 1                  any other: 1 (non-zero meant the IsoGrid)
//   Sphere_Detail                   -50..50 (negative: wire spheres)   nearest valid value
//   Ellipsoide_Probability          0..100                  nearest valid value
//   Regular_Iterations              0..100                  nearest valid value
//   Mouse_Interaction               0 or 1                  any other: 1 (non-zero meant on)
//   Legend_Unit_Conversion_Factor   0.0001..1000000, either sign       the start value 1
//   MoviStepSize[degree]            0.01..180, either sign  larger: 180 of that sign;
//                                                           smaller, NaN, inf: the start value 2
//   Background_Color, Text_Color    each component 0..1     nearest valid value; NaN: the start value
// The limits keep freeglut's sphere tables, the smoothing passes and the movie within
// what a run can finish; the smallest magnitudes still print as non-zero with six decimals.
inline constexpr int kMaxSphereDetail = 50;
inline constexpr int kMaxRegularIterations = 100;
inline constexpr double kMinLegendUnitFactor = 1e-4;
inline constexpr double kMaxLegendUnitFactor = 1e6;
inline constexpr double kMinMovieStepDegrees = 0.01;
inline constexpr double kMaxMovieStepDegrees = 180.0;

// Replaces the settings file at `path` with `text` without ever leaving it empty or cut
// short: the text goes to a new file beside it, every write and the close are checked,
// and only then is it renamed into place ("Saving %s ..." on `out` once that file
// exists). When the file being replaced holds lines that the text does not carry
// (comments, unknown keys, lines or values that could not be used), it is first kept
// as `path`.bak, which is said once on `err`. Any failure leaves the old file as it was,
// is reported on `err` and returns false.
bool saveSettingsText(const std::string& path, const std::string& text, std::FILE* out, std::FILE* err);

// Number of lines of a settings text (not blank) whose content is not written back:
// lines the key search does not use and do not appear as written, plus one per value
// replaced because it was outside its range.
int settingsLinesNotWrittenBack(std::string_view text);

// The key search over settings text: fills the settings members of `state` and
// isoValueCount, empties storedSurfacePath when its file does not open, then
// applies the Iso_Value rule, the ranges below and the Sphere_Detail sign rule.
// Trailing carriage returns of every line are dropped. `fileName` names the file in
// messages (on `err`).
// The analysis keys go into state.analysis, Show_Extrema into state.showExtrema.
void parseSettings(std::string_view text, SceneState& state, const std::string& fileName, std::FILE* err);

// The 20 lines written at exit, in their fixed order, then the analysis keys and
// Show_Extrema that differ from their start values.
std::string formatSettings(const SceneState& state);

// How table entries are reported: entries from the working directory and from the
// user's folder print the radius with "%f", those from the programs folder with "%4.2f".
enum class AppearanceReport { local, installed };

// Parses an atom appearance table. Valid lines (at least six numbers, no leading
// "!") become entries of `styles` (at most kMaxAtomStyles); a seventh number > 0
// replaces covalentRadii[atomicNumber - 1] (hundredths of an Angstrom, truncated).
// Entries are reported on `out`; ignored lines and values on `err` with the file
// name and line number.
void parseAtomAppearance(std::string_view text, AppearanceReport report, std::vector<AtomTypeStyle>& styles,
                         std::span<std::uint16_t> covalentRadii, const std::string& fileName, std::FILE* out,
                         std::FILE* err);

// The three places searched for Atomcolors.dat, in order.
std::vector<std::string> atomAppearancePlaces();

// Searches the three places and reads the first table that opens into `styles`;
// prints the search and the "not found" message as the program always has.
void readAtomAppearanceTable(std::vector<AtomTypeStyle>& styles, std::span<std::uint16_t> covalentRadii);

}  // namespace kelvor
