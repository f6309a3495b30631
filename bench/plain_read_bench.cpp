// The yardstick for reading grids: a plain program that reads cube files through one
// reused buffer, parses every value with std::from_chars and counts the grid edges the
// iso value crosses, on one thread, keeping only two x planes. Usage:
//   plain_read_bench [--iso VALUE] FILE.cube...
// Prints the time, the values and crossed edges of each file, and the peak memory.
#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads each cube file given on the command line in one pass and counts its values and the grid
// edges whose two ends lie on different sides of the iso value. main collects the arguments and
// calls readCube per file; readCube takes the header line by line and the values token by token
// from one Lines object, whose two ways of reading share a position in the buffer. Time and peak
// memory are reported once, over all files.
struct Counts {
    long long values = 0, crossed = 0;
    bool ok = false;
};

// Reads the lines of a file through a reused buffer.
class Lines {
public:
    explicit Lines(std::FILE* f) : file_(f), buffer_(std::size_t{1} << 20) {}
    // The next token (white-space separated); false at the end of the file.
    bool token(std::string_view& out) {
        // A token that touches the end of the buffer may go on in the file, so it is not returned
        // yet: with "1.2" at the end and "34 " still unread, refill moves "1.2" to the front and
        // the scan starts again, giving "1.234". The view points into the buffer and holds only
        // until the next call.
        for (;;) {
            while (cur_ < end_ && (*cur_ == ' ' || *cur_ == '\n' || *cur_ == '\r' || *cur_ == '\t')) ++cur_;
            const char* q = cur_;
            while (q < end_ && !(*q == ' ' || *q == '\n' || *q == '\r' || *q == '\t')) ++q;
            if (q < end_ || (eof_ && q > cur_)) {
                out = std::string_view(cur_, static_cast<std::size_t>(q - cur_));
                cur_ = q;
                return true;
            }
            if (eof_ || !refill()) return false;
        }
    }
    bool line(std::string& out) {
        out.clear();
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(cur_, '\n', static_cast<std::size_t>(end_ - cur_)));
            if (nl) {
                out.append(cur_, nl);
                cur_ = nl + 1;
                return true;
            }
            // The line runs past the buffer: keep this piece and mark it consumed, so that refill
            // does not carry it over and append it twice.
            out.append(cur_, end_);
            cur_ = end_;
            if (eof_ || !refill()) return !out.empty();
        }
    }

private:
    bool refill() {
        const std::size_t keep = static_cast<std::size_t>(end_ - cur_);
        std::memmove(buffer_.data(), cur_, keep);
        const std::size_t got = std::fread(buffer_.data() + keep, 1, buffer_.size() - keep, file_);
        if (got == 0) eof_ = true;
        cur_ = buffer_.data();
        end_ = buffer_.data() + keep + got;
        return got > 0;
    }
    std::FILE* file_;
    std::vector<char> buffer_;
    const char* cur_ = nullptr;
    const char* end_ = nullptr;
    bool eof_ = false;
};

Counts readCube(const char* path, float iso) {
    Counts c;
    std::FILE* f = std::fopen(path, "r");
    if (!f) return c;
    Lines in(f);
    std::string line;
    in.line(line);
    in.line(line);
    int atoms = 0, n[3] = {0, 0, 0};
    in.line(line);
    atoms = std::abs(std::atoi(line.c_str()));
    for (int& d : n) {
        in.line(line);
        d = std::abs(std::atoi(line.c_str()));
    }
    for (int a = 0; a < atoms; ++a) in.line(line);
    const std::size_t nx = static_cast<std::size_t>(n[0]), ny = static_cast<std::size_t>(n[1]), nz = static_cast<std::size_t>(n[2]);
    // Memory depends on ny * nz alone: a 200^3 grid needs two planes of 40000 floats, 320 kB,
    // however many planes follow.
    std::vector<float> previous(ny * nz), current(ny * nz);
    std::string_view token;
    for (std::size_t ix = 0; ix < nx; ++ix) {
        for (std::size_t p = 0; p < ny * nz; ++p) {
            if (!in.token(token)) {
                std::fclose(f);
                return c;
            }
            // from_chars leaves v untouched when it cannot parse a token, so such a token counts
            // as 0.
            float v = 0;
            std::from_chars(token.data(), token.data() + token.size(), v);
            current[p] = v;
            ++c.values;
            const bool inside = v > iso;
            // p is iy * nz + iz, and each point looks only at its lower neighbours in z, y and x,
            // so an edge is counted once. With nz = 53, p = 53 starts the second row: it skips z
            // and compares y with p = 0.
            if (p % nz && inside != (current[p - 1] > iso)) ++c.crossed;
            if (p >= nz && inside != (current[p - nz] > iso)) ++c.crossed;
            if (ix && inside != (previous[p] > iso)) ++c.crossed;
        }
        // Swaps storage without copying. The old values left in current do no harm, as each entry
        // is overwritten before it is read.
        previous.swap(current);
    }
    c.ok = true;
    std::fclose(f);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    float iso = 0.001f;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iso") == 0 && i + 1 < argc) {
            iso = std::strtof(argv[++i], nullptr);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s [--iso VALUE] FILE.cube...\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (const char* path : files) {
        const Counts c = readCube(path, iso);
        std::printf("%s: %lld values, %lld crossed edges%s\n", path, c.values, c.crossed, c.ok ? "" : " (unreadable)");
        ok = ok && c.ok;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, and it is the peak of the whole process, not of one file.
    std::printf("plain read and parse: %.3f s, peak memory %.1f MB\n", seconds, usage.ru_maxrss / 1024.0);
    return ok ? 0 : 1;
}
