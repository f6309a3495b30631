// XD grid file reader: header, "Gridpoints" block, atoms after "! Objects",
// values after "! Values" (x fastest, as written by XD).
#include "input/xd_grid_reader.h"

#include "input/cell_grid.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

namespace kelvor {

namespace {

constexpr const char* kNotXdMessage =
    "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\nPlease start with 3D-XD-grid file!!\n!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";

// True when the line, leading white space ignored, is exactly `marker`.
bool isMarkerLine(std::string_view line, std::string_view marker) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return line.substr(i) == marker;
}

}  // namespace

void splitXdAtomWord(std::string_view word, std::string& element, std::string& label) {
    std::string w(word);
    if (!w.empty() && w[0] == 'X') {
        // Dummy-atom prefixes of XD: X1_C(1) or X12_C(1) name a carbon.
        std::size_t drop = (w.size() > 2 && w[2] == '_') ? 3 : 4;
        w.erase(0, std::min(drop, w.size()));
    }
    if (w.size() > 1) w[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[1])));
    std::size_t symbolLength = (w.size() > 1 && w[1] >= 'a' && w[1] <= 'z') ? 2 : std::min<std::size_t>(1, w.size());
    element = w.substr(0, symbolLength);
    label.clear();
    for (std::size_t i = symbolLength; i < w.size(); ++i)
        if (w[i] != '(' && w[i] != ')') label += w[i];
}

namespace {

// The file is read in its order: the header with the grid (readHeader), the atoms after
// "! Objects" unless they are loaded already (readAtoms), and the values after
// "! Values" when they are wanted (readValues). A step that fails has set the error and
// returns false.
class XdGridParser {
public:
    XdGridParser(TextScanner& scanner, const std::string& path, const GridReadOptions& options)
        : scanner(scanner), path(path), options(options) {}

    GridReadResult run() {
        if (readHeader() && (options.atomsLoaded || readAtoms()) && options.valuesWanted) readValues();
        return std::move(result);
    }

private:
    bool readHeader();
    bool readAtoms();
    bool readAtomLine(std::string_view line, int lineNumber);
    bool readValues();
    bool skipPastMarker(std::string_view marker);

