// Buffered scanning and number conversion for the grid readers.
#include "input/grid_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>

#include "platform/number_text.h"
#include "platform/parallel.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kelvor {

namespace {

inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// mantissa x 10^exponent for a mantissa below 2^53 and |exponent| <= 22: both factors
// are exact doubles, so the one operation rounds correctly.
inline double exactlyScaled(std::uint64_t mantissa, int exponent) {
    if (mantissa == 0) return 0.0;
    const double value = static_cast<double>(static_cast<std::int64_t>(mantissa));  // exact, no unsigned fix-up
    return exponent < 0 ? value / kExactPowers[-exponent] : value * kExactPowers[exponent];
}

// The common shape of a value token, [-]digits[.digits][(E|e)[+|-]digits], with
// at most 19 significant digits and a decimal exponent the exact powers cover.
// Then mantissa and power are both exact doubles, so one multiplication or
// division gives the correctly rounded double, as a full conversion would.
// Returns the end of the number, or nullptr when the token needs the general
// path (other shapes, the Fortran exponent form, a lower-case exponent with a
// minus sign under the upper-case-only rule, values out of float range).
inline const char* parseCommonValue(const char* p, ExponentLetters letters, float& out) {
    const bool negative = *p == '-';
    p += negative;
    // The layout cube files are written in, d.dddddE+dd ("%13.5E"), read at fixed places
    // with no loop. Each character is looked at only when those before it belong to the
    // layout, so no look goes past the white space that ends the token. The value is
    // scaled as after the loop below, so both give the same float.
    if (isDigit(p[0]) && p[1] == '.' && isDigit(p[2]) && isDigit(p[3]) && isDigit(p[4]) && isDigit(p[5]) &&
        isDigit(p[6]) && p[7] == 'E' && (p[8] == '-' || p[8] == '+') && isDigit(p[9]) && isDigit(p[10]) &&
        !isDigit(p[11])) {
        const std::uint64_t mantissa =
            static_cast<std::uint64_t>(p[0] - '0') * 100000 + static_cast<std::uint64_t>(p[2] - '0') * 10000 +
            static_cast<std::uint64_t>(p[3] - '0') * 1000 + static_cast<std::uint64_t>(p[4] - '0') * 100 +
            static_cast<std::uint64_t>(p[5] - '0') * 10 + static_cast<std::uint64_t>(p[6] - '0');
        const int written = (p[9] - '0') * 10 + (p[10] - '0');
        const int exponent = (p[8] == '-' ? -written : written) - 5;
        if (exponent >= -22 && exponent <= 22) {
            const double value = exactlyScaled(mantissa, exponent);
            out = static_cast<float>(negative ? -value : value);
            return p + 11;
        }
    }
    std::uint64_t mantissa = 0;
    const char* digitsStart = p;
    while (isDigit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    int digits = static_cast<int>(p - digitsStart);
    int fraction = 0;
    if (*p == '.') {
        const char* f = ++p;
        while (isDigit(*p)) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        fraction = static_cast<int>(p - f);
        digits += fraction;
    }
    if (digits == 0 || digits > 19) return nullptr;
    int exponent = 0;
    if (*p == 'E' || *p == 'e') {
        const bool lower = *p == 'e';
        ++p;
        bool negativeExponent = false;
        if (*p == '-' || *p == '+') negativeExponent = *p++ == '-';
        if (!isDigit(*p)) return nullptr;
        if (lower && negativeExponent && letters == ExponentLetters::upperOnly) return nullptr;
        while (isDigit(*p)) {
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
            ++p;
        }
        if (negativeExponent) exponent = -exponent;
    }
    exponent -= fraction;
    if (mantissa != 0 && (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22)) return nullptr;
    const double value = exactlyScaled(mantissa, exponent);
    const float f = static_cast<float>(negative ? -value : value);
    if (std::isinf(f)) return nullptr;
    out = f;
    return p;
}

// Line ends in [p, end). The scanners count lines only when a buffer is
// refilled or a line number is asked for, so this runs over every byte once;
// a plain byte loop would cost as much as the number parsing.
std::size_t countLineEnds(const char* p, const char* end) {
    std::size_t count = 0;
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    while (end - p >= 64) {
        const __m128i* v = reinterpret_cast<const __m128i*>(p);
        const std::uint64_t m0 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), newline)));
        const std::uint64_t m1 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), newline)));
        const std::uint64_t m2 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 2), newline)));
        const std::uint64_t m3 = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 3), newline)));
        count += static_cast<std::size_t>(__builtin_popcountll(m0 | (m1 << 16) | (m2 << 32) | (m3 << 48)));
        p += 64;
    }
