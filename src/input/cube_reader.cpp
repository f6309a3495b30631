// Gaussian cube file reader. The file lists values with z fastest (ix outermost);
// they are stored x fastest, v[ix + nx*(iy + ny*iz)], while they are parsed.
#include "input/cube_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include <unistd.h>

#include "input/cell_grid.h"
#include "model/element_table.h"

namespace kelvor {

namespace {

constexpr const char* kAxisNames = "xyz";

// Largest off-diagonal component, relative to the diagonal one, still taken as
// rounding noise of an axis along x, y or z.
constexpr double kAxisTolerance = 1e-5;

struct CubeLayout {
    int nx, ny, nz;
    std::size_t perPoint;  // values stored per grid point (orbital cubes: one per orbital)
};

// Stores values given in the file's order (z fastest, then y, then x; `per` values
// per point, the first of which is kept) at their places out[ix + nx*(iy + ny*iz)],
// stepping the grid position along instead of dividing for every value.
class FileOrderPlacer {
public:
    FileOrderPlacer(std::size_t nx, std::size_t ny, std::size_t nz, std::size_t per)
        : nx_(nx), ny_(ny), nz_(nz), per_(per), stride_(nx * ny) {}

    // Moves to the file value with index `first`.
    void seek(std::size_t first) {
        const std::size_t point = first / per_;
        k_ = first % per_;
        ix_ = point / (ny_ * nz_);
        iy_ = point / nz_ % ny_;
        iz_ = point % nz_;
        index_ = ix_ + nx_ * iy_ + stride_ * iz_;
    }

