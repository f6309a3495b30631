// Speed and memory of the surface engine on a molecule-like density (a sum of atom-like
// exponentials around 20 seeded atoms) with a potential-like map grid, on 100^3, 200^3
// and 300^3 points, and on the paracetamol-sized large-surface case (argument 354):
// each phase of a build and the whole build, with vertex and polygon counts and the peak
// memory beyond the two grids. Also vtkFlyingEdges3D on one thread
// (normals on, the potential interpolated onto its points)
// when the build defines KELVOR_BENCH_WITH_VTK and links VTK's FiltersCore and
// CommonDataModel (the headers alone are not enough: the libraries must be linked).
//
// Run: surface_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_molecules.h"
#include "platform/page_array.h"
#include "surface/polygon_sort.h"
#include "surface/surface_build.h"
#include "surface/surface_builder.h"
#include "surface/value_statistics.h"

#if defined(KELVOR_BENCH_WITH_VTK) && __has_include(<vtkFlyingEdges3D.h>)
#define KELVOR_BENCH_VTK 1
#include <vtkFlyingEdges3D.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#endif

namespace {

using namespace kelvor;

constexpr float kBoxEdge = 14.0f;         // A
constexpr float kIsoLevel = 0.0067483f;   // the program's default density level

struct BenchGrids {
    int n = 0;  // the size asked for: n^3 points, or kLargeSurface
    int nx = 0, ny = 0, nz = 0;
    float edge[3] = {kBoxEdge, kBoxEdge, kBoxEdge};  // A
    float isoLevel = kIsoLevel;
    PageArray<float> density, potential;
};

// The size argument of the large-surface case: the paracetamol-sized molecule of the
// start-up benchmark on 354 x 186 x 230 points at iso value 0.001, whose surface (about
// 200 k vertices, 490 k triangles) is as large as a real molecule's at that resolution.
constexpr int kLargeSurface = 354;

BenchGrids makeLargeSurfaceGrids() {
    BenchGrids g;
    const bench::BenchGridGeometry geometry = bench::largeSurfaceGeometry();
    g.n = kLargeSurface;
    g.nx = geometry.n[0];
    g.ny = geometry.n[1];
    g.nz = geometry.n[2];
    for (int a = 0; a < 3; ++a) g.edge[a] = static_cast<float>(geometry.n[a] * geometry.step[a] / bench::kA);
    g.isoLevel = static_cast<float>(bench::kLargeSurfaceIso);
    const std::size_t points = static_cast<std::size_t>(g.nx) * g.ny * g.nz;
    g.density.resize(points);
    g.potential.resize(points);
    std::size_t p = 0;
    for (int k = 0; k < g.nz; ++k)
        for (int j = 0; j < g.ny; ++j)
            for (int i = 0; i < g.nx; ++i, ++p) {
                const float x = static_cast<float>(geometry.origin[0] + (i + 0.5) * geometry.step[0]);
                const float y = static_cast<float>(geometry.origin[1] + (j + 0.5) * geometry.step[1]);
                const float z = static_cast<float>(geometry.origin[2] + (k + 0.5) * geometry.step[2]);
                g.density[p] = bench::moleculeValue(bench::kParacetamolLike, false, x, y, z);
                g.potential[p] = bench::moleculeValue(bench::kParacetamolLike, true, x, y, z);
            }
    return g;
}

// Atoms scattered in the middle of the box: density sum of 2 exp(-2 r) (slightly
// different widths), potential sum of q / sqrt(r^2 + 0.3) with alternating charges.
BenchGrids makeGrids(int n) {
    if (n == kLargeSurface) return makeLargeSurfaceGrids();
    BenchGrids g;
    g.n = g.nx = g.ny = g.nz = n;
    const std::size_t points = static_cast<std::size_t>(n) * n * n;
    g.density.resize(points);
    g.potential.resize(points);
    std::mt19937 random(4242);
    std::uniform_real_distribution<float> place(-3.0f, 3.0f), width(1.8f, 2.6f);
    struct Atom {
        float x, y, z, a, q;
    };
    std::vector<Atom> atoms(20);
    for (std::size_t q = 0; q < atoms.size(); ++q)
        atoms[q] = {place(random), place(random), place(random), width(random), q % 2 ? 0.4f : -0.4f};
    const float step = kBoxEdge / static_cast<float>(n);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const float x = (i + 0.5f) * step - kBoxEdge / 2, y = (j + 0.5f) * step - kBoxEdge / 2,
                            z = (k + 0.5f) * step - kBoxEdge / 2;
                float rho = 0, v = 0;
                for (const Atom& a : atoms) {
                    const float r2 = (x - a.x) * (x - a.x) + (y - a.y) * (y - a.y) + (z - a.z) * (z - a.z);
                    const float r = std::sqrt(r2);
                    rho += 2.0f * std::exp(-a.a * r);
                    v += a.q / std::sqrt(r2 + 0.3f);
                }
                const std::size_t p = static_cast<std::size_t>(i) + static_cast<std::size_t>(n) * (j + static_cast<std::size_t>(n) * k);
                g.density[p] = rho;
                g.potential[p] = v;
            }
    return g;
}