#endif
    for (; p < end; ++p) count += *p == '\n';
    return count;
}

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// ---------------------------------------------------------------- numbers

ValueStatus convertValueToken(std::string_view token, ExponentLetters letters, float& out) {
    if (token.empty()) return ValueStatus::notNumber;
    std::string text(token);
    bool hasExponentLetter = text.find('E') != std::string::npos;
    if (letters == ExponentLetters::upperOrLower && !hasExponentLetter)
        hasExponentLetter = text.find('e') != std::string::npos;
    if (!hasExponentLetter) {
        // Fortran writes three-digit exponents without the letter: 0.5-100.
        std::size_t minus = text.rfind('-');
        if (minus != std::string::npos && minus > 0) text.insert(minus, 1, 'E');
    }
    std::size_t start = 0;
    if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') start = 1;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    double value = 0;
    auto result = std::from_chars(first, last, value);
    if (result.ptr != last) return ValueStatus::notNumber;
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond double range: strtod tells underflow (0) from overflow (HUGE_VAL).
        value = strtod_l(first, nullptr, cLocale());
    } else if (result.ec != std::errc()) {
        return ValueStatus::notNumber;
    }
    if (std::isnan(value) || (std::isinf(value) && result.ec == std::errc())) return ValueStatus::notFinite;
    const float f = static_cast<float>(value);
    if (std::isinf(f) && !std::isinf(value)) return ValueStatus::outOfRange;
    if (std::isinf(value) && result.ec == std::errc::result_out_of_range) return ValueStatus::outOfRange;
    out = f;
    return ValueStatus::ok;
}

bool parseIntToken(std::string_view token, int& out) { return readWholeNumber(token, out); }

bool parseRealToken(std::string_view token, double& out) {
    double value = 0;
    if (!readWholeNumber(token, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) ++i;
        std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool isBlankText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return isSpace(c); });
}

// ---------------------------------------------------------------- scanning

TextScanner::TextScanner(std::string_view text, std::size_t bufferSize)
    : buffer_(std::max<std::size_t>(16, std::min(bufferSize, text.size() + 1))),
      text_(text),
      sourceRemaining_(text.size()) {
    end_ = buffer_.data();
    cur_ = safe_ = lineMark_ = end_;
}

TextScanner::TextScanner(int fd, std::size_t bufferSize)
    : buffer_(std::max<std::size_t>(16, bufferSize)), fd_(fd) {
    end_ = buffer_.data();
    cur_ = safe_ = lineMark_ = end_;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        off_t position = lseek(fd, 0, SEEK_CUR);
        if (position >= 0 && position <= info.st_size)
            sourceRemaining_ = static_cast<std::uint64_t>(info.st_size - position);
    }
}

void TextScanner::countLinesUpTo(const char* p) {
    if (p > lineMark_) {
        linesBefore_ += static_cast<int>(countLineEnds(lineMark_, p));
        lineMark_ = p;
    }
}

int TextScanner::lineNumber() {
    countLinesUpTo(cur_);
    return linesBefore_ + 1;
}

int TextScanner::lastLineNumber() {
    countLinesUpTo(end_);
    return linesBefore_ + (lastRead_ == '\n' && linesBefore_ > 0 ? 0 : 1);
}

std::string TextScanner::readFailureText() const {
    if (overlong_) return format("no line end or white space within %zu bytes (this is no grid file of a known format)", kMaxHeldBytes);
    return std::strerror(readError_);
}

std::optional<std::uint64_t> TextScanner::bytesRemaining() const {
    if (!sourceRemaining_) return std::nullopt;
    return *sourceRemaining_ + static_cast<std::uint64_t>(end_ - cur_);
}

