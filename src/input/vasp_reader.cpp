// VASP volumetric files: POSCAR header, a blank line, "NGX NGY NGZ", the values.
#include "input/vasp_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "input/cell_grid.h"
#include "platform/folders.h"

namespace kelvor {

namespace {

// Indexed by lattice vector, so a bad second vector is reported as b.
constexpr const char* kAxisNames = "abc";

// First non-blank character of a line, or 0.
char firstCharacter(std::string_view line) {
    // A carriage return counts as blank, so an empty line with a Windows line ending also gives 0.
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r') return c;
    return 0;
}

}  // namespace

// Only the name decides; the contents are not looked at. A potential saved under a name without
// LOCPOT or ELF is therefore taken as a density and divided by the cell volume.
VaspValues vaspValuesOfPath(const std::string& path) {
    const std::string_view name = fileNameOf(path);
    return nameContains(name, "LOCPOT") || nameContains(name, "ELF") ? VaspValues::asWritten : VaspValues::timesVolume;
}

// Works in one forward pass. The grid's point counts follow the atoms, so the positions are held
// in Angstrom until the grid geometry is set and only then turned into unit-box positions. Each
// failed check returns at once through `fail`, with whatever the grid holds by then.
GridReadResult parseVasp(TextScanner& scanner, const std::string& path, const GridReadOptions& options,
                         VaspValues kind) {
    GridReadResult result;
    GridData& grid = result.grid;
    // The result is passed twice: as the value a failed step returns and as the place its error is
    // stored.
    const ReadFailure<GridReadResult> fail(scanner, path, result, result);
    std::string_view line;
    int lineNumber = 0;
    // Captures by reference, so the message carries the line number current when it is called.
    auto endsBefore = [&](const char* what) { return fail(lineNumber, endsBeforeText(path, lineNumber, what)); };

    if (!scanner.nextLine(line, lineNumber)) return endsBefore("the comment line (line 1)");
    // Copied because `line` is reused by every later read, while the comment is needed only
    // further down, if no species line turns up.
    const std::string comment(line.substr(0, std::min<std::size_t>(line.size(), 200)));

    // Scale: one factor, a negative cell volume, or three factors for x, y and z.
    if (!scanner.nextLine(line, lineNumber)) return endsBefore("the scale factor (line 2)");
    std::vector<std::string_view> words = splitWords(line);
    double scale[3] = {1, 1, 1};
    bool volumeGiven = false;
    {
        double s[3];
        // All three words must be numbers. "2.0 2.0 x" falls through to the single-factor branch,
        // which parses the first word again and ignores the rest.
        const bool three = words.size() >= 3 && parseRealToken(words[0], s[0]) && parseRealToken(words[1], s[1]) &&
                           parseRealToken(words[2], s[2]);
        if (three) {
            // Written as a negation so that a NaN fails too. A negative number means a volume only
            // when it stands alone, so it is refused here.
            if (!(s[0] > 0 && s[1] > 0 && s[2] > 0))
                return fail.at(lineNumber, "three scale factors must be positive (found %G %G %G)\n", s[0], s[1], s[2]);
            std::copy(s, s + 3, scale);
        } else if (!words.empty() && parseRealToken(words[0], s[0]) && s[0] != 0) {
            // The volume cannot be applied yet, since the factor depends on the lattice read next;
            // until then `scale` holds the negative number.
            if (s[0] < 0) volumeGiven = true;
            scale[0] = scale[1] = scale[2] = s[0];
        } else {
            return fail.at(lineNumber, "scale factor (a number other than 0) expected, found %s\n",
                           quotedText(line).c_str());
        }
    }

    Axes3 lattice{};
    for (int a = 0; a < 3; ++a) {
        if (!scanner.nextLine(line, lineNumber)) return endsBefore("the three lattice vectors (lines 3 to 5)");
        words = splitWords(line);
        if (words.size() < 3 || !parseRealToken(words[0], lattice[a][0]) || !parseRealToken(words[1], lattice[a][1]) ||
            !parseRealToken(words[2], lattice[a][2])) {
            return fail.at(lineNumber, "lattice vector %c (three numbers) expected, found %s\n", kAxisNames[a],
                           quotedText(line).c_str());
        }
    }
    if (std::string problem = checkCellAxes(lattice); !problem.empty())
        return fail.at(lineNumber, "%s\n", problem.c_str());
    if (volumeGiven) {
        // A negative scale is the cell volume wanted.
        const double factor = std::cbrt(-scale[0] / cellVolume(lattice));
        scale[0] = scale[1] = scale[2] = factor;
    }
    // The factors belong to x, y and z, not to the vectors a, b and c: a scale of "1 1 2" doubles
    // the z component of each of the three vectors.
    for (Vec3& v : lattice)
        for (int c = 0; c < 3; ++c) v[c] *= scale[c];
    if (std::string problem = checkCellAxes(lattice); !problem.empty())
        return fail.at(lineNumber, "scaled by line 2, %s\n", problem.c_str());
    // Taken after scaling; this is the volume that density values are divided by.
    const double volume = cellVolume(lattice);

    // Species names (VASP 5 and later), then the atom count of each species.
    if (!scanner.nextLine(line, lineNumber)) return endsBefore("the atom counts (line 6)");
    words = splitWords(line);
    std::vector<std::string> species;
    int countsLine = lineNumber;
    int probe = 0;
    // The first word tells the two forms apart: a whole number means that this line already holds
    // the counts and the species names are absent.
    if (words.empty() || !parseIntToken(words[0], probe)) {
        for (std::string_view w : words) {
            std::string symbol = elementSymbolOfName(w);
            if (symbol.empty())
                return fail.at(lineNumber, "species names or atom counts expected; %s is no element\n",
                               quotedText(w).c_str());
            species.push_back(symbol);
        }
        if (!scanner.nextLine(line, lineNumber)) return endsBefore("the atom counts (line 7)");
        countsLine = lineNumber;
        words = splitWords(line);
    }
    std::vector<int> counts;
    // Stops at the first word that is no whole number, so "2 4 ! note" gives the counts 2 and 4. A
    // count of 0 is accepted and keeps its species in step with the names.
    for (std::string_view w : words) {
        int n = 0;
        if (!parseIntToken(w, n)) break;
        if (n < 0) return fail.at(countsLine, "atom counts must not be negative (found %d)\n", n);
        counts.push_back(n);
    }
    if (counts.empty())
        return fail.at(countsLine, "atom counts (whole numbers) expected, found %s\n", quotedText(line).c_str());
    if (!species.empty() && species.size() != counts.size())
        return fail.at(countsLine, "%zu atom counts for %zu species names\n", counts.size(), species.size());
    // Summed in 64 bits, since two counts of 2000000000 would overflow an int. The limit below
    // also keeps the later cast of the total to int exact.
    long long total = 0;
    for (int n : counts) total += n;
    if (total > 10000000) return fail.at(countsLine, "%lld atoms are more than this program shows\n", total);
    bool unnamed = false;
    if (species.empty()) {
        // The older form names no species; writers often list them on the comment line.
        // Only a line made of nothing but element names counts (Si O, Si2 O4, Fe_pv O).
        std::vector<std::string> fromComment;
        for (std::string_view w : splitWords(comment)) {
            std::string symbol = elementSymbolOfName(w);
            // `after` is where the symbol ends within the word, capped so that `w[after]` is read
            // only inside it. For "Si2" with the symbol Si it is 2, and the remaining "2" is all
            // digits, so the word counts. For "Fe_pv" the underscore at index 2 is enough.
            const std::size_t after = std::min(symbol.size(), w.size());
            const bool plain = !symbol.empty() && (after == w.size() || w[after] == '_' || w[after] == '.' ||
                                                   std::all_of(w.begin() + static_cast<std::ptrdiff_t>(after), w.end(),
                                                               [](char c) { return c >= '0' && c <= '9'; }));
            // One other word discards the whole list, so that prose which happens to contain an
            // element name is not taken for species.
            if (!plain) {
                fromComment.clear();
                break;
            }
            fromComment.push_back(symbol);
        }
        // The names are used only if there is one for each count. `counts` is not empty here, so
        // an empty or discarded list ends in the X branch.
        if (fromComment.size() == counts.size()) {
            species = fromComment;
        } else {
            unnamed = true;
            species.assign(counts.size(), "X");
        }
    }

    if (!scanner.nextLine(line, lineNumber)) return endsBefore("the coordinate line (Direct or Cartesian)");
    char mode = firstCharacter(line);
    // The optional "Selective dynamics" line comes before the coordinate line. The flags it adds
    // after each position need no handling, as only the first three words of an atom line are
    // read.
    if (mode == 'S' || mode == 's') {
        if (!scanner.nextLine(line, lineNumber)) return endsBefore("the coordinate line (Direct or Cartesian)");
        mode = firstCharacter(line);
    }
    bool cartesian;
    if (mode == 'D' || mode == 'd') {
        cartesian = false;
    } else if (mode == 'C' || mode == 'c' || mode == 'K' || mode == 'k') {
        cartesian = true;
    } else {
        return fail.at(lineNumber, "\"Direct\" or \"Cartesian\" expected, found %s\n", quotedText(line).c_str());
    }

    std::vector<Vec3> positions;
    try {
        // Reserves room for at most 100000 atoms up front, so a large count in a short file does
        // not claim memory for atoms that never come; beyond that the vector grows as positions
        // are read.
        positions.reserve(static_cast<std::size_t>(std::min<long long>(total, 100000)));
        while (static_cast<long long>(positions.size()) < total) {
            if (!scanner.nextLine(line, lineNumber)) {
                return fail.at(lineNumber, "the file ends after %zu of %lld atom positions\n", positions.size(), total);
            }
            words = splitWords(line);
            double f[3];
            if (words.size() < 3 || !parseRealToken(words[0], f[0]) || !parseRealToken(words[1], f[1]) ||
                !parseRealToken(words[2], f[2])) {
                return fail.at(lineNumber, "atom position (three numbers) expected, found %s\n",
                               quotedText(line).c_str());
            }
            Vec3 p{};
            for (int c = 0; c < 3; ++c) {
                // Cartesian values still need the scale; direct ones get it through the lattice,
                // which is already scaled. In a cube of edge 4, direct 0.5 0.5 0 becomes 2 2 0.
                if (cartesian) {
                    p[c] = f[c] * scale[c];
                } else {
                    p[c] = f[0] * lattice[0][c] + f[1] * lattice[1][c] + f[2] * lattice[2][c];
                }
            }
            if (!plausiblePosition(p))
                return fail.at(
                    lineNumber,
                    "atom position (%G %G %G Angstrom) is not plausible (more than 1e6 Angstrom from the origin)\n",
                    p[0], p[1], p[2]);
            positions.push_back(p);
        }
    } catch (const std::bad_alloc&) {
        return fail(lineNumber, "Less Memory!! Atoms\n");
    }

    // A blank line (some writers put more, or none), then the grid's point counts.
    do {
        if (!scanner.nextLine(line, lineNumber)) return endsBefore("the grid's point counts (NGX NGY NGZ)");
    } while (isBlankText(line));
    words = splitWords(line);
    int dims[3];
    if (words.size() < 3 || !parseIntToken(words[0], dims[0]) || !parseIntToken(words[1], dims[1]) ||
        !parseIntToken(words[2], dims[2])) {
        return fail.at(lineNumber, "the grid's point counts (three whole numbers) expected, found %s\n",
                       quotedText(line).c_str());
    }
    if (std::string problem = checkGridDimensions(dims); !problem.empty())
        return fail.at(lineNumber, "%s\n", problem.c_str());
    const int dimsLine = lineNumber;
    grid.nx = dims[0];
    grid.ny = dims[1];
    grid.nz = dims[2];
    // Divided by the point count, not by the count less one, because the cell repeats: an edge of
    // 4 with 40 points gives steps of 0.1 and a last point at 3.9, the next being the first point
    // of the neighbouring cell.
    Axes3 step{};
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) step[a][c] = lattice[a][c] / dims[a];
    setPointGeometry(grid, Vec3{0, 0, 0}, step);
    grid.periodic = true;
    // Set before the required dimensions are compared, so a mismatch still returns a grid whose
    // header is marked as read.
    grid.headerRead = true;
    if (std::string problem = checkRequiredDimensions(dims, options); !problem.empty())
        return fail.at(dimsLine, "%s\n", problem.c_str());

