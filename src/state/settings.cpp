// Reading and writing of "kelvor.ini" and reading of "Atomcolors.dat".
// Values are parsed with the same rules as scanf conversions (%d, %f, %lf,
// %[^\n]) over whole lines; the program never changes LC_NUMERIC, so the C
// locale's decimal point applies.
#include "state/settings.h"

#include "platform/replace_file.h"
#include "platform/text_format.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "model/element_table.h"
#include "platform/folders.h"
#include "platform/number_text.h"

#include "platform/text_format.h"

namespace kelvor {

namespace {

struct Line {
    std::string text;  // leading white space, line end and trailing '\r's removed
    int number;        // 1-based
};

// Splits text into lines as the settings and appearance readers see them: the
// part before a NUL byte counts (as for C strings), and trailing '\r's are dropped
// so that files saved on Windows (or passed through a converter twice) read like any
// other: a path ending in a carriage return would never be found.
std::vector<Line> splitLines(std::string_view text, bool skipLeadingBlanks) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (auto nul = raw.find('\0'); nul != std::string_view::npos) raw = raw.substr(0, nul);
        while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        if (skipLeadingBlanks) {
            std::size_t b = 0;
            while (b < raw.size() && std::isspace(static_cast<unsigned char>(raw[b]))) ++b;
            raw.remove_prefix(b);
        }
        lines.push_back({std::string(raw), number});
    }
    return lines;
}

// The literal part of a scanf pattern: a blank matches any run of white space
// (none included), every other character itself. Returns the rest or nullptr.
const char* matchLiteral(const char* s, const char* literal) {
    for (const char* p = literal; *p != '\0'; ++p) {
        if (std::isspace(static_cast<unsigned char>(*p))) {
            while (std::isspace(static_cast<unsigned char>(*s))) ++s;
        } else if (*s == *p) {
            ++s;
        } else {
            return nullptr;
        }
    }
    return s;
}

// A target of one numeric conversion.
struct Target {
    enum Kind { integer, real, realDouble } kind;
    void* where;
};
Target asInt(int& v) { return {Target::integer, &v}; }
Target asFloat(float& v) { return {Target::real, &v}; }
Target asDouble(double& v) { return {Target::realDouble, &v}; }

// Number of values converted from `s` into the targets, in order, stopping at the
// first failure; the converted values are assigned.
int scanValues(const char* s, std::initializer_list<Target> targets) {
    int count = 0;
    for (const Target& t : targets) {
        bool ok = false;
        switch (t.kind) {
            case Target::integer: ok = scanCInt(s, *static_cast<int*>(t.where)); break;
            case Target::real: ok = scanCFloat(s, *static_cast<float*>(t.where)); break;
            case Target::realDouble: ok = scanCDouble(s, *static_cast<double*>(t.where)); break;
        }
        if (!ok) break;
        ++count;
    }
    return count;
}

// The key search. Every line that supplies a key's value is marked as used, so that
// the lines the file held beyond what is written back can be told apart.
class KeySearch {
public:
    explicit KeySearch(const std::vector<Line>& lines) : lines_(lines), used_(lines.size(), false) {}

    const std::vector<bool>& used() const { return used_; }

    // "Key=%[^\n]": the first line with a non-empty value wins. Returns whether one did.
    bool text(const char* key, std::string& member) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const char* rest = matchLiteral(lines_[i].text.c_str(), key);
            if (rest != nullptr && *rest != '\0') {
                member = rest;
                used_[i] = true;
                return true;
            }
        }
        return false;
    }

    // Numbers after the key: every line with the key assigns what it holds; the
    // search ends at the first line that holds all of them.
    // Returns the number of the line that held all of them (0: none did).
    int numbers(const char* key, std::initializer_list<Target> targets) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const char* rest = matchLiteral(lines_[i].text.c_str(), key);
            if (rest == nullptr) continue;
            if (scanValues(rest, targets) == static_cast<int>(targets.size())) {
                used_[i] = true;
                return lines_[i].number;
            }
        }
        return 0;
    }

    // Iso_Value: the first line with at least one value ends the search; returns
    // how many values it held (0 when none did).
    int isoValues(float& first, float& second) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            const char* rest = matchLiteral(lines_[i].text.c_str(), "Iso_Value=");
            if (rest == nullptr) continue;
            int n = scanValues(rest, {asFloat(first), asFloat(second)});
            if (n >= 1) {
                used_[i] = true;
                return n;
            }
        }
        return 0;
    }

