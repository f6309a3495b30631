// XSF / BXSF: keyword lines, then BEGIN_BLOCK_DATAGRID_3D (or _BANDGRID_3D) with the
// grid's point counts, origin, three spanning vectors and values.
#include "input/xsf_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "input/cell_grid.h"
#include "input/cube_reader.h"

namespace kelvor {

namespace {

// Reads XSF and BXSF text into a grid with its box, values and atoms. parseXsf goes through the
// scanner once: keyword lines up to the first grid block, that grid's header, its values, then the
// rest for names of further grids and a late atom list. Its lambdas share `line`, `lineNumber` and
// the atom list, so order matters: cell vectors must be known before the header decides on
// periodicity, and atoms wait in file coordinates until the grid's geometry is set. RepeatDropper
// leaves out repeated boundary points while values stream in. looksLikeXsf is a separate check of
// the text's first meaningful line.
std::string upper(std::string_view word) {
    std::string u(word);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isGridBlockStart(const std::string& keyword) {
    return keyword == "BEGIN_BLOCK_DATAGRID_3D" || keyword == "BEGIN_BLOCK_DATAGRID3D" ||
           keyword == "BEGIN_BLOCK_BANDGRID_3D";
}

// A prefix test, because a grid's name may follow in the same word, as in BEGIN_DATAGRID_3D_RHO.
// The word must already be in upper case.
bool isGridStart(const std::string& keyword) {
    return startsWith(keyword, "BEGIN_DATAGRID_3D") || startsWith(keyword, "DATAGRID_3D_") ||
           startsWith(keyword, "BEGIN_BANDGRID_3D") || startsWith(keyword, "BANDGRID_3D_");
}

// Keeps the values of a general grid without the repeated last point along each axis:
// file value (i, j, k) of n[0] x n[1] x n[2] goes to out[i + m0*(j + m1*k)] when i, j
// and k are below m0, m1, m2.
class RepeatDropper {
public:
    // n holds the point counts in the file, m the counts kept, with m no larger than n. They are
    // stored as size_t so that the index products in place() are not computed in int.
    RepeatDropper(const int n[3], const int m[3]) {
        for (int a = 0; a < 3; ++a) {
            n_[a] = static_cast<std::size_t>(n[a]);
            m_[a] = static_cast<std::size_t>(m[a]);
        }
    }
    // `first` is the file index of values[0]; `out` must hold m0*m1*m2 floats. With n = 3 x 3 x 3
    // and m = 2 x 2 x 2, file index 13 splits into i = 1, j = 1, k = 1 and goes to out[7], while
    // index 5 has i = 2 and is dropped. No state is kept between calls, so pieces may come in any
    // order.
    void place(float* out, std::size_t first, const float* values, std::size_t count) const {
        std::size_t i = first % n_[0], j = first / n_[0] % n_[1], k = first / (n_[0] * n_[1]);
        for (std::size_t q = 0; q < count; ++q) {
            if (i < m_[0] && j < m_[1] && k < m_[2]) out[i + m_[0] * (j + m_[1] * k)] = values[q];
            // Counts up like an odometer: j moves only when a row of the file is complete, k only
            // when a plane is. Dropped points advance the counters as well.
            if (++i < n_[0]) continue;
            i = 0;
            if (++j < n_[1]) continue;
            j = 0;
            ++k;
        }
    }

private:
    std::size_t n_[3], m_[3];
};

// An atom as the file gives it, in Angstrom. The conversion to unit-box coordinates has to wait,
// since atom lists may come before the grid.
struct PendingAtom {
    std::string element;
    Vec3 position;
};

}  // namespace

// The first line that is neither blank nor a "#" comment decides; nothing after it is looked at.
// The comparison is case-sensitive.
bool looksLikeXsf(std::string_view text) {
    static const char* const keywords[] = {"CRYSTAL", "SLAB", "POLYMER", "MOLECULE", "ATOMS", "PRIMVEC", "CONVVEC",
                                           "PRIMCOORD", "CONVCOORD", "ANIMSTEPS", "BEGIN_INFO",
                                           "BEGIN_BLOCK_DATAGRID_3D", "BEGIN_BLOCK_DATAGRID3D",
                                           "BEGIN_BLOCK_BANDGRID_3D"};
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::vector<std::string_view> words = splitWords(text.substr(0, end));
        // Removed before the checks, so that `continue` moves on to the next line. The words stay
        // valid because they point into the underlying text. The minimum covers a last line
        // without a line end.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (words.empty() || words[0][0] == '#') continue;
        // A keyword stands alone on its line (or with a count): a cube file's title
        // line that begins with "CRYSTAL" is no XSF.
        int count = 0;
        if (words.size() > 2 || (words.size() == 2 && !parseIntToken(words[1], count))) return false;
        for (const char* k : keywords)
            if (words[0] == k) return true;
        return false;
    }
    return false;
}

GridReadResult parseXsf(TextScanner& scanner, const std::string& path, const GridReadOptions& options) {
    GridReadResult result;
    GridData& grid = result.grid;
    // For keywordLine, which reports by bool and cannot return the result itself.
    auto setError = [&](int line, std::string message) {
        result.error = textReaderError(scanner, path, line, std::move(message));
    };
    const ReadFailure<GridReadResult> fail(scanner, path, result, result);
    std::string_view line;
    int lineNumber = 0;
    auto endsBefore = [&](const char* what) { return fail(lineNumber, endsBeforeText(path, lineNumber, what)); };
    bool lineRead = false;  // readVector found a line (false: the file ended)
    // Three numbers at the start of the next non-blank line.
    auto readVector = [&](Vec3& v) -> bool {
        lineRead = false;
        do {
            if (!scanner.nextLine(line, lineNumber)) return false;
        } while (isBlankText(line));
        lineRead = true;
        const std::vector<std::string_view> w = splitWords(line);
        // Further words on the line are ignored. On failure `line` still holds the offending text,
        // which vectorErrorText quotes.
        return w.size() >= 3 && parseRealToken(w[0], v[0]) && parseRealToken(w[1], v[1]) && parseRealToken(w[2], v[2]);
    };
    // After readVector failed: the file ended, or the line holds no three numbers.
    auto vectorErrorText = [&](const char* what) {
        if (!lineRead) return endsBeforeText(path, lineNumber, what);
        return lineLabel(path, lineNumber) +
               format("%s (three numbers) expected, found %s\n", what, quotedText(line).c_str());
    };
    auto vectorError = [&](const char* what) { return fail(lineNumber, vectorErrorText(what)); };

    std::string periodicity;  // CRYSTAL, SLAB, POLYMER, MOLECULE or empty
    std::optional<Axes3> primitive, conventional;
    std::vector<PendingAtom> atoms;
    // Tells an empty list from no list at all: a PRIMCOORD block with count 0 sets it too.
    bool atomsSeen = false;

    // An atom line: an atomic number or an element symbol, then x, y, z (Angstrom).
    auto parseAtom = [&](std::string_view text, PendingAtom& atom) {
        const std::vector<std::string_view> w = splitWords(text);
        // Columns after the coordinates are ignored. A false result is an error inside PRIMCOORD
        // but marks the end of the list inside ATOMS.
        if (w.size() < 4) return false;
        int z = 0;
        if (parseIntToken(w[0], z)) {
            const char* symbol = cubeElementSymbol(z);
            if (!symbol) return false;
            atom.element = symbol;
        } else {
            atom.element = elementSymbolOfName(w[0]);
            if (atom.element.empty()) return false;
        }
        return parseRealToken(w[1], atom.position[0]) && parseRealToken(w[2], atom.position[1]) &&
               parseRealToken(w[3], atom.position[2]) && plausiblePosition(atom.position);
    };

    // Keyword lines before (and, for atoms listed late, after) the grid. Returns false
    // with result.error set when a block is malformed; sets `gridBlock` at a grid block.
    bool gridBlock = false;
    bool isBand = false;
    // Works on the shared `line` and may read further lines into it. Unknown keywords are passed
    // over and count as success.
    auto keywordLine = [&]() -> bool {
        const std::vector<std::string_view> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') return true;
        const std::string keyword = upper(words[0]);
        if (keyword == "CRYSTAL" || keyword == "SLAB" || keyword == "POLYMER" || keyword == "MOLECULE") {
            periodicity = keyword;
        } else if (keyword == "PRIMVEC" || keyword == "CONVVEC") {
            // Filled completely before it is stored, so a broken block does not overwrite a cell
            // read earlier.
            Axes3 v{};
            for (Vec3& a : v)
                if (!readVector(a)) {
                    setError(lineNumber, vectorErrorText("a cell vector"));
                    return false;
                }
            (keyword == "PRIMVEC" ? primitive : conventional) = v;
        } else if (keyword == "PRIMCOORD" || keyword == "CONVCOORD") {
            do {
                if (!scanner.nextLine(line, lineNumber)) {
                    setError(lineNumber, endsBeforeText(path, lineNumber, "the atom count after PRIMCOORD"));
                    return false;
                }
            } while (isBlankText(line));
            const std::vector<std::string_view> w = splitWords(line);
            int count = 0;
            // Only the first number of the line is used, and 0 is a valid count.
            if (w.empty() || !parseIntToken(w[0], count) || count < 0 || count > 10000000) {
                setError(lineNumber,
                         lineLabel(path, lineNumber) + format("the atom count after %s expected, found %s\n",
                                                              keyword.c_str(), quotedText(line).c_str()));
                return false;
            }
            // Grows with the atom lines actually found; the count from the file is not used to
            // reserve memory. Blank lines in between do not count as atoms.
            std::vector<PendingAtom> read;
            while (static_cast<int>(read.size()) < count) {
                if (!scanner.nextLine(line, lineNumber)) {
                    setError(lineNumber, lineLabel(path, lineNumber) +
                                             format("the file ends after %zu of %d atoms\n", read.size(), count));
                    return false;
                }
                if (isBlankText(line)) continue;
                PendingAtom atom;
                if (!parseAtom(line, atom)) {
                    setError(
                        lineNumber,
                        lineLabel(path, lineNumber) +
                            format(
                                "atom line (an element and three coordinates within 1e6 Angstrom) expected, found %s\n",
                                quotedText(line).c_str()));
                    return false;
                }
                read.push_back(std::move(atom));
            }
            // The primitive cell's atoms are the ones shown; conventional ones only
            // when no primitive list comes.
            if (keyword == "PRIMCOORD" || !atomsSeen) {
                // A PRIMCOORD list replaces whatever list came before, so of several ahead of the
                // grid the last one stays.
                atoms = std::move(read);
                atomsSeen = true;
            }
        } else if (keyword == "ATOMS") {
            std::vector<PendingAtom> read;
            for (;;) {
                // The atom lines run up to the next keyword; a line is looked at before
                // it is taken, so the keyword stays for the caller.
                PendingAtom atom;
                // Taken before the read, to be handed on as the number of the line that ends the
                // list.
                const int before = scanner.lineNumber();
                std::string_view peek;
                if (!scanner.nextLine(peek)) break;
                if (isBlankText(peek)) continue;
                if (!parseAtom(peek, atom)) {
                    // The line that is no atom goes back through the shared `line`; the main loop
                    // notices the change and examines it as a keyword line instead of reading a
                    // new one.
                    line = peek;
                    lineNumber = before;
                    if (!atomsSeen) {
                        atoms = std::move(read);
                        atomsSeen = true;
                    }
                    return true;
                }
                read.push_back(std::move(atom));
            }
            if (!atomsSeen) {
                atoms = std::move(read);
                atomsSeen = true;
            }
            // The file ended inside the list. An empty view has a null data pointer, which tells
            // the main loop that no line is waiting.
            line = {};
        } else if (isGridBlockStart(keyword)) {
            gridBlock = true;
            isBand = keyword == "BEGIN_BLOCK_BANDGRID_3D";
        }
        return true;
    };

    // Up to the first grid block. An ATOMS list leaves its first line after the atoms
    // in `line`, to be looked at as a keyword line.
    bool pending = false;
    while (!gridBlock) {
        if (!pending && !scanner.nextLine(line, lineNumber)) {
            if (scanner.readFailed()) return fail(0, "");
            return fail.at(lineNumber, "no BEGIN_BLOCK_DATAGRID_3D before the end of the file\n");
        }
        pending = false;
        const std::string_view was = line;
        if (!keywordLine()) return result;
        // A changed data pointer means keywordLine has read on. After ATOMS the new line is an
        // unexamined keyword line. After PRIMVEC or PRIMCOORD it is the block's own last line;
        // looking at it again does no harm, since it starts with a number or an element and
        // matches no keyword.
        if (line.data() != was.data() && line.data() != nullptr && !gridBlock) pending = true;
    }

    // The block's comment line, then the first grid of the block.
    if (!scanner.nextLine(line, lineNumber)) return endsBefore("the grid block's name line");
    for (;;) {
        if (!scanner.nextLine(line, lineNumber)) return endsBefore("a DATAGRID_3D in the grid block");
        const std::vector<std::string_view> w = splitWords(line);
        if (w.empty() || w[0][0] == '#') continue;
        const std::string keyword = upper(w[0]);
        if (isGridStart(keyword)) break;
        return fail.at(lineNumber, "BEGIN_DATAGRID_3D (the start of a grid) expected, found %s\n",
                       quotedText(line).c_str());
    }
    // Copied, because `line` is only a view and is replaced by the next read, while the name is
    // needed for the note at the end.
    const std::string gridName(line.substr(0, std::min<std::size_t>(line.size(), 80)));
    // The line with the number of bands has to be present but its content is not used, as only the
    // first band is read.
    if (isBand) {
        do {
            if (!scanner.nextLine(line, lineNumber)) return endsBefore("the number of bands");
        } while (isBlankText(line));
    }
    do {
        if (!scanner.nextLine(line, lineNumber)) return endsBefore("the grid's point counts");
    } while (isBlankText(line));
    int dims[3];
    {
        const std::vector<std::string_view> w = splitWords(line);
        if (w.size() < 3 || !parseIntToken(w[0], dims[0]) || !parseIntToken(w[1], dims[1]) ||
            !parseIntToken(w[2], dims[2]))
            return fail.at(lineNumber, "the grid's point counts (three whole numbers) expected, found %s\n",
                           quotedText(line).c_str());
    }
    // Remembered because the check against the required dimensions comes after more lines have
    // been read, and its message should still point to the counts.
    const int dimsLine = lineNumber;
    if (std::string problem = checkGridDimensions(dims); !problem.empty())
        return fail.at(dimsLine, "%s\n", problem.c_str());
    // One point along an axis would also make the step below divide by dims - 1 = 0, and would
    // leave no point once the repeated one is dropped.
    if (dims[0] < 2 || dims[1] < 2 || dims[2] < 2)
        return fail.at(dimsLine,
                       "a grid of %d x %d x %d points: at least 2 points along each axis are needed (the first and "
                       "last lie on the faces of the box)\n",
                       dims[0], dims[1], dims[2]);
    Vec3 origin;
    if (!readVector(origin)) return vectorError("the grid's origin");
    // Atoms are placed relative to the grid in single precision: an origin beyond any
    // molecule would put them at infinity.
    if (!plausiblePosition(origin))
        return fail.at(lineNumber, "the grid's origin (%G %G %G) lies farther than 1e6 Angstrom from 0\n", origin[0],
                       origin[1], origin[2]);
    Axes3 span{};
    for (Vec3& v : span)
        if (!readVector(v)) return vectorError("a spanning vector of the grid");
    if (std::string problem = checkCellAxes(span); !problem.empty())
        return fail.at(lineNumber, "%s\n", problem.c_str());

    // Periodic when the grid spans a whole cell of a crystal.
    auto sameAxes = [](const Axes3& a, const Axes3& b) {
        // The tolerance is relative to the length of each vector of `a`: for 10 Angstrom, each
        // component may differ by 0.001. Vectors are compared in order, so the same cell with its
        // axes swapped does not match.
        for (int i = 0; i < 3; ++i) {
            const double size = std::sqrt(a[i][0] * a[i][0] + a[i][1] * a[i][1] + a[i][2] * a[i][2]);
            for (int c = 0; c < 3; ++c)
                if (std::fabs(a[i][c] - b[i][c]) > 1e-4 * size) return false;
        }
        return true;
    };
    // A band grid is periodic without any comparison. For a data grid both CRYSTAL and a matching
    // cell must have come before the grid; a SLAB or POLYMER grid is kept with all its points.
    const bool periodic = isBand || (periodicity == "CRYSTAL" && ((primitive && sameAxes(span, *primitive)) ||
                                                                  (conventional && sameAxes(span, *conventional))));
    int kept[3];
    // In a periodic grid the last point along each axis repeats the first, so 41 points in the
    // file become 40.
    for (int a = 0; a < 3; ++a) kept[a] = periodic ? dims[a] - 1 : dims[a];
    grid.nx = kept[0];
    grid.ny = kept[1];
    grid.nz = kept[2];
    Axes3 step{};
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) step[a][c] = span[a][c] / (dims[a] - 1);
    setPointGeometry(grid, origin, step);
    grid.periodic = periodic;
    grid.headerRead = true;
    if (periodic)
        grid.notes.push_back(format("%s: the grid spans the whole cell; the repeated last points are dropped "
                                    "(%d x %d x %d points, periodic)\n",
                                    path.c_str(), kept[0], kept[1], kept[2]));
    // The counts after dropping are compared, not those in the file: a periodic grid written with
    // 41 points per axis is checked as 40.
    if (std::string problem = checkRequiredDimensions(kept, options); !problem.empty())
        return fail.at(dimsLine, "%s\n", problem.c_str());
    if (isBand) {
        // The first band's values follow its "BAND: n" line.
        do {
            if (!scanner.nextLine(line, lineNumber)) return endsBefore("the first BAND: line");
        } while (isBlankText(line));
        // rfind with position 0 can match only at the start, so this is a prefix test that accepts
        // "BAND:" as well as "BAND:1". The band's number is not checked.
        if (upper(splitWords(line)[0]).rfind("BAND", 0) != 0)
            return fail.at(lineNumber, "\"BAND: 1\" expected, found %s\n", quotedText(line).c_str());
    }

