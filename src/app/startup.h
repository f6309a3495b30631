// The first half of the main routine: command line, the two grids, the value
// range of the IsoGrid and the scene scale (10 drawing units per Angstrom).
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "surface/colour_maps.h"
#include <string>
#include <vector>

#include "app/grid_loader.h"
#include "state/settings.h"

namespace kelvor {

struct SceneState;

// What the command line asks for. Numbers set the first iso value (the last one
// wins); words beginning with "--" are options.
struct CommandLineOptions {
    std::optional<float> isoValue;
    bool batchMode = false;
    std::string screenshotPath;  // empty: none
    std::string statsJsonPath;   // empty: none
    std::string viewPath;        // view-state file loaded before the first frame
    std::string pdfPath;         // batch: the PDF page
    std::string moviePath;       // batch: the rotation movie
    std::string histogramPath;   // batch: the area histogram picture
    std::string meshPath;        // the coloured surface as a mesh file (PLY, glTF binary, OBJ)
    // Files named on the command line: the IsoGrid, then the MapGrid (one alone is both).
    std::vector<std::string> gridPaths;
    std::string structurePath;     // XD result file or CIF for the ellipsoids
    std::string loadSurfacePath;   // stored surface loaded instead of computing one
    bool quiet = false;            // standard output only for what was asked
    // batch: offscreen picture size; 0 x 0 = the window. A malformed size is -1 x -1.
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool showHelp = false;
    bool showVersion = false;
    // --colour-map NAME: the colour map of this run (the settings file keeps its own).
    std::optional<ColourMapId> colourMap;
    // --range MIN MAX: one colour range for the isosurfaces of this run.
    std::optional<std::pair<float, float>> range;
    // --no-credit: pictures, PDF pages and movies without the credit line.
    bool noCreditLine = false;
    // --cell-repeat NA NB NC: the cells a periodic grid is drawn in, for this run.
    std::optional<CellRepeat> cellRepeat;
};

// "WxH" with two positive whole numbers; false for anything else.
bool parsePictureSize(const std::string& text, int& width, int& height);

// The options of the command line as beginStartup read them (for the batch finish).
const CommandLineOptions& startupOptions();

// True when every character of `word` is one of "0123456789.-" (and there is one).
bool isIsoValueWord(const std::string& word);
// The longest valid decimal prefix of `word` as a float, 0 when there is none.
float isoValueFromWord(const std::string& word);

// Examines args[1..]. An argument that names an existing file (as a whole, blanks
// included) is a grid file, unless it is an iso value; otherwise the first
// white-space-delimited word counts. Unknown words are reported on `err`
// ("unknown option! ..."); empty arguments are skipped.
CommandLineOptions parseCommandLine(const std::vector<std::string>& args, std::FILE* err);

// The texts of --help and --version (`version` as given to the program's build).
std::string helpText();
std::string versionText(const char* version);

// Running minimum and maximum over values[0..count): a value above `max` becomes
// `max`, one below `min` becomes `min` (the start values take part).
void scanValueRange(const float* values, std::size_t count, float& min, float& max);

// 10 x boxEdgeX, computed in double precision.
float sceneScaleFor(double boxEdgeX);

// The exit status of a run that finds no window system to open its window on.
inline constexpr int kExitNoWindowSystem = 3;

// What the command line names for the settings search: the grids, the structure and
// stored-surface files; a run that names its grids needs no settings file.
SettingsOverrides settingsOverridesFor(const CommandLineOptions& options);

// Files named with --structure and --load-surface must be there: a missing one is
// said on `err` and gives the exit status 1 (nothing is asked, nothing has run yet).
std::optional<int> checkNamedFiles(const CommandLineOptions& options, std::FILE* err);

// The options that only a batch run carries out (--screenshot, --pdf, --movie,
// --histogram, --size), named one a line with the key that does the same in the window,
// for a run with a window that was given them; empty for a batch run or none given.
std::string batchOnlyOptionsNote(const CommandLineOptions& options);

// True when the run only computes: a batch run that asks for no picture (screenshot,
// PDF, movie), so it needs neither a display nor a GL context.
bool runOnlyComputes(const CommandLineOptions& options);
// True when the run's pictures can be drawn without a window system (see
// gl/headless_context): every batch run (screenshots, with or without --size, PDF
// pages, movies); only the viewer needs a window.
bool runDrawsWithoutWindow(const CommandLineOptions& options);

// Options that act before anything else runs: --help and --version print and
// give the exit status (no settings file is needed for them and no exit action may
// run); --batch makes "auto" dialogs use the console from the settings search on.
// Returns nothing when the program is to go on.
std::optional<int> applyEarlyOptions(int argc, char** argv, const char* version);

// The start-up after the settings are read and the exit actions registered, in two
// halves so that the main window can be made while the grid files are read.
// beginStartup notes whether the structure file is a CIF, applies the command line
// and begins loading the grids; finishStartup waits for them, takes the IsoGrid range
// (scanned unless a stored surface is used) and sets sceneScale. Both work on `scene`
// and end the process on fatal input errors.
class StartupReading {
public:
    struct ValueRange {
        float min = 0, max = 0;
        bool scanned = false;
    };

private:
    GridLoading grids_;
    // Filled on the reading thread: the IsoGrid's range is scanned there, beside the
    // work the caller does meanwhile.
    std::unique_ptr<ValueRange> range_;
    friend StartupReading beginStartup(SceneState& scene, int argc, char** argv);
    friend void finishStartup(SceneState& scene, StartupReading& reading, const std::function<void()>& beforeFailure);
};
StartupReading beginStartup(SceneState& scene, int argc, char** argv);
// `beforeFailure` runs before anything of a grid failure is printed (see
// finishLoadingGrids), e.g. to take away a window made meanwhile.
void finishStartup(SceneState& scene, StartupReading& reading, const std::function<void()>& beforeFailure = {});

}  // namespace kelvor
