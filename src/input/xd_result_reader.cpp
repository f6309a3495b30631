// XD master and result files. The result file is read as lines with all white space
// after each line skipped, so a line starts at its first non-blank character.
#include "input/xd_result_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/number_text.h"
#include "platform/text_format.h"

namespace kelvor {

namespace {

// Turns XD master and result text into cell numbers and displacement values per atom. LineCursor
// hands out whole lines and can also read numbers across line ends, while FieldScanner picks
// fields from one line already taken. parseXdMasterCell collects the cell numbers; parseXdResult
// checks the USAGE line and gathers raw atom records, without touching cell or atom list.
// applyXdResult then matches those records to the atom list by position, converts them with the
// cell and computes the rotation into the grid frame. Problems are reported as messages or
// warnings beside the data that could be read.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Cursor over the text with the reading model of the XD files.
class LineCursor {
public:
    // Only a view is kept: the text must outlive the cursor and the lines it returns.
    explicit LineCursor(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    int lineNumber() const { return line_; }

    // The next line (without its line end), then all following white space skipped.
    std::string_view readLine() {
        currentLine_ = line_;
        std::size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) end = text_.size();
        std::string_view line = text_.substr(pos_, end - pos_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The position stops on the line end, not after it, so that skipSpace counts it in line_.
        // White space at the very start of the text is not skipped and stays part of the first
        // line.
        pos_ = end;
        skipSpace();
        return line;
    }
    int currentLine() const { return currentLine_; }

    // A number as %lf reads it (white space and line ends first); false, with the
    // cursor before the offending text, when there is none.
    bool readNumber(double& value) {
        // Line ends are skipped and counted too, so a run of numbers may spread over several
        // lines.
        skipSpace();
        std::string_view rest = text_.substr(pos_);
        const std::size_t used = readNumberPrefix(rest, value);
        if (used == 0) return false;
        pos_ += used;
        return true;
    }
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int currentLine_ = 1;
};

// sscanf-like reading of one line: "%s", "%d" and "%lf" fields in order.
class FieldScanner {
public:
    explicit FieldScanner(std::string_view s) : s_(s) {}
    bool word() {
        skip();
        std::size_t start = i_;
        while (i_ < s_.size() && !isSpace(s_[i_])) ++i_;
        return i_ > start;
    }
    bool integer(long* value = nullptr) {
        skip();
        // Kept so that a lone sign is given back: on failure the scanner stands where the field
        // began.
        std::size_t start = i_;
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        std::size_t digits = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        if (i_ == digits) {
            i_ = start;
            return false;
        }
        if (value) {
            long v = 0;
            // from_chars takes no leading '+', so it gets the digits alone and the sign is applied
            // afterwards: "-12" is parsed as 12 and then negated.
            auto [ptr, ec] = std::from_chars(s_.data() + digits, s_.data() + i_, v);
            if (ec != std::errc()) v = 1L << 30;  // absurdly many digits: more than any atom list
            *value = s_[start] == '-' ? -v : v;
        }
        return true;
    }
    bool number(double& value) {
        skip();
        const std::size_t used = readNumberPrefix(s_.substr(i_), value);
        if (used == 0) return false;
        i_ += used;
        return true;
    }

private:
    void skip() {
        while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
    }
    std::string_view s_;
    std::size_t i_ = 0;
};

// The cut comes before the escaping, so the limit counts bytes of the file, not characters of the
// message.
std::string shortened(std::string_view line) {
    return escapedText(line.substr(0, 80));
}

}  // namespace

// Stops at the first line with "CELL" anywhere in it. If the word does not start that line,
// `found` stays false but `line` still points to it. Reading ends at the first field that is no
// number, so "CELL 5.1 6.2 x" gives valuesRead 2.
XdMasterCell parseXdMasterCell(std::string_view text) {
    XdMasterCell cell;
    LineCursor cursor(text);
    while (!cursor.atEnd()) {
        std::string_view line = cursor.readLine();
        if (line.find("CELL") == std::string_view::npos) continue;
        cell.line = cursor.currentLine();
        if (line.substr(0, 4) != "CELL") return cell;
        cell.found = true;
        FieldScanner fields(line.substr(4));
        while (cell.valuesRead < 6 && fields.number(cell.values[cell.valuesRead])) ++cell.valuesRead;
        return cell;
    }
    return cell;
}

XdResultText parseXdResult(std::string_view text, int atomCount, std::string_view path) {
    XdResultText result;
    // A string_view need not end in a null character, so the messages print the path as "%.*s"
    // with this length.
    const int pathLength = static_cast<int>(path.size());
    LineCursor cursor(text);
    std::string_view line;
    int linesRead = 0;
    while (linesRead < 7 && !cursor.atEnd()) {
        line = cursor.readLine();
        ++linesRead;
    }
    if (linesRead == 7 && line.substr(0, 5) == "USAGE") {
        FieldScanner fields(line.substr(5));
        long n = 0;
        if (fields.integer(&n)) {
            result.usageFound = true;
            // A negative count becomes 0, which reads no records; the upper bound keeps the value
            // within int.
            result.usageCount = static_cast<int>(std::clamp(n, 0L, 1L << 30));
        }
    }
    if (linesRead < 7) {
        result.messages.push_back(format("%.*s: the file ends before its seventh line (the USAGE line); no atom "
                                          "records read\n",
                                          pathLength, path.data()));
        return result;
    }
    if (!result.usageFound) {
        result.messages.push_back(format("%.*s line %d: the seventh line is not \"USAGE <number of atoms>\"; "
                                          "no atom records read\n",
                                          pathLength, path.data(), cursor.currentLine()));
        return result;
    }

    int s = 0;
    // s counts accepted records, not lines, so it is also the index of the atom the next record
    // belongs to.
    while (s < result.usageCount && s < atomCount && !cursor.atEnd()) {
        line = cursor.readLine();
        // 65 is 'A' in ASCII: a line starting with a digit or sign is no atom line and is passed
        // over, which also disposes of surplus numbers after the sixth U value. Bytes above 127
        // are negative as signed char and are passed over too. The empty test guards line[0].
        if (line.empty() || static_cast<signed char>(line[0]) < 65) continue;
        XdAtomRecord record;
        record.line = cursor.currentLine();
        // Only the first three coordinates are needed, to fix the frame in applyXdResult. A line
        // that does not fit still yields a record, so later records keep their places in the atom
        // order.
        if (s < 3) {
            FieldScanner fields(line);
            bool ok = fields.word();
            for (int k = 0; ok && k < 11; ++k) ok = fields.integer();
            for (int k = 0; ok && k < 3; ++k) ok = fields.number(record.fractional[k]);
            record.coordinatesRead = ok;
            if (!ok)
                result.messages.push_back(format("%.*s line %d: atom line \"%s\" does not have a name, eleven "
                                                  "integers and three coordinates\n",
                                                  pathLength, path.data(), record.line, shortened(line).c_str()));
        }
        // Reading stops in front of the first text that is no number, such as the next atom's
        // name. The next readLine then returns that line whole, so a short record does not swallow
        // its successor.
        int read = 0;
        while (read < 6 && cursor.readNumber(record.u[read])) ++read;
        if (read < 6) {
            for (int k = read; k < 6; ++k) record.u[k] = 0;
            result.messages.push_back(format("%.*s line %d: only %d of the six U values follow the atom line; "
                                              "the missing ones are 0\n",
                                              pathLength, path.data(), record.line, read));
        }
        // Real displacement parameters stay below a few Angstrom^2 (10 would move the atom by
        // 3 Angstrom on average); larger ones draw an ellipsoid across the whole picture.
        for (int k = 0; k < read; ++k)
            if (!(std::fabs(record.u[k]) <= 10.0)) {
                // The negated comparison also catches NaN, for which "<= 10" is false.
                result.messages.push_back(format("%.*s line %d: U value %G of the atom is not plausible (at most 10 "
                                                  "Angstrom^2 in size); its six U values are 0\n",
                                                  pathLength, path.data(), record.line, record.u[k]));
                // Cleared after the message, which prints the offending value. One bad value
                // discards the whole set, so the loop can end here.
                record.u = {};
                break;
            }
        // Lets atEnd() in the loop condition recognise the end of a file that finishes in blank
        // space.
        cursor.skipSpace();
        result.records.push_back(record);
        ++s;
    }
    return result;
}

StructureDisplacements applyXdResult(const XdResultText& result, UnitCell& cell, const AtomListView& atoms,
                                     double boxEdgeX, std::string_view path) {
    StructureDisplacements out;
    const int count = atoms.size();
    const int pathLength = static_cast<int>(path.size());
    out.displacement.emplace(count, std::array<double, 6>{});
    auto& u = *out.displacement;
    if (!cellUsable(cell) && !result.records.empty())
        out.warnings.push_back(format("%.*s: the cell (%s) cannot be used; coordinates and U values are taken "
                                       "unconverted\n",
                                       pathLength, path.data(), describeCell(cell).c_str()));

    // Records and atoms pair up by index, so the shorter of the two lists sets the limit.
    const int records = std::min<int>(static_cast<int>(result.records.size()), count);
    for (int s = 0; s < records; ++s) u[s] = convertDisplacement(cell, result.records[s].u);

    // The frame is built from the first three atoms, but only when a fourth record exists; with
    // fewer, frameRotation is not set here.
    if (records >= 4) {
        bool coordinatesOk = true;
        Vec3 c[3], g[3];
        for (int s = 0; s < 3; ++s) {
            const XdAtomRecord& r = result.records[s];
            coordinatesOk = coordinatesOk && r.coordinatesRead;
            // The same atom in both frames: c from the file's fractional coordinates, g from the
            // atom list.
            c[s] = fractionalToCartesian(cell, r.fractional[0], r.fractional[1], r.fractional[2]);
            g[s] = gridFramePosition(atoms.positions[s], boxEdgeX);
        }
        std::optional<Mat3> frame;
        if (coordinatesOk) frame = alignStructureFrame(c[0], c[1], c[2], g[0], g[1], g[2]);
        if (!frame) {
            out.warnings.push_back(format("%.*s: the first three atoms do not fix a frame (%s); ellipsoids are "
                                           "not turned into the grid frame\n",
                                           pathLength, path.data(),
                                           coordinatesOk ? "they lie on one line or coincide"
                                                         : "their coordinates could not be read"));
            // The identity leaves the ellipsoids unturned while frameRotation is still set.
            frame = identityMatrix();
        }
        out.frameRotation = frame;
    }

    // Slots below s are final by now, so copying from j < s is enough. With 2 records and atoms
    // C1, H1, O1, O1, the first O1 finds no match and gets zeros with a warning; the second copies
    // those zeros without another warning.
    for (int s = records; s < count; ++s) {
        int j = 0;
        while (j < s && !(atoms.elements[j] == atoms.elements[s] && atoms.labels[j] == atoms.labels[s])) ++j;
        if (j < s) {
            u[s] = u[j];
        } else {
            u[s] = {0, 0, 0, 0, 0, 0};
            out.warnings.push_back(format("%.*s: no displacement parameters for atom %s (no record and no earlier "
                                           "atom of that name); set to zero\n",
                                           pathLength, path.data(), atoms.name(s).c_str()));
        }
    }
    return out;
}

// `note` may be null and is written only for a path that is too short. "run/xd.res" becomes
// "run/xd.mas"; the three characters are replaced whatever they are.
std::string masterFilePathFor(const std::string& structurePath, std::string* note) {
    if (structurePath.size() < 3) {
        std::string path = structurePath + ".mas";
        if (note)
            *note = format("Structure path \"%s\" is too short to replace its extension; the master file is "
                            "looked for as \"%s\"\n",
                            structurePath.c_str(), path.c_str());
        return path;
    }
    return structurePath.substr(0, structurePath.size() - 3) + "mas";
}

}  // namespace kelvor
