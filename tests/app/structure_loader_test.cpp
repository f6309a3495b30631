// Loading the structure file into the scene: a CIF and an XD result file with its
// master file, and the status of a CIF that does not open.
#include "app/structure_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "state/scene_state.h"
#include "support/structure_fixtures.h"

namespace kelvor {
namespace {

using namespace kelvor::test;

TEST(CifScene, ReadsTheStructureFileIntoTheScene) {
    SceneState scene;
    std::string text = fixtureText("molecule_thpp.cif");
    Atoms atoms = atomListOf(text);
    scene.structurePath = fixturePath("molecule_thpp.cif");
    // The scene's atom list is built from the same CIF text before the call, so the count,
    // elements, labels and positions agree with the file readCif opens.
    scene.atomCount = static_cast<int>(atoms.elements.size());
    scene.atomElement = atoms.elements;
    scene.atomLabel = atoms.labels;
    scene.atomPosition = atoms.positions;
    scene.boxEdgeX = kBox;
    testing::internal::CaptureStdout();
    readCif(scene);
    std::string out = testing::internal::GetCapturedStdout();
    // The 23 characters run through the line break to the first letter of the next line; 18 is the
    // atom count set above.
    EXPECT_EQ(out.substr(0, 23), "F1==F1  i=0 atmax=18 \nF");
    EXPECT_NE(out.find("CIF-File scaned!\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(scene.cell.cellB, 14.575);
    EXPECT_EQ(scene.atomDisplacement.size(), 18u);
    EXPECT_NEAR(scene.frameRotation[0][1], 1, 1e-4);
}

TEST(CifSceneDeathTest, MissingFileEndsWithStatusTwo) {
    SceneState scene;
    scene.structurePath = "/nonexistent/structure.cif";
    // The call runs in a child process, so its exit leaves the test program alive. The message is
    // a regular expression matched against stderr, hence the escaped parentheses.
    EXPECT_EXIT(readCif(scene), testing::ExitedWithCode(2), "Can't open /nonexistent/structure.cif!!! \\(it does not exist\\)");
}

// A folder opens on this system and reads as nothing: it is named as what it is.
TEST(CifSceneDeathTest, FolderIsNamedAsAFolder) {
    SceneState scene;
    // mkdtemp overwrites the six X's in place, so this must be a writable array.
    char folder[] = "/tmp/kelvor_cif_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    scene.structurePath = folder;
    EXPECT_EXIT(readCif(scene), testing::ExitedWithCode(2), "kelvor_cif_.*!!! \\(it is a folder\\)");
    // The exit happened in the child, so the parent still has the empty folder to delete.
    std::filesystem::remove(folder);
}

TEST(XdResultScene, ReadIntoTheSceneFromFiles) {
    SceneState scene;
    Atoms atoms = atomsFor({{0.1, 0.2, 0.3}, {0.4, 0.1, 0.3}, {0.3, 0.5, 0.1}},
                           {{"C", "1"}, {"O", "1"}, {"N", "1"}, {"H", "1"}, {"C", "1"}});
    scene.structurePath = std::string(KELVOR_TEST_DATA) + "/molecule_xd.res";
    scene.atomCount = 5;
    scene.atomElement = atoms.elements;
    scene.atomLabel = atoms.labels;
    scene.atomPosition = atoms.positions;
    scene.boxEdgeX = 20;
    readXdResult(scene);
    EXPECT_EQ(scene.cell.cellBeta, 120);
    EXPECT_EQ(scene.cell.cellC, 7);
    // Stops the test here on a wrong size, since index 4 is read next.
    ASSERT_EQ(scene.atomDisplacement.size(), 5u);
    // Atoms 0 and 4 are both C 1, so they must get equal displacements.
    EXPECT_EQ(scene.atomDisplacement[4], scene.atomDisplacement[0]);
    EXPECT_NEAR(scene.frameRotation[0][1], 1, 1e-5);
    EXPECT_NEAR(scene.frameRotation[1][0], -1, 1e-5);
}

}  // namespace
}  // namespace kelvor