private:
    const std::vector<Line>& lines_;
    std::vector<bool> used_;
};

bool readWholeFile(std::FILE* f, std::string& text) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return std::ferror(f) == 0;
}

bool fileOpens(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

void note(std::FILE* err, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note(std::FILE* err, const char* format, ...) {
    if (err == nullptr) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(err, format, args);
    va_end(args);
}

// An int setting outside [lo, hi] takes the nearest valid value.
bool clampInt(int& v, int lo, int hi, const char* key, const std::string& file, std::FILE* err) {
    if (v >= lo && v <= hi) return false;
    const int fixed = v < lo ? lo : hi;
    note(err, "%s: %s=%d is outside %d..%d; %d is used instead.\n", file.c_str(), key, v, lo, hi, fixed);
    v = fixed;
    return true;
}

// An on/off setting: any value other than 0 has always meant on.
bool flagInt(int& v, const char* key, const std::string& file, std::FILE* err) {
    if (v == 0 || v == 1) return false;
    note(err, "%s: %s=%d is neither 0 nor 1; 1 is used instead.\n", file.c_str(), key, v);
    v = 1;
    return true;
}

// A colour component outside 0..1 takes the nearest valid value, NaN the start value.
bool clampComponent(float& v, float start, const char* key, const std::string& file, std::FILE* err) {
    if (v >= 0.0f && v <= 1.0f) return false;
    const float fixed = std::isnan(v) ? start : (v < 0.0f ? 0.0f : 1.0f);
    note(err, "%s: %s component %g is outside 0..1; %g is used instead.\n", file.c_str(), key,
         static_cast<double>(v), static_cast<double>(fixed));
    v = fixed;
    return true;
}

// Applies the valid range of every numeric setting (see settings.h). Returns the number
// of values replaced; messages go to `err` unless it is null.
// A non-negative setting with an upper limit; outside it (or NaN) the start value is used.
bool rangeDouble(double& v, double hi, double start, const char* key, const std::string& file, std::FILE* err) {
    if (v >= 0.0 && v <= hi) return false;
    note(err, "%s: %s%g is outside 0..%g; %g is used instead.\n", file.c_str(), key, v, hi, start);
    v = start;
    return true;
}

int applyAnalysisRanges(AnalysisSettings& a, const std::string& file, std::FILE* err) {
    const AnalysisSettings start;
    int replaced = 0;
    replaced += rangeDouble(a.extremaMergeDistance, kMaxExtremaMergeDistance, start.extremaMergeDistance,
                            "Extrema_Merge_Distance[Ang]=", file, err);
    replaced += rangeDouble(a.polarThresholdKcal, kMaxPolarThresholdKcal, start.polarThresholdKcal,
                            "Polar_Threshold[kcal/mol]=", file, err);
    replaced += rangeDouble(a.histogramBinWidth, kMaxHistogramBinWidth, start.histogramBinWidth,
                            "Histogram_Bin_Width=", file, err);
    return replaced;
}

int applySettingRanges(SceneState& s, const std::string& file, std::FILE* err) {
    const SceneState start;
    int replaced = 0;
    if (!std::isfinite(s.isoValue)) {
        note(err, "%s: Iso_Value=%g is not a finite number; %g is used instead.\n", file.c_str(),
             static_cast<double>(s.isoValue), static_cast<double>(start.isoValue));
        s.isoValue = start.isoValue;
        ++replaced;
    }
    if (!std::isfinite(s.isoValue2)) {
        note(err, "%s: the second Iso_Value %g is not a finite number; the first, %g, is used instead.\n",
             file.c_str(), static_cast<double>(s.isoValue2), static_cast<double>(s.isoValue));
        s.isoValue2 = s.isoValue;
        ++replaced;
    }
    int* atoms[3] = {&s.cutPlaneAtom1, &s.cutPlaneAtom2, &s.cutPlaneAtom3};
    const int startAtoms[3] = {start.cutPlaneAtom1, start.cutPlaneAtom2, start.cutPlaneAtom3};
    for (int a = 0; a < 3; ++a) {
        if (*atoms[a] >= 0) continue;
        note(err, "%s: CutPlaneAtoms atom number %d is negative; %d is used instead.\n", file.c_str(), *atoms[a],
             startAtoms[a]);
        *atoms[a] = startAtoms[a];
        ++replaced;
    }
    replaced += flagInt(s.cutPlaneUsesIsoGrid, "CutPlaneAtoms grid switch", file, err);
    replaced += clampInt(s.sphereDetail, -kMaxSphereDetail, kMaxSphereDetail, "Sphere_Detail", file, err);
    replaced += clampInt(s.ellipsoidProbability, 0, 100, "Ellipsoide_Probability", file, err);
    replaced += clampInt(s.regularIterations, 0, kMaxRegularIterations, "Regular_Iterations", file, err);
    replaced += flagInt(s.mouseInteraction, "Mouse_Interaction", file, err);
    replaced += flagInt(s.showExtrema, "Show_Extrema", file, err);
    replaced += flagInt(s.showCreditLine, "Show_Credit_Line", file, err);
    const double factor = std::fabs(s.legendUnitFactor);
    if (!(factor >= kMinLegendUnitFactor && factor <= kMaxLegendUnitFactor)) {
        note(err, "%s: Legend_Unit_Conversion_Factor=%g is outside %g..%g (either sign); %g is used instead.\n",
             file.c_str(), s.legendUnitFactor, kMinLegendUnitFactor, kMaxLegendUnitFactor, start.legendUnitFactor);
        s.legendUnitFactor = start.legendUnitFactor;
        ++replaced;
    }
    const double step = std::fabs(s.movieStepDegrees);
    if (!(step >= kMinMovieStepDegrees && step <= kMaxMovieStepDegrees)) {
        const double fixed = step > kMaxMovieStepDegrees && !std::isinf(s.movieStepDegrees)
                                 ? std::copysign(kMaxMovieStepDegrees, s.movieStepDegrees)
                                 : start.movieStepDegrees;
        note(err, "%s: MoviStepSize[degree]=%g is outside %g..%g (either sign); %g is used instead.\n",
             file.c_str(), s.movieStepDegrees, kMinMovieStepDegrees, kMaxMovieStepDegrees, fixed);
        s.movieStepDegrees = fixed;
        ++replaced;
    }
    const CellRepeat repeatRead = s.cellRepeat;
    for (int& n : s.cellRepeat)
        if (n < 1 || n > kMaxCellRepeat) n = 1;
    if (s.cellRepeat != repeatRead) {
        note(err, "%s: Cell_Repeat=%d %d %d: each count must be 1..%d; %d %d %d is used instead.\n", file.c_str(),
             repeatRead[0], repeatRead[1], repeatRead[2], kMaxCellRepeat, s.cellRepeat[0], s.cellRepeat[1],
             s.cellRepeat[2]);
        ++replaced;
    }
    for (int c = 0; c < 4; ++c) {
        replaced += clampComponent(s.backgroundColor[c], start.backgroundColor[c], "Background_Color", file, err);
        replaced += clampComponent(s.textColor[c], start.textColor[c], "Text_Color", file, err);
    }
    return replaced;
}

// The key search behind parseSettings; returns the number of lines (not blank) whose
// content is not written back, counting every value that was replaced as one such line.
int parseSettingsText(std::string_view text, SceneState& s, const std::string& fileName, std::FILE* err) {
    // Editors on Windows start a UTF-8 file with a byte-order mark; left in place it
    // would hide the first line's key.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    AnalysisSettings& a = s.analysis;
    std::vector<Line> lines = splitLines(text, true);
    for (Line& line : lines) {
        if (line.text.size() > kMaxSettingsLine) {
            note(err, "%s:%d: line longer than %zu characters ignored\n", fileName.c_str(), line.number,
                 kMaxSettingsLine);
            line.text.clear();
            line.number = -line.number;  // marks the line as held but not read
        }
    }
    KeySearch search(lines);
    std::string value;

    search.text("Iso_Grid=", s.isoGridPath);
    search.numbers("CutPlaneAtoms ", {asInt(s.cutPlaneAtom1), asInt(s.cutPlaneAtom2), asInt(s.cutPlaneAtom3),
                                      asInt(s.cutPlaneUsesIsoGrid)});
    search.text("Legend_Unit_Label=", s.legendUnitLabel);
    search.numbers("Legend_Unit_Conversion_Factor=", {asDouble(s.legendUnitFactor)});
    search.text("Use_Stored_Surface=", s.storedSurfacePath);
    // A stored surface that is gone means: compute the surface from the grids. The line
    // naming it is not written back, so the file is kept as a copy at exit.
    int storedSurfaceDropped = 0;
    if (!s.storedSurfacePath.empty() && !fileOpens(s.storedSurfacePath)) {
        s.storedSurfacePath.clear();
        storedSurfaceDropped = 1;
    }
    search.text("Store_Surface=", s.storeSurfacePath);
    search.numbers("Mouse_Interaction=", {asInt(s.mouseInteraction)});
    search.text("Map_Grid=", s.mapGridPath);
    search.text("Refl_Texture=", s.reflectionTexturePath);
    s.isoValueCount = search.isoValues(s.isoValue, s.isoValue2);
    search.text("XD_RES_PATH=", s.structurePath);
    if (search.text("Transparency_Mode=", value)) s.niceTransparency = value == "NICE" ? 1 : 0;
    if (search.text("Enable_Ellipsoids=", value)) s.ellipsoidsEnabled = value == "NO" ? 0 : 1;
    search.numbers("Ellipsoide_Probability=", {asInt(s.ellipsoidProbability)});
    search.numbers("Regular_Iterations=", {asInt(s.regularIterations)});
    search.text("Movi_ffmpeg_Codec=", s.movieCodec);
    search.numbers("MoviStepSize[degree]=", {asDouble(s.movieStepDegrees)});
    search.numbers("Sphere_Detail=", {asInt(s.sphereDetail)});
    search.numbers("Background_Color=", {asFloat(s.backgroundColor[0]), asFloat(s.backgroundColor[1]),
                                         asFloat(s.backgroundColor[2]), asFloat(s.backgroundColor[3])});
    search.numbers("Text_Color=", {asFloat(s.textColor[0]), asFloat(s.textColor[1]), asFloat(s.textColor[2]),
                                   asFloat(s.textColor[3])});
    search.numbers("Extrema_Merge_Distance[Ang]=", {asDouble(a.extremaMergeDistance)});
    search.numbers("Polar_Threshold[kcal/mol]=", {asDouble(a.polarThresholdKcal)});
    search.numbers("Histogram_Bin_Width=", {asDouble(a.histogramBinWidth)});
    search.numbers("Show_Extrema=", {asInt(s.showExtrema)});
    search.numbers("Show_Credit_Line=", {asInt(s.showCreditLine)});
    int unknownCellMode = 0;
    if (search.text("Show_Cell=", value)) {
        if (value == "0" || value == "1" || value == "auto") {
            s.showCell = value == "0" ? CellOutlineMode::off
                                      : (value == "1" ? CellOutlineMode::on : CellOutlineMode::automatic);
        } else {
            note(err, "%s: Show_Cell=%s is neither 0, 1 nor auto; auto is used instead.\n", fileName.c_str(),
                 escapedText(value).c_str());
            s.showCell = CellOutlineMode::automatic;
            unknownCellMode = 1;
        }
    }
    search.numbers("Cell_Repeat=", {asInt(s.cellRepeat[0]), asInt(s.cellRepeat[1]), asInt(s.cellRepeat[2])});
    int unknownMap = 0;
    if (search.text("Colour_Map=", value)) {
        if (const auto map = colourMapFromName(value)) {
            s.surfaces.gradient.colourMap = *map;
            s.settingsColourMap = *map;
        } else {
            note(err, "%s: Colour_Map=%s is not a colour map (known are: %s); classic is used instead.\n",
                 fileName.c_str(), escapedText(value).c_str(), colourMapNameList().c_str());
            s.surfaces.gradient.colourMap = ColourMapId::Classic;
            s.settingsColourMap = ColourMapId::Classic;
            unknownMap = 1;
        }
    }
    int unknownScale = 0;
    if (search.text("Cut_Plane_Scale=", value)) {
        if (value == "linear" || value == "log") {
            s.cutPlaneScale = value == "log" ? ColourScale::Log : ColourScale::Linear;
        } else {
            note(err, "%s: Cut_Plane_Scale=%s is neither linear nor log; linear is used instead.\n", fileName.c_str(),
                 escapedText(value).c_str());
            s.cutPlaneScale = ColourScale::Linear;
            unknownScale = 1;
        }
    }

    if (s.isoValueCount < 2) s.isoValue2 = s.isoValue;
    int notKept = storedSurfaceDropped + applySettingRanges(s, fileName, err) + unknownMap + unknownCellMode +
                  unknownScale;
    notKept += applyAnalysisRanges(a, fileName, err);
    if (s.sphereDetail < 0) {
        s.wireSpheres = 1;
        s.sphereDetail = -s.sphereDetail;
    }
    // Lines the writer produces as they stand (an empty path, say) are not lost either.
    const std::string written = "\n" + formatSettings(s);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (search.used()[i]) continue;
        if (lines[i].number > 0 && written.find("\n" + lines[i].text + "\n") != std::string::npos) continue;
        bool blank = lines[i].number > 0;
        for (char c : lines[i].text) blank = blank && std::isspace(static_cast<unsigned char>(c));
        if (!blank) ++notKept;
    }
    return notKept;
}

}  // namespace