    // Needs the grid's geometry, so it must run after setPointGeometry. It may run twice, before
    // and after the values, but the first call does nothing unless a list was seen and the second
    // is made only if none was, so atoms are not added twice.
    auto keepAtoms = [&]() {
        if (options.atomsLoaded || !atomsSeen) return;
        std::vector<std::pair<std::string, int>> numbered;
        for (const PendingAtom& p : atoms) {
            GridAtom a;
            a.element = p.element;
            // Labels count up separately for each element in file order: C, H, C become C 1, H 1,
            // C 2.
            auto seen = std::find_if(numbered.begin(), numbered.end(), [&](const auto& e) { return e.first == a.element; });
            if (seen == numbered.end()) seen = numbered.insert(numbered.end(), {a.element, 0});
            a.label = std::to_string(++seen->second);
            a.position = unitBoxPosition(grid, p.position);
            grid.atoms.push_back(std::move(a));
        }
        grid.declaredAtomCount = static_cast<int>(atoms.size());
        grid.atomsRead = true;
    };
    try {
        keepAtoms();
    } catch (const std::bad_alloc&) {
        return fail(lineNumber, "Less Memory!! Atoms\n");
    }
    // Header and atoms are complete at this point. Atoms listed after the grid are not looked for
    // on this path.
    if (!options.valuesWanted) return result;

