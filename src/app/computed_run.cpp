// The batch run without a display: the computing half of the scene assembly.
#include "app/computed_run.h"
#include "app/exit_actions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <vector>
#include <cstdlib>
#include <span>
#include <string>

#include "app/startup.h"
#include "gl/surface_buffers.h"
#include "gl/surface_mesh_export.h"
#include "model/element_table.h"
#include "molecule/bonds.h"
#include "output/view_state.h"
#include "state/scene_histogram.h"
#include "state/scene_state.h"
#include "state/scene_stats.h"
#include "state/surface_session.h"

namespace kelvor {

namespace {

constexpr const char* kOrderProgress[7] = {"", "Isosurface1| ", "Isosurface2| ", "Isosurface3| ",
                                           "Isosurface4| ", "Isosurface5| ", "Isosurface6| "};

void progress(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// What the molecule lists compute besides drawing: the element symbols settled (so
// bondlist.out shows them as the viewer does) and the bond search, which writes
// bondlist.out; the progress texts as the lists print them.
void prepareMolecule(SceneState& scene) {
    for (std::string& element : scene.atomElement) elementIndex(element);
    const int count = std::clamp(scene.atomCount, 0,
                                 static_cast<int>(std::min({scene.atomElement.size(), scene.atomLabel.size(),
                                                            scene.atomPosition.size()})));
    AtomListView atoms;
    atoms.elements = std::span<const std::string>(scene.atomElement).first(count);
    atoms.labels = std::span<const std::string>(scene.atomLabel).first(count);
    atoms.positions = std::span<const std::array<float, 3>>(scene.atomPosition).first(count);
    progress("Atoms| ");
    const double scale = scene.boxEdgeX > 0 ? scene.boxEdgeX : 1;
    BondPlan plan = prepareCylinderBonds(atoms, count, scale, scene.covalentRadii, "bondlist.in", "bondlist.out");
    for (const std::string& m : plan.messages) std::fputs(m.c_str(), stderr);
    if (plan.bondListOutFailed) ++scene.surfaces.failedWrites;
    scene.molecule.clearBondNames();
    for (std::size_t k = 1; k < plan.names.size(); ++k) scene.molecule.setBondName(static_cast<int>(k), plan.names[k]);
    progress("Bonds| ");
    progress("Atom-Labels| ");
    progress("Line Bonds|");
}

// The polygons sorted through the depth orders first..6, as the drawing sorts them, so
// that the arrays end as they do in a run with a window (the mesh file follows them).
void sortLikeTheDrawing(SceneState& scene, int first) {
    std::vector<std::uint32_t> order(scene.surfaces.arrays.polygons.size());
    std::iota(order.begin(), order.end(), 0u);
    for (int depthOrder = first; depthOrder <= 6; ++depthOrder) {
        sortSurfaceOrder(scene.surfaces.arrays, depthOrder, order);
        if (first > 1) progress(kOrderProgress[depthOrder]);
    }
    applySurfaceOrder(scene.surfaces.arrays, order);
}

// The surface as buildSurfaceLists makes it, with nothing drawn: the same build, the
// same files (stored surface, minmax.out, the statistics file) and progress texts.
void buildSurface(SceneState& scene) {
    const SurfaceListSource source = beginSurfaceLists(scene, scene.isoValue, scene.gridNx, scene.gridNy, scene.gridNz);
    if (!currentSurfaceOrNull(scene)) return;
    if (source == SurfaceListSource::Stored) {
        sortLikeTheDrawing(scene, 1);
        return;
    }
    if (source == SurfaceListSource::Computed) buildCurrentSurface(scene, SurfaceDrawStep());
    progress("Isosurface1| ");
    if (scene.niceTransparency) {
        sortLikeTheDrawing(scene, 2);
    } else {
        scene.transparencyOn = 0;
    }
    progress("legend|\n ");
    if (scene.surfaces.lastBuild.hasDescriptors) writeSceneStatsJson(scene, scene.surfaces.lastBuild.descriptors);
}

// The view state of --view changes nothing computed, but a file that cannot be used
// ends the run as it does when a picture is made, and its switches are checked alike.
void checkStartupView(SceneState& scene, const std::string& path) {
    if (path.empty()) return;
    ViewState state;
    std::string error;
    switch (loadViewStateFile(path, state, error)) {
        case ViewStateLoad::Missing:
            if (error.empty()) error = kNoViewStateMessage;
            [[fallthrough]];
        case ViewStateLoad::Malformed:
            std::fprintf(stderr, "--view %s: %s\n", path.c_str(), error.c_str());
            std::fflush(stderr);
            std::exit(1);
        case ViewStateLoad::Loaded: break;
    }
    applyViewEllipsoidSwitch(scene, state.switches.ellipsoidsEnabled, stderr);
}

}  // namespace

void runComputationOnly(SceneState& scene, StartupReading& reading) {
    finishStartup(scene, reading);
    scene.boxEdgeXf = static_cast<float>(scene.boxEdgeX);
    prepareMolecule(scene);
    buildSurface(scene);
    std::printf("\n\n");
    std::fflush(stdout);

    const CommandLineOptions& options = startupOptions();
    checkStartupView(scene, options.viewPath);
    int status = writeHistogramAndMesh(scene, options.histogramPath) ? 0 : 1;
    // Files written along the way (stored surface, range files, statistics, bond list)
    // that failed have said so already.
    if (scene.surfaces.failedWrites != 0) status = 1;
    std::fflush(stdout);
    endRun(status);
}

bool writeHistogramAndMesh(SceneState& scene, const std::string& histogramPath) {
    bool written = true;
    if (!histogramPath.empty()) {
        std::string error;
        if (!writeSceneHistogram(scene, histogramPath, &error)) {
            std::fprintf(stderr, "Can not write the histogram %s: %s\n", histogramPath.c_str(), error.c_str());
            written = false;
        }
    }
    if (!scene.meshPath.empty() && !writeSceneMesh(scene, scene.meshPath)) written = false;
    return written;
}

}  // namespace kelvor