    // Places the next n file values.
    void place(float* out, const float* values, std::size_t n) {
        for (std::size_t q = 0; q < n; ++q) {
            if (k_ == 0) out[index_] = values[q];
            if (++k_ < per_) continue;
            k_ = 0;
            if (++iz_ < nz_) {
                index_ += stride_;
                continue;
            }
            iz_ = 0;
            if (++iy_ < ny_) {
                index_ = ix_ + nx_ * iy_;
                continue;
            }
            iy_ = 0;
            ++ix_;
            index_ = ix_;
        }
    }

private:
    std::size_t nx_, ny_, nz_, per_, stride_;
    std::size_t ix_ = 0, iy_ = 0, iz_ = 0, k_ = 0;
    std::size_t index_ = 0;  // ix + nx*(iy + ny*iz)
};

// Reads the file's values (perPoint per grid point, z fastest, then y, then x)
// and stores the first of each point at out[ix + nx*(iy + ny*iz)]. Blocks of
// x planes are parsed into `scratch` and written out in runs along x, so every
// cache line of the output is filled in one visit instead of one float per visit.
// Returns the number of file values read; fewer than all means the input ended
// or a token failed (the scanner tells which).
std::size_t readCubeValues(TextScanner& scanner, float* out, const CubeLayout& g, std::size_t blockValues,
                           int threads, std::size_t pieceBytes) {
    const std::size_t nx = static_cast<std::size_t>(g.nx), ny = static_cast<std::size_t>(g.ny),
                      nz = static_cast<std::size_t>(g.nz);
    const std::size_t per = g.perPoint;
    const std::size_t plane = ny * nz * per;  // file values of one x plane
    const std::size_t total = nx * plane;

    if (threads > 1) {
        // Each piece's values go straight to their places, stepping the grid position
        // along from the piece's first value.
        return scanner.readValuesInPieces(total, ExponentLetters::upperOrLower,
            [&](std::size_t first, const float* values, std::size_t n) {
                if (!out) return;
                FileOrderPlacer placer(nx, ny, nz, per);
                placer.seek(first);
                placer.place(out, values, n);
            },
            threads, pieceBytes);
    }
    blockValues = std::max<std::size_t>(blockValues, 1);
    const std::size_t planesPerBlock = std::min<std::size_t>({nx, blockValues / plane, 32});
    const std::size_t stride = nx * ny;  // output step of one z step

    if (out && planesPerBlock >= 2) {
        std::vector<float> scratch(planesPerBlock * plane);
        std::size_t read = 0;
        for (std::size_t ix0 = 0; ix0 < nx; ix0 += planesPerBlock) {
            const std::size_t planes = std::min(planesPerBlock, nx - ix0);
            const std::size_t want = planes * plane;
            const std::size_t got = scanner.readValues(scratch.data(), want, ExponentLetters::upperOrLower);
            read += got;
            if (got < want) return read;
            for (std::size_t iy = 0; iy < ny; ++iy) {
                for (std::size_t iz = 0; iz < nz; ++iz) {
                    float* row = out + ix0 + nx * iy + stride * iz;
                    const float* column = scratch.data() + (iy * nz + iz) * per;
                    for (std::size_t b = 0; b < planes; ++b) row[b] = column[b * plane];
                }
            }
        }
        return read;
    }

    // Planes too large to hold several: parse a chunk, then store each value at
    // its place, stepping the grid position along in file order.
    const std::size_t chunk = std::min(total, blockValues);
    std::vector<float> scratch(chunk);
    FileOrderPlacer placer(nx, ny, nz, per);
    std::size_t read = 0;
    while (read < total) {
        const std::size_t want = std::min(chunk, total - read);
        const std::size_t got = scanner.readValues(scratch.data(), want, ExponentLetters::upperOrLower);
        if (out) placer.place(out, scratch.data(), got);
        read += got;
        if (got < want) break;
    }
    return read;
}

}  // namespace

const char* cubeElementSymbol(int atomicNumber) {
    if (atomicNumber < 1 || atomicNumber > kElementCount) return nullptr;
    return ElementSymbols[static_cast<std::size_t>(atomicNumber - 1)];
}

namespace {

// How the line after the atoms of a cube with a positive atom count is taken.
enum class OrbitalLine {
    detect,  // a line "m n1 ... nm" of whole numbers is an orbital list (writers add one)
    values,  // it is the first line of values (a second reading, after the first did not fit)
};

// The tokens of `line` when it has the form of an orbital list, "m n1 ... nm" with
// whole numbers and m >= 1, else nothing.
std::optional<std::vector<int>> orbitalListForm(std::string_view line) {
    const std::vector<std::string_view> words = splitWords(line);
    if (words.size() < 2) return std::nullopt;
    std::vector<int> numbers(words.size());
    for (std::size_t w = 0; w < words.size(); ++w)
        if (!parseIntToken(words[w], numbers[w])) return std::nullopt;
    if (numbers[0] < 1 || static_cast<std::size_t>(numbers[0]) + 1 != words.size()) return std::nullopt;
    return numbers;
}

struct CubeParse {
    GridReadResult result;
    // Set when the orbital list taken in `detect` was the first line of values after
    // all (the values came short by exactly its numbers): read again with `values`.
    bool readAgainAsValues = false;
};

// The file is read in its order, each step a function that sets the error and returns
// false when the file does not fit: lines 3 to 6 (readCounts), the grid they describe
// (placeGrid), the atoms (readAtoms, readAtomLine), the orbital list of an orbital
// cube (readOrbitalList) or the line that may be one (takeOrbitalLine), and the values
// (readValues).
class CubeParser {
public:
    CubeParser(TextScanner& scanner, const std::string& path, const GridReadOptions& options, OrbitalLine orbitalLine)
        : scanner(scanner), path(path), options(options), orbitalLine(orbitalLine) {}

    CubeParse run();

private:
    bool readCounts();
    bool placeGrid();
    bool readAtoms();
    bool readAtomLine(std::string_view line, int lineNumber);
    bool readOrbitalList();
    void takeOrbitalLine();
    bool readValues();
    bool endOfHeader(int line, const char* what) { return fail(line, endsBeforeText(path, line, what)); }

    TextScanner& scanner;
    const std::string& path;
    const GridReadOptions& options;
    const OrbitalLine orbitalLine;
    CubeParse parse;
    GridData& grid = parse.result.grid;
    bool failed = false;  // what a step returns once the error is set
    const ReadFailure<bool> fail{scanner, path, failed, parse.result};

