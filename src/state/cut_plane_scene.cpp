// The scene's cut plane: coefficients from its three atoms, and its build.
#include "state/cut_plane_scene.h"

#include <algorithm>

#include "state/scene_state.h"
#include "state/surface_session.h"

namespace kelvor {

bool definePlaneFromAtoms(SceneState& scene, std::FILE* out, std::FILE* err) {
    const int atoms[3] = {scene.cutPlaneAtom1, scene.cutPlaneAtom2, scene.cutPlaneAtom3};
    const int count = static_cast<int>(std::min({static_cast<std::size_t>(scene.atomCount), scene.atomPosition.size(),
                                                 scene.atomElement.size(), scene.atomLabel.size()}));
    for (int a : atoms) {
        if (a < 0 || a >= count) {
            std::fprintf(err, "CutPlane atom %d is not in the atom list (%d atoms): the cut plane is left as it was.\n",
                         a, count);
            return false;
        }
    }
    auto element = [&](int a) { return scene.atomElement[a].c_str(); };
    auto label = [&](int a) { return scene.atomLabel[a].c_str(); };
    std::fprintf(out, "CutPlane defined by %s%s %s%s %s%s \n", element(atoms[0]), label(atoms[0]), element(atoms[1]),
                 label(atoms[1]), element(atoms[2]), label(atoms[2]));
    std::fprintf(out, "CutPlane is mapped with %s_Grid-Values \n", scene.cutPlaneUsesIsoGrid ? "Iso" : "Map");
    // The plane is built in the engine's straightened box and placed in the true cell
    // with the surface: a skewed cell's atoms are taken into that box first (an affine
    // map keeps a plane through three points a plane through their images).
    const std::optional<CellPlacement> placement = sceneCellPlacement(scene);
    auto inEngineBox = [&](int a) {
        const std::array<float, 3>& u = scene.atomPosition[static_cast<std::size_t>(a)];
        if (!placement) return u;
        BoxCartesian r;
        for (int k = 0; k < 3; ++k) r.r[k] = (double(u[k]) - 0.5) * scene.boxEdgeX;
        const GridFraction f = placement->toFraction(r);
        const std::array<double, 3> edges = {scene.boxEdgeX, scene.boxEdgeY, scene.boxEdgeZ};
        std::array<float, 3> straight{};
        for (int k = 0; k < 3; ++k) straight[k] = static_cast<float>((f.f[k] - 0.5) * edges[k] / scene.boxEdgeX + 0.5);
        return straight;
    };
    const PlaneDefinition plane =
        planeFromAtoms(inEngineBox(atoms[0]), inEngineBox(atoms[1]), inEngineBox(atoms[2]), scene.aspectXY, scene.aspectXZ);
    if (!plane.defined) {
        std::fprintf(err, "CutPlane atoms %s%s %s%s %s%s lie on one line: the cut plane is left as it was.\n",
                     element(atoms[0]), label(atoms[0]), element(atoms[1]), label(atoms[1]), element(atoms[2]),
                     label(atoms[2]));
        return false;
    }
    scene.cutPlaneNormal = plane.normal;
    scene.planeDistance = plane.distance;
    return true;
}

LegendUnits cutPlaneLegendUnits(const SceneState& scene) {
    const bool byIsoGrid = scene.cutPlaneUsesIsoGrid != 0 || scene.mapGridValues.empty();
    if (!byIsoGrid) return {scene.legendUnitFactor, scene.legendUnitLabel};
    // The readers tell the formats apart the same way.
    const bool xdGrid = scene.isoGridPath.find(".grd") != std::string::npos;
    return {1.0, xdGrid ? "e/Ang^3" : "e/bohr^3"};
}

// The plane's polygons go into arrays of their own: the plane may be built at any time
// after the surface, and the surface's arrays must stay whole for what reads them.
void computeCutPlaneFromScene(SceneState& scene, const SurfaceDrawStep& draw) {
    scene.surfaces.planeArrays.clear();
    const std::size_t points = scene.gridNx > 0 && scene.gridNy > 0 && scene.gridNz > 0
                                   ? static_cast<std::size_t>(scene.gridNx) * scene.gridNy * scene.gridNz
                                   : 0;
    CutPlaneInputs inputs;
    inputs.isoGridValues =
        points && scene.isoGridValues.size() >= points ? scene.isoGridValues.data() : nullptr;
    inputs.mapGridValues =
        points && scene.mapGridValues.size() >= points ? scene.mapGridValues.data() : nullptr;
    inputs.cutPlaneUsesIsoGrid = scene.cutPlaneUsesIsoGrid;
    inputs.boxEdgeXf = scene.boxEdgeXf;
    inputs.scale = scene.cutPlaneScale;
    inputs.build = surfaceBuildOptionsFromScene(scene);
    // The plane is built on the grid's own points, without repeated planes.
    inputs.build.placement = sceneCellPlacement(scene);
    computeCutPlane(static_cast<float>(scene.cutPlaneNormal[0]), static_cast<float>(scene.cutPlaneNormal[1]),
                    static_cast<float>(scene.cutPlaneNormal[2]), scene.gridNx, scene.gridNy, scene.gridNz,
                    scene.planeDistance, inputs, colouringDrawStep(scene, draw), scene.surfaces.planeArrays,
                    scene.surfaces.cutPlane);
}

}  // namespace kelvor