const BenchGrids& grids(int n) {
    static std::map<int, std::unique_ptr<BenchGrids>> cache;
    auto& slot = cache[n];
    if (!slot) slot = std::make_unique<BenchGrids>(makeGrids(n));
    return *slot;
}

std::FILE* sink() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

// A field of /proc/self/status in kB.
long readStatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

std::string rangeDirectory() {
    static std::string dir = [] {
        char pattern[] = "/tmp/kelvor-bench-XXXXXX";
        const char* d = mkdtemp(pattern);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

SurfaceBuildOptions quietOptions() {
    SurfaceBuildOptions o;
    o.out = sink();
    o.err = sink();
    o.range.rangeFileDirectory = rangeDirectory();
    return o;
}

// KELVOR_BENCH_WIDE_VECTORS=0 times the scalar kernels instead of the widest the processor has.
VectorKernels benchKernels() {
    const char* wide = std::getenv("KELVOR_BENCH_WIDE_VECTORS");
    return wide && std::string(wide) == "0" ? VectorKernels::Scalar : VectorKernels::Best;
}

SurfaceInput benchInput(const BenchGrids& g) {
    return {g.density.data(), g.potential.data(), g.isoLevel, g.nx, g.ny, g.nz, {g.edge[0], g.edge[1], g.edge[2]},
            SurfaceKind::Isosurface, benchKernels()};
}

enum Phase {
    kVertices,
    kOrientation,
    kValueRange,
    kPolygons,
    kRegularise,
    kSort,
    kSortFreshScratch,  // the sort without a kept scratch, as a caller that keeps none pays for it
    kWholeBuild,
    // Two ways to one result each, timed against each other: the orientation pass and
    // then the walk (instead of the walk noting the pairings for the orientation, which
    // kPolygons times), and the walk's polygons placed and then sorted (instead of going
    // straight to their sorted places).
    kOrientThenAssemble,
    kAssembleSorted,
    kAssembleThenSort,
};

void setCounters(benchmark::State& state, const SurfaceArrays& arrays) {
    state.counters["vertices"] = static_cast<double>(arrays.vertices.size());
    state.counters["polygons"] = static_cast<double>(arrays.polygons.size());
}

// The sort scratch of the program's depth orders, kept for the whole run likewise.
PolygonSortScratch& keptSortScratch() {
    static PolygonSortScratch scratch;
    return scratch;
}

// One phase of a build, the steps before it run untimed.
void runPhase(benchmark::State& state, Phase phase) {
    const BenchGrids& g = grids(static_cast<int>(state.range(0)));
    SurfaceArrays arrays;
    SurfaceBuilder builder;
    PolygonSortScratch& sortScratch = keptSortScratch();
    const SurfaceBuildOptions options = quietOptions();
    for (auto _ : state) {
        state.PauseTiming();
        arrays.clear();
        builder.initialise(benchInput(g), arrays);
        std::optional<SweepResult> sweep;
        std::optional<Orientation> orientation;
        if (phase > kVertices) sweep = builder.sweepVertices(sink());
        if (phase == kAssembleSorted || phase == kAssembleThenSort) orientation = builder.orientByWalking(*sweep);
        // The polygon phase walks the cells for the orientation signs too, as a build does.
        const bool alternative = phase >= kOrientThenAssemble;
        if (phase > kOrientation && phase != kRegularise && phase != kPolygons && !alternative)
            orientation = builder.orientVertices(*sweep, builder.orderEdgesByVertex(*sweep));
        if (phase > kValueRange && phase != kRegularise && !alternative)
            computeValueRange(builder, arrays, options.range, sink(), sink());
        if (phase > kPolygons && phase != kRegularise && !alternative)
            builder.assemblePolygons(*sweep, std::move(*orientation));
        state.ResumeTiming();
        switch (phase) {
            case kVertices: builder.sweepVertices(sink()); break;
            case kOrientation: builder.orientVertices(*sweep, builder.orderEdgesByVertex(*sweep)); break;
            case kValueRange: computeValueRange(builder, arrays, options.range, sink(), sink()); break;
            case kPolygons: builder.assemblePolygons(*sweep, builder.orientByWalking(*sweep)); break;
            case kRegularise: builder.regularise(*sweep, builder.orderEdgesByVertex(*sweep), sink()); break;
            case kSort: sortPolygons(arrays, SortAxis::X, SortDirection::Ascending, sortScratch); break;
            case kSortFreshScratch: sortPolygons(arrays, SortAxis::X, SortDirection::Ascending); break;
            case kWholeBuild: break;
            case kOrientThenAssemble:
                builder.assemblePolygons(*sweep, builder.orientVertices(*sweep, builder.orderEdgesByVertex(*sweep)));
                break;
            case kAssembleSorted:
                builder.assembleSortedPolygons(*sweep, std::move(*orientation), SortAxis::X, SortDirection::Ascending);
                break;
            case kAssembleThenSort:
                builder.assemblePolygons(*sweep, std::move(*orientation));
                sortPolygons(arrays, SortAxis::X, SortDirection::Ascending, sortScratch);
                break;
        }
        benchmark::ClobberMemory();
    }
    setCounters(state, arrays);
}

void BM_Vertices(benchmark::State& s) { runPhase(s, kVertices); }
void BM_Orientation(benchmark::State& s) { runPhase(s, kOrientation); }
void BM_ValueRange(benchmark::State& s) { runPhase(s, kValueRange); }
void BM_Polygons(benchmark::State& s) { runPhase(s, kPolygons); }
void BM_RegularisePass(benchmark::State& s) { runPhase(s, kRegularise); }
void BM_SortX(benchmark::State& s) { runPhase(s, kSort); }

void BM_SortXFreshScratch(benchmark::State& s) { runPhase(s, kSortFreshScratch); }
void BM_OrientThenAssemble(benchmark::State& s) { runPhase(s, kOrientThenAssemble); }
void BM_AssembleSorted(benchmark::State& s) { runPhase(s, kAssembleSorted); }
void BM_AssembleThenSort(benchmark::State& s) { runPhase(s, kAssembleThenSort); }

// CPU time of the whole process (all threads) so far, in milliseconds.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The scratch the program's builds share, kept for the whole run as the program keeps it
// (a scratch made afresh for each repetition would time its first build cold).
SurfaceScratch& keptScratch() {
    static SurfaceScratch scratch;
    return scratch;
}

// The whole build as the program runs it after an iso-value change (builder created and
// initialised in the scratch the builds share, buildSurface without drawing). Besides the
// main thread's CPU time (the CPU column), process_cpu_ms counts all threads' per build,
// which other programs on the machine disturb less than the wall clock.
void BM_WholeBuild(benchmark::State& state) {
    const BenchGrids& g = grids(static_cast<int>(state.range(0)));
    SurfaceArrays arrays;
    SurfaceScratch& scratch = keptScratch();
    const SurfaceBuildOptions options = quietOptions();
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        arrays.clear();
        state.ResumeTiming();
        const double start = processCpuMs();
        SurfaceBuilder builder;
        builder.initialise(benchInput(g), arrays, scratch);
        buildSurface(builder, options, SurfaceDrawStep());
        cpu += processCpuMs() - start;
    }
    setCounters(state, arrays);
    state.counters["process_cpu_ms"] = cpu / static_cast<double>(state.iterations());
}

// Peak resident memory that a first build adds to the two grids, and what a rebuild adds
// on top of that. Measured in a freshly started copy of this program, so that nothing an
// earlier benchmark left mapped (pooled scratch, freed heap) is reused unseen: it makes
// the grids, resets its high-water mark and writes the two figures (kB) to the pipe.
int measurePeakMemory(int n, int out) {
    const BenchGrids& g = grids(n);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long base = readStatusKb("VmRSS:");
    SurfaceArrays arrays;
    SurfaceScratch scratch;
    const SurfaceBuildOptions options = quietOptions();
    long peaks[2];
    for (long& peak : peaks) {
        arrays.clear();
        SurfaceBuilder builder;
        builder.initialise(benchInput(g), arrays, scratch);
        buildSurface(builder, options, SurfaceDrawStep());
        peak = readStatusKb("VmHWM:") - base;
    }
    const long figures[2] = {peaks[0], peaks[1] - peaks[0]};
    return write(out, figures, sizeof figures) == static_cast<ssize_t>(sizeof figures) ? 0 : 1;
}

constexpr const char* kPeakMemoryChild = "--peak-memory-child";

void BM_PeakMemory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    long result[2] = {-1, -1};
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) break;
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            const std::string size = std::to_string(n), fd = std::to_string(pipeEnds[1]);
            execl("/proc/self/exe", "surface_bench", kPeakMemoryChild, size.c_str(), fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        if (read(pipeEnds[0], result, sizeof result) != static_cast<ssize_t>(sizeof result)) result[0] = result[1] = -1;
        close(pipeEnds[0]);
        int status = 0;
        waitpid(child, &status, 0);
    }
    if (result[0] < 0) state.SkipWithError("the measuring process gave no figures");
    const BenchGrids& g = grids(n);
    const double points = static_cast<double>(g.nx) * g.ny * g.nz;
    state.counters["first_build_MiB"] = result[0] / 1024.0;
    state.counters["first_build_bytes_per_point"] = result[0] * 1024.0 / points;
    state.counters["rebuild_extra_MiB"] = result[1] / 1024.0;
}

