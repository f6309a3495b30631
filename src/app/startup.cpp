// Command line, grid loading, IsoGrid value range and scene scale.
#include "app/startup.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>
#include <cstring>
#include <algorithm>
#include <sys/stat.h>

#include "state/scene_cell.h"
#include "state/scene_state.h"
#include "platform/dialogs.h"
#include "platform/text_format.h"

namespace kelvor {

namespace {

// The cast keeps characters above 127 in range: std::isspace is only defined for EOF and values an
// unsigned char can hold, while a plain char may be negative.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first white-space-delimited word of an argument. No length limit: a long
// word is examined whole instead of being cut at some fixed size.
std::string firstWord(const std::string& arg) {
    // Scans to the first non-blank and then to the next blank. "  0.5 abc" gives b = 2 and e = 5,
    // so "0.5". An empty or all-blank argument leaves b and e at arg.size(), where substr is still
    // valid and returns an empty word.
    std::size_t b = 0;
    while (b < arg.size() && isBlank(arg[b])) ++b;
    std::size_t e = b;
    while (e < arg.size() && !isBlank(arg[e])) ++e;
    return arg.substr(b, e - b);
}

// A null `err` silences the message, which lets applyEarlyOptions parse the same command line
// without reporting anything.
void unknownOption(std::FILE* err, const std::string& word) {
    if (err != nullptr) std::fprintf(err, "unknown option! %s (known are: 0.5 (for Iso-Value))\n", word.c_str());
}

}  // namespace

// The separate test for '\0' is needed because strchr also finds the terminator of the character
// list, so an embedded null would otherwise pass. Exponents are not in the list: "1e-3" is not an
// iso value and goes on to the file test in parseCommandLine.
bool isIsoValueWord(const std::string& word) {
    if (word.empty()) return false;
    for (char c : word)
        if (std::strchr("0123456789.-", c) == nullptr || c == '\0') return false;
    return true;
}

// Words accepted by isIsoValueWord need not be well-formed numbers. "0.5-3" passes there, and
// strtof stops at the minus sign and gives 0.5.
float isoValueFromWord(const std::string& word) {
    // strtof takes the longest valid prefix; "--" or "." have none and give 0.
    return std::strtof(word.c_str(), nullptr);
}

namespace {

// One option of the command line: its name, how many values follow it (the first may
// also be given as --name=VALUE), what to call them in a message, and what it sets.
struct CommandOption {
    const char* name;
    // parseCommandLine collects exactly this many non-empty values before it calls `apply`, so the
    // table's functions index the vector without checking its size. 0 marks a flag, which refuses
    // the --name=VALUE form.
    int valueCount;
    const char* valueHint;  // "a file name", ...
    // The last parameter is the message stream and may be null, so an `apply` that reports
    // something must test it first.
    std::function<void(CommandLineOptions&, const std::vector<std::string>&, std::FILE*)> apply;
};

// Builds an `apply` that stores its value in the given member. v[0] is the whole argument, not its
// first word, so blanks in a file name survive. When an option is repeated, the last one wins.
std::function<void(CommandLineOptions&, const std::vector<std::string>&, std::FILE*)> setFile(
    std::string CommandLineOptions::*member) {
    return [member](CommandLineOptions& o, const std::vector<std::string>& v, std::FILE*) { o.*member = v[0]; };
}

std::function<void(CommandLineOptions&, const std::vector<std::string>&, std::FILE*)> setFlag(
    bool CommandLineOptions::*member) {
    return [member](CommandLineOptions& o, const std::vector<std::string>&, std::FILE*) { o.*member = true; };
}

// The table is built on the first call and lives until the process ends, so the iterators
// parseCommandLine takes from it stay valid. A new option needs only an entry here to be parsed;
// its help text is kept separately in helpText.
const std::vector<CommandOption>& optionTable() {
    static const std::vector<CommandOption> table = {
        {"--batch", 0, "", setFlag(&CommandLineOptions::batchMode)},
        {"--quiet", 0, "", setFlag(&CommandLineOptions::quiet)},
        {"--help", 0, "", setFlag(&CommandLineOptions::showHelp)},
        {"--version", 0, "", setFlag(&CommandLineOptions::showVersion)},
        {"--screenshot", 1, "a file name", setFile(&CommandLineOptions::screenshotPath)},
        {"--stats", 1, "a file name", setFile(&CommandLineOptions::statsJsonPath)},
        {"--view", 1, "a file name", setFile(&CommandLineOptions::viewPath)},
        {"--pdf", 1, "a file name", setFile(&CommandLineOptions::pdfPath)},
        {"--movie", 1, "a file name", setFile(&CommandLineOptions::moviePath)},
        {"--histogram", 1, "a file name", setFile(&CommandLineOptions::histogramPath)},
        {"--mesh", 1, "a file name", setFile(&CommandLineOptions::meshPath)},
        {"--structure", 1, "a file name", setFile(&CommandLineOptions::structurePath)},
        {"--load-surface", 1, "a file name", setFile(&CommandLineOptions::loadSurfacePath)},
        {"--no-credit", 0, "", setFlag(&CommandLineOptions::noCreditLine)},
        {"--colour-map", 1, "a colour map name",
         [](CommandLineOptions& o, const std::vector<std::string>& v, std::FILE* err) {
             // An unknown name leaves o.colourMap as it was, so an earlier valid --colour-map on
             // the same line still holds.
             if (const auto map = colourMapFromName(firstWord(v[0])))
                 o.colourMap = map;
             else if (err != nullptr)
                 std::fprintf(err, "--colour-map %s: not a colour map (known are: %s); ignored\n", v[0].c_str(),
                              colourMapNameList().c_str());
         }},
        // Two numbers follow, taken as values even when negative (not as iso values).
        {"--range", 2, "two numbers MIN MAX",
         [](CommandLineOptions& o, const std::vector<std::string>& v, std::FILE* err) {
             float ends[2] = {0, 0};
             bool good = true;
             // The loop stops at the first bad number. A number counts only if strtof consumed the
             // whole word and the result is finite: "0.05x" fails on `stop`, and "inf" or an
             // overflowing "1e99" fails on isfinite.
             for (int e = 0; good && e < 2; ++e) {
                 const std::string word = firstWord(v[e]);
                 char* stop = nullptr;
                 ends[e] = std::strtof(word.c_str(), &stop);
                 good = !word.empty() && *stop == '\0' && std::isfinite(ends[e]);
             }
             // Equal ends would span no range and are refused. Ends in descending order are
             // accepted and stored as given, so code using the range cannot assume first < second.
             if (good && ends[0] != ends[1])
                 o.range = std::make_pair(ends[0], ends[1]);
             else if (err != nullptr)
                 std::fprintf(err, "--range needs two different finite numbers MIN MAX, e.g. --range -0.05 0.05; "
                                   "ignored\n");
         }},
        {"--cell-repeat", 3, "three counts NA NB NC",
         [](CommandLineOptions& o, const std::vector<std::string>& v, std::FILE* err) {
             CellRepeat repeat{};
             bool good = true;
             for (int a = 0; good && a < 3; ++a) {
                 const std::string word = firstWord(v[a]);
                 char* stop = nullptr;
                 const long n = std::strtol(word.c_str(), &stop, 10);
                 // The range check also covers overflow, because strtol then returns LONG_MIN or
                 // LONG_MAX, both outside 1..kMaxCellRepeat. The cast to int below is therefore
                 // lossless.
                 good = !word.empty() && *stop == '\0' && n >= 1 && n <= kMaxCellRepeat;
                 repeat[a] = good ? static_cast<int>(n) : 1;
             }
             // Stored only when all three counts are good. With "2 0 1" the loop ends at the 0 and
             // o.cellRepeat keeps its previous state, never a partly filled triple.
             if (good)
                 o.cellRepeat = repeat;
             else if (err != nullptr)
                 std::fprintf(err, "--cell-repeat needs three whole numbers from 1 to %d, e.g. --cell-repeat 2 2 1; "
                                   "ignored\n",
                              kMaxCellRepeat);
         }},
        {"--size", 1, "a size WIDTHxHEIGHT",
         [](CommandLineOptions& o, const std::vector<std::string>& v, std::FILE* err) {
             if (!parsePictureSize(v[0], o.pictureWidth, o.pictureHeight)) {
                 if (err != nullptr) std::fprintf(err, "--size %s: expected WIDTHxHEIGHT, e.g. 3000x2400\n", v[0].c_str());
                 // -1 x -1 keeps a malformed size apart from 0 x 0, which means that no size was
                 // asked for. It also replaces a valid size given earlier on the line.
                 o.pictureWidth = o.pictureHeight = -1;
             }
         }},
    };
    return table;
}

// What an argument names in the file system: a file that can be a grid, a folder, or
// nothing (also when it cannot be examined).
enum class NamedPath { none, file, folder };
// stat follows symbolic links, so a link counts as what it points to. Anything that exists and is
// not a folder is reported as a file; whether it can be read or holds a grid is not tested here.
NamedPath namedPath(const std::string& arg) {
    struct stat info;
    if (arg.empty() || ::stat(arg.c_str(), &info) != 0) return NamedPath::none;
    return S_ISDIR(info.st_mode) ? NamedPath::folder : NamedPath::file;
}

}  // namespace

// Classifies each argument in a fixed order: iso value, then file or folder, then "--" option. The
// order decides ambiguous cases: a file named "0.5" is read as an iso value, and a word beginning
// with "--" is never looked up as a file unless it is made of iso-value characters only. Bad
// arguments are reported and skipped, so parsing always reaches the end and returns what was
// usable.
CommandLineOptions parseCommandLine(const std::vector<std::string>& args, std::FILE* err) {
    CommandLineOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string word = firstWord(args[i]);
        if (word.empty()) continue;  // an empty argument asks for nothing
        if (isIsoValueWord(word)) {
            options.isoValue = isoValueFromWord(word);
            continue;
        }
        // rfind with start position 0 can only match at the beginning, so this is a prefix test.
        // Words with a single dash such as "-x" also come here and are unknown unless a file or
        // folder has that name.
        if (word.rfind("--", 0) != 0) {
            // A file is named by the whole argument, so that its name may hold blanks.
            switch (namedPath(args[i])) {
            case NamedPath::file:
                // Keeps gridPaths at two entries at most, in command-line order;
                // settingsOverridesFor relies on that order to tell the IsoGrid from the MapGrid.
                if (options.gridPaths.size() < 2) {
                    options.gridPaths.push_back(args[i]);
                } else if (err != nullptr) {
                    std::fprintf(err, "%s: only two grid files are read (the IsoGrid and the MapGrid); ignored\n",
                                 args[i].c_str());
                }
                continue;
            case NamedPath::folder:
                if (err != nullptr) std::fprintf(err, "%s is a folder, not a grid file; ignored\n", args[i].c_str());
                continue;
            case NamedPath::none:
                unknownOption(err, word);
                continue;
            }
        }
        std::string name = word;
        std::optional<std::string> inlineValue;
        // For the argument "--pdf=my page.pdf" the word is "--pdf=my", so the name becomes "--pdf"
        // and the value, cut from the whole argument, "my page.pdf". The first '=' is the same one
        // in both, since only blanks can precede the word.
        if (auto eq = word.find('='); eq != std::string::npos) {
            name = word.substr(0, eq);
            // The value runs to the end of the argument, so a file name may hold blanks.
            const std::string& arg = args[i];
            inlineValue = arg.substr(arg.find('=') + 1);
        }
        const auto& table = optionTable();
        const auto option = std::find_if(table.begin(), table.end(), [&name](const CommandOption& o) { return name == o.name; });
        // A flag given a value, such as --batch=1, is treated as unknown and not applied.
        if (option == table.end() || (inlineValue && option->valueCount == 0)) {
            unknownOption(err, word);
            continue;
        }
        // An inline value is the first one and the rest come from the following arguments:
        // "--range=-0.05 0.05" given as two arguments yields both ends. Advancing `i` consumes
        // those arguments, so the outer loop does not read 0.05 again as an iso value.
        std::vector<std::string> values;
        if (inlineValue) values.push_back(*inlineValue);
        while (static_cast<int>(values.size()) < option->valueCount && i + 1 < args.size()) values.push_back(args[++i]);
        // Values run short when the command line ends too early, and can be empty as in "--pdf=".
        // Either way the option is dropped whole, and the arguments already consumed for it are
        // not examined again.
        const bool complete = static_cast<int>(values.size()) == option->valueCount &&
                              std::none_of(values.begin(), values.end(), [](const std::string& v) { return v.empty(); });
        if (!complete) {
            if (err != nullptr) std::fprintf(err, "%s needs %s; ignored\n", name.c_str(), option->valueHint);
            continue;
        }
        option->apply(options, values, err);
    }
    return options;
}