void TextScanner::findSafeEnd() {
    const char* p = end_;
    while (p > cur_ && !isSpace(p[-1])) --p;
    // p is one past the last white-space character (or cur_ when there is none).
    safe_ = p > cur_ ? p - 1 : cur_;
}

std::size_t TextScanner::readSource(char* to, std::size_t space) {
    std::size_t total = 0;
    while (total < space && !eof_) {
        std::size_t got = 0;
        if (fd_ >= 0) {
            ssize_t n = ::read(fd_, to + total, space - total);
            if (n < 0) {
                if (errno == EINTR) continue;
                readError_ = errno;
                eof_ = true;
                break;
            }
            got = static_cast<std::size_t>(n);
        } else {
            got = std::min(space - total, text_.size());
            std::memcpy(to + total, text_.data(), got);
            text_.remove_prefix(got);
        }
        if (got == 0) {
            eof_ = true;
            break;
        }
        total += got;
        lastRead_ = to[total - 1];
        if (sourceRemaining_) *sourceRemaining_ -= std::min<std::uint64_t>(*sourceRemaining_, got);
    }
    return total;
}

// Keeps the unconsumed text [cur_, end_), moved to the front, and reads more
// behind it, doubling the buffer when that text fills it (one very long line or
// token). At the end of the input a space is put after the data, so a number
// scan always stops inside the buffer. Returns false only when the input had
// already ended before the call.
bool TextScanner::refill() {
    if (eof_) return false;
    countLinesUpTo(cur_);
    char* data = buffer_.data();
    const std::size_t keep = static_cast<std::size_t>(end_ - cur_);
    if (keep > 0 && cur_ != data) std::memmove(data, cur_, keep);
    if (keep + 1 >= buffer_.size()) {
        if (buffer_.size() >= kMaxHeldBytes) {
            overlong_ = true;
            eof_ = true;
            setEndMarks();
            return false;
        }
        buffer_.resize(std::min(buffer_.size() * 2, kMaxHeldBytes + 1));
        data = buffer_.data();
    }
    cur_ = lineMark_ = data;
    end_ = data + keep;
    end_ += readSource(end_, static_cast<std::size_t>(data + buffer_.size() - 1 - end_));  // one byte kept for the end marker
    setEndMarks();
    return true;
}

void TextScanner::setEndMarks() {
    if (eof_) {
        *end_ = ' ';
        safe_ = end_;
    } else {
        findSafeEnd();
    }
}

bool TextScanner::nextLine(std::string_view& line) {
    std::size_t searched = 0;
    for (;;) {
        const char* from = cur_ + searched;
        const char* nl = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end_ - from)));
        if (nl) {
            std::size_t length = static_cast<std::size_t>(nl - cur_);
            if (length > 0 && cur_[length - 1] == '\r') --length;
            line = std::string_view(cur_, length);
            cur_ = nl + 1;
            return true;
        }
        searched = static_cast<std::size_t>(end_ - cur_);
        if (!refill()) {
            if (cur_ == end_) return false;
            std::size_t length = static_cast<std::size_t>(end_ - cur_);
            if (cur_[length - 1] == '\r') --length;
            line = std::string_view(cur_, length);
            cur_ = end_;
            return true;
        }
    }
}

bool TextScanner::peekLine(std::string_view& line) {
    // nextLine counts no lines and a refill counts them only up to the cursor, so the
    // line count stays right when the cursor goes back to the line's start.
    if (!nextLine(line)) return false;
    cur_ = line.data();
    return true;
}

bool TextScanner::nextToken(std::string_view& token) {
    for (;;) {
        while (cur_ < end_ && isSpace(*cur_)) ++cur_;
        if (cur_ == end_) {
            if (!refill()) return false;
            continue;
        }
        const char* q = cur_;
        while (q < end_ && !isSpace(*q)) ++q;
        if (q == end_ && !eof_) {
            refill();
            continue;
        }
        token = std::string_view(cur_, static_cast<std::size_t>(q - cur_));
        cur_ = q;
        return true;
    }
}