    // Lines 3 to 6 as the file gives them.
    int atomCount = 0;
    double origin[3] = {};
    int originLine = 0;
    int dims[3] = {};
    Axes3 vectors{};
    int axisLines[3] = {};
    double a0 = 1.0;  // Angstrom per length unit of the file
    int valuesPerPoint = 1;
    std::size_t orbitalListNumbers = 0;  // numbers of a line after the atoms taken as orbital list
};

CubeParse CubeParser::run() {
    if (!readCounts() || !placeGrid() || !readAtoms()) return std::move(parse);
    if (atomCount < 0 && !readOrbitalList()) return std::move(parse);
    if (atomCount >= 0 && valuesPerPoint > 1) {
        grid.warnings.push_back(format("Warning: %s holds %d values per grid point; only the first of each is read\n",
                                       path.c_str(), valuesPerPoint));
    }
    grid.atomsRead = true;
    if (!options.valuesWanted) return std::move(parse);
    readValues();
    return std::move(parse);
}

// Line 3: atom count, origin in bohr, and in some files the number of values per point;
// lines 4 to 6: point count and axis vector of each axis.
bool CubeParser::readCounts() {
    std::string_view line;
    for (int i = 0; i < 2; ++i)
        if (!scanner.nextLine(line)) return endOfHeader(scanner.lineNumber(), "the atom count and origin (line 3)");

    int lineNumber = 0;
    if (!scanner.nextLine(line, lineNumber)) return endOfHeader(lineNumber, "the atom count and origin (line 3)");
    originLine = lineNumber;
    std::vector<std::string_view> words = splitWords(line);
    if (words.size() < 4 || !parseIntToken(words[0], atomCount) || !parseRealToken(words[1], origin[0]) ||
        !parseRealToken(words[2], origin[1]) || !parseRealToken(words[3], origin[2])) {
        return fail.at(lineNumber, "atom count and origin (a whole number and three numbers) expected, found %s\n",
                       quotedText(line).c_str());
    }
    if (words.size() >= 5) {
        int n = 0;
        if (parseIntToken(words[4], n) && n > 1) valuesPerPoint = n;
    }

    for (int a = 0; a < 3; ++a) {
        lineNumber = axisLines[a] = scanner.lineNumber();
        if (!scanner.nextLine(line)) return endOfHeader(lineNumber, "the three axis lines (lines 4 to 6)");
        words = splitWords(line);
        double v[3];
        if (words.size() < 4 || !parseIntToken(words[0], dims[a]) || !parseRealToken(words[1], v[0]) ||
            !parseRealToken(words[2], v[1]) || !parseRealToken(words[3], v[2])) {
            return fail.at(lineNumber,
                           "point count and axis vector (a whole number and three numbers) expected, found %s\n",
                           quotedText(line).c_str());
        }
        if ((v[0] == 0 && v[1] == 0 && v[2] == 0) || !std::isfinite(v[0] + v[1] + v[2])) {
            return fail.at(lineNumber, "the grid spacing along %c must be positive (found %G)\n", kAxisNames[a], v[a]);
        }
        for (int c = 0; c < 3; ++c) vectors[a][c] = v[c];
    }
    return true;
}

// The grid the counts and axes describe: a box along x, y and z, or a cell placed in its
// true geometry; the point counts, the unit and the box are checked first.
bool CubeParser::placeGrid() {
    double spacing[3];
    // Axes along x, y and z within rounding are taken as exactly that (the box the engine
    // builds in); any other non-degenerate set (skewed, or pointing against an axis) is a
    // cell whose surface is placed in its true geometry.
    bool alongXyz = true;
    for (int a = 0; a < 3; ++a) {
        const Vec3& v = vectors[a];
        alongXyz = alongXyz && v[a] > 0;
        for (int b = 0; b < 3; ++b)
            if (b != a && std::fabs(v[b]) > kAxisTolerance * v[a]) alongXyz = false;
        spacing[a] = v[a];
    }
    // A negative point count marks lengths given in Angstrom instead of bohr.
    const bool angstrom = dims[0] < 0;
    for (int a = 0; a < 3; ++a) {
        if (dims[a] != 0 && (dims[a] < 0) != angstrom) {
            return fail.at(axisLines[a], "the point counts mix bohr (positive) and Angstrom (negative) lengths\n");
        }
        if (dims[a] == 0) {
            return fail.at(axisLines[a], "the number of grid points along %c must not be 0\n", kAxisNames[a]);
        }
        if (dims[a] < 0) dims[a] = dims[a] == INT_MIN ? INT_MAX : -dims[a];
    }
    if (std::string problem = checkGridDimensions(dims); !problem.empty())
        return fail.at(axisLines[2], "%s\n", problem.c_str());

    a0 = angstrom ? 1.0 : kBohrInAngstrom;
    // Products of counts and spacings: a box of 1e300 would give infinite areas and volumes.
    for (int a = 0; a < 3; ++a) {
        const double along = alongXyz ? spacing[a]
                                      : std::hypot(vectors[a][0], vectors[a][1], vectors[a][2]);
        if (std::string problem = checkBoxEdges({dims[a] * along * a0, 1, 1}); !problem.empty())
            return fail.at(axisLines[a], "%s\n", problem.c_str());
    }
    if (!plausiblePosition({origin[0] * a0, origin[1] * a0, origin[2] * a0})) {
        return fail.at(originLine, "the origin (%G %G %G) is not plausible (more than 1e6 Angstrom from 0)\n",
                       origin[0], origin[1], origin[2]);
    }
    grid.nx = dims[0];
    grid.ny = dims[1];
    grid.nz = dims[2];
    if (alongXyz) {
        for (int a = 0; a < 3; ++a) {
            grid.edge[a] = dims[a] * spacing[a] * a0;
            grid.origin[a] = origin[a] * a0;
            // The file's first point lies at the origin, the program's grid point 0 half a
            // step inside the box: the box centre sits half a step before the middle of
            // the points, so atoms land on the grid points they share the file's place with.
            grid.cubeBoxCentre[a] = grid.edge[a] / 2 + origin[a] * a0 - spacing[a] * a0 / 2;
            grid.firstPoint[a] = origin[a] * a0;
            grid.step[a] = {0, 0, 0};
            grid.step[a][static_cast<std::size_t>(a)] = spacing[a] * a0;
        }
    } else {
        Axes3 step{};
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) step[a][c] = vectors[a][c] * a0;
        if (std::string problem = checkCellAxes(step); !problem.empty())
            return fail.at(axisLines[2], "the axis vectors of lines %d to %d give no cell: %s\n", axisLines[0],
                           axisLines[2], problem.c_str());
        setPointGeometry(grid, Vec3{origin[0] * a0, origin[1] * a0, origin[2] * a0}, step);
        // The centre of the points, as for a box: half a step before the middle of the box.
        Vec3 centre = grid.firstPoint;
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) centre[c] += 0.5 * (dims[a] - 1) * step[a][c];
        grid.cubeBoxCentre = centre;
    }
    grid.headerRead = true;
    grid.unitLabelToBohr = true;
    if (std::string problem = checkRequiredDimensions(dims, options); !problem.empty())
        return fail.at(axisLines[2], "%s\n", problem.c_str());
    return true;
}