    // Each factor is widened before multiplying: 2000 x 2000 x 2000 points are 8e9, too many for a
    // 32-bit int.
    const std::size_t filePoints =
        static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1]) * static_cast<std::size_t>(dims[2]);
    const std::size_t points =
        static_cast<std::size_t>(kept[0]) * static_cast<std::size_t>(kept[1]) * static_cast<std::size_t>(kept[2]);
    // Memory is taken only when valueRoom grants the full count. Otherwise `out` stays null and
    // the values are read and counted without being stored, so the message below can say how many
    // were found.
    const bool fits = valueRoom(filePoints, scanner) == filePoints;
    if (fits && !grid.values.resize(points)) return fail(scanner.lineNumber(), "Less Memory!!\n");
    float* out = fits ? grid.values.data() : nullptr;
    const RepeatDropper dropper(dims, kept);
    std::size_t got = 0;
    try {
        // All points of the file are requested, including the repeated ones, since these have to
        // be consumed too; the callback sorts them out piece by piece.
        got = scanner.readValuesInPieces(
            filePoints, ExponentLetters::upperOrLower,
            [&](std::size_t first, const float* values, std::size_t n) {
                if (out) dropper.place(out, first, values, n);
            },
            readerThreads(options), options.pieceBytes);
    } catch (const std::bad_alloc&) {
        return fail(scanner.lineNumber(), "Less Memory!!\n");
    }
    if (got < filePoints) {
        // A read error explains the shortage better than "the file ends", so it is looked for
        // first.
        if (std::optional<Error> e = valueReadError(scanner, path)) return fail(e->line, e->message);
        const int at = scanner.lastLineNumber();
        return fail.at(at, "the file ends after %zu of %zu values\n", got, filePoints);
    }
    grid.valuesRead = true;

    // The rest: further grids are named, atoms listed after the grid are taken.
    std::vector<std::string> others;
    // The scanner may stand in the middle of the line with the last value; its remainder must not
    // be taken for a line of its own.
    scanner.skipRestOfLine();
    while (scanner.nextLine(line, lineNumber)) {
        const std::vector<std::string_view> w = splitWords(line);
        // Passes over the value lines of further grids, which start with a digit, sign or point.
        if (w.empty() || !std::isalpha(static_cast<unsigned char>(w[0][0]))) continue;
        const std::string keyword = upper(w[0]);
        if (isGridStart(keyword) && !isBand) {
            // In a band file this list stays empty, so the note about further grids is not
            // written.
            others.emplace_back(line.substr(0, std::min<std::size_t>(line.size(), 80)));
        } else if (!atomsSeen && (keyword == "PRIMCOORD" || keyword == "ATOMS" || keyword == "CONVCOORD")) {
            if (!keywordLine()) {
                // The break also ends the search for further grids, so those after the broken list
                // are not named.
                result.error.reset();  // atoms after the grid are a bonus; a broken list is only not shown
                break;
            }
            try {
                keepAtoms();
            } catch (const std::bad_alloc&) {
                return fail(lineNumber, "Less Memory!! Atoms\n");
            }
        }
    }
    if (scanner.readFailed()) return fail(0, "");
    if (!others.empty()) {
        std::string names;
        for (const std::string& o : others) names += " " + quotedText(o);
        // The first grid is not in `others`, hence the + 1.
        grid.notes.push_back(format("%s holds %zu data grids; the first, %s, is read (the others:%s)\n", path.c_str(),
                                    others.size() + 1, quotedText(gridName).c_str(), names.c_str()));
    }
    return result;
}

GridReadResult parseXsfText(std::string_view text, const std::string& path, const GridReadOptions& options) {
    TextScanner scanner(text);
    return parseXsf(scanner, path, options);
}

// The scanner works on the descriptor beneath the stream, not on the stream's own buffer. The file
// is not closed here and stays with the caller.
GridReadResult parseXsfFile(std::FILE* file, const std::string& path, const GridReadOptions& options) {
    TextScanner scanner(fileno(file));
    return parseXsf(scanner, path, options);
}

}  // namespace kelvor
