// Command line, grid loading, IsoGrid value range and scene scale.
#include "app/startup.h"

#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>
#include <cstring>

#include "state/scene_state.h"
#include "platform/dialogs.h"

namespace kelvor {

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first white-space-delimited word of an argument. No length limit: a long
// word is examined whole instead of being cut at some fixed size.
std::string firstWord(const std::string& arg) {
    std::size_t b = 0;
    while (b < arg.size() && isBlank(arg[b])) ++b;
    std::size_t e = b;
    while (e < arg.size() && !isBlank(arg[e])) ++e;
    return arg.substr(b, e - b);
}

void unknownOption(std::FILE* err, const std::string& word) {
    if (err != nullptr) std::fprintf(err, "unknown option! %s (known are: 0.5 (for Iso-Value))\n", word.c_str());
}

}  // namespace

bool isIsoValueWord(const std::string& word) {
    if (word.empty()) return false;
    for (char c : word)
        if (std::strchr("0123456789.-", c) == nullptr || c == '\0') return false;
    return true;
}

float isoValueFromWord(const std::string& word) {
    // strtof takes the longest valid prefix; "--" or "." have none and give 0.
    return std::strtof(word.c_str(), nullptr);
}

CommandLineOptions parseCommandLine(const std::vector<std::string>& args, std::FILE* err) {
    CommandLineOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string word = firstWord(args[i]);
        if (word.empty()) continue;  // an empty argument asks for nothing
        if (isIsoValueWord(word)) {
            options.isoValue = isoValueFromWord(word);
            continue;
        }
        if (word.rfind("--", 0) != 0) {
            unknownOption(err, word);
            continue;
        }
        std::string name = word;
        std::optional<std::string> value;
        if (auto eq = word.find('='); eq != std::string::npos) {
            name = word.substr(0, eq);
            // The value runs to the end of the argument, so a file name may hold blanks.
            const std::string& arg = args[i];
            value = arg.substr(arg.find('=') + 1);
        }
        std::string* fileOption = name == "--screenshot" ? &options.screenshotPath
                                  : name == "--stats"    ? &options.statsJsonPath
                                  : name == "--view"     ? &options.viewPath
                                  : name == "--pdf"      ? &options.pdfPath
                                  : name == "--movie"    ? &options.moviePath
                                  : name == "--histogram" ? &options.histogramPath
                                                          : nullptr;
        if (fileOption != nullptr || name == "--size") {
            if (!value && i + 1 < args.size()) value = args[++i];
            if (!value || value->empty()) {
                if (err != nullptr)
                    std::fprintf(err, "%s needs %s; ignored\n", name.c_str(),
                                 fileOption ? "a file name" : "a size WIDTHxHEIGHT");
                continue;
            }
            if (fileOption != nullptr) {
                *fileOption = *value;
            } else if (!parsePictureSize(*value, options.pictureWidth, options.pictureHeight)) {
                if (err != nullptr) std::fprintf(err, "--size %s: expected WIDTHxHEIGHT, e.g. 3000x2400\n", value->c_str());
                options.pictureWidth = options.pictureHeight = -1;
            }
        } else if (value) {
            unknownOption(err, word);
        } else if (name == "--batch") {
            options.batchMode = true;
        } else if (name == "--help") {
            options.showHelp = true;
        } else if (name == "--version") {
            options.showVersion = true;
        } else {
            unknownOption(err, word);
        }
    }
    return options;
}

bool parsePictureSize(const std::string& text, int& width, int& height) {
    const auto x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    auto whole = [](const std::string& t, int& out) {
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
CommandLineOptions parsedOptions;
}  // namespace

const CommandLineOptions& startupOptions() { return parsedOptions; }

std::string helpText() {
    return "Usage: kelvor [ISOVALUE] [--batch] [--screenshot FILE] [--stats FILE] [--view FILE]\n"
           "              [--size WxH] [--pdf FILE] [--movie FILE] [--histogram FILE]\n"
           "Shows the isosurface of the IsoGrid coloured by the MapGrid, with the molecule.\n"
           "  ISOVALUE           iso value of the first surface (a word made of 0123456789.-)\n"
           "  --batch            no window interaction: draw one frame when asked, then end\n"
           "  --screenshot FILE  write a picture of the first frame to FILE (PNG when FILE ends\n"
           "                     in .png, else PPM) and the view state to mconf.dat\n"
           "  --stats FILE       write the surface statistics as JSON to FILE\n"
           "  --view FILE        load a view-state file (mconf.dat) before the first frame\n"
           "  --size WxH         batch: draw the screenshot offscreen at W x H pixels\n"
           "  --pdf FILE         batch: write the view as a PDF page\n"
           "  --movie FILE       batch: write the rotation movie\n"
           "  --histogram FILE   batch: write the area histogram of the surface\n"
           "  --help             print this text and end\n"
           "  --version          print the version and end\n"
           "Settings: kelvor.ini in the working directory, else $HOME/.kelvor/kelvor.ini.\n"
           "Dialogs: KELVOR_DIALOGS=zenity|console|auto (default auto).\n";
}

std::string versionText(const char* version) { return std::string("kelvor ") + version + "\n"; }

void scanValueRange(const float* values, std::size_t count, float& min, float& max) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i];
        if (v > max) max = v;
        if (v < min) min = v;
    }
}

float sceneScaleFor(double boxEdgeX) { return static_cast<float>(10.0 * boxEdgeX); }

std::optional<int> applyEarlyOptions(int argc, char** argv, const char* version) {
    const CommandLineOptions options = parseCommandLine(std::vector<std::string>(argv, argv + argc), nullptr);
    if (options.batchMode) setConsolePreferred(true);
    if (!options.showHelp && !options.showVersion) return std::nullopt;
    if (options.showHelp) std::fputs(helpText().c_str(), stdout);
    if (options.showVersion) std::fputs(versionText(version).c_str(), stdout);
    return 0;
}

StartupReading beginStartup(SceneState& scene, int argc, char** argv) {
    scene.structureIsCif = scene.structurePath.find(".cif") != std::string::npos;

    parsedOptions = parseCommandLine(std::vector<std::string>(argv, argv + argc), stderr);
    const CommandLineOptions& options = parsedOptions;
    if (options.isoValue) scene.isoValue = *options.isoValue;
    scene.batchMode = options.batchMode;
    scene.batchScreenshotPath = options.screenshotPath;
    scene.statsJsonPath = options.statsJsonPath;

    StartupReading reading;
    reading.range_ = std::make_unique<StartupReading::ValueRange>();
    StartupReading::ValueRange* range = reading.range_.get();
    range->min = scene.isoGridMin;
    range->max = scene.isoGridMax;
    reading.grids_ = beginLoadingGrids(scene, [range](const float* values, std::size_t count) {
        scanValueRange(values, count, range->min, range->max);
        range->scanned = true;
    });
    return reading;
}

void finishStartup(SceneState& scene, StartupReading& reading, const std::function<void()>& beforeFailure) {
    finishLoadingGrids(scene, reading.grids_, beforeFailure);
    // Only IsoGrid values that were read are scanned; a stored surface reads none, and
    // the range keeps its start values.
    if (reading.range_->scanned) {
        scene.isoGridMin = reading.range_->min;
        scene.isoGridMax = reading.range_->max;
    }
    scene.sceneScale = sceneScaleFor(scene.boxEdgeX);
}

}  // namespace kelvor
