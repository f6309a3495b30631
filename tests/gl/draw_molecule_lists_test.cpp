// The molecule's display lists compiled from the scene, with the progress texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "state/scene_state.h"
#include "support/gl_drawing_window.h"
#include "molecule/molecule.h"
#include "gl/molecule_lists.h"

namespace kelvor {
namespace {

class MoleculeLists : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGlWindow();
        // One directory per process: the tests of this fixture run side by side, and one's
        // clean-up must not remove the other's bondlist.out.
        dir = std::filesystem::temp_directory_path() / ("kelvor_molecule_lists_test_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);  // bondlist.out is written to the working directory
        scene.displayListBase = glGenLists(kDisplayListCount);
        scene.boxEdgeX = 20;
        scene.boxEdgeXf = 20;
        scene.aspectXY = scene.aspectXZ = 1;
        scene.sceneScale = 200;
        scene.atomCount = 4;
        scene.atomElement = {"C", "O", "N", "H"};
        scene.atomLabel = {"1", "1", "1", "1"};
        scene.atomPosition = {{0.5f, 0.5f, 0.5f}, {0.5605f, 0.5f, 0.5f}, {0.45f, 0.55f, 0.5f}, {0.45f, 0.45f, 0.52f}};
    }
    void TearDown() override {
        glDeleteLists(scene.displayListBase, kDisplayListCount);
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, previous;

    SceneState scene;
};

TEST_F(MoleculeLists, CompilesTheSlotsInOrderWithTheProgressTexts) {
    scene.ellipsoidsEnabled = 0;
    testing::internal::CaptureStdout();
    compileMoleculeLists(scene, [] { ADD_FAILURE() << "no structure is read without ellipsoids"; });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CutPlane defined by C1 O1 N1 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("Atoms| Bonds| Atom-Labels| Line Bonds|"), std::string::npos) << out;
    EXPECT_EQ(out.find("Vibrational"), std::string::npos);
    for (int slot : {0, 1, 2, 5, 13, 14, 15, 16, 17}) EXPECT_TRUE(glIsList(scene.displayListBase + slot)) << slot;
    EXPECT_TRUE(std::filesystem::exists(dir / "bondlist.out"));
    EXPECT_STREQ(bondNameForPick(scene, scene.atomCount + 1), "C1---O1");
    EXPECT_STREQ(bondNameForPick(scene, 3), "");

    // The atom list replays under the molecule transform: the carbon atom lies at the origin.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-50, 50, -50, 50, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    auto names = test::selectNames([this] { glCallList(scene.displayListBase + kSlotAtoms); }, 100, 100);
    EXPECT_EQ(names, std::vector<GLuint>{0});
    auto labels = test::selectNames([this] { glCallList(scene.displayListBase + kSlotLabels0); });
    EXPECT_EQ(labels, (std::vector<GLuint>{0, 1, 2, 3}));
    // Without ellipsoids the ellipsoid slot stays empty.
    EXPECT_TRUE(test::feedback([this] { glCallList(scene.displayListBase + kSlotEllipsoids); }).empty());
}

TEST_F(MoleculeLists, ReadsTheStructureAndCompilesTheEllipsoids) {
    scene.ellipsoidsEnabled = 1;
    // What the structure loader gives for the four atoms: a cell and their parameters.
    int reads = 0;
    testing::internal::CaptureStdout();
    compileMoleculeLists(scene, [&] {
        ++reads;
        scene.cell.cellB = 6;
        scene.atomDisplacement.assign(4, {0.01, 0.02, 0.03, 0.001, 0, 0});
    });
    EXPECT_EQ(reads, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Line Bonds| Vibrational-Ellipsoids| \n"), std::string::npos) << out;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-50, 50, -50, 50, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_EQ(test::selectNames([this] { glCallList(scene.displayListBase + kSlotEllipsoids); }).size(), 4u);
    EXPECT_EQ(scene.atomDisplacement.size(), 4u);
    EXPECT_EQ(scene.cell.cellB, 6);

    scene.ellipsoidProbability = 90;
    rebuildEllipsoidList(scene);
    EXPECT_TRUE(glIsList(scene.displayListBase + kSlotEllipsoids));
    rebuildLabelLists(scene);
    EXPECT_TRUE(glIsList(scene.displayListBase + kSlotLabels5));
}

}  // namespace
}  // namespace kelvor
