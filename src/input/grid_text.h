// Text scanning shared by the grid readers: lines, white-space separated tokens
// and number conversion over text in memory or over a file read through one
// reused buffer (the file is never held whole), plus the result and error types
// both readers return. Lengths are Angstrom, values x fastest: v[i + nx*(j + ny*k)].
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/page_array.h"

#include "platform/text_format.h"

namespace kelvor {

// ---------------------------------------------------------------- results

struct GridAtom {
    std::string element;            // at most 2 characters
    std::string label;              // at most 19 characters
    std::array<float, 3> position;  // unit-box coordinates
};

// What the caller still needs from a grid file.
struct GridReadOptions {
    bool atomsLoaded = false;   // atoms came from an earlier file: the XD reader skips them
    bool valuesWanted = true;   // false while a stored surface is used: nothing after the atoms is read
    // Set when values of an earlier grid exist: this file must have the same
    // number of points on each axis, or the two value arrays would not match.
    std::optional<std::array<int, 3>> requiredDims;
    // Cube files: largest scratch block (in floats) used to reorder values into
    // x-fastest order; tests lower it to reach the unblocked path.
    std::size_t reorderBlockValues = std::size_t{1} << 20;
    // Threads that parse the values in pieces (0: workerThreadCount(); 1: one pass on
    // the caller). The result is the same for any number.
    int threads = 0;
    // Text of one piece, in bytes (pieces end at line ends); tests lower it.
    std::size_t pieceBytes = std::size_t{1} << 20;
};

struct GridData {
    bool headerRead = false;               // the fields up to `edge` are valid
    int nx = 0, ny = 0, nz = 0;
    std::array<double, 3> origin{0, 0, 0};  // Angstrom
    std::array<double, 3> edge{0, 0, 0};    // box edge lengths, Angstrom
    // Where the points lie in the file's Cartesian frame (Angstrom): point (i, j, k) at
    // firstPoint + i*step[0] + j*step[1] + k*step[2]. Readers of files whose axes need not
    // lie along x, y and z fill these; step[a] is one grid step along axis a.
    std::array<double, 3> firstPoint{0, 0, 0};
    std::array<std::array<double, 3>, 3> step{};
    // The values repeat with the period of the grid along every axis (crystal densities):
    // the cells between the last and the first point along an axis belong to the grid.
    bool periodic = false;
    int declaredAtomCount = -1;            // -1: the atom count was not read
    bool atomsRead = false;
    std::vector<GridAtom> atoms;
    bool valuesRead = false;
    PageArray<float> values;               // nx*ny*nz, x fastest
    // Unit of the values when the format fixes it ("e/Ang^3" for VASP densities); empty:
    // not known from the file.
    std::string valueUnit;
    // Cube files only.
    bool unitLabelToBohr = false;          // values are per bohr: the legend unit "e/Ang" reads "e/bohr"
    std::array<double, 3> cubeBoxCentre{1.0, 1.0, 1.0};  // box centre in the file's frame, Angstrom
    // Texts for the user, each ending in a line end: notes for standard output,
    // warnings for standard error.
    Warnings notes;
    Warnings warnings;
};

struct GridReadResult {
    GridData grid;                       // partly filled when the read failed
    std::optional<Error> error;          // set: the file is not usable
    bool ok() const { return !error; }
};

// ---------------------------------------------------------------- numbers

// Letters that mark a value token as a plain decimal number. A token without one
// of them may carry its exponent after its last minus sign (the Fortran form
// 0.5-100 for 0.5E-100). XD grid files check only "E", cube files "E" and "e".
enum class ExponentLetters { upperOnly, upperOrLower };

enum class ValueStatus { ok, notNumber, outOfRange, notFinite };

// Converts one value token under the rule above. Values too small for a float
// become 0 (or a subnormal); values too large are outOfRange; "nan", "inf" and
// their other spellings are notFinite (one such value spoils every sum and
// interpolation over the grid). A leading "+" is accepted; anything left over
// after the number makes it notNumber.
ValueStatus convertValueToken(std::string_view token, ExponentLetters letters, float& out);

// Whole-token conversions for header fields (a leading "+" is accepted).
bool parseIntToken(std::string_view token, int& out);
bool parseRealToken(std::string_view token, double& out);

// Splits `line` at white space (space, tab, CR, LF, VT, FF).
std::vector<std::string_view> splitWords(std::string_view line);

bool isBlankText(std::string_view text);

// ---------------------------------------------------------------- scanning

class TextScanner {
public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{1} << 20;
    // Longest line or token the scanner holds whole: a file without line ends (or
    // /dev/zero) is refused after this many bytes instead of being read whole.
    static constexpr std::size_t kMaxHeldBytes = std::size_t{1} << 22;