// As many atom lines as the count says (negative for an orbital cube), blank lines skipped.
bool CubeParser::readAtoms() {
    const int atoms = atomCount < 0 ? (atomCount == INT_MIN ? INT_MAX : -atomCount) : atomCount;
    grid.declaredAtomCount = atoms;
    try {
        grid.atoms.reserve(static_cast<std::size_t>(std::min(atoms, 100000)));
        std::string_view line;
        int lineNumber = 0;
        while (static_cast<int>(grid.atoms.size()) < atoms) {
            if (!scanner.nextLine(line, lineNumber)) {
                return fail.at(lineNumber, "the file ends after %zu of %d atoms\n", grid.atoms.size(), atoms);
            }
            if (isBlankText(line)) continue;
            if (!readAtomLine(line, lineNumber)) return false;
        }
    } catch (const std::bad_alloc&) {
        return fail(scanner.lineNumber(), "Less Memory!! Atoms\n");
    }
    return true;
}

// One atom: atomic number, charge and position, placed in the unit box.
bool CubeParser::readAtomLine(std::string_view line, int lineNumber) {
    const std::vector<std::string_view> words = splitWords(line);
    int z = 0;
    double charge, xyz[3];
    if (words.size() < 5 || !parseIntToken(words[0], z) || !parseRealToken(words[1], charge) ||
        !parseRealToken(words[2], xyz[0]) || !parseRealToken(words[3], xyz[1]) || !parseRealToken(words[4], xyz[2])) {
        return fail.at(lineNumber, "atom line needs an atomic number, a charge and three coordinates: %s\n",
                       quotedText(line).c_str());
    }
    const char* symbol = cubeElementSymbol(z);
    if (!symbol) {
        return fail.at(lineNumber, "atomic number %d is outside 1 to %d\n", z, kElementCount);
    }
    GridAtom atom;
    atom.element = symbol;
    atom.label = std::to_string(grid.atoms.size() + 1);
    if (!plausiblePosition({xyz[0] * a0, xyz[1] * a0, xyz[2] * a0})) {
        return fail.at(lineNumber, "the atom position (%G %G %G) is not plausible (more than 1e6 Angstrom from 0)\n",
                       xyz[0], xyz[1], xyz[2]);
    }
    // All three axes are scaled by the x edge, as for XD grid files.
    for (int a = 0; a < 3; ++a) {
        atom.position[a] = static_cast<float>((xyz[a] * a0 - grid.cubeBoxCentre[a]) / grid.edge[0] + 0.5);
        // An origin or coordinate far beyond any molecule leaves no place in the box.
        if (!std::isfinite(atom.position[a])) {
            return fail.at(lineNumber, "the atom lies too far from the box to be placed\n");
        }
    }
    grid.atoms.push_back(std::move(atom));
    return true;
}