// Stops at the first unusable file, with --structure tested before --load-surface. Options that
// were not given have an empty path and are skipped. Unlike in parseCommandLine, `err` must not be
// null.
std::optional<int> checkNamedFiles(const CommandLineOptions& options, std::FILE* err) {
    const std::pair<const char*, const std::string*> named[] = {{"--structure", &options.structurePath},
                                                                {"--load-surface", &options.loadSurfacePath}};
    for (const auto& [option, path] : named) {
        if (path->empty()) continue;
        switch (namedPath(*path)) {
        case NamedPath::file: continue;
        case NamedPath::folder: std::fprintf(err, "%s %s: a folder, not a file\n", option, path->c_str()); return 1;
        case NamedPath::none:
            // errno still holds the reason from the stat call in namedPath: the path is not empty
            // here, so `none` can only mean that stat failed. Do not put another library call
            // between the two.
            std::fprintf(err, "%s %s: %s\n", option, path->c_str(), std::strerror(errno));
            return 1;
        }
    }
    return std::nullopt;
}

std::string batchOnlyOptionsNote(const CommandLineOptions& options) {
    if (options.batchMode) return {};
    struct Named {
        const char* option;
        const std::string& path;
        const char* key;
    };
    // The entries hold references into `options`, so the table is valid only during this call. The
    // texts repeat the window's key bindings and must change along with them.
    const Named named[] = {{"--screenshot", options.screenshotPath, "key s saves a picture"},
                           {"--pdf", options.pdfPath, "key p writes a PDF page"},
                           {"--movie", options.moviePath, "key f records a movie"},
                           {"--histogram", options.histogramPath, "key H writes the histogram"}};
    std::string note;
    for (const Named& n : named)
        if (!n.path.empty())
            note += format("%s %s is carried out only with --batch; this run with a window does not write it (%s).\n",
                           n.option, n.path.c_str(), n.key);
    // Both 0 means no --size was given. A malformed size is -1 x -1 and so also produces the note.
    if (options.pictureWidth != 0 || options.pictureHeight != 0)
        note += "--size is used only with --batch; the window keeps its own size.\n";
    return note;
}