// The first build of a process: no scratch from an earlier build, every page fresh.
void BM_WholeBuildCold(benchmark::State& state) {
    const BenchGrids& g = grids(static_cast<int>(state.range(0)));
    SurfaceArrays arrays;
    const SurfaceBuildOptions options = quietOptions();
    for (auto _ : state) {
        state.PauseTiming();
        SurfaceArrays fresh;
        arrays = std::move(fresh);
        state.ResumeTiming();
        SurfaceBuilder builder;
        builder.initialise(benchInput(g), arrays);
        buildSurface(builder, options, SurfaceDrawStep());
        builder.release();
    }
    setCounters(state, arrays);
}

#define KELVOR_SIZES ->Arg(100)->Arg(200)->Arg(300)->Arg(kLargeSurface)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_Vertices) KELVOR_SIZES;
BENCHMARK(BM_Orientation) KELVOR_SIZES;
BENCHMARK(BM_ValueRange) KELVOR_SIZES;
BENCHMARK(BM_Polygons) KELVOR_SIZES;
BENCHMARK(BM_RegularisePass) KELVOR_SIZES;
BENCHMARK(BM_SortX) KELVOR_SIZES;
BENCHMARK(BM_SortXFreshScratch) KELVOR_SIZES;
BENCHMARK(BM_OrientThenAssemble) KELVOR_SIZES;
BENCHMARK(BM_AssembleSorted) KELVOR_SIZES;
BENCHMARK(BM_AssembleThenSort) KELVOR_SIZES;
BENCHMARK(BM_WholeBuild) KELVOR_SIZES;
BENCHMARK(BM_PeakMemory)->Arg(100)->Arg(200)->Arg(300)->Arg(kLargeSurface)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeBuildCold) KELVOR_SIZES;

