// Viewer speed: building the surface with its six depth orders and drawing blended frames
// at 1024 x 768, for the bundled formamide example, for a surface of about a million
// polygons that the engine extracts from a 160^3 gyroid grid, and, when
// KELVOR_LARGE_PAIR names a folder that `startup_bench --keep` left (density.cube and
// potential.cube, and kelvor.ini with the iso value), a rebuild after a new iso value on
// that pair up to the new picture, and frames of it.
// Run by hand under Xvfb:  xvfb-run -a -s "-screen 0 1280x1024x24" ./viewer_drawing_bench
// It works in a temporary folder (the engine writes its range files there).
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "state/surface_session.h"
#include "app/grid_loader.h"
#include "state/scene_state.h"
#include "app/startup.h"
#include "model/surface_arrays.h"
#include "gl/surface_lists_gl.h"
#include "viewer/display.h"
#include "app/scene_assembly.h"

namespace kelvor {
namespace {

// Progress and statistics of the engine go to /dev/null while it is timed.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

enum class Data { None, Example, Gyroid, LargePair };
Data loaded = Data::None;

// The scene and viewer the benchmark's window draws for, as the program's own would;
// they keep what was loaded from one benchmark to the next.
SceneState& benchScene() {
    static SceneState scene;
    return scene;
}
ViewerState& benchViewer() {
    static ViewerState viewer;
    return viewer;
}
int gyroidPolygons = 0;

// A fresh state for the grid loader, keeping the window and its GL resources.
void freshScene() {
    SceneState& scene = benchScene();
    const int window = scene.mainWindow;
    const unsigned base = scene.displayListBase, sphere = scene.sphereMapTexture, stripe = scene.stripeTexture,
                   lines = scene.lineGridTexture;
    scene = SceneState{};
    scene.mainWindow = window;
    scene.displayListBase = base;
    scene.sphereMapTexture = sphere;
    scene.stripeTexture = stripe;
    scene.lineGridTexture = lines;
}

void loadExample() {
    SceneState& scene = benchScene();
    if (loaded == Data::Example) return;
    QuietStdout quiet;
    const bool first = loaded == Data::None;
    freshScene();
    scene.isoGridPath = std::string(KELVOR_EXAMPLES) + "/formamide_rho.grd";
    scene.mapGridPath = std::string(KELVOR_EXAMPLES) + "/formamide_esp.grd";
    scene.isoValue = scene.isoValue2 = 0.006748f;
    scene.ellipsoidsEnabled = 0;
    scene.batchMode = true;
    loadGrids(scene);
    // The builds that follow are the viewer's, which keep the engine's scratch for the next.
    scene.batchMode = false;
    scene.sceneScale = sceneScaleFor(scene.boxEdgeX);
    if (first) {
        static char name[] = "viewer_drawing_bench";
        static char* argv[] = {name, nullptr};
        assembleScene(scene, benchViewer(), 1, argv);
    }
    scene.boxEdgeXf = static_cast<float>(scene.boxEdgeX);
    buildSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
    loaded = Data::Example;
}

// A gyroid with a period of 20 grid steps in a cube of 16 A, coloured by a smooth
// second field; its isosurface at 0 crosses most cells of the grid once.
void loadGyroid() {
    SceneState& scene = benchScene();
    if (loaded == Data::Gyroid) return;
    loadExample();  // window, textures and molecule lists
    QuietStdout quiet;
    constexpr int n = 160;
    constexpr double period = 20.0;
    scene.gridNx = scene.gridNy = scene.gridNz = n;
    scene.boxEdgeX = scene.boxEdgeY = scene.boxEdgeZ = 16.0;
    scene.boxEdgeXf = 16.0f;
    scene.aspectXY = scene.aspectXZ = 1.0;
    scene.sceneScale = sceneScaleFor(scene.boxEdgeX);
    const std::size_t count = static_cast<std::size_t>(n) * n * n;
    scene.isoGridValues.resize(count);
    scene.mapGridValues.resize(count);
    const double w = 2 * 3.141592653589793 / period;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const std::size_t at = i + static_cast<std::size_t>(n) * (j + static_cast<std::size_t>(n) * k);
                scene.isoGridValues[at] = static_cast<float>(std::sin(w * i) * std::cos(w * j) +
                                                             std::sin(w * j) * std::cos(w * k) +
                                                             std::sin(w * k) * std::cos(w * i));
                scene.mapGridValues[at] = static_cast<float>(std::sin(0.02 * i) + std::cos(0.03 * j) * 0.5 - 0.001 * k);
            }
    scene.isoValue = scene.isoValue2 = 0.0f;
    buildSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
    gyroidPolygons = static_cast<int>(scene.surfaces.arrays.polygons.size());
    loaded = Data::Gyroid;
}

// The cube pair startup_bench writes, read as the program reads it, with the iso value
// of the bundled example.
std::string largePairFolder() {
    const char* folder = std::getenv("KELVOR_LARGE_PAIR");
    return folder ? folder : "";
}

// The iso value startup_bench chose for the pair (in the settings it left with the files).
float largePairIsoValue() {
    float value = 0.006748f;
    if (std::FILE* ini = std::fopen((largePairFolder() + "/kelvor.ini").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, ini))
            if (!std::strncmp(line, "Iso_Value=", 10)) {
                value = std::strtof(line + 10, nullptr);
                break;
            }
        std::fclose(ini);
    }
    return value;
}