// Only the three picture outputs count. A batch run with just --stats, --mesh or --histogram is
// therefore compute-only, and a new option that draws the scene has to be added to this test.
bool runOnlyComputes(const CommandLineOptions& options) {
    return options.batchMode && options.screenshotPath.empty() && options.pdfPath.empty() && options.moviePath.empty();
}

bool runDrawsWithoutWindow(const CommandLineOptions& options) {
    return options.batchMode;
}

// Members are set only for what the command line names; the others keep their defaults.
SettingsOverrides settingsOverridesFor(const CommandLineOptions& options) {
    SettingsOverrides o;
    o.unreadableEndsRun = options.batchMode;
    if (!options.gridPaths.empty()) {
        o.isoGridPath = options.gridPaths[0];
        // A single named grid serves as both: "a.grd" alone sets both paths to a.grd, while "a.grd
        // b.grd" makes b.grd the MapGrid.
        o.mapGridPath = options.gridPaths.size() > 1 ? options.gridPaths[1] : options.gridPaths[0];
        o.settingsFileOptional = true;
        // Named grids are what the run is about: a stored surface of the settings would
        // show something else, so it waits for a run without named grids.
        o.storedSurfacePath = std::string();
    }
    if (!options.structurePath.empty()) o.structurePath = options.structurePath;
    // Must stay after the grid block, which clears the stored surface. In this order an explicit
    // --load-surface still takes effect when grids are named too.
    if (!options.loadSurfacePath.empty()) o.storedSurfacePath = options.loadSurfacePath;
    return o;
}