    grid.declaredAtomCount = static_cast<int>(total);
    // The positions above are parsed even when atoms are loaded already, because the grid lies
    // behind them in the file; only storing them is skipped.
    if (!options.atomsLoaded) {
        try {
            // Runs on across the species. The counts add up to the number of positions read, so it
            // stays within `positions`.
            std::size_t atom = 0;
            std::vector<std::pair<std::string, int>> numbered;  // element, atoms so far
            for (std::size_t s = 0; s < counts.size(); ++s) {
                for (int n = 0; n < counts[s]; ++n, ++atom) {
                    GridAtom a;
                    a.element = species[s];
                    // Numbered within the element, as crystallographers label atoms.
                    auto seen = std::find_if(numbered.begin(), numbered.end(),
                                             [&](const auto& e) { return e.first == a.element; });
                    // An element listed twice continues its numbering: counts 2 3 1 for Fe O Fe
                    // label the last atom 3. `seen` is taken from the insert, which may move the
                    // elements. The label is the number alone, without the symbol.
                    if (seen == numbered.end()) seen = numbered.insert(numbered.end(), {a.element, 0});
                    int number = ++seen->second;
                    if (unnamed) number = static_cast<int>(atom) + 1;
                    a.label = std::to_string(number);
                    a.position = unitBoxPosition(grid, positions[atom]);
                    grid.atoms.push_back(std::move(a));
                }
            }
        } catch (const std::bad_alloc&) {
            return fail(dimsLine, "Less Memory!! Atoms\n");
        }
        grid.atomsRead = true;
        if (unnamed)
            grid.warnings.push_back(format("Warning: %s names no elements (neither a species line nor the comment line "
                                           "lists them): its %lld atoms are shown as X1, X2, ... without bonds\n",
                                           path.c_str(), total));
    }
    // Only the unit and the note are set here; the division itself waits until all the values are
    // read.
    if (kind == VaspValues::timesVolume) {
        grid.valueUnit = "e/Ang^3";
        grid.notes.push_back(format("%s: values divided by the cell volume (%G Ang^3); the grid is shown in electrons "
                                    "per Ang^3\n",
                                    path.c_str(), volume));
    } else {
        const bool potential = nameContains(fileNameOf(path), "LOCPOT");
        if (potential) grid.valueUnit = "eV";
        grid.notes.push_back(format("%s: values as written (%s)\n", path.c_str(),
                                    potential ? "a potential in eV" : "no unit"));
    }