void loadLargePair() {
    SceneState& scene = benchScene();
    if (loaded == Data::LargePair) return;
    loadExample();  // window, textures and molecule lists
    QuietStdout quiet;
    freshScene();
    scene.ellipsoidsEnabled = 0;
    scene.batchMode = true;
    scene.isoGridPath = largePairFolder() + "/density.cube";
    scene.mapGridPath = largePairFolder() + "/potential.cube";
    loadGrids(scene);
    scene.batchMode = false;  // as above: the viewer's builds
    scene.sceneScale = sceneScaleFor(scene.boxEdgeX);
    scene.boxEdgeXf = static_cast<float>(scene.boxEdgeX);
    scene.isoValue = scene.isoValue2 = largePairIsoValue();
    buildSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
    loaded = Data::LargePair;
}

void compileLists(benchmark::State& state, void (*load)()) {
    SceneState& scene = benchScene();
    load();
    for (auto _ : state) {
        QuietStdout quiet;
        buildSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
        glFinish();
    }
    state.counters["polygons"] = static_cast<double>(scene.surfaces.arrays.polygons.size());
}

// What a frame shows: everything, only the surface (with legend and text strip), or
// only the molecule.
enum class Show { All, Surface, Molecule };

void drawFrames(benchmark::State& state, void (*load)(), Show show = Show::All) {
    SceneState& scene = benchScene();
    load();
    scene.showSurface = show != Show::Molecule;
    scene.showAtoms = scene.showBonds = scene.showLabels = show != Show::Surface;
    scene.niceTransparency = 1;
    scene.transparencyOn = 1;
    glEnable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    scene.windowWidth = 1024;
    scene.windowHeight = 768;
    for (auto _ : state) {
        renderFrame(scene, benchViewer());  // clear, overlays, lists, glFinish
        glutSwapBuffers();
    }
    // Wall-clock rate: llvmpipe rasterises on its own threads while this one waits.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["polygons"] = static_cast<double>(scene.surfaces.arrays.polygons.size());
}

// A new iso value (as the iso-value window or key r gives) up to the new picture: the
// whole buildSurfaceLists, then one frame. The value alternates so that every build
// makes a different surface.
void BM_RebuildToNewPicture_LargePair(benchmark::State& state) {
    SceneState& scene = benchScene();
    if (largePairFolder().empty()) {
        state.SkipWithError("set KELVOR_LARGE_PAIR to a folder kept by startup_bench --keep");
        return;
    }
    loadLargePair();
    scene.niceTransparency = 1;
    scene.transparencyOn = 1;
    scene.windowWidth = 1024;
    scene.windowHeight = 768;
    const float values[2] = {largePairIsoValue() * 1.04f, largePairIsoValue()};
    int turn = 0;
    for (auto _ : state) {
        QuietStdout quiet;
        scene.isoValue = scene.isoValue2 = values[turn++ % 2];
        buildSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
        renderFrame(scene, benchViewer());
        glutSwapBuffers();
    }
    state.counters["polygons"] = static_cast<double>(scene.surfaces.arrays.polygons.size());
}

void BM_DrawFrame_LargePair(benchmark::State& state) {
    if (largePairFolder().empty()) {
        state.SkipWithError("set KELVOR_LARGE_PAIR to a folder kept by startup_bench --keep");
        return;
    }
    drawFrames(state, loadLargePair, Show::Surface);
}

void BM_CompileSurfaceLists_Example(benchmark::State& s) { compileLists(s, loadExample); }
void BM_DrawFrame_Example(benchmark::State& s) { drawFrames(s, loadExample); }
void BM_DrawFrame_Example_SurfaceOnly(benchmark::State& s) { drawFrames(s, loadExample, Show::Surface); }
void BM_DrawFrame_Example_MoleculeOnly(benchmark::State& s) { drawFrames(s, loadExample, Show::Molecule); }
void BM_CompileSurfaceLists_Gyroid160(benchmark::State& s) { compileLists(s, loadGyroid); }
void BM_DrawFrame_Gyroid160(benchmark::State& s) { drawFrames(s, loadGyroid, Show::Surface); }

BENCHMARK(BM_CompileSurfaceLists_Example)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DrawFrame_Example)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DrawFrame_Example_SurfaceOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DrawFrame_Example_MoleculeOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CompileSurfaceLists_Gyroid160)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DrawFrame_Gyroid160)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_RebuildToNewPicture_LargePair)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_DrawFrame_LargePair)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
}  // namespace kelvor

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "viewer_drawing_bench needs an X display: run it under xvfb-run\n");
        return 1;
    }
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/kelvor_viewer_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::current_path(pattern);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::current_path("/tmp");
    fs::remove_all(pattern, ec);
    return 0;
}