#ifdef KELVOR_BENCH_VTK
// vtkFlyingEdges3D on one thread: points, polygons (triangles), normals and the
// potential interpolated onto the points.
struct VtkContour {
    // One thread (vtkSMPTools.h itself does not compile as C++20, so by its variables),
    // set before the first VTK object exists: VTK reads them when its first one is made.
    struct OneThread {
        OneThread() {
            setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
            setenv("VTK_SMP_MAX_THREADS", "1", 1);
        }
    } oneThread;
    vtkNew<vtkImageData> image;
    vtkNew<vtkFloatArray> scalars, potential;
    vtkNew<vtkFlyingEdges3D> fe;
    explicit VtkContour(const BenchGrids& g) {
        image->SetDimensions(g.nx, g.ny, g.nz);
        image->SetSpacing(g.edge[0] / g.nx, g.edge[1] / g.ny, g.edge[2] / g.nz);
        scalars->SetArray(const_cast<float*>(g.density.data()), static_cast<vtkIdType>(g.density.size()), 1);
        image->GetPointData()->SetScalars(scalars);
        // The potential rides along as a second point array, interpolated onto the
        // vertices as our build does with the map grid.
        potential->SetName("potential");
        potential->SetArray(const_cast<float*>(g.potential.data()), static_cast<vtkIdType>(g.potential.size()), 1);
        image->GetPointData()->AddArray(potential);
        fe->SetInputData(image);
        fe->SetValue(0, g.isoLevel);
        fe->ComputeNormalsOn();
        fe->ComputeGradientsOff();
        fe->ComputeScalarsOff();
        fe->InterpolateAttributesOn();
    }
    void run() {
        fe->Modified();
        fe->Update();
    }
};