void parseSettings(std::string_view text, SceneState& s, const std::string& fileName, std::FILE* err) {
    parseSettingsText(text, s, fileName, err);
}

int settingsLinesNotWrittenBack(std::string_view text) {
    SceneState scratch;
    return parseSettingsText(text, scratch, std::string(), nullptr);
}

std::string formatSettings(const SceneState& s) {
    const AnalysisSettings& a = s.analysis;
    std::string out;
    appendFormat(out, "Iso_Grid=%s\n", s.isoGridPath.c_str());
    appendFormat(out, "Map_Grid=%s\n", s.mapGridPath.c_str());
    appendFormat(out, "Refl_Texture=%s\n", s.reflectionTexturePath.c_str());
    // Two values that read back alike ("0.000000" and "-0.000000" too) are written as
    // one, so that the file reads back to the text it was written from.
    std::string first, second;
    appendFormat(first, "%f", static_cast<double>(s.isoValue));
    appendFormat(second, "%f", static_cast<double>(s.isoValue2));
    if (s.isoValue == s.isoValue2 || std::strtod(first.c_str(), nullptr) == std::strtod(second.c_str(), nullptr))
        appendFormat(out, "Iso_Value=%s \n", first.c_str());
    else
        appendFormat(out, "Iso_Value=%s %s\n", first.c_str(), second.c_str());
    appendFormat(out, "CutPlaneAtoms %d %d %d %d\n", s.cutPlaneAtom1, s.cutPlaneAtom2, s.cutPlaneAtom3,
            s.cutPlaneUsesIsoGrid);
    appendFormat(out, "Sphere_Detail=%d\n", s.sphereDetail);
    appendFormat(out, "XD_RES_PATH=%s\n", s.structurePath.c_str());
    appendFormat(out, "Use_Stored_Surface=%s\n", s.storedSurfacePathWritten.value_or(s.storedSurfacePath).c_str());
    appendFormat(out, "Store_Surface=%s\n", s.storeSurfacePath.c_str());
    appendFormat(out, "Transparency_Mode=%s\n", s.niceTransparency ? "NICE" : "FAST");
    appendFormat(out, "Enable_Ellipsoids=%s\n",
                 s.ellipsoidsEnabledWritten.value_or(s.ellipsoidsEnabled) ? "YES" : "NO");
    appendFormat(out, "Ellipsoide_Probability=%d\n", s.ellipsoidProbability);
    appendFormat(out, "Regular_Iterations=%d\n", s.regularIterations);
    appendFormat(out, "Background_Color=%f %f %f %f\n", static_cast<double>(s.backgroundColor[0]),
            static_cast<double>(s.backgroundColor[1]), static_cast<double>(s.backgroundColor[2]),
            static_cast<double>(s.backgroundColor[3]));
    appendFormat(out, "Text_Color=%f %f %f %f\n", static_cast<double>(s.textColor[0]),
            static_cast<double>(s.textColor[1]), static_cast<double>(s.textColor[2]),
            static_cast<double>(s.textColor[3]));
    appendFormat(out, "Mouse_Interaction=%d\n", s.mouseInteraction);
    appendFormat(out, "Legend_Unit_Conversion_Factor=%f\n", s.legendUnitFactor);
    appendFormat(out, "Legend_Unit_Label=%s\n", s.legendUnitLabel.c_str());
    appendFormat(out, "MoviStepSize[degree]=%f\n", s.movieStepDegrees);
    appendFormat(out, "Movi_ffmpeg_Codec=%s\n", s.movieCodec.c_str());
    const AnalysisSettings start;
    // "%.9g" so that what is read back is the value that was written.
    if (a.extremaMergeDistance != start.extremaMergeDistance)
        appendFormat(out, "Extrema_Merge_Distance[Ang]=%.9g\n", a.extremaMergeDistance);
    if (a.polarThresholdKcal != start.polarThresholdKcal)
        appendFormat(out, "Polar_Threshold[kcal/mol]=%.9g\n", a.polarThresholdKcal);
    if (a.histogramBinWidth != start.histogramBinWidth)
        appendFormat(out, "Histogram_Bin_Width=%.9g\n", a.histogramBinWidth);
    if (s.showExtrema != 0) appendFormat(out, "Show_Extrema=%d\n", s.showExtrema);
    if (s.settingsColourMap != ColourMapId::Classic)
        appendFormat(out, "Colour_Map=%s\n", std::string(colourMapName(s.settingsColourMap)).c_str());
    if (s.showCreditLine != 1) appendFormat(out, "Show_Credit_Line=%d\n", s.showCreditLine);
    if (s.showCell != CellOutlineMode::automatic)
        appendFormat(out, "Show_Cell=%d\n", s.showCell == CellOutlineMode::on ? 1 : 0);
    if (s.cellRepeat != CellRepeat{1, 1, 1})
        appendFormat(out, "Cell_Repeat=%d %d %d\n", s.cellRepeat[0], s.cellRepeat[1], s.cellRepeat[2]);
    if (s.cutPlaneScale != ColourScale::Linear) appendFormat(out, "Cut_Plane_Scale=log\n");
    return out;
}

