// Picking on the main window through the real molecule lists under Mesa: the
// "Object clicked" box of an atom, the text of a bond, and the cut plane defined by
// three picked atoms.
#include "viewer/picking.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gl/molecule_lists.h"
#include "state/scene_state.h"
#include "support/viewer_gl_fixture.h"
#include "surface/cut_plane.h"
#include "viewer/keyboard.h"
#include "viewer/mouse.h"

namespace kelvor {
namespace {

class PickingTest : public kelvor::testing::MoleculeScene {
protected:
    void SetUp() override {
        MoleculeScene::SetUp();
        setenv("KELVOR_DIALOGS", "console", 1);
        viewer.picks = PickHistory{};
        // C1=O1 bonded along x; H2 and H3 away from both, not on one line with them.
        compileMolecule({0.5f, 0.3f, 0.6f}, {0.35f, 0.65f, 0.5f});
        scene.mouseInteraction = 1;
    }

    // A small grid rising along x, so the cut plane has values to be built from.
    void giveGrids() {
        scene.gridNx = scene.gridNy = scene.gridNz = 4;
        ASSERT_TRUE(scene.isoGridValues.resize(64));
        ASSERT_TRUE(scene.mapGridValues.resize(64));
        for (int i = 0; i < 64; ++i) scene.isoGridValues[i] = scene.mapGridValues[i] = static_cast<float>(i % 4);
    }

    std::array<int, 2> pixelOf(int atom) const {
        return kelvor::testing::windowPixelOf(scene, scene.atomPosition[static_cast<std::size_t>(atom)]);
    }

    // Releases the left button over `atom` and returns what went to standard output.
    std::string clickAtom(int atom) {
        const auto at = pixelOf(atom);
        ::testing::internal::CaptureStdout();
        onMouse(scene, viewer, kLeftButton, kMouseDown, at[0], at[1]);
        onMouse(scene, viewer, kLeftButton, kMouseUp, at[0], at[1]);
        return ::testing::internal::GetCapturedStdout();
    }

};

TEST_F(PickingTest, ClickedAtomsShowTheMeasurementBox) {
    const std::string first = clickAtom(1);
    EXPECT_NE(first.find("[Object clicked]"), std::string::npos) << first;
    EXPECT_NE(first.find("You clicked on atom:O1\n"), std::string::npos) << first;
    // The measurement starts with the first clicked atom: no distance to atom 0.
    EXPECT_EQ(first.find("Angstroem\n"), std::string::npos) << first;
    const std::string second = clickAtom(0);
    EXPECT_NE(second.find("C1-O1=1.200000 Angstroem\n"), std::string::npos) << second;
    EXPECT_EQ(viewer.picks.atoms[0], 0);
    EXPECT_EQ(viewer.picks.atoms[1], 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PickingTest, WireSphereAtomsCanBePicked) {
    // Wire spheres once crashed Mesa in selection mode (line loops in display lists).
    scene.wireSpheres = 1;
    ::testing::internal::CaptureStdout();
    compileMoleculeLists(scene, {});
    ::testing::internal::GetCapturedStdout();
    const std::string out = clickAtom(1);
    EXPECT_NE(out.find("You clicked on atom:O1\n"), std::string::npos) << out;
}

TEST_F(PickingTest, ClickedBondIsNamedAndEmptySpaceGivesNothing) {
    const auto c = pixelOf(0), o = pixelOf(1);
    ::testing::internal::CaptureStdout();
    onMouse(scene, viewer, kLeftButton, kMouseDown, (c[0] + o[0]) / 2, (c[1] + o[1]) / 2);
    onMouse(scene, viewer, kLeftButton, kMouseUp, (c[0] + o[0]) / 2, (c[1] + o[1]) / 2);
    const std::string bond = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bond.find("You clicked on bond: C1") != std::string::npos ||
                bond.find("You clicked on bond: O1") != std::string::npos)
        << bond;
    ::testing::internal::CaptureStdout();
    onMouse(scene, viewer, kLeftButton, kMouseDown, 2, 2);
    onMouse(scene, viewer, kLeftButton, kMouseUp, 2, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// A drag that ends over an atom turns the view and measures nothing; a release without
// its press (or of another button) is no click either.
TEST_F(PickingTest, OnlyAClickWithoutMovementPicks) {
    const auto at = pixelOf(1);
    ::testing::internal::CaptureStdout();
    onMouse(scene, viewer, kLeftButton, kMouseDown, at[0] - 30, at[1]);
    onMouse(scene, viewer, kLeftButton, kMouseDrag, at[0] - 10, at[1]);
    onMouse(scene, viewer, kLeftButton, kMouseDrag, at[0], at[1]);
    onMouse(scene, viewer, kLeftButton, kMouseUp, at[0], at[1]);
    onMouse(scene, viewer, kLeftButton, kMouseUp, at[0], at[1]);
    onMouse(scene, viewer, kMiddleButton, kMouseDown, at[0], at[1]);
    onMouse(scene, viewer, kLeftButton, kMouseUp, at[0], at[1]);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(viewer.picks.atoms[0], -1);
}

TEST_F(PickingTest, WithoutMouseInteractionAReleasePicksNothing) {
    scene.mouseInteraction = 0;
    EXPECT_EQ(clickAtom(1), "");
    EXPECT_EQ(viewer.picks.atoms[0], -1);
}

TEST_F(PickingTest, ThreeDistinctAtomsAfterKeyDDefineThePlane) {
    giveGrids();
    scene.mouseInteraction = 0;  // the definition picks without it
    onKey(scene, viewer, 'D', 0, 0);
    clickAtom(0);
    EXPECT_EQ(scene.cutPlanePickCount, 2);
    clickAtom(0);  // a repeated atom does not advance the count
    EXPECT_EQ(scene.cutPlanePickCount, 2);
    clickAtom(1);
    EXPECT_EQ(scene.cutPlanePickCount, 3);
    const std::string out = clickAtom(2);
    EXPECT_NE(out.find("CutPlane defined by C1 O1 H2 \n"), std::string::npos) << out;
    EXPECT_EQ(scene.cutPlaneComplete, 1);
    EXPECT_EQ(scene.showSurface, 1);
    EXPECT_EQ(scene.showCutPlane, 1);
    const PlaneDefinition expected = planeFromAtoms(scene.atomPosition[0], scene.atomPosition[1],
                                                    scene.atomPosition[2], scene.aspectXY, scene.aspectXZ);
    ASSERT_TRUE(expected.defined);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(scene.cutPlaneNormal[i], expected.normal[i]) << i;
    EXPECT_DOUBLE_EQ(scene.planeDistance, expected.distance);
    EXPECT_TRUE(glIsList(scene.displayListBase + kSlotCutPlane));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PickingTest, PlaneCompletionIsRefusedAfterTheGridsWereReleased) {
    scene.cutPlaneNormal = {1.5, 1.5, 1.5};  // not the plane of the atoms clicked below
    scene.planeDistance = 0.25;
    const auto normalBefore = scene.cutPlaneNormal;
    const double distanceBefore = scene.planeDistance;
    onKey(scene, viewer, 'D', 0, 0);
    clickAtom(0);
    clickAtom(1);
    ::testing::internal::CaptureStderr();
    clickAtom(2);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cut plane cannot be computed"), std::string::npos) << err;
    EXPECT_EQ(scene.cutPlaneComplete, 0);
    EXPECT_EQ(scene.cutPlanePickCount, 3);
    EXPECT_EQ(scene.cutPlaneNormal, normalBefore);
    EXPECT_EQ(scene.planeDistance, distanceBefore);
}

}  // namespace
}  // namespace kelvor
