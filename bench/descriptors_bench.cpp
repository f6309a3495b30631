// Cost of the area-weighted descriptors and local extrema against the whole engine build
// on a 200^3 molecule-like grid: density = sum of 20 atom-like exponentials (seeded),
// map = a softened sum of +/- point charges at the same atoms. Target: descriptors at
// most 10 % of the build, without and with the 20 atoms (per-atom surfaces and mass).
// Run: build-*/bench/descriptors_bench
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "surface/surface_build.h"
#include "surface/surface_builder.h"
#include "surface/surface_descriptors.h"

namespace kelvor {
namespace {

constexpr int kN = 200;
constexpr double kEdge = 20.0;    // A, cubic box
constexpr float kIsoLevel = 0.02f;  // around a van der Waals-like envelope of the atoms

struct MoleculeGrid {
    std::vector<float> density, potential;
    std::vector<std::array<double, 3>> atoms;  // A from the box centre
};

const MoleculeGrid& moleculeGrid() {
    static const MoleculeGrid grid = [] {
        MoleculeGrid g;
        std::mt19937 random(20240611u);
        std::uniform_real_distribution<double> place(-5.0, 5.0), charge(-0.6, 0.6), weight(1.0, 8.0);
        struct Atom {
            double x, y, z, z_eff, q;
        };
        std::vector<Atom> atoms;
        for (int a = 0; a < 20; ++a) atoms.push_back({place(random), place(random), place(random), weight(random), charge(random)});
        for (const Atom& a : atoms) g.atoms.push_back({a.x, a.y, a.z});
        const std::size_t points = std::size_t(kN) * kN * kN;
        g.density.resize(points);
        g.potential.resize(points);
        for (int k = 0; k < kN; ++k)
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i) {
                    const double x = ((i + 0.5) / kN - 0.5) * kEdge, y = ((j + 0.5) / kN - 0.5) * kEdge,
                                 z = ((k + 0.5) / kN - 0.5) * kEdge;
                    double rho = 0, v = 0;
                    for (const Atom& a : atoms) {
                        const double r2 = (x - a.x) * (x - a.x) + (y - a.y) * (y - a.y) + (z - a.z) * (z - a.z);
                        const double r = std::sqrt(r2);
                        rho += a.z_eff * std::exp(-2.0 * r);
                        v += a.q / std::sqrt(r2 + 0.25);
                    }
                    const std::size_t at = std::size_t(i) + std::size_t(kN) * (j + std::size_t(kN) * k);
                    g.density[at] = float(rho);
                    g.potential[at] = float(v * 0.0529);  // roughly e/bohr for charges in e and A
                }
        return g;
    }();
    return grid;
}

// The whole engine build as the program runs it (vertices and volume, orientation,
// value range and statistics, polygons, sorting), without drawing.
void engineBuild(SurfaceArrays& arrays, SurfaceBuilder& builder, const SurfaceBuildOptions& options) {
    const MoleculeGrid& g = moleculeGrid();
    arrays.clear();
    builder.initialise({g.density.data(), g.potential.data(), kIsoLevel, kN, kN, kN, {float(kEdge), float(kEdge), float(kEdge)}},
                       arrays);
    buildSurface(builder, options, {});
}

struct Quiet {
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "kelvor_descriptors_bench";
    SurfaceBuildOptions options;
    Quiet() {
        std::filesystem::create_directories(dir);
        std::filesystem::remove(dir / "minmax.in");
        options.out = sink;
        options.err = sink;
        options.range.legendUnitLabel = "e/bohr";
        options.range.boxEdgeXf = float(kEdge);
        options.range.boxEdgeX = options.range.boxEdgeY = options.range.boxEdgeZ = kEdge;
        options.range.rangeFileDirectory = dir.string();
    }
    ~Quiet() {
        std::fclose(sink);
        std::filesystem::remove_all(dir);
    }
};

// Wall and process CPU seconds; on a shared machine the CPU figures are the steadier.
struct Stopwatch {
    std::chrono::steady_clock::time_point wall0 = std::chrono::steady_clock::now();
    std::clock_t cpu0 = std::clock();
    double wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count(); }
    double cpu() const { return double(std::clock() - cpu0) / CLOCKS_PER_SEC; }
};

double engineWallPerBuild = 0, engineCpuPerBuild = 0;

void BM_EngineBuild(benchmark::State& state) {
    Quiet quiet;
    SurfaceArrays arrays;
    SurfaceBuilder builder;
    moleculeGrid();
    double wall = 0, cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const Stopwatch watch;
        engineBuild(arrays, builder, quiet.options);
        wall += watch.wall();
        cpu += watch.cpu();
        ++runs;
        benchmark::DoNotOptimize(arrays.polygons.data());
    }
    engineWallPerBuild = wall / runs;
    engineCpuPerBuild = cpu / runs;
    state.counters["vertices"] = double(arrays.vertices.size());
    state.counters["polygons"] = double(arrays.polygons.size());
}

void BM_Descriptors(benchmark::State& state) {
    Quiet quiet;
    SurfaceArrays arrays;
    SurfaceBuilder builder;
    engineBuild(arrays, builder, quiet.options);
    double wall = 0, cpu = 0;
    int runs = 0;
    SurfaceDescriptors d;
    for (auto _ : state) {
        const Stopwatch watch;
        d = computeSurfaceDescriptors(arrays, {kEdge, kEdge, kEdge}, 1.0, "e/bohr");
        wall += watch.wall();
        cpu += watch.cpu();
        ++runs;
        // The whole struct: the installed library's DoNotOptimize on a lone double member
        // clobbered its value.
        benchmark::DoNotOptimize(d);
    }
    state.counters["triangles"] = d.areaWeighted.triangleCount;
    state.counters["area_A2"] = d.areaWeighted.area;
    state.counters["minima"] = d.localMinimumCount;
    state.counters["maxima"] = d.localMaximumCount;
    if (engineWallPerBuild > 0) state.counters["share_wall"] = wall / runs / engineWallPerBuild;
    if (engineCpuPerBuild > 0) state.counters["share_cpu"] = cpu / runs / engineCpuPerBuild;
}

// With the atoms: the per-atom split (a nearest-atom search per triangle) and the mass.
void BM_DescriptorsWithAtoms(benchmark::State& state) {
    Quiet quiet;
    SurfaceArrays arrays;
    SurfaceBuilder builder;
    engineBuild(arrays, builder, quiet.options);
    SurfaceMolecule molecule;
    for (const auto& p : moleculeGrid().atoms) molecule.atoms.push_back({"C", "C", p});
    molecule.enclosedVolume = builder.volume.volumeCornerWeighted;
    double wall = 0, cpu = 0;
    int runs = 0;
    SurfaceDescriptors d;
    for (auto _ : state) {
        const Stopwatch watch;
        d = computeSurfaceDescriptors(arrays, {kEdge, kEdge, kEdge}, 1.0, "e/bohr", SurfaceAnalysisOptions{}, molecule);
        wall += watch.wall();
        cpu += watch.cpu();
        ++runs;
        benchmark::DoNotOptimize(d);
    }
    state.counters["triangles"] = d.areaWeighted.triangleCount;
    state.counters["atoms"] = double(d.atoms.size());
    if (engineWallPerBuild > 0) state.counters["share_wall"] = wall / runs / engineWallPerBuild;
    if (engineCpuPerBuild > 0) state.counters["share_cpu"] = cpu / runs / engineCpuPerBuild;
}

// The engine build first: the descriptors report their share of its time.
BENCHMARK(BM_EngineBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Descriptors)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DescriptorsWithAtoms)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace kelvor

BENCHMARK_MAIN();