// Display radii (Angstrom) beyond this are no atom's: van der Waals radii stay below 4.
constexpr double kMaxDisplayRadius = 10.0;

void parseAtomAppearance(std::string_view text, AppearanceReport report, std::vector<AtomTypeStyle>& styles,
                         std::span<std::uint16_t> covalentRadii, const std::string& fileName, std::FILE* out,
                         std::FILE* err) {
    styles.clear();
    for (const Line& line : splitLines(text, false)) {
        if (!line.text.empty() && line.text[0] == '!') continue;
        AtomTypeStyle entry;
        double covalent = 0;
        int n = scanValues(line.text.c_str(),
                           {asInt(entry.atomicNumber), asFloat(entry.color[0]), asFloat(entry.color[1]),
                            asFloat(entry.color[2]), asFloat(entry.color[3]), asFloat(entry.radius),
                            asDouble(covalent)});
        if (n < 6) {
            bool blank = true;
            for (char c : line.text) blank = blank && std::isspace(static_cast<unsigned char>(c));
            if (!blank)
                std::fprintf(err, "%s:%d: fewer than six numbers; line ignored\n", fileName.c_str(), line.number);
            continue;
        }
        if (styles.size() >= static_cast<std::size_t>(kMaxAtomStyles)) {
            std::fprintf(err, "%s:%d: more than %d atom types; line ignored\n", fileName.c_str(), line.number,
                         kMaxAtomStyles);
            continue;
        }
        // Not a size any atom is drawn at: the drawing would fill the screen or vanish.
        if (!(entry.radius >= 0 && entry.radius <= kMaxDisplayRadius)) {
            std::fprintf(err, "%s:%d: display radius %f is not plausible (0 to %g Angstrom); the default radius is used\n",
                         fileName.c_str(), line.number, static_cast<double>(entry.radius), kMaxDisplayRadius);
            entry.radius = 0;
        }
        if (std::isnan(covalent) || covalent < 0) {
            std::fprintf(err, "%s:%d: covalent radius %f is not a length; covalent radius ignored\n", fileName.c_str(),
                         line.number, covalent);
            covalent = 0;
        }
        std::fprintf(out,
                     report == AppearanceReport::local ? "ATOMTYPE: %d color: %f %f %f %f radius: %f\n"
                                                       : "ATOMTYPE: %d color: %f %f %f %f radius: %4.2f\n",
                     entry.atomicNumber, static_cast<double>(entry.color[0]), static_cast<double>(entry.color[1]),
                     static_cast<double>(entry.color[2]), static_cast<double>(entry.color[3]),
                     static_cast<double>(entry.radius));
        if (covalent > 0) {
            const std::size_t index = static_cast<std::size_t>(entry.atomicNumber) - 1;
            if (entry.atomicNumber < 1 || index >= covalentRadii.size()) {
                std::fprintf(err, "%s:%d: no covalent radius is kept for atomic number %d; covalent radius ignored\n",
                             fileName.c_str(), line.number, entry.atomicNumber);
            } else if (!(covalent * 100.0 < 65536.0)) {
                std::fprintf(err, "%s:%d: covalent radius %f too large; covalent radius ignored\n",
                             fileName.c_str(), line.number, covalent);
            } else {
                std::fprintf(out, "Kovalenzradius of ATOMTYPE: %d changed from %4.2f ", entry.atomicNumber,
                             covalentRadii[index] / 100.0);
                covalentRadii[index] = static_cast<std::uint16_t>(covalent * 100.0);
                std::fprintf(out, report == AppearanceReport::local ? "to %4.2f\n" : "to %f\n",
                             covalentRadii[index] / 100.0);
            }
        }
        styles.push_back(entry);
    }
}