    TextScanner& scanner;
    const std::string& path;
    const GridReadOptions& options;
    GridReadResult result;
    GridData& grid = result.grid;
    bool failed = false;  // what a step returns once the error is set
    const ReadFailure<bool> fail{scanner, path, failed, result};
};

// Skips lines up to and including the line that is `marker`; false when the file ends first.
bool XdGridParser::skipPastMarker(std::string_view marker) {
    std::string_view line;
    while (scanner.nextLine(line))
        if (isMarkerLine(line, marker)) return true;
    return false;
}

// "3DGRDFIL", then the line with "Gridpoints" and after it the point counts, the origin
// and the edge lengths: the grid's geometry.
bool XdGridParser::readHeader() {
    std::string_view token;
    if (!scanner.nextToken(token) || token != "3DGRDFIL")
        return fail(scanner.lineNumber(), std::string(kNotXdMessage) + format("%s is not an XD grid file\n", path.c_str()));

    // The rest of the header line is the first place searched.
    std::string_view line;
    bool found = false;
    while (scanner.nextLine(line)) {
        if (line.find("Gridpoints") != std::string_view::npos) {
            found = true;
            break;
        }
    }
    if (!found) return fail(0, format("%s: no line containing \"Gridpoints\" before the end of the file\n", path.c_str()));

    int dims[3];
    for (int& d : dims) {
        token = {};
        if (!scanner.nextToken(token) || !parseIntToken(token, d)) {
            return fail.at(scanner.lineNumber(), "grid dimensions expected (three whole numbers), found %s\n",
                           token.empty() ? "the end of the file" : quotedText(token).c_str());
        }
    }
    if (std::string problem = checkGridDimensions(dims); !problem.empty())
        return fail.at(scanner.lineNumber(), "%s\n", problem.c_str());

    double numbers[6];
    for (double& x : numbers) {
        token = {};
        if (!scanner.nextToken(token) || !parseRealToken(token, x)) {
            return fail.at(scanner.lineNumber(), "origin and edge lengths expected (six numbers), found %s\n",
                           token.empty() ? "the end of the file" : quotedText(token).c_str());
        }
    }
    if (!(numbers[3] > 0 && numbers[4] > 0 && numbers[5] > 0)) {
        return fail.at(scanner.lineNumber(), "box edge lengths must be positive (%G %G %G)\n", numbers[3], numbers[4],
                       numbers[5]);
    }
    if (std::string problem = checkBoxEdges({numbers[3], numbers[4], numbers[5]}); !problem.empty())
        return fail.at(scanner.lineNumber(), "%s\n", problem.c_str());
    if (!plausiblePosition({numbers[0], numbers[1], numbers[2]})) {
        return fail.at(scanner.lineNumber(), "the origin (%G %G %G) is not plausible (more than 1e6 Angstrom from 0)\n",
                       numbers[0], numbers[1], numbers[2]);
    }
    grid.nx = dims[0];
    grid.ny = dims[1];
    grid.nz = dims[2];
    grid.origin = {numbers[0], numbers[1], numbers[2]};
    grid.edge = {numbers[3], numbers[4], numbers[5]};
    // Atoms are given from the box centre; the points lie half a step inside the box.
    for (int a = 0; a < 3; ++a) {
        const double step = grid.edge[a] / dims[a];
        grid.firstPoint[a] = step / 2 - grid.edge[a] / 2;
        grid.step[a] = {0, 0, 0};
        grid.step[a][static_cast<std::size_t>(a)] = step;
    }
    grid.headerRead = true;
    if (std::string problem = checkRequiredDimensions(dims, options); !problem.empty())
        return fail.at(scanner.lineNumber(), "%s\n", problem.c_str());
    return true;
}

// The atom count after "! Objects", then one line per atom (blank lines skipped).
bool XdGridParser::readAtoms() {
    if (!skipPastMarker("! Objects"))
        return fail(0, format("%s: no line \"! Objects\" (the atoms) before the end of the file\n", path.c_str()));
    int count = 0;
    std::string_view token;
    if (!scanner.nextToken(token) || !parseIntToken(token, count) || count < 0) {
        return fail.at(scanner.lineNumber(), "atom count expected after \"! Objects\", found %s\n",
                       token.empty() ? "the end of the file" : quotedText(token).c_str());
    }
    grid.declaredAtomCount = count;
    scanner.skipRestOfLine();
    try {
        grid.atoms.reserve(static_cast<std::size_t>(std::min(count, 100000)));
        std::string_view line;
        while (static_cast<int>(grid.atoms.size()) < count) {
            const int lineNumber = scanner.lineNumber();
            if (!scanner.nextLine(line)) {
                return fail.at(lineNumber, "the file ends after %zu of %d atoms\n", grid.atoms.size(), count);
            }
            if (isBlankText(line)) continue;
            if (!readAtomLine(line, lineNumber)) return false;
        }
    } catch (const std::bad_alloc&) {
        return fail(scanner.lineNumber(), "Less Memory!! Atoms\n");
    }
    grid.atomsRead = true;
    return true;
}

// One atom: its name (element and label, cut to their lengths with a warning) and its
// position from the box centre in Angstrom.
bool XdGridParser::readAtomLine(std::string_view line, int lineNumber) {
    std::vector<std::string_view> words = splitWords(line);
    double xyz[3];
    if (words.size() < 4 || !parseRealToken(words[1], xyz[0]) || !parseRealToken(words[2], xyz[1]) ||
        !parseRealToken(words[3], xyz[2])) {
        return fail.at(lineNumber, "atom line needs a name and three coordinates: %s\n", quotedText(line).c_str());
    }
    std::string_view word = words[0];
    if (word.size() > kXdAtomWordLength) {
        grid.warnings.push_back(format(
            "Warning: %s line %d: atom name %s is longer than %zu characters; cut to \"%.*s\"\n", path.c_str(),
            lineNumber, quotedText(word).c_str(), kXdAtomWordLength, static_cast<int>(kXdAtomWordLength), word.data()));
        word = word.substr(0, kXdAtomWordLength);
    }
    GridAtom atom;
    splitXdAtomWord(word, atom.element, atom.label);
    if (atom.label.size() > kAtomLabelLength) {
        grid.warnings.push_back(format(
            "Warning: %s line %d: atom label \"%s\" is longer than %zu characters; cut to \"%.*s\"\n", path.c_str(),
            lineNumber, atom.label.c_str(), kAtomLabelLength, static_cast<int>(kAtomLabelLength), atom.label.c_str()));
        atom.label.resize(kAtomLabelLength);
    }
    if (!plausiblePosition({xyz[0], xyz[1], xyz[2]})) {
        return fail.at(lineNumber,
                       "the atom position (%G %G %G Angstrom) is not plausible (more than 1e6 Angstrom "
                       "from the box centre)\n",
                       xyz[0], xyz[1], xyz[2]);
    }
    // All three axes are scaled by the x edge: the unit box keeps the
    // proportions of the real one.
    for (int a = 0; a < 3; ++a) {
        atom.position[a] = static_cast<float>(xyz[a] / grid.edge[0] + 0.5);
        // A coordinate far beyond any molecule leaves no place in the box.
        if (!std::isfinite(atom.position[a])) {
            return fail.at(lineNumber, "the atom lies too far from the box to be placed\n");
        }
    }
    grid.atoms.push_back(std::move(atom));
    return true;
}

// The values after "! Values", x fastest, as many as the grid has points.
bool XdGridParser::readValues() {
    if (!skipPastMarker("! Values"))
        return fail(0, format("%s: no line \"! Values\" (the grid values) before the end of the file\n", path.c_str()));

    const std::size_t count = static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny) * static_cast<std::size_t>(grid.nz);
    const std::size_t room = valueRoom(count, scanner);
    if (!grid.values.resize(room)) return fail(scanner.lineNumber(), "Less Memory!!\n");
    std::size_t got = 0;
    float* const out = grid.values.data();
    try {
        got = scanner.readValuesInPieces(room, ExponentLetters::upperOnly,
            [out](std::size_t first, const float* values, std::size_t n) {
                std::memcpy(out + first, values, n * sizeof(float));
            },
            readerThreads(options), options.pieceBytes);
    } catch (const std::bad_alloc&) {
        return fail(scanner.lineNumber(), "Less Memory!!\n");
    }
    if (got < count) {
        if (std::optional<Error> e = valueReadError(scanner, path)) return fail(e->line, e->message);
        const int at = scanner.lastLineNumber();
        return fail(at, format("Read error in %s line %d \n", path.c_str(), at));
    }
    grid.valuesRead = true;
    return true;
}

}  // namespace

GridReadResult parseXdGrid(TextScanner& scanner, const std::string& path, const GridReadOptions& options) {
    return XdGridParser(scanner, path, options).run();
}

GridReadResult parseXdGridText(std::string_view text, const std::string& path, const GridReadOptions& options) {
    TextScanner scanner(text);
    return parseXdGrid(scanner, path, options);
}

GridReadResult parseXdGridFile(std::FILE* file, const std::string& path, const GridReadOptions& options) {
    TextScanner scanner(fileno(file));
    return parseXdGrid(scanner, path, options);
}

}  // namespace kelvor