bool TextScanner::nextTokenOnLine(std::string_view& token) {
    for (;;) {
        while (cur_ < end_ && *cur_ != '\n' && isSpace(*cur_)) ++cur_;
        if (cur_ == end_) {
            if (!refill()) return false;
            continue;
        }
        if (*cur_ == '\n') return false;
        const char* q = cur_;
        while (q < end_ && !isSpace(*q)) ++q;
        if (q == end_ && !eof_) {
            refill();
            continue;
        }
        token = std::string_view(cur_, static_cast<std::size_t>(q - cur_));
        cur_ = q;
        return true;
    }
}

void TextScanner::skipRestOfLine() {
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(cur_, '\n', static_cast<std::size_t>(end_ - cur_)));
        if (nl) {
            cur_ = nl + 1;
            return;
        }
        cur_ = end_;
        if (!refill()) return;
    }
}

namespace {

// Where a run of value tokens stopped.
struct ValueRun {
    const char* stop;                   // after the last value taken, or at the start of the bad token
    std::size_t count;                  // values in `out` after the run
    const char* badTokenEnd = nullptr;  // set: the token at `stop` is no usable value
    ValueStatus badStatus = ValueStatus::ok;
};

// Converts the white-space separated tokens that start in [p, end) into out[n], out[n+1]
// ... until `limit` values are there, the tokens end, or one is no usable value. Every
// token that starts before `end` must end at a white-space character (inside the text or
// the one that follows it), so the scans need no bounds checks. The one loop of both the
// buffered and the pieced reading.
inline ValueRun convertValueRun(const char* p, const char* end, float* out, std::size_t n, std::size_t limit,
                                ExponentLetters letters) {
    while (n < limit) {
        while (p < end && isSpace(*p)) ++p;
        if (p >= end) break;
        float value;
        const char* q = parseCommonValue(p, letters, value);
        if (q && isSpace(*q)) {
            out[n++] = value;
            p = q;
            continue;
        }
        const char* tokenEnd = p;
        while (!isSpace(*tokenEnd)) ++tokenEnd;
        const ValueStatus status =
            convertValueToken(std::string_view(p, static_cast<std::size_t>(tokenEnd - p)), letters, value);
        if (status != ValueStatus::ok) return {p, n, tokenEnd, status};
        out[n++] = value;
        p = tokenEnd;
    }
    return {p, n};
}

}  // namespace

std::size_t TextScanner::readValues(float* out, std::size_t count, ExponentLetters letters) {
    std::size_t n = 0;
    valueError_.reset();
    if (count == 0) return 0;
    for (;;) {
        // Every token that starts before safe_ ends inside the buffer, at a white-space
        // character.
        const ValueRun run = convertValueRun(cur_, safe_, out, n, count, letters);
        n = run.count;
        cur_ = run.stop;
        if (run.badTokenEnd) {
            valueError_ = ValueError{std::string(run.stop, run.badTokenEnd), lineNumber(), run.badStatus};
            return n;
        }
        if (n == count || !refill()) return n;
    }
}

