// CCP4 / MRC maps: a 1024-byte header (gemmi reads and checks it), an extended header
// of NSYMBT bytes, then the values, columns fastest, then rows, then sections.
#include "input/ccp4_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gemmi/ccp4.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "input/cell_grid.h"

namespace kelvor {

namespace {

// Reads a binary density map into a GridData, from memory or from a file descriptor, through one
// ByteStream. parseMap lets gemmi consume the header, derives counts, cell and point geometry from
// it, and returns there if no values are wanted. Otherwise it reads the values block by block from
// where the header ended, so the stream must not be moved in between. Failures leave through two
// lambdas that put the message into the result; the two public parse functions differ only in how
// they set up the stream and learn its size.
constexpr std::size_t kHeaderBytes = 1024;

// What gemmi's header reader and the value loop read from: memory or a file descriptor.
struct ByteStream {
    std::string_view memory;
    // A negative descriptor selects the memory view as the source.
    int fd = -1;
    int error = 0;           // errno of a failed read
    std::uint64_t taken = 0;  // bytes taken so far

    // Succeeds only if all n bytes arrive. After a short read from a descriptor the partial bytes
    // are consumed but not added to taken, so callers must give up on false.
    bool read_bytes(void* to, std::size_t n) {
        if (fd < 0) {
            if (memory.size() < n) return false;
            std::memcpy(to, memory.data(), n);
            memory.remove_prefix(n);
            taken += n;
            return true;
        }
        char* p = static_cast<char*>(to);
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = ::read(fd, p + done, n - done);
            // A signal interrupted the call before any data came; the read is simply repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            // A result of 0 is the end of the file and leaves error at 0, which is how readFailed
            // tells a short file from a failed read.
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        taken += n;
        return true;
    }
    // gemmi's stream interface.
    bool read(void* to, std::size_t n) { return read_bytes(to, n); }
};

// A T stored in the file's byte order (swap: the other one).
template <class T>
T inFileOrder(const unsigned char* p, bool swap) {
    unsigned char b[sizeof(T)];
    // With swap the bytes are reversed: 01 02 in the file becomes 02 01 in b, which a
    // little-endian machine reads as the 16-bit value 258.
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = p[swap ? sizeof(T) - 1 - i : i];
    T v;
    // Copying avoids a cast of p, which need not be aligned for T.
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// One value of the map's mode.
float toFloat(const unsigned char* p, int mode, bool swap) {
    switch (mode) {
    // Mode 0 bytes are signed: FF is -1, not 255.
    case 0: return static_cast<float>(static_cast<std::int8_t>(p[0]));
    case 1: return inFileOrder<std::int16_t>(p, swap);
    case 6: return inFileOrder<std::uint16_t>(p, swap);
    // Only mode 2 gets here, as parseMap refuses modes other than 0, 1, 2 and 6 before it reads
    // values.
    default: return inFileOrder<float>(p, swap);
    }
}

GridReadResult parseMap(ByteStream& in, std::optional<std::uint64_t> totalBytes, const std::string& path,
                        const GridReadOptions& options) {
    GridReadResult result;
    GridData& grid = result.grid;
    auto fail = [&](std::string message) {
        result.error = Error{path, 0, std::move(message), 1};
        // result is captured by reference, so it is moved out explicitly; otherwise the return
        // would copy the grid. It must not be used after fail.
        return std::move(result);
    };
    auto readFailed = [&](const char* what) {
        if (in.error) return fail(format("%s: reading failed: %s\n", path.c_str(), std::strerror(in.error)));
        return fail(format("%s: the file ends inside %s (after %llu bytes)\n", path.c_str(), what,
                           static_cast<unsigned long long>(in.taken)));
    };

    gemmi::Ccp4<float> map;
    try {
        map.read_ccp4_header(in, path);
    } catch (const std::bad_alloc&) {
        return fail("Less Memory!!\n");
    } catch (const std::exception& e) {
        // Fewer than 1024 bytes taken means the header itself was cut off, which is reported as a
        // read problem and not as a bad map.
        if (in.taken < kHeaderBytes) return readFailed("the 1024-byte map header");
        return fail(format("%s: not a usable CCP4/MRC map: %s\n", path.c_str(), e.what()));
    }
    // Header words are counted from 1, so word 4 is the fourth 32-bit word.
    const int mode = map.header_i32(4);
    int bytesPerValue = 0;
    switch (mode) {
    case 0: bytesPerValue = 1; break;
    case 1: case 6: bytesPerValue = 2; break;
    case 2: bytesPerValue = 4; break;
    default:
        return fail(format("%s: map mode %d is not supported (0, 1, 2 and 6 are: integers of 8 and 16 bits, 32-bit "
                           "reals)\n", path.c_str(), mode));
    }
    const std::array<int, 3> fileCounts = map.header_3i32(1);  // columns, rows, sections
    const std::array<int, 3> fileStart = map.header_3i32(5);
    const std::array<int, 3> sampling = map.header_3i32(8);    // along the cell's a, b, c
    int axisOf[3];                                             // cell axis of columns, rows, sections
    for (int f = 0; f < 3; ++f) axisOf[f] = map.header_i32(17 + f) - 1;  // checked by gemmi: a permutation of 1..3
    int dims[3], start[3];
    for (int f = 0; f < 3; ++f) {
        // Counts and starts are moved from file order to cell order. With columns along b, rows
        // along a and sections along c, axisOf is {1, 0, 2}, and file counts 40, 30, 50 give dims
        // {30, 40, 50}.
        dims[axisOf[f]] = fileCounts[static_cast<std::size_t>(f)];
        start[axisOf[f]] = fileStart[static_cast<std::size_t>(f)];
    }
    if (std::string problem = checkGridDimensions(dims); !problem.empty())
        return fail(format("%s: %s\n", path.c_str(), problem.c_str()));
    for (int a = 0; a < 3; ++a)
        if (sampling[static_cast<std::size_t>(a)] <= 0)
            return fail(format("%s: the cell's sampling (MX MY MZ: %d %d %d) must be positive\n", path.c_str(),
                               sampling[0], sampling[1], sampling[2]));
    const gemmi::UnitCell& cell = map.grid.unit_cell;
    Axes3 cellAxes{};
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) cellAxes[a][c] = cell.orth.mat[c][a];
    if (std::string problem = checkCellAxes(cellAxes); !problem.empty() || cell.gamma == 0)
        return fail(format("%s: the cell (%G %G %G %G %G %G) is not usable: %s\n", path.c_str(), cell.a, cell.b, cell.c,
                           cell.alpha, cell.beta, cell.gamma,
                           problem.empty() ? "its angles are 0" : problem.c_str()));

    grid.nx = dims[0];
    grid.ny = dims[1];
    grid.nz = dims[2];
    Axes3 step{};
    // The step comes from the sampling of the whole cell, not from the number of stored points,
    // since a map may cover only part of the cell: a 60 Angstrom axis sampled 120 times steps by
    // 0.5 however many columns the file has.
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c) step[a][c] = cellAxes[a][c] / sampling[static_cast<std::size_t>(a)];
    // MRC files give the first point in Angstrom (ORIGIN); CCP4 maps by start indices.
    const Vec3 mrcOrigin{map.header_float(50), map.header_float(51), map.header_float(52)};
    Vec3 first{0, 0, 0};
    // An origin of exactly zero counts as not given, as does one with a part that is not finite;
    // the start indices then decide.
    const bool originGiven = std::isfinite(mrcOrigin[0]) && std::isfinite(mrcOrigin[1]) && std::isfinite(mrcOrigin[2]) &&
                             (mrcOrigin[0] != 0 || mrcOrigin[1] != 0 || mrcOrigin[2] != 0);
    if (originGiven) {
        first = mrcOrigin;
    } else {
        // Start indices may be negative: -10 along an axis with step 0.5 puts the first point 5
        // Angstrom before the cell's origin.
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) first[c] += start[a] * step[a][c];
    }
    // Needs nx, ny and nz, which are set above.
    setPointGeometry(grid, first, step);
    grid.periodic = dims[0] == sampling[0] && dims[1] == sampling[1] && dims[2] == sampling[2];
    grid.headerRead = true;
    grid.declaredAtomCount = 0;
    grid.notes.push_back(format("%s: a map holds no atoms; the grid is shown without them%s\n", path.c_str(),
                                grid.periodic ? " (the map covers the whole cell: periodic)" : ""));
    if (map.has_skew_transformation())
        grid.warnings.push_back(format("Warning: %s carries a skew transformation, which is not applied\n", path.c_str()));
    if (std::string problem = checkRequiredDimensions(dims, options); !problem.empty())
        return fail(format("%s: %s\n", path.c_str(), problem.c_str()));
    if (!options.valuesWanted) return result;

