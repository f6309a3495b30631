// The surface-analysis keys.
#include "viewer/analysis_actions.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <string>

#include "gl/surface_mesh_export.h"
#include "state/scene_histogram.h"
#include "state/scene_state.h"

namespace kelvor {

void toggleSurfaceExtrema(SceneState& scene) {
    // Any nonzero value counts as shown and goes to 0; zero goes to 1.
    scene.showExtrema = scene.showExtrema ? 0 : 1;
    std::printf("Surface extrema %s\n", scene.showExtrema ? "shown" : "hidden");
    // Standard output may be buffered when it is not a terminal; the flush makes the message
    // appear at the key press.
    std::fflush(stdout);
    glutPostRedisplay();
}

void writeHistogramFromViewer(SceneState& scene) {
    // In the working directory, where the screenshots and the range files go.
    const std::string path = "histogram.png";
    // Read only when the writer returns false; the message then goes to the error stream instead
    // of the success line.
    std::string error;
    if (writeSceneHistogram(scene, path, &error))
        std::printf("Histogram of the surface area written to %s\n", path.c_str());
    else
        std::fprintf(stderr, "%s\n", error.c_str());
    std::fflush(stdout);
}

void writeMeshFromViewer(SceneState& scene) {
    writeSceneMesh(scene, scene.meshPath.empty() ? std::string("surface.ply") : scene.meshPath);
}

}  // namespace kelvor