// Splits at the first x or X, so "3000x2400" gives "3000" and "2400". "10x20x30" fails because the
// second part, "20x30", is not all digits. `width` and `height` are written only on success, so a
// caller's values survive a failure.
bool parsePictureSize(const std::string& text, int& width, int& height) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    auto whole = [](const std::string& t, int& out) {
        // At most six digits, so the largest value is 999999 and std::stoi can neither overflow
        // nor throw. Signs and blanks are refused by the digit test, and zero by the test on
        // return.
        if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoi(t);
        return out > 0;
    };
    int pw = 0, ph = 0;
    if (!whole(w, pw) || !whole(h, ph)) return false;
    width = pw;
    height = ph;
    return true;
}

namespace {
// Filled by applyEarlyOptions and again by beginStartup. Before the first of them runs,
// startupOptions() returns the defaults.
CommandLineOptions parsedOptions;
}  // namespace

const CommandLineOptions& startupOptions() { return parsedOptions; }

std::string helpText() {
    // The colour map names and the 1..10 limit are written out here, whereas the error messages in
    // optionTable take them from colourMapNameList() and kMaxCellRepeat. A change there has to be
    // repeated in this text by hand.
    return "Usage: kelvor [OPTIONS] ISOGRID [MAPGRID] [ISOVALUE]\n"
           "       kelvor [OPTIONS] [ISOVALUE]        (grids named in kelvor.ini)\n"
           "Shows the isosurface of the IsoGrid coloured by the MapGrid, with the molecule.\n"
           "  ISOGRID [MAPGRID]  grid files (XD grid or Gaussian cube); one file alone is both;\n"
           "                     they replace the grids of kelvor.ini, which is then not needed\n"
           "  ISOVALUE           iso value of the first surface (a word made of 0123456789.-)\n"
           "  --batch            no window interaction: draw one frame when asked, then end;\n"
           "                     needs no display\n"
           "  --quiet            standard output only for what was asked (no progress texts)\n"
           "  --screenshot FILE  write a picture of the first frame to FILE (PNG when FILE ends\n"
           "                     in .png, else PPM) and the view state to mconf.dat\n"
           "  --stats FILE       write the surface statistics as JSON to FILE\n"
           "  --mesh FILE        write the coloured surface as a mesh: FILE.ply (binary), .glb\n"
           "                     (glTF binary) or .obj, by the name's extension\n"
           "  --structure FILE   XD result file or CIF for the thermal ellipsoids\n"
           "  --load-surface FILE  load a stored surface instead of computing one\n"
           "  --view FILE        load a view-state file (mconf.dat) before the first frame\n"
           "  --size WxH         batch: draw the screenshot offscreen at W x H pixels\n"
           "  --pdf FILE         batch: write the view as a PDF page\n"
           "  --movie FILE       batch: write the rotation movie\n"
           "  --histogram FILE   batch: write the area histogram of the surface\n"
           "  --colour-map NAME  colour map of this run: classic, viridis, cividis, rwb, coolwarm\n"
           "  --range MIN MAX    one colour range for the surface (shared by a series of runs)\n"
           "  --cell-repeat NA NB NC  cells drawn along a, b, c for a periodic grid (1..10 each)\n"
           "  --no-credit        pictures, PDF pages and movies without the credit line\n"
           "  --help             print this text and end\n"
           "  --version          print the version and end\n"
           "Settings: kelvor.ini in the working directory, else $HOME/.kelvor/kelvor.ini.\n"
           "Dialogs: KELVOR_DIALOGS=zenity|console|auto (default auto).\n"
           "Exit status: 0 done, 1 unusable input or a file not written, 2 a dialog cancelled,\n"
           "             3 no display for a run that needs one, 9 no settings file.\n";
}