std::vector<std::string> atomAppearancePlaces() {
    const char* home = environmentValue("HOME");
    std::string second = home != nullptr ? std::string(home) + "/.kelvor/Atomcolors.dat"
                                         : documentsFolder() + "/kelvor/Atomcolors.dat";
    return {"Atomcolors.dat", second, programsFolder() + "/kelvor/Atomcolors.dat"};
}

void readAtomAppearanceTable(std::vector<AtomTypeStyle>& styles, std::span<std::uint16_t> covalentRadii) {
    std::printf("Searching for Atomcolors.dat in Working Directory,\nin \"%s\"\nand finaly in \"%s\\Kelvor\".\n",
                documentsFolder().c_str(), programsFolder().c_str());
    const std::vector<std::string> places = atomAppearancePlaces();
    for (std::size_t i = 0; i < places.size(); ++i) {
        std::FILE* f = std::fopen(places[i].c_str(), "r");
        if (f == nullptr) continue;
        std::string text;
        if (!readWholeFile(f, text))
            std::fprintf(stderr, "%s: read error; only the part read is used\n", places[i].c_str());
        std::fclose(f);
        parseAtomAppearance(text, i + 1 == places.size() ? AppearanceReport::installed : AppearanceReport::local,
                            styles, covalentRadii, places[i], stdout, stderr);
        return;
    }
    std::printf("\"%s\"\nand \"%s\" not found. Now Kelvor uses default values.\n", places[1].c_str(),
                places[2].c_str());
    styles.clear();
}

