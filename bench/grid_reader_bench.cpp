// Whole read of a 200^3 grid file (open, parse, value array reserved and filled,
// cube values reordered x fastest) as an XD grid file and as a cube file, both
// written once into a temporary folder with 6 values to a line ("%13.5E", about
// 105 MB each). Reports file MB per second (wall clock, and per second of the
// reading thread's CPU time) and the memory the read adds at its peak beyond the
// value array. Targets: >= 500 MB/s on one thread, peak <= values + 64 MB.
// The argument is the number of parsing threads (0: all worker threads, in pieces).
// Run: build-*/bench/grid_reader_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/cube_reader.h"
#include "input/xd_grid_reader.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;

constexpr int kN = 200;

// A smooth field with the dynamic range of a density: a few exponentials.
float fieldAt(int i, int j, int k) {
    const double x = (i - 90) * 0.1, y = (j - 105) * 0.1, z = (k - 100) * 0.1;
    return static_cast<float>(40.0 * std::exp(-3.0 * std::sqrt(x * x + y * y + z * z)) +
                              2.0 * std::exp(-0.5 * ((x - 2) * (x - 2) + y * y + (z + 1) * (z + 1))) + 1e-9);
}

struct BenchFiles {
    std::string dir, xdPath, cubePath;
    BenchFiles() {
        char pattern[] = "/tmp/kelvor_grid_bench_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir = pattern;
        xdPath = dir + "/bench.grd";
        cubePath = dir + "/bench.cube";
        writeXd();
        writeCube();
    }
    ~BenchFiles() { fs::remove_all(dir); }

    void writeXd() const {
        std::FILE* f = std::fopen(xdPath.c_str(), "w");
        std::fprintf(f, "3DGRDFIL  0\nbenchmark grid\n! Gridpoints, Origin, Physical Dimensions\n");
        std::fprintf(f, "%6d %6d %6d\n %14.8f %14.8f %14.8f\n %14.8f %14.8f %14.8f\n", kN, kN, kN, -10.0, -10.0, -10.0,
                     20.0, 20.0, 20.0);
        std::fprintf(f, "! Objects\n2\nC(1)  0.0 0.0 0.0\nO(1)  1.2 0.0 0.0\n! Connections\n0\n! Values\n");
        int column = 0;
        for (int k = 0; k < kN; ++k)
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i) {
                    std::fprintf(f, "%13.5E", fieldAt(i, j, k));
                    if (++column == 6) {
                        std::fputc('\n', f);
                        column = 0;
                    }
                }
        std::fputc('\n', f);
        std::fclose(f);
    }

    void writeCube() const {
        std::FILE* f = std::fopen(cubePath.c_str(), "w");
        std::fprintf(f, "benchmark cube\nvalues z fastest\n");
        std::fprintf(f, "%5d %11.6f %11.6f %11.6f\n", 2, -18.9, -18.9, -18.9);
        for (int a = 0; a < 3; ++a)
            std::fprintf(f, "%5d %11.6f %11.6f %11.6f\n", kN, a == 0 ? 0.189 : 0.0, a == 1 ? 0.189 : 0.0,
                         a == 2 ? 0.189 : 0.0);
        std::fprintf(f, "    6    0.000000    0.000000    0.000000    0.000000\n");
        std::fprintf(f, "    8    0.000000    2.267671    0.000000    0.000000\n");
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j) {
                for (int k = 0; k < kN; ++k) {
                    std::fprintf(f, "%13.5E", fieldAt(i, j, k));
                    if (k % 6 == 5) std::fputc('\n', f);
                }
                std::fputc('\n', f);
            }
        std::fclose(f);
    }
};

const BenchFiles& benchFiles() {
    static BenchFiles files;
    return files;
}

long statusKiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

// Peak resident memory a read adds beyond the memory resident before it:
// writing 5 to clear_refs starts a new peak.
template <class Read>
double peakExtraMB(Read read) {
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = statusKiB("VmRSS:");
    read();
    const long peak = statusKiB("VmHWM:");
    return (peak - before) / 1024.0;
}

// The process's, so that the worker threads' parsing counts too.
double cpuSecondsUsed() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

template <class Parse>
void runGridRead(benchmark::State& state, const std::string& path, Parse parse) {
    const double fileBytes = static_cast<double>(fs::file_size(path));
    auto readOnce = [&] {
        std::FILE* file = std::fopen(path.c_str(), "r");
        GridReadOptions options;
        options.threads = static_cast<int>(state.range(0));
        GridReadResult r = parse(file, path, options);
        std::fclose(file);
        if (!r.ok()) {
            state.SkipWithError(r.error->message.c_str());
            return std::size_t{0};
        }
        benchmark::DoNotOptimize(r.grid.values.data());
        return r.grid.values.size();
    };
    std::size_t values = 0;
    const double peak = peakExtraMB([&] { values = readOnce(); });
    // Other work shares this machine: the rate per second of the reader's own CPU
    // time shows its speed when the wall clock does not.
    const double cpuStart = cpuSecondsUsed();
    for (auto _ : state) benchmark::DoNotOptimize(readOnce());
    const double cpuSeconds = cpuSecondsUsed() - cpuStart;
    state.SetBytesProcessed(static_cast<int64_t>(fileBytes) * state.iterations());
    state.counters["MB_per_cpu_s"] = fileBytes * state.iterations() / 1e6 / cpuSeconds;
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["values_MiB"] = values * sizeof(float) / 1048576.0;
    state.counters["peak_extra_MiB"] = peak;
    state.counters["peak_beyond_values_MiB"] = peak - values * sizeof(float) / 1048576.0;
}

void BM_XdGridRead200(benchmark::State& state) { runGridRead(state, benchFiles().xdPath, parseXdGridFile); }
void BM_CubeRead200(benchmark::State& state) { runGridRead(state, benchFiles().cubePath, parseCubeFile); }
void BM_XdGridReadFormamide(benchmark::State& state) {
    runGridRead(state, std::string(KELVOR_EXAMPLES) + "/formamide_rho.grd", parseXdGridFile);
}

BENCHMARK(BM_XdGridRead200)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CubeRead200)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XdGridReadFormamide)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kelvor

BENCHMARK_MAIN();