    const std::size_t points =
        static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1]) * static_cast<std::size_t>(dims[2]);
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(points) * static_cast<unsigned>(bytesPerValue);
    // in.taken now covers all header bytes, so this finds a cut-off file before memory for the
    // values is requested. Extra bytes at the end are accepted. Without a known size, a short
    // input only shows up in the reading loop.
    if (totalBytes && *totalBytes < in.taken + dataBytes)
        return fail(format("%s: the file holds %llu bytes of values, the header announces %llu (%d x %d x %d values of "
                           "%d bytes)\n",
                           path.c_str(), static_cast<unsigned long long>(*totalBytes - std::min(*totalBytes, in.taken)),
                           static_cast<unsigned long long>(dataBytes), fileCounts[0], fileCounts[1], fileCounts[2],
                           bytesPerValue));
    if (!grid.values.resize(points)) return fail("Less Memory!!\n");
    float* out = grid.values.data();
    // Distance in the output between neighbours along a, b and c. For dims {30, 40, 50} it is {1,
    // 30, 1200}; with axisOf {1, 0, 2} the file's columns, rows and sections then step by 30, 1
    // and 1200.
    const std::size_t strideOf[3] = {1, static_cast<std::size_t>(dims[0]),
                                     static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1])};
    const std::size_t strides[3] = {strideOf[axisOf[0]], strideOf[axisOf[1]], strideOf[axisOf[2]]};
    const std::size_t counts[3] = {static_cast<std::size_t>(fileCounts[0]), static_cast<std::size_t>(fileCounts[1]),
                                   static_cast<std::size_t>(fileCounts[2])};
    const bool swap = !map.same_byte_order;
    std::vector<unsigned char> block;
    try {
        block.resize(std::size_t{1} << 18);
    } catch (const std::bad_alloc&) {
        return fail("Less Memory!!\n");
    }
    // The block of 262144 bytes is a multiple of 1, 2 and 4, so no value is split between two
    // blocks.
    const std::size_t perBlock = block.size() / static_cast<std::size_t>(bytesPerValue);
    // In that example column 2, row 5, section 1 lands at 2*30 + 5*1 + 1*1200 = 1265, which is i +
    // nx*(j + ny*k) for i = 5, j = 2, k = 1.
    std::size_t c = 0, r = 0, s = 0, index = 0;  // index = c*strides[0] + r*strides[1] + s*strides[2]
    for (std::size_t done = 0; done < points;) {
        // The last block is usually shorter; asking for a full one would fail at the end of the
        // file.
        const std::size_t n = std::min(perBlock, points - done);
        if (!in.read_bytes(block.data(), n * static_cast<std::size_t>(bytesPerValue))) return readFailed("the values");
        for (std::size_t q = 0; q < n; ++q) {
            const float v = toFloat(block.data() + q * static_cast<std::size_t>(bytesPerValue), mode, swap);
            if (!std::isfinite(v))
                return fail(format("%s: value %zu (column %zu, row %zu, section %zu) is not a finite number\n",
                                   path.c_str(), done + q + 1, c + 1, r + 1, s + 1));
            out[index] = v;
            if (++c < counts[0]) {
                index += strides[0];
                continue;
            }
            c = 0;
            if (++r < counts[1]) {
                // At the end of a row the index is computed anew from r and s, because the column
                // steps have carried it away from the row's start.
                index = r * strides[1] + s * strides[2];
                continue;
            }
            r = 0;
            ++s;
            index = s * strides[2];
        }
        done += n;
    }
    // Set only once each value has been read and found finite.
    grid.valuesRead = true;
    return result;
}

}  // namespace

bool looksLikeCcp4(std::string_view firstBytes) {
    // 212 is the end of the four signature bytes, so substr never starts beyond the data.
    return firstBytes.size() >= 212 && firstBytes.substr(208, 4) == "MAP ";
}

GridReadResult parseCcp4Bytes(std::string_view bytes, const std::string& path, const GridReadOptions& options) {
    ByteStream in;
    in.memory = bytes;
    return parseMap(in, bytes.size(), path, options);
}

GridReadResult parseCcp4File(std::FILE* file, const std::string& path, const GridReadOptions& options) {
    ByteStream in;
    // Reads go to the descriptor and bypass the FILE buffer, so nothing may have been read through
    // `file` unless its descriptor was set back to the start.
    in.fd = fileno(file);
    std::optional<std::uint64_t> size;
    struct stat info;
    // Only a regular file has a meaningful size; for a pipe the size stays empty and the early
    // length check is skipped.
    if (fstat(in.fd, &info) == 0 && S_ISREG(info.st_mode)) size = static_cast<std::uint64_t>(info.st_size);
    return parseMap(in, size, path, options);
}

}  // namespace kelvor