std::optional<int> readSettings(SceneState& scene, const LocateSettingsFile& locate,
                                const SettingsOverrides& overrides) {
    SceneState& s = scene;
    s.settingsPath = "kelvor.ini";
    s.alternativeSettingsPath = "kelvor.ini";
    s.sphereDetail = 8;
    if (const char* home = environmentValue("HOME")) s.alternativeSettingsPath = std::string(home) + "/.kelvor/kelvor.ini";

    std::string openedPath = s.settingsPath;
    // A file that is there but cannot be read is named with the reason; one that is not
    // there is the usual case of a first start.
    bool unreadable = false;
    auto open = [&unreadable](const std::string& path) {
        OpenedInput opened = openInputFile(path, "r");
        if (!opened.file && !opened.missing) {
            std::fprintf(stderr, "%s cannot be read: %s.\n", path.c_str(), opened.why.c_str());
            unreadable = true;
        }
        return opened.file;
    };
    std::FILE* f = open(s.settingsPath);
    if (f == nullptr) {
        f = open(s.alternativeSettingsPath);
        if (f != nullptr) {
            // settingsPath stays "kelvor.ini": the file written at exit lands in
            // the working directory.
            std::printf("altini:%s\n", s.alternativeSettingsPath.c_str());
            openedPath = s.alternativeSettingsPath;
        } else if (overrides.settingsFileOptional) {
            // Nothing was read, so nothing is written back: a folder of grids run from a
            // script gets no settings file it did not have.
            std::printf("No kelvor.ini: built-in settings are used, and none is written at exit.\n");
            s.settingsPath.clear();
            s.ellipsoidsEnabled = 0;
        } else if (unreadable && overrides.unreadableEndsRun) {
            return 1;
        } else {
            LocatedFile located = locate(s.alternativeSettingsPath, "r");
            s.settingsPath = located.path;
            openedPath = located.path;
            f = located.file;
        }
    }
    if (f == nullptr && !s.settingsPath.empty()) return 9;

    std::string text;
    if (f != nullptr) {
        if (!readWholeFile(f, text))
            std::fprintf(stderr, "%s: read error; only the part read is used\n", openedPath.c_str());
        std::fclose(f);
        parseSettings(text, s, openedPath, stderr);
    } else {
        parseSettings(text, s, "(built-in settings)", stderr);
    }
    if (overrides.isoGridPath) s.isoGridPath = *overrides.isoGridPath;
    if (overrides.mapGridPath) s.mapGridPath = *overrides.mapGridPath;
    if (overrides.structurePath) {
        s.structurePath = *overrides.structurePath;
        s.ellipsoidsEnabled = 1;
    }
    if (overrides.storedSurfacePath) {
        s.storedSurfacePathWritten = s.storedSurfacePath;
        s.storedSurfacePath = *overrides.storedSurfacePath;
    }
    readAtomAppearanceTable(s.atomStyles, s.covalentRadii);

    std::printf("Path to iso-grid: \"%s\"\n", s.isoGridPath.c_str());
    std::printf("Path to map-grid: \"%s\"\n", s.mapGridPath.c_str());
    if (!s.reflectionTexturePath.empty())
        std::printf("Path to sphere-map texture: \"%s\"\n", s.reflectionTexturePath.c_str());
    if (s.isoValueCount == 2)
        std::printf("Iso-values: \"%f  %f\"\n", static_cast<double>(s.isoValue), static_cast<double>(s.isoValue2));
    else
        std::printf("Iso-value: \"%f\"\n", static_cast<double>(s.isoValue));
    if (s.ellipsoidsEnabled) std::printf("Path to xd.res: \"%s\"\n", s.structurePath.c_str());
    std::fflush(stdout);
    return std::nullopt;
}