    // Over text in memory (copied through the buffer in pieces, like a file).
    explicit TextScanner(std::string_view text, std::size_t bufferSize = kDefaultBufferSize);
    // Over an open file descriptor (not owned, read from its current position).
    explicit TextScanner(int fd, std::size_t bufferSize = kDefaultBufferSize);

    TextScanner(const TextScanner&) = delete;
    TextScanner& operator=(const TextScanner&) = delete;

    // The rest of the current line without its end ("\n" or "\r\n"); false at the
    // end of the text. Lines of any length come whole. Valid until the next call.
    bool nextLine(std::string_view& line);
    // nextLine that also sets `number` to the line's number (as lineNumber() before the
    // call), also when the text has ended.
    bool nextLine(std::string_view& line, int& number) {
        number = lineNumber();
        return nextLine(line);
    }
    // The line nextLine would give, leaving the cursor at its start. Valid until the
    // next call.
    bool peekLine(std::string_view& line);
    // The next white-space separated token, crossing line ends; false at the end
    // of the text. Valid until the next call.
    bool nextToken(std::string_view& token);
    // Like nextToken, but stops at the end of the current line (false there,
    // leaving the cursor before the line end).
    bool nextTokenOnLine(std::string_view& token);
    // Moves past the end of the current line.
    void skipRestOfLine();

    // Converts the next `count` value tokens into out[0..count) and returns how
    // many it converted. Fewer than `count`: the text ended (valueError() empty),
    // a token was no number, or the file could not be read (readFailed()).
    std::size_t readValues(float* out, std::size_t count, ExponentLetters letters);

    // Stores values[0..n) as the value tokens number first .. first + n - 1 (counted
    // from the call's first token). Called from several threads at once, for ranges
    // that do not overlap.
    using ValuePlacer = std::function<void(std::size_t first, const float* values, std::size_t n)>;

    // readValues with the text cut into pieces at line ends, parsed on `threads`
    // threads, each piece's values handed to `place`. Returns what readValues would
    // (the count, valueError(), readFailed(), the cursor and its line number): the
    // first bad token in the order of the text is the one reported, whichever piece
    // found it, and tokens past the last one needed are not looked at. Text known to
    // be shorter than two pieces is read in one pass on the caller.
    std::size_t readValuesInPieces(std::size_t count, ExponentLetters letters, const ValuePlacer& place, int threads,
                                   std::size_t pieceBytes = std::size_t{1} << 20);

    struct ValueError {
        std::string token;
        int line = 0;
        ValueStatus status = ValueStatus::ok;
    };
    const std::optional<ValueError>& valueError() const { return valueError_; }