// Orbital cubes list their orbitals after the atoms: a count, then the orbital
// numbers; the values of all orbitals follow point by point.
bool CubeParser::readOrbitalList() {
    const int lineNumber = scanner.lineNumber();
    std::string_view token;
    int orbitals = 0;
    if (!scanner.nextToken(token) || !parseIntToken(token, orbitals) || orbitals <= 0) {
        return fail.at(lineNumber,
                       "the negative atom count marks an orbital cube, but no orbital list follows the atoms\n");
    }
    int first = 0;
    for (int i = 0; i < orbitals; ++i) {
        int number = 0;
        token = {};
        if (!scanner.nextToken(token) || !parseIntToken(token, number)) {
            return fail.at(scanner.lineNumber(), "orbital %d of %d in the orbital list is not a whole number: %s\n",
                           i + 1, orbitals, token.empty() ? "the end of the file" : quotedText(token).c_str());
        }
        if (i == 0) first = number;
    }
    scanner.skipRestOfLine();
    valuesPerPoint = orbitals;
    if (orbitals == 1) {
        grid.notes.push_back(format("%s holds orbital %d\n", path.c_str(), first));
    } else {
        grid.warnings.push_back(format("Warning: %s holds %d orbitals; only the first one, orbital %d, is read\n",
                                       path.c_str(), orbitals, first));
    }
    return true;
}

// Many writers put the orbital list after the atoms even when the atom count is
// positive ("1 1"). A line of that form is taken as one; should the values then
// come short by exactly its numbers, it was values after all and the file is read
// again that way (readValues says so).
void CubeParser::takeOrbitalLine() {
    std::string_view line;
    while (true) {
        const int lineNumber = scanner.lineNumber();
        if (!scanner.peekLine(line)) return;
        if (isBlankText(line)) {
            scanner.skipRestOfLine();
            continue;
        }
        if (std::optional<std::vector<int>> list = orbitalListForm(line)) {
            scanner.skipRestOfLine();
            orbitalListNumbers = list->size();
            valuesPerPoint = (*list)[0];
            if (valuesPerPoint == 1) {
                grid.notes.push_back(
                    format("%s line %d: the line \"%s\" after the atoms is an orbital list: orbital %d\n", path.c_str(),
                           lineNumber, std::string(line).c_str(), (*list)[1]));
            } else {
                grid.warnings.push_back(
                    format("Warning: %s line %d: the orbital list after the atoms names %d orbitals; only the first "
                           "one, orbital %d, is read\n",
                           path.c_str(), lineNumber, valuesPerPoint, (*list)[1]));
            }
        }
        return;
    }
}

