// The scene's cut plane: its three atoms printed, the plane set, bad indices and
// collinear atoms leaving it as it was.
#include "state/cut_plane_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "molecule/plane_from_picks.h"
#include "state/scene_state.h"

namespace kelvor {
namespace {

// Atom positions for the picking test, which takes entries 1, 6 and 3 in that order. Those three
// do not lie on one line, so they fix a plane, and it is tilted against all the axes, so every
// component of the normal gets compared.
const std::vector<std::array<float, 3>> kPickPositions = {
    {0.20f, 0.30f, 0.50f}, {0.70f, 0.30f, 0.55f}, {0.20f, 0.80f, 0.45f}, {0.30f, 0.40f, 0.50f},
    {0.50f, 0.50f, 0.50f}, {0.60f, 0.60f, 0.60f}, {0.25f, 0.40f, 0.35f}, {0.70f, 0.70f, 0.70f},
};

// GoogleTest builds a new fixture for each test, so what one test writes into the scene is gone
// before the next starts.
class CutPlaneScene : public ::testing::Test {
protected:
    void SetUp() override {
        scene.atomCount = 4;
        scene.atomElement = {"C", "N", "O", "H"};
        scene.atomLabel = {"1", "2", "3", "4"};
        // The first three atoms share z = 0.5, so their plane is perpendicular to z.
        scene.atomPosition = {{0.2f, 0.3f, 0.5f}, {0.7f, 0.3f, 0.5f}, {0.2f, 0.8f, 0.5f}, {0.3f, 0.4f, 0.5f}};
        scene.aspectXY = scene.aspectXZ = 1.0;
        // A unit normal cannot have a component of 1.5, so finding this value after a call shows
        // that the plane was not written.
        scene.cutPlaneNormal = {1.5, 1.5, 1.5};
        scene.planeDistance = 0.25;
    }
    // Runs the definition on the current scene and returns its result, then the text of the output
    // stream, then that of the error stream.
    std::pair<bool, std::pair<std::string, std::string>> define() {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const bool ok = definePlaneFromAtoms(scene, out, err);
        auto slurp = [](std::FILE* f) {
            // Writing left the position at the end of the file; without going back to the start
            // the read would return nothing.
            std::rewind(f);
            std::string s;
            char b[1024];
            std::size_t n;
            while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
            std::fclose(f);
            return s;
        };
        return {ok, {slurp(out), slurp(err)}};
    }