bool saveSettingsText(const std::string& path, const std::string& text, std::FILE* out, std::FILE* err) {
    // Through a symbolic link the file it points to is replaced, not the link.
    std::string target = path;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    std::string oldText;
    bool hadOld = false;
    if (std::FILE* f = std::fopen(target.c_str(), "rb")) {
        hadOld = readWholeFile(f, oldText);
        std::fclose(f);
        if (!hadOld) {
            note(err, "%s could not be read before saving; it is left as it was and the settings are not saved.\n",
                 path.c_str());
            return false;
        }
    }
    bool announced = false;
    auto announce = [&] {
        if (announced) return;
        announced = true;
        note(out, "Saving %s ...\n", path.c_str());
        if (out) std::fflush(out);
    };
    // The new file holds either the old or the new settings whatever happens on the way
    // (a full disk, a file size limit, a crash); "Saving" is said once a file exists.
    auto writeWhole = [&](const std::string& to, const std::string& text) {
        return replaceFile(to, [&](const std::string& partPath) {
            announce();
            return writeWholeFile(partPath, text);
        });
    };
    if (hadOld && settingsLinesNotWrittenBack(oldText) > 0) {
        const std::string backup = target + ".bak";
        if (const std::optional<std::string> error = writeWhole(backup, oldText)) {
            note(err, "%s holds lines that would not be written back, and no copy could be kept (%s); it is left as it was "
                      "and the settings are not saved.\n",
                 path.c_str(), error->c_str());
            return false;
        }
        note(err, "%s held lines that are not written back (comments, unknown keys, values that could not be read "
                  "or were replaced); the previous file is kept as %s\n",
             path.c_str(), backup.c_str());
    }
    if (const std::optional<std::string> error = writeWhole(target, text)) {
        note(err, "%s could not be saved (%s); %s\n", path.c_str(), error->c_str(),
             hadOld ? "the previous file is left as it was." : "the settings of this run are lost.");
        return false;
    }
    return true;
}

bool writeSettings(SceneState& scene) {
    if (scene.settingsPath.empty()) return true;
    // Values changed during the run (a key adds regularisation passes) are held to the
    // same ranges as values read, so that the next run starts from a usable file.
    applySettingRanges(scene, scene.settingsPath, nullptr);
    applyAnalysisRanges(scene.analysis, scene.settingsPath, nullptr);
    return saveSettingsText(scene.settingsPath, formatSettings(scene), stdout, stderr);
}

}  // namespace kelvor