namespace {

// What one piece of text gave: its values in order, and where a bad token stopped it.
struct ParsedPiece {
    const char* begin = nullptr;
    const char* end = nullptr;  // just after a line end, or the end of the text
    std::unique_ptr<float[]> values;
    std::size_t capacity = 0;
    std::size_t count = 0;
    const char* badToken = nullptr;  // start of the first token that is no usable value
    const char* badTokenEnd = nullptr;
    ValueStatus badStatus = ValueStatus::ok;
    std::size_t lineEnds = 0;
};

// Parses the value tokens of [piece.begin, piece.end), at most `limit` of them. Every
// token there ends at a white-space character before piece.end or at the one that
// follows the text, so the scans need no bounds checks, as in readValues.
void parsePiece(ParsedPiece& piece, std::size_t limit, ExponentLetters letters) {
    const ValueRun run =
        convertValueRun(piece.begin, piece.end, piece.values.get(), 0, std::min(limit, piece.capacity), letters);
    piece.count = run.count;
    piece.badToken = run.badTokenEnd ? run.stop : nullptr;
    piece.badTokenEnd = run.badTokenEnd;
    if (run.badTokenEnd) piece.badStatus = run.badStatus;
    piece.lineEnds = countLineEnds(piece.begin, piece.end);
}

// The end of the `n`-th white-space separated token from p (n >= 1).
const char* afterTokens(const char* p, std::size_t n) {
    for (; n > 0; --n) {
        while (isSpace(*p)) ++p;
        while (!isSpace(*p)) ++p;
    }
    return p;
}

// Reads the values from value `got` on in one pass on the caller, through a scratch
// block; returns the count reached.
std::size_t readValuesPlainly(TextScanner& scanner, std::size_t got, std::size_t count, ExponentLetters letters,
                              const TextScanner::ValuePlacer& place) {
    std::vector<float> scratch(std::min<std::size_t>(count - got, std::size_t{1} << 16));
    while (got < count) {
        const std::size_t want = std::min(scratch.size(), count - got);
        const std::size_t n = scanner.readValues(scratch.data(), want, letters);
        place(got, scratch.data(), n);
        got += n;
        if (n < want) break;
    }
    return got;
}

// Cuts [begin, end) into pieces of about equal size that end after a line end (the
// last at `end`), each with room for every value it can hold, at most `limit`.
void cutIntoPieces(std::vector<ParsedPiece>& pieces, const char* begin, const char* end, std::size_t limit) {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    const std::size_t pieceCount = pieces.size();
    const char* start = begin;
    for (std::size_t p = 0; p < pieceCount; ++p) {
        ParsedPiece& piece = pieces[p];
        piece.begin = start;
        const char* target = begin + length * (p + 1) / pieceCount;
        if (p + 1 == pieceCount || target >= end) {
            start = end;
        } else if (target > start) {
            const char* nl =
                static_cast<const char*>(std::memchr(target - 1, '\n', static_cast<std::size_t>(end - (target - 1))));
            start = nl ? nl + 1 : end;
        }
        piece.end = start;
    }
    for (ParsedPiece& piece : pieces) {
        // Room for every value the piece can hold: each token takes at least two
        // characters (itself and a separator), but the last one.
        const std::size_t most = std::min(limit, static_cast<std::size_t>(piece.end - piece.begin) / 2 + 1);
        if (most > piece.capacity) {
            piece.values.reset();
            piece.values.reset(new float[most]);
            piece.capacity = most;
        }
    }
}

// The pieces in the order of the text, from value `got` on: the piece the reading stops
// in (its count cut to the last value needed), or pieces.size() when it goes on past
// them all; `first` becomes the count reached, `used` the number of pieces with values
// to place.
std::size_t findStopPiece(std::vector<ParsedPiece>& pieces, std::size_t got, std::size_t count, std::size_t& first,
                          std::size_t& used) {
    first = got;
    used = 0;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        ParsedPiece& piece = pieces[p];
        used = p + 1;
        if (first + piece.count >= count || piece.badToken) {
            piece.count = std::min(piece.count, count - first);
            first += piece.count;
            return p;
        }
        first += piece.count;
    }
    return pieces.size();
}

// Hands the values of the first `used` pieces to `place`, the pieces on the threads.
void placePieces(const std::vector<ParsedPiece>& pieces, std::size_t used, std::size_t got,
                 const TextScanner::ValuePlacer& place, int threads) {
    runTasks(static_cast<int>(used), threads, [&](int p) {
        const ParsedPiece& piece = pieces[static_cast<std::size_t>(p)];
        std::size_t at = got;
        for (int q = 0; q < p; ++q) at += pieces[static_cast<std::size_t>(q)].count;
        if (piece.count) place(at, piece.values.get(), piece.count);
    });
}

}  // namespace