    SceneState scene;
};

TEST_F(CutPlaneScene, DefinePrintsTheAtomsAndSetsThePlane) {
    scene.cutPlaneUsesIsoGrid = 0;
    const auto [ok, texts] = define();
    EXPECT_TRUE(ok);
    EXPECT_EQ(texts.first, "CutPlane defined by C1 N2 O3 \nCutPlane is mapped with Map_Grid-Values \n");
    // The normal may point either way along z, so only its size is checked. The distance of 0 for
    // atoms at z = 0.5 shows that it is measured from the middle of the box, not from its corner.
    EXPECT_NEAR(std::fabs(scene.cutPlaneNormal[2]), 1.0, 1e-12);
    EXPECT_NEAR(scene.planeDistance, 0.0, 1e-7);
}

TEST_F(CutPlaneScene, BadIndicesAndCollinearAtomsLeaveThePlane) {
    struct Case {
        const char* name;
        int a1, a2, a3;
        const char* message;
    };
    // Indices count from 0, so four atoms allow 0 to 3. The collinear case names atom 1 twice: two
    // distinct points leave the plane's direction open.
    const Case cases[] = {
        {"index past the list", 0, 1, 7, "CutPlane atom 7 is not in the atom list (4 atoms)"},
        {"negative index", -1, 1, 2, "CutPlane atom -1 is not in the atom list"},
        {"collinear", 0, 1, 1, "lie on one line"},
    };
    // The cases share one scene, so the start values must survive every refusal in turn.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.cutPlaneAtom1 = c.a1;
        scene.cutPlaneAtom2 = c.a2;
        scene.cutPlaneAtom3 = c.a3;
        const auto [ok, texts] = define();
        EXPECT_FALSE(ok);
        EXPECT_NE(texts.second.find(c.message), std::string::npos) << texts.second;
        EXPECT_EQ(scene.cutPlaneNormal[0], 1.5);
        EXPECT_EQ(scene.planeDistance, 0.25);
    }
}

// Picking three atoms after D gives the plane the settings' three atoms give.
TEST(CutPlanePicks, PlaneEqualsTheOneDefinedFromTheSettingsAtoms) {
    SceneState scene;
    // The unequal pair shows whether both ways of defining the plane apply the aspects alike; with
    // 1.0 and 1.0 a dropped factor would go unnoticed.
    const double aspects[][2] = {{1.0, 1.0}, {0.8, 1.25}};
    for (const auto& aspect : aspects) {
        PlanePickState state;
        startPlanePicking(state);
        const PlaneAtoms atoms{kPickPositions, aspect[0], aspect[1]};
        pickPlaneAtom(state, 1, atoms, true);
        pickPlaneAtom(state, 6, atoms, true);
        // Only the third pick completes the plane, so the results of the first two are not kept.
        const PlanePickResult r = pickPlaneAtom(state, 3, atoms, true);
        ASSERT_EQ(r.outcome, PlanePickOutcome::Completed);

        scene = SceneState{};
        scene.atomCount = static_cast<int>(kPickPositions.size());
        scene.atomElement.assign(kPickPositions.size(), "C");
        scene.atomLabel.assign(kPickPositions.size(), "1");
        scene.atomPosition = kPickPositions;
        scene.aspectXY = aspect[0];
        scene.aspectXZ = aspect[1];
        // The atoms are handed over in the order picked. Swapping two would turn the normal round,
        // and the comparison below is by sign too.
        scene.cutPlaneAtom1 = state.atom1;
        scene.cutPlaneAtom2 = state.atom2;
        scene.cutPlaneAtom3 = state.atom3;
        std::FILE* sink = std::tmpfile();
        ASSERT_TRUE(definePlaneFromAtoms(scene, sink, sink));
        std::fclose(sink);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(r.plane.normal[k], scene.cutPlaneNormal[k]);
        EXPECT_DOUBLE_EQ(r.plane.distance, scene.planeDistance);
        // Equal normals could still share a wrong length, so the length is checked by itself.
        EXPECT_NEAR(r.plane.normal[0] * r.plane.normal[0] + r.plane.normal[1] * r.plane.normal[1] +
                        r.plane.normal[2] * r.plane.normal[2],
                    1.0, 1e-12);
        scene = SceneState{};
    }
}

// The plane's legend speaks its own units: a density plane is in e/Ang^3 (e/bohr^3 from
// a cube file), a potential plane in the surface's units.
TEST(CutPlaneLegendUnits, DensityOrPotential) {
    struct Case {
        const char* isoGrid;
        int byIsoGrid;
        bool mapValues;
        double factor;
        const char* label;
    };
    // Map values alone do not select the surface's units: the plane must also be set not to use
    // the iso grid. The last case has that setting but no map values, and falls back to density
    // units.
    for (const Case c : {Case{"xd_rho.grd", 1, true, 1.0, "e/Ang^3"}, Case{"rho.cube", 1, true, 1.0, "e/bohr^3"},
                         Case{"xd_rho.grd", 0, true, 627.5, "kcal/mol"}, Case{"xd_rho.grd", 0, false, 1.0, "e/Ang^3"}}) {
        SceneState scene;
        scene.isoGridPath = c.isoGrid;
        scene.cutPlaneUsesIsoGrid = c.byIsoGrid;
        // Set in every case, so a density plane that expects 1.0 also proves that this factor is
        // left out.
        scene.legendUnitFactor = 627.5;
        scene.legendUnitLabel = "kcal/mol";
        if (c.mapValues) {
            ASSERT_TRUE(scene.mapGridValues.resize(8));
        }
        const LegendUnits units = cutPlaneLegendUnits(scene);
        EXPECT_DOUBLE_EQ(units.factor, c.factor) << c.isoGrid << " " << c.byIsoGrid;
        EXPECT_EQ(units.label, c.label) << c.isoGrid << " " << c.byIsoGrid;
    }
}

}  // namespace
}  // namespace kelvor