// The values, the first of each point kept; values past the grid are a warning.
bool CubeParser::readValues() {
    const int linePerPoint = valuesPerPoint;
    if (atomCount >= 0 && orbitalLine == OrbitalLine::detect) takeOrbitalLine();

    const std::size_t points = static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny) * static_cast<std::size_t>(grid.nz);
    const std::size_t fileValues = points * static_cast<std::size_t>(valuesPerPoint);
    // A file too short for its values gets no array of the size its header claims.
    const bool fits = valueRoom(fileValues, scanner) == fileValues;
    if (fits && !grid.values.resize(points)) return fail(scanner.lineNumber(), "Less Memory!!\n");
    std::size_t got = 0;
    try {
        got = readCubeValues(scanner, fits ? grid.values.data() : nullptr,
                             CubeLayout{grid.nx, grid.ny, grid.nz, static_cast<std::size_t>(valuesPerPoint)},
                             options.reorderBlockValues, readerThreads(options), options.pieceBytes);
    } catch (const std::bad_alloc&) {
        return fail(scanner.lineNumber(), "Less Memory!!\n");
    }
    if (got < fileValues) {
        if (std::optional<Error> e = valueReadError(scanner, path)) return fail(e->line, e->message);
        if (orbitalListNumbers > 0 && got + orbitalListNumbers == points * static_cast<std::size_t>(linePerPoint)) {
            parse.readAgainAsValues = true;
            return true;
        }
        const int at = scanner.lastLineNumber();
        return fail(at, format("Read error!\n%s line %d: the file ends after %zu of %zu values\n", path.c_str(), at, got,
                               fileValues));
    }
    // Values past the grid mean a header that does not describe the file: say so.
    std::string_view token;
    std::size_t extra = 0;
    int extraLine = 0;
    while (scanner.nextToken(token)) {
        if (extra++ == 0) extraLine = scanner.lineNumber();
    }
    if (scanner.readFailed()) return fail(0, "");
    if (extra > 0) {
        grid.warnings.push_back(format("Warning: %s line %d: %zu more value%s than the %zu the header's grid holds; %s ignored\n",
                                       path.c_str(), extraLine, extra, extra == 1 ? "" : "s", fileValues,
                                       extra == 1 ? "it is" : "they are"));
    }
    grid.valuesRead = true;
    return true;
}

CubeParse parseCubeAs(TextScanner& scanner, const std::string& path, const GridReadOptions& options,
                      OrbitalLine orbitalLine) {
    return CubeParser(scanner, path, options, orbitalLine).run();
}

}  // namespace

GridReadResult parseCube(TextScanner& scanner, const std::string& path, const GridReadOptions& options) {
    CubeParse parse = parseCubeAs(scanner, path, options, OrbitalLine::detect);
    if (!parse.readAgainAsValues) return std::move(parse.result);
    // Only text and files that can be read from the start again reach here with a
    // scanner of their own; a scanner handed in cannot be rewound.
    parse.result.error = Error{path, 0,
                               format("%s: the line after the atoms looks like an orbital list but the values come "
                                      "short without it; the file cannot be read a second time to take it as values\n",
                                      path.c_str()),
                               1};
    return std::move(parse.result);
}

GridReadResult parseCubeText(std::string_view text, const std::string& path, const GridReadOptions& options) {
    CubeParse parse;
    {
        TextScanner scanner(text);
        parse = parseCubeAs(scanner, path, options, OrbitalLine::detect);
    }
    if (!parse.readAgainAsValues) return std::move(parse.result);
    TextScanner again(text);
    return std::move(parseCubeAs(again, path, options, OrbitalLine::values).result);
}

GridReadResult parseCubeFile(std::FILE* file, const std::string& path, const GridReadOptions& options) {
    const int fd = fileno(file);
    const off_t start = lseek(fd, 0, SEEK_CUR);
    CubeParse parse;
    {
        TextScanner scanner(fd);
        parse = parseCubeAs(scanner, path, options, OrbitalLine::detect);
    }
    if (!parse.readAgainAsValues) return std::move(parse.result);
    if (start < 0 || lseek(fd, start, SEEK_SET) != start) {
        parse.result.error =
            Error{path, 0,
                  format("%s: the line after the atoms looks like an orbital list but the values come short without "
                         "it; the file cannot be read a second time to take it as values\n",
                         path.c_str()),
                  1};
        return std::move(parse.result);
    }
    TextScanner again(fd);
    return std::move(parseCubeAs(again, path, options, OrbitalLine::values).result);
}

}  // namespace kelvor