void BM_VtkFlyingEdges(benchmark::State& state) {
    VtkContour vtk(grids(static_cast<int>(state.range(0))));
    for (auto _ : state) vtk.run();
    state.counters["vertices"] = static_cast<double>(vtk.fe->GetOutput()->GetNumberOfPoints());
    state.counters["polygons"] = static_cast<double>(vtk.fe->GetOutput()->GetNumberOfPolys());
}

BENCHMARK(BM_VtkFlyingEdges) KELVOR_SIZES;
#endif

#ifdef KELVOR_BENCH_VTK
// The console report, followed by our whole build's time divided by VTK's for each grid
// size (the medians when repetitions are asked for, else the single runs): by the wall
// clock, and by the processor time of the thread that ran it, which other programs on a
// busy machine disturb much less (both run on this one thread when KELVOR_THREADS=1).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            const int size = static_cast<int>(std::atoi(run.run_name.args.c_str()));
            const Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (name == "BM_WholeBuild") ours_[size] = times;
            if (name == "BM_VtkFlyingEdges") vtk_[size] = times;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [size, ours] : ours_) {
            const auto vtk = vtk_.find(size);
            if (vtk == vtk_.end() || vtk->second.wall <= 0 || vtk->second.processor <= 0) continue;
            const std::string grid = size == kLargeSurface ? "large surface (354 x 186 x 230)" : std::to_string(size) + "^3";
            std::printf("%s: whole build %.2f ms, vtkFlyingEdges3D %.2f ms, ratio %.2f; processor %.2f ms and %.2f ms, "
                        "ratio %.2f\n",
                        grid.c_str(), ours.wall, vtk->second.wall, ours.wall / vtk->second.wall, ours.processor,
                        vtk->second.processor, ours.processor / vtk->second.processor);
        }
    }

private:
    struct Times {
        double wall = 0, processor = 0;
    };
    std::map<int, Times> ours_, vtk_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == kPeakMemoryChild) return measurePeakMemory(std::atoi(argv[2]), std::atoi(argv[3]));
    // VTK makes its output and scratch arrays afresh on every run. With glibc's defaults
    // the large ones are mapped anew each time and unmapped (or trimmed off the heap)
    // when freed, and a page fault costs about 13 microseconds here: VTK's time was then
    // mostly page faults (118 ms instead of 25 at 200^3 when it ran alone) and depended
    // on what ran before it. Freed memory stays in the process instead, so that every
    // run after the first reuses it, as in a program that rebuilds its surface: VTK's
    // best time, and the one to compare with our build, whose scratch is kept.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef KELVOR_BENCH_VTK
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#else
    benchmark::RunSpecifiedBenchmarks();
#endif
    benchmark::Shutdown();
    return 0;
}