    // A caller that wants no values gets the header and atoms, with `valuesRead` not set.
    if (!options.valuesWanted) return result;

    const std::size_t points =
        static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny) * static_cast<std::size_t>(grid.nz);
    // If `valueRoom` grants less than the full grid, nothing is allocated and `out` stays null;
    // the values are then parsed and counted without being stored.
    const bool fits = valueRoom(points, scanner) == points;
    if (fits && !grid.values.resize(points)) return fail(scanner.lineNumber(), "Less Memory!!\n");
    float* out = fits ? grid.values.data() : nullptr;
    std::size_t got = 0;
    try {
        // The file's order is the program's: each value goes to its own index.
        got = scanner.readValuesInPieces(
            points, ExponentLetters::upperOrLower,
            [&](std::size_t first, const float* values, std::size_t n) {
                // Each piece comes with the index of its first value and is placed by that, not by
                // its order of arrival.
                if (out) std::memcpy(out + first, values, n * sizeof(float));
            },
            readerThreads(options), options.pieceBytes);
    } catch (const std::bad_alloc&) {
        return fail(scanner.lineNumber(), "Less Memory!!\n");
    }
    // Too few values has two causes: a read error, which is reported first with its own line, or
    // else a file that simply ends early.
    if (got < points) {
        if (std::optional<Error> e = valueReadError(scanner, path)) return fail(e->line, e->message);
        const int at = scanner.lastLineNumber();
        return fail.at(at, "the file ends after %zu of %zu values\n", got, points);
    }
    if (kind == VaspValues::timesVolume) {
        for (std::size_t i = 0; i < points; ++i) {
            // The quotient is formed in double and then narrowed to float. A volume below 1
            // enlarges the values: 1e38 over 0.1 is 1e39, beyond a float's range of about 3.4e38,
            // which the finiteness check catches.
            out[i] = static_cast<float>(out[i] / volume);
            if (!std::isfinite(out[i]))
                return fail(dimsLine, format("%s: value %zu divided by the cell volume (%G Ang^3) is beyond the range of "
                                             "the grid's numbers\n",
                                             path.c_str(), i + 1, volume));
        }
    }
    // Reached only when every value is read and, for densities, divided.
    grid.valuesRead = true;
    return result;
}

// The path is not opened; besides naming the source in messages, it decides whether the values are
// divided by the volume.
GridReadResult parseVaspText(std::string_view text, const std::string& path, const GridReadOptions& options) {
    TextScanner scanner(text);
    return parseVasp(scanner, path, options, vaspValuesOfPath(path));
}

GridReadResult parseVaspFile(std::FILE* file, const std::string& path, const GridReadOptions& options) {
    // The scanner gets the descriptor behind the stream instead of reading through stdio. The
    // stream is not closed here.
    TextScanner scanner(fileno(file));
    return parseVasp(scanner, path, options, vaspValuesOfPath(path));
}

}  // namespace kelvor