std::string versionText(const char* version) { return std::string("kelvor ") + version + "\n"; }

void scanValueRange(const float* values, std::size_t count, float& min, float& max) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (v > max) max = v;
        if (v < min) min = v;
    }
}

// An edge of 5.5 gives 55. Only the finished product is narrowed to float.
float sceneScaleFor(double boxEdgeX) { return static_cast<float>(10.0 * boxEdgeX); }

std::optional<int> applyEarlyOptions(int argc, char** argv, const char* version) {
    // Parsed with a null stream because beginStartup parses the same arguments again and reports
    // then; otherwise each message would appear twice.
    parsedOptions = parseCommandLine(std::vector<std::string>(argv, argv + argc), nullptr);
    const CommandLineOptions& options = parsedOptions;
    // Comes before the help and version tests, so the console preference is already set when the
    // program goes on to the settings search, which may open dialogs.
    if (options.batchMode) setConsolePreferred(true);
    if (!options.showHelp && !options.showVersion) return std::nullopt;
    if (options.showHelp) std::fputs(helpText().c_str(), stdout);
    if (options.showVersion) std::fputs(versionText(version).c_str(), stdout);
    return 0;
}

// Expects the settings to be in `scene` already: it reads scene.structurePath, and the command
// line then overrides what the settings stored. finishStartup must follow before the grids, the
// value range or sceneScale are used.
StartupReading beginStartup(SceneState& scene, int argc, char** argv) {
    scene.structureIsCif = scene.structurePath.find(".cif") != std::string::npos;

    parsedOptions = parseCommandLine(std::vector<std::string>(argv, argv + argc), stderr);
    const CommandLineOptions& options = parsedOptions;
    // An iso value or colour map replaces the scene's own only when one was given. The shared
    // range and cell repeat below are assigned in any case, so leaving out their options stores an
    // empty optional.
    if (options.isoValue) scene.isoValue = *options.isoValue;
    scene.batchMode = options.batchMode;
    scene.batchScreenshotPath = options.screenshotPath;
    scene.statsJsonPath = options.statsJsonPath;
    scene.meshPath = options.meshPath;
    if (options.colourMap) scene.surfaces.gradient.colourMap = *options.colourMap;
    scene.sharedRange = options.range;
    scene.creditLineHiddenForRun = options.noCreditLine;
    scene.cellRepeatForRun = options.cellRepeat;

    StartupReading reading;
    reading.range_ = std::make_unique<StartupReading::ValueRange>();
    // The callback runs on the reading thread and may outlast this function. It captures the
    // address of the heap object, which does not change when `reading` is moved to the caller; a
    // pointer to a plain member of `reading` could dangle.
    StartupReading::ValueRange* range = reading.range_.get();
    // The scan starts from the scene's present range, so those values take part in the result.
    range->min = scene.isoGridMin;
    range->max = scene.isoGridMax;
    reading.grids_ = beginLoadingGrids(scene, [range](const float* values, std::size_t count) {
        scanValueRange(values, count, range->min, range->max);
        range->scanned = true;
    });
    return reading;
}

void finishStartup(SceneState& scene, StartupReading& reading, const std::function<void()>& beforeFailure) {
    // Has to come first: it waits for the reading thread, and only then may the scanned range be
    // read without a data race and the scene's box edge be used.
    finishLoadingGrids(scene, reading.grids_, beforeFailure);
    const std::string repeatIgnored = cellRepeatIgnoredText(scene);
    if (!repeatIgnored.empty()) std::fputs(repeatIgnored.c_str(), stderr);
    // Only IsoGrid values that were read are scanned; a stored surface reads none, and
    // the range keeps its start values.
    if (reading.range_->scanned) {
        scene.isoGridMin = reading.range_->min;
        scene.isoGridMax = reading.range_->max;
    }
    scene.sceneScale = sceneScaleFor(scene.boxEdgeX);
}

}  // namespace kelvor
