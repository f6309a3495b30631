// The scene's histogram picture.
#include "state/scene_histogram.h"

#include "state/output_guard.h"
#include "output/histogram_picture.h"
#include "state/scene_state.h"
#include "state/surface_session.h"

namespace kelvor {

bool writeSceneHistogram(const SceneState& scene, const std::string& path, std::string* error) {
    if (const std::string clash = outputIsAnInput(scene, path); !clash.empty()) {
        if (error) *error = clash;
        return false;
    }
    const SurfaceBuilder* surface = currentSurfaceOrNull(scene);
    // After key o the builder is gone but the surface is still shown, with its figures.
    const bool haveRange = surface != nullptr || scene.surfaces.releasedRange.has_value();
    if (!scene.surfaces.lastBuild.hasDescriptors || !haveRange || scene.surfaces.lastBuild.descriptors.histogram.areas.empty()) {
        if (error) *error = path + ": there is no surface whose values could be counted into a histogram";
        return false;
    }
    // The surface colours raw map values over [valueMin, valueMax]; the bins are in shown
    // units, so a bar's middle is turned back before it is coloured like the surface.
    const double factor = scene.surfaces.lastBuild.descriptors.unitFactor != 0 ? scene.surfaces.lastBuild.descriptors.unitFactor : 1.0;
    const float lo = surface ? surface->valueMin : scene.surfaces.releasedRange->first;
    const float hi = surface ? surface->valueMax : scene.surfaces.releasedRange->second;
    const HistogramBarColour colour = [&gradient = scene.surfaces.gradient, factor, lo, hi](double shown) {
        return gradientColour(gradient, static_cast<float>(shown / factor), lo, hi);
    };
    return writeHistogramPicture(path, scene.surfaces.lastBuild.descriptors.histogram, scene.surfaces.lastBuild.descriptors.unitLabel,
                                 colour, error);
}

}  // namespace kelvor