// The text is read in rounds of about threads * 2 pieces: each round's whole lines are
// cut into pieces (cutIntoPieces), parsed on the threads while the next round's text is
// read ahead, and their values placed in the order of the text (findStopPiece,
// placePieces). A round that holds the last value needed or a bad token ends the
// reading, the cursor left where a plain read would leave it.
std::size_t TextScanner::readValuesInPieces(std::size_t count, ExponentLetters letters, const ValuePlacer& place,
                                            int threads, std::size_t pieceBytes) {
    valueError_.reset();
    if (count == 0) return 0;
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    // Text for fewer than two pieces is not worth waking threads for.
    const std::optional<std::uint64_t> remaining = bytesRemaining();
    if (remaining && *remaining < 2 * static_cast<std::uint64_t>(pieceBytes)) threads = 1;
    if (threads <= 1) return readValuesPlainly(*this, 0, count, letters, place);
    const std::size_t pieceCount = static_cast<std::size_t>(threads) * 2;
    const std::size_t roundBytes = pieceCount * pieceBytes;
    if (buffer_.size() < roundBytes + 1) {
        // Grown with its text kept in place: the cursor and the marks stay valid.
        std::vector<char> bigger(roundBytes + 1);
        const std::size_t keep = static_cast<std::size_t>(end_ - cur_);
        std::memcpy(bigger.data(), cur_, keep);
        countLinesUpTo(cur_);
        buffer_.swap(bigger);
        cur_ = lineMark_ = buffer_.data();
        end_ = buffer_.data() + keep;
        setEndMarks();
    }
    std::vector<ParsedPiece> pieces(pieceCount);
    std::vector<char> ahead;
    std::size_t got = 0;
    for (;;) {
        if (!eof_ && static_cast<std::size_t>(end_ - cur_) < roundBytes) refill();
        countLinesUpTo(cur_);
        // This round's text: whole lines, about roundBytes of them (at least one line).
        const char* regionEnd = end_;
        if (!eof_) {
            const char* limit = cur_ + std::min(roundBytes, static_cast<std::size_t>(end_ - cur_));
            const char* nl = static_cast<const char*>(memrchr(cur_, '\n', static_cast<std::size_t>(limit - cur_)));
            if (!nl) nl = static_cast<const char*>(std::memchr(limit, '\n', static_cast<std::size_t>(end_ - limit)));
            if (!nl) {
                // One line longer than the buffer holds: the pieces need whole lines,
                // the plain pass does not (it holds one token at a time).
                return readValuesPlainly(*this, got, count, letters, place);
            }
            regionEnd = nl + 1;
        }
        const std::size_t limit = count - got;
        cutIntoPieces(pieces, cur_, regionEnd, limit);
        // While the pieces are parsed, the next round's text is read into `ahead`,
        // behind the part of a line this round leaves.
        const bool readAhead = !eof_;
        const std::size_t leftover = static_cast<std::size_t>(end_ - regionEnd);
        std::size_t aheadEnd = 0;
        if (readAhead && ahead.size() != buffer_.size()) ahead.resize(buffer_.size());
        std::atomic<bool> outOfMemory{false};
        const int extra = readAhead ? 1 : 0;
        runTasks(static_cast<int>(pieceCount) + extra, threads, [&](int task) {
            if (task < extra) {
                std::memcpy(ahead.data(), regionEnd, leftover);
                aheadEnd = leftover + readSource(ahead.data() + leftover, ahead.size() - 1 - leftover);
                return;
            }
            try {
                parsePiece(pieces[static_cast<std::size_t>(task - extra)], limit, letters);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;  // a token's copy for the full conversion
            }
        });
        if (outOfMemory) throw std::bad_alloc();
        std::size_t first = 0, used = 0;
        const std::size_t stop = findStopPiece(pieces, got, count, first, used);
        placePieces(pieces, used, got, place, threads);
        if (stop == pieceCount) {
            for (const ParsedPiece& piece : pieces) linesBefore_ += static_cast<int>(piece.lineEnds);
            got = first;
            if (!readAhead) {
                cur_ = lineMark_ = regionEnd;
                return got;  // the text has ended
            }
            // The text read ahead (starting at regionEnd) becomes the buffer.
            buffer_.swap(ahead);
            cur_ = lineMark_ = buffer_.data();
            end_ = buffer_.data() + aheadEnd;
            setEndMarks();
            continue;
        }
        for (std::size_t p = 0; p < stop; ++p) linesBefore_ += static_cast<int>(pieces[p].lineEnds);
        const ParsedPiece& piece = pieces[stop];
        const std::size_t markAt = static_cast<std::size_t>(piece.begin - buffer_.data());
        const std::size_t cursorAt = static_cast<std::size_t>(
            (first == count ? afterTokens(piece.begin, count - (first - piece.count)) : piece.badToken) - buffer_.data());
        std::string badToken;
        if (first < count) badToken.assign(piece.badToken, static_cast<std::size_t>(piece.badTokenEnd - piece.badToken));
        if (readAhead) {
            // The text read ahead goes behind the buffer's, so that the scanner goes
            // on from the cursor as if it had read no further.
            const std::size_t endAt = static_cast<std::size_t>(end_ - buffer_.data());
            const std::size_t added = aheadEnd - leftover;
            if (buffer_.size() < endAt + added + 1) buffer_.resize(endAt + added + 1);
            std::memcpy(buffer_.data() + endAt, ahead.data() + leftover, added);
            end_ = buffer_.data() + endAt + added;
        }
        cur_ = buffer_.data() + cursorAt;
        lineMark_ = buffer_.data() + markAt;
        setEndMarks();
        if (first == count) return count;  // the last value needed lies in this piece
        valueError_ = ValueError{std::move(badToken), lineNumber(), piece.badStatus};
        return first;
    }
}