    // Line number (from 1) of the cursor.
    int lineNumber();
    // Once the text has ended: the number of its last line (a final line end
    // does not start another line), the line on which the text stopped.
    int lastLineNumber();
    // True after a read from the file failed or a line or token grew longer than
    // kMaxHeldBytes (then the text counts as ended).
    bool readFailed() const { return readError_ != 0 || overlong_; }
    int readErrno() const { return readError_; }
    // Why reading failed, for a message after "PATH: reading failed: ".
    std::string readFailureText() const;
    // Bytes not yet consumed, when known (regular files and memory text).
    std::optional<std::uint64_t> bytesRemaining() const;

private:
    bool refill();
    // Reads from the source into [to, to + space) until it is full or the source
    // ends; returns the bytes read.
    std::size_t readSource(char* to, std::size_t space);
    void countLinesUpTo(const char* p);
    void findSafeEnd();
    // After end_ moved: the end marker at the end of the input, else safe_.
    void setEndMarks();

    std::vector<char> buffer_;
    const char* cur_ = nullptr;   // cursor
    char* end_ = nullptr;         // end of the data in buffer_
    const char* safe_ = nullptr;  // every token starting before it ends before end_
    bool eof_ = false;

    int fd_ = -1;
    std::string_view text_;       // memory source: the part not yet copied
    std::optional<std::uint64_t> sourceRemaining_;
    int readError_ = 0;
    bool overlong_ = false;
    char lastRead_ = '\n';           // last character taken from the source

    const char* lineMark_ = nullptr;  // lines up to here are counted
    int linesBefore_ = 0;             // line ends before lineMark_

    std::optional<ValueError> valueError_;
};

// ---------------------------------------------------------------- shared checks

// The threads a read with these options parses on (at least 1).
int readerThreads(const GridReadOptions& options);

// Empty when nx, ny, nz are usable (positive, at most INT_MAX points in all),
// else what is wrong with them.
std::string checkGridDimensions(const int dims[3]);
// Empty unless options.requiredDims is set and differs from dims.
std::string checkRequiredDimensions(const int dims[3], const GridReadOptions& options);
// Size of the value array to reserve for `count` values: `count`, unless the rest
// of the input is too short to hold them (each value needs two characters, its
// digit and a separator); then just more than it could hold, so a damaged
// header cannot reserve memory the file could never fill.
std::size_t valueRoom(std::size_t count, const TextScanner& scanner);
// The error for a value token that is no number or a failed read, if either
// happened in the last readValues call.
std::optional<Error> valueReadError(TextScanner& scanner, const std::string& path);
// The error of a text reader that stopped at `line` with `message`. A file that cannot
// be read (a folder, an I/O error) looks like a short one to the parser, so when the
// scanner's read failed, that failure is what is reported instead.
Error textReaderError(const TextScanner& scanner, const std::string& path, int line, std::string message,
                      int status = 1);
// How a text reader gives up: the error is set on `result` and `holder` (the result or
// what holds it) is handed back to be returned. When the scanner's read failed, that
// failure is what is reported instead (textReaderError).
template <class Holder>
class ReadFailure {
public:
    ReadFailure(const TextScanner& scanner, const std::string& path, Holder& holder, GridReadResult& result)
        : scanner_(scanner), path_(path), holder_(holder), result_(result) {}

    // The error with the whole message given.
    Holder operator()(int line, std::string message, int status = 1) const {
        result_.error = textReaderError(scanner_, path_, line, std::move(message), status);
        return std::move(holder_);
    }
    // The error "PATH line N: " followed by the text `format` gives.
    Holder at(int line, const char* format, ...) const __attribute__((format(printf, 3, 4))) {
        std::string message = lineLabel(path_, line);
        va_list args;
        va_start(args, format);
        appendFormatV(message, format, args);
        va_end(args);
        return (*this)(line, std::move(message));
    }

private:
    const TextScanner& scanner_;
    const std::string& path_;
    Holder& holder_;
    GridReadResult& result_;
};

// "PATH line N: the file ends before WHAT", the message of a header cut short.
std::string endsBeforeText(const std::string& path, int line, const char* what);
// A text shown in messages: in double quotes, cut after 60 characters.
std::string quotedText(std::string_view text);


}  // namespace kelvor