// ---------------------------------------------------------------- shared checks

int readerThreads(const GridReadOptions& options) {
    return options.threads > 0 ? options.threads : workerThreadCount();
}

std::string checkGridDimensions(const int dims[3]) {
    if (dims[0] <= 0 || dims[1] <= 0 || dims[2] <= 0)
        return format("grid dimensions must be positive (%d %d %d)", dims[0], dims[1], dims[2]);
    // Two positive ints multiply within a long long, three need not: the plane is
    // checked before the third factor.
    const long long plane = static_cast<long long>(dims[0]) * dims[1];
    if (plane > INT_MAX || plane * dims[2] > INT_MAX)
        return format("a grid of %d x %d x %d points is too large (at most %d points)", dims[0], dims[1], dims[2], INT_MAX);
    return {};
}

std::string checkRequiredDimensions(const int dims[3], const GridReadOptions& options) {
    if (!options.requiredDims) return {};
    const std::array<int, 3>& r = *options.requiredDims;
    if (dims[0] == r[0] && dims[1] == r[1] && dims[2] == r[2]) return {};
    return format("a grid of %d x %d x %d points does not match the IsoGrid's %d x %d x %d", dims[0], dims[1], dims[2],
                  r[0], r[1], r[2]);
}

std::size_t valueRoom(std::size_t count, const TextScanner& scanner) {
    std::optional<std::uint64_t> remaining = scanner.bytesRemaining();
    if (!remaining) return count;
    const std::uint64_t most = *remaining / 2 + 1;
    return most < count ? static_cast<std::size_t>(most) + 1 : count;
}

Error textReaderError(const TextScanner& scanner, const std::string& path, int line, std::string message, int status) {
    if (scanner.readFailed())
        return Error{path, 0, format("%s: reading failed: %s\n", path.c_str(), scanner.readFailureText().c_str()),
                     status};
    return Error{path, line, std::move(message), status};
}

std::optional<Error> valueReadError(TextScanner& scanner, const std::string& path) {
    if (const auto& e = scanner.valueError()) {
        const char* what = e->status == ValueStatus::outOfRange  ? "is out of range"
                           : e->status == ValueStatus::notFinite ? "is not a finite number"
                                                                 : "is not a number";
        return lineError(path, e->line, "value %s %s\n", quotedText(e->token).c_str(), what);
    }
    if (scanner.readFailed()) {
        return Error{path, scanner.lineNumber(),
                     format("%s: reading failed: %s\n", path.c_str(), scanner.readFailureText().c_str()), 1};
    }
    return std::nullopt;
}

std::string endsBeforeText(const std::string& path, int line, const char* what) {
    return lineLabel(path, line) + format("the file ends before %s\n", what);
}

std::string quotedText(std::string_view text) {
    constexpr std::size_t kShown = 60;
    if (text.size() > kShown) return "\"" + escapedText(text.substr(0, kShown)) + "...\"";
    return "\"" + escapedText(text) + "\"";
}


}  // namespace kelvor
