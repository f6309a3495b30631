#include "app/grid_loader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/scene_state.h"
#include "platform/dialogs.h"
#include "surface/stored_surface.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;

const std::string kRho = std::string(KELVOR_EXAMPLES) + "/formamide_rho.grd";
const std::string kEsp = std::string(KELVOR_EXAMPLES) + "/formamide_esp.grd";
const char* const kRhoHeaderLine = "66 57 53 -3.43965 -2.96339 -2.75172 6.98514 6.03262 5.60928\n";

// A 2 x 2 x 2 XD grid over a 2 x 2 x 2 Angstrom box and a cube of the same grid.
const char* const kSmallXd =
    "3DGRDFIL 0\n! Gridpoints, Origin, Physical Dimensions\n2 2 2\n-1 -1 -1\n2.0 2.0 2.0\n"
    "! Objects\n1\nO(1) 0.0 0.0 0.0\n! Values\n1 2 3 4 5 6 7 8\n";
const char* const kSmallCube =
    "cube\nsmall\n    2 -1.0 -1.0 -1.0\n    2 1.0 0.0 0.0\n    2 0.0 1.0 0.0\n    2 0.0 0.0 1.0\n"
    "  8 0.0 0.0 0.0 0.0\n  1 0.0 1.0 0.0 0.0\n 10 20 30 40 50 60 70 80\n";

// A stored surface that was refused: the message names why (`error`) and what follows,
// and both grids of the small fixtures are read with their values instead.
void expectStoredSurfaceDropped(const SceneState& scene, const std::string& err, const std::string& error) {
    EXPECT_NE(err.find(error), std::string::npos) << err;
    EXPECT_NE(err.find("The stored surface is not used; the surface is computed from the grid."), std::string::npos)
        << err;
    EXPECT_TRUE(scene.storedSurfacePath.empty());
    EXPECT_EQ(scene.isoGridValues.size(), 8u);
    EXPECT_EQ(scene.mapGridValues.size(), 8u);
}

class GridLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvor_grid_loader_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("KELVOR_DIALOGS", "console", 1);
    }
    void TearDown() override {
        setConsoleDialogStreams(nullptr, nullptr);
        closeDialogFiles();
        unsetenv("KELVOR_DIALOGS");
        fs::remove_all(dir_);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Console dialog answers come from this text; prompts go to a scratch file.
    void answerDialogs(const std::string& answers) {
        closeDialogFiles();
        answers_ = std::fopen(write("answers.txt", answers).c_str(), "r");
        prompts_ = std::fopen((dir_ + "/prompts.txt").c_str(), "w");
        setConsoleDialogStreams(answers_, prompts_);
    }
    void closeDialogFiles() {
        if (answers_) std::fclose(answers_);
        if (prompts_) std::fclose(prompts_);
        answers_ = prompts_ = nullptr;
    }
    std::string dir_;
    std::FILE* answers_ = nullptr;
    std::FILE* prompts_ = nullptr;

    SceneState scene;
};

TEST_F(GridLoaderTest, IsoThenMapXdGrids) {
    scene.isoGridPath = kRho;
    scene.mapGridPath = kEsp;
    testing::internal::CaptureStdout();
    loadGrids(scene);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(kRhoHeaderLine) + "6 Atoms\n" + kRhoHeaderLine);
    EXPECT_EQ(scene.gridNx, 66);
    EXPECT_EQ(scene.gridNy, 57);
    EXPECT_EQ(scene.gridNz, 53);
    EXPECT_DOUBLE_EQ(scene.boxEdgeX, 6.98513969);
    EXPECT_DOUBLE_EQ(scene.aspectXY, 6.98513969 / 6.03262064);
    EXPECT_DOUBLE_EQ(scene.aspectXZ, 6.98513969 / 5.60927884);
    EXPECT_EQ(scene.atomCount, 6);
    EXPECT_EQ(scene.atomElement, (std::vector<std::string>{"N", "C", "O", "H", "H", "H"}));
    EXPECT_EQ(scene.atomLabel, (std::vector<std::string>{"1", "1", "1", "1", "2", "3"}));
    ASSERT_EQ(scene.atomPosition.size(), 6u);
    EXPECT_EQ(scene.atomsLoaded, 1);
    EXPECT_EQ(scene.isoGridPending, 0);
    EXPECT_EQ(scene.isoGridValues.size(), 66u * 57u * 53u);
    EXPECT_EQ(scene.mapGridValues.size(), 66u * 57u * 53u);
    EXPECT_FLOAT_EQ(scene.isoGridValues[0], 2.62425E-10f);
    EXPECT_NE(scene.isoGridValues[1000], scene.mapGridValues[1000]);
    EXPECT_EQ(scene.legendUnitLabel, "e/Ang");
}

TEST_F(GridLoaderTest, EqualPathsReadOneFileAsIsoGrid) {
    scene.isoGridPath = scene.mapGridPath = write("one.grd", kSmallXd);
    testing::internal::CaptureStdout();
    loadGrids(scene);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2 2 2 -1 -1 -1 2 2 2\n1 Atoms\n");
    ASSERT_EQ(scene.isoGridValues.size(), 8u);
    EXPECT_EQ(scene.isoGridValues[7], 8.0f);
    EXPECT_TRUE(scene.mapGridValues.empty());
    EXPECT_EQ(scene.isoGridPending, 0);
}

TEST_F(GridLoaderTest, CubeIsoGridThenXdMapGrid) {
    scene.isoGridPath = write("rho.cube", kSmallCube);
    scene.mapGridPath = write("esp.grd", kSmallXd);
    testing::internal::CaptureStdout();
    loadGrids(scene);
    const double a0 = 0.5291772108;
    char header[200];
    std::snprintf(header, sizeof header, "2 2 2 %G %G %G %G %G %G (Angstrom)\n", -a0, -a0, -a0, 2 * a0, 2 * a0, 2 * a0);
    // The XD file's atoms are skipped: the cube filled the atom list.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Gauss_begin\n") + header + "Gauss_end\n2 2 2 -1 -1 -1 2 2 2\n");
    EXPECT_EQ(scene.legendUnitLabel, "e/bohr");
    EXPECT_EQ(scene.atomElement, (std::vector<std::string>{"O", "H"}));
    EXPECT_EQ(scene.atomLabel, (std::vector<std::string>{"1", "2"}));
    // Half a step (0.5 bohr) before the middle of the points.
    for (double c : scene.cubeBoxCentre) EXPECT_NEAR(c, -0.5 * a0, 1e-12);
    EXPECT_EQ(scene.isoGridValues[4], 20.0f);  // cube values reordered x fastest
    EXPECT_EQ(scene.mapGridValues[4], 5.0f);
    EXPECT_DOUBLE_EQ(scene.boxEdgeX, 2.0);  // the later file's box is kept
}

// One triangle in the stored-surface format.
const char* const kStoredTriangle =
    "3\n"
    "0       0.100000  0.100000  0.100000    0.000000  0.000000  1.000000     0.0100000\n"
    "1       0.200000  0.100000  0.100000    0.000000  0.000000  1.000000     0.0200000\n"
    "2       0.100000  0.200000  0.100000    0.000000  0.000000  1.000000     0.0300000\n"
    "     0      1      2 \n";

TEST_F(GridLoaderTest, StoredSurfaceReadsNoValuesAndKeepsOtherUnitLabels) {
    scene.storedSurfacePath = write("surface.txt", kStoredTriangle);
    scene.legendUnitLabel = "kJ/mol";
    std::string cube = kSmallCube;
    cube = cube.substr(0, cube.find(" 10 20"));  // no values at all
    scene.isoGridPath = write("rho.cube", cube);
    scene.mapGridPath = write("esp.cube", cube);
    testing::internal::CaptureStdout();
    loadGrids(scene);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Gauss_end"), std::string::npos) << out;
    EXPECT_TRUE(scene.isoGridValues.empty());
    EXPECT_TRUE(scene.mapGridValues.empty());
    EXPECT_EQ(scene.isoGridPending, 1);
    EXPECT_EQ(scene.atomCount, 2);
    EXPECT_EQ(scene.legendUnitLabel, "kJ/mol");
}

// A stored surface that would be refused cannot stand in for the grids: the values
// are read and the path is dropped, so that the surface is computed as promised.
TEST_F(GridLoaderTest, RefusedStoredSurfaceMeansTheGridsAreRead) {
    const std::string triangle = kStoredTriangle;
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"missing", "", "absent.txt: cannot be opened"},
        {"empty", "\n", "stored.txt:1:"},
        {"cut in the vertices", triangle.substr(0, triangle.find("2       0.1")), "stored.txt:4:"},
        {"cut in the polygons", triangle.substr(0, triangle.size() - 4), "stored.txt:5:"},
        {"index out of range", triangle.substr(0, triangle.find("     0      1")) + "     0      1      7 \n", "stored.txt:5:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = SceneState{};
        scene.storedSurfacePath =
            c.text.empty() && std::string(c.name) == "missing" ? dir_ + "/absent.txt" : write("stored.txt", c.text);
        scene.isoGridPath = write("rho.cube", kSmallCube);
        scene.mapGridPath = write("esp.grd", kSmallXd);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loadGrids(scene);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        expectStoredSurfaceDropped(scene, err, c.error);
    }
}

// Whether a stored surface was built on the grids' cell shows once their headers are
// read: one built on another cell is refused with its line, and the grids are read again
// with their values; one built on the same cell stands for them.
TEST_F(GridLoaderTest, StoredSurfaceOfAnotherCellMeansTheGridsAreReadAgain) {
    std::string skewed = kSmallCube;
    skewed.replace(skewed.find("    2 0.0 1.0 0.0"), 17, "    2 0.5 1.0 0.0");
    // The skewed cube's cell as the program records it.
    scene.isoGridPath = scene.mapGridPath = write("cell.cube", skewed);
    testing::internal::CaptureStdout();
    loadGrids(scene);
    testing::internal::GetCapturedStdout();
    std::FILE* f = std::tmpfile();
    writeStoredCell(f, GridCell{scene.gridStep, {2, 2, 2}, false});
    std::rewind(f);
    char cellLine[512] = {};
    ASSERT_NE(std::fgets(cellLine, sizeof cellLine, f), nullptr);
    std::fclose(f);

    const std::string triangle = kStoredTriangle;
    const struct {
        const char* name;
        std::string stored, iso;
        const char* error;  // empty: the stored surface stands
    } cases[] = {
        {"no cell line, skewed grids", triangle, skewed,
         "stored.txt:6: the surface was stored from a grid of a box with axes along x, y and z"},
        {"cell line, plain grids", triangle + cellLine, kSmallCube, "stored.txt:6: the surface was stored from a grid of 2 x 2 x 2"},
        {"cell line, same cell", triangle + cellLine, skewed, ""},
        {"no cell line, plain grids", triangle, kSmallCube, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = SceneState{};
        scene.storedSurfacePath = write("stored.txt", c.stored);
        scene.isoGridPath = write("rho.cube", c.iso);
        scene.mapGridPath = write("esp.cube", c.iso);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loadGrids(scene);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.error == '\0') {
            EXPECT_EQ(err, "");
            EXPECT_FALSE(scene.storedSurfacePath.empty());
            EXPECT_TRUE(scene.isoGridValues.empty());
            continue;
        }
        expectStoredSurfaceDropped(scene, err, c.error);
        EXPECT_EQ(scene.isoGridValues[7], 80.0f);
    }
}

TEST_F(GridLoaderTest, MissingFileIsReplacedByTheChosenOne) {
    const std::string real = write("real.grd", kSmallXd);
    scene.isoGridPath = scene.mapGridPath = dir_ + "/missing.grd";
    answerDialogs(real + "\n");
    testing::internal::CaptureStdout();
    loadGrids(scene);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.mapGridPath, real);
    EXPECT_EQ(scene.isoGridValues.size(), 8u);

    // A folder is no grid file either: the dialog is offered for it too.
    scene = SceneState{};
    scene.isoGridPath = scene.mapGridPath = dir_ + "/folder.grd";
    fs::create_directory(scene.isoGridPath);
    answerDialogs(real + "\n");
    testing::internal::CaptureStdout();
    loadGrids(scene);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.mapGridPath, real);  // equal paths: the MapGrid path names the one read
    EXPECT_EQ(scene.isoGridValues.size(), 8u);
}

// A MapGrid chosen in the dialog is read after the IsoGrid, whose lines come first.
TEST_F(GridLoaderTest, MissingMapGridIsChosenAfterTheIsoGridIsRead) {
    const std::string chosen = write("chosen.grd", kSmallXd);
    scene.isoGridPath = write("rho.cube", kSmallCube);
    scene.mapGridPath = dir_ + "/missing.grd";
    answerDialogs(chosen + "\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loadGrids(scene);
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.rfind("Gauss_begin\n", 0), 0u) << out;
    EXPECT_LT(out.find("Gauss_end\n"), out.find("2 2 2 -1 -1 -1 2 2 2\n")) << out;
    EXPECT_EQ(scene.mapGridPath, chosen);
    EXPECT_EQ(scene.isoGridValues[4], 20.0f);
    EXPECT_EQ(scene.mapGridValues[4], 5.0f);
}

// The loading in two halves, with other work between them (the window, in the
// program), prints and keeps what loadGrids does: nothing of the files but a cube
// IsoGrid's "Gauss_begin" comes before the second half, and the IsoGrid's values are
// handed to the caller's work on them once.
TEST_F(GridLoaderTest, TwoHalvesPrintAndKeepWhatLoadGridsDoes) {
    const struct {
        const char* name;
        const char* iso;  // file names: .grd are XD grid files, others cubes
        const char* map;
        bool stored;      // a usable stored surface: no values are read
        bool underWay;    // the second half has a reading to wait for
    } cases[] = {
        {"XD pair", "rho.grd", "esp.grd", false, true},
        {"cube then XD", "rho.cube", "esp.grd", false, true},
        {"XD then cube", "rho.grd", "esp.cube", false, true},
        {"one file for both", "rho.cube", "rho.cube", false, false},
        {"stored surface", "rho.cube", "esp.cube", true, true},
    };
    auto prepare = [&](const auto& c) {
        scene = SceneState{};
        scene.isoGridPath = write(c.iso, std::string(c.iso).find(".grd") != std::string::npos ? kSmallXd : kSmallCube);
        scene.mapGridPath = write(c.map, std::string(c.map).find(".grd") != std::string::npos ? kSmallXd : kSmallCube);
        if (c.stored) scene.storedSurfacePath = write("surface.txt", kStoredTriangle);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        loadGrids(scene);
        const std::string whole = testing::internal::GetCapturedStdout();
        const std::string wholeErrors = testing::internal::GetCapturedStderr();
        struct Kept {
            std::vector<float> iso, map;
            std::vector<std::string> elements, labels;
            int nx, pending;
            double edgeX, aspectXZ;
            std::array<double, 3> centre;
            std::string unit;
        };
        auto keep = [this] {
            return Kept{std::vector<float>(scene.isoGridValues.begin(), scene.isoGridValues.end()),
                        std::vector<float>(scene.mapGridValues.begin(), scene.mapGridValues.end()),
                        scene.atomElement, scene.atomLabel, scene.gridNx, scene.isoGridPending, scene.boxEdgeX,
                        scene.aspectXZ, {scene.cubeBoxCentre[0], scene.cubeBoxCentre[1], scene.cubeBoxCentre[2]},
                        scene.legendUnitLabel};
        };
        const Kept once = keep();

        prepare(c);
        std::vector<float> handed;
        int calls = 0;
        testing::internal::CaptureStdout();
        GridLoading loading = beginLoadingGrids(scene, [&](const float* values, std::size_t count) {
            handed.assign(values, values + count);
            ++calls;
        });
        EXPECT_EQ(loading.underWay(), c.underWay);
        const std::string first = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int failures = 0;
        finishLoadingGrids(scene, loading, [&] { ++failures; });
        const std::string second = testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_EQ(first + second, whole);
        EXPECT_EQ(errors, wholeErrors);  // the warning that the boxes differ, where they do
        if (c.underWay) {
            EXPECT_EQ(first, std::string(c.iso).find(".cube") != std::string::npos ? "Gauss_begin\n" : "");
        }
        EXPECT_EQ(failures, 0);
        EXPECT_FALSE(loading.underWay());
        EXPECT_EQ(calls, c.stored ? 0 : 1);
        const Kept twice = keep();
        EXPECT_EQ(handed, c.stored ? std::vector<float>{} : once.iso);
        EXPECT_EQ(twice.iso, once.iso);
        EXPECT_EQ(twice.map, once.map);
        EXPECT_EQ(twice.elements, once.elements);
        EXPECT_EQ(twice.labels, once.labels);
        EXPECT_EQ(twice.nx, once.nx);
        EXPECT_EQ(twice.pending, once.pending);
        EXPECT_EQ(twice.edgeX, once.edgeX);
        EXPECT_EQ(twice.aspectXZ, once.aspectXZ);
        EXPECT_EQ(twice.centre, once.centre);
        EXPECT_EQ(twice.unit, once.unit);
    }
}

using GridLoaderDeathTest = GridLoaderTest;

TEST_F(GridLoaderDeathTest, UnusableFilesEndTheProcess) {
    // A MapGrid with other dimensions than the IsoGrid.
    scene.isoGridPath = kRho;
    scene.mapGridPath = write("other.grd", kSmallXd);
    EXPECT_EXIT(loadGrids(scene), testing::ExitedWithCode(1),
                "other\\.grd line 5: a grid of 2 x 2 x 2 points does not match the IsoGrid's 66 x 57 x 53");

    scene = SceneState{};
    std::string shortXd = kSmallXd;
    shortXd.replace(shortXd.find(" 7 8"), 4, "");
    scene.isoGridPath = scene.mapGridPath = write("short.grd", shortXd);
    EXPECT_EXIT(loadGrids(scene), testing::ExitedWithCode(1), "Read error in .*short\\.grd line 10 \n");

    scene.isoGridPath = scene.mapGridPath = write("rho.grd", kSmallCube);
    EXPECT_EXIT(loadGrids(scene), testing::ExitedWithCode(1),
                "Please start with 3D-XD-grid file!!\n.*rho\\.grd is not an XD grid file");

    std::string shortCube = kSmallCube;
    shortCube.replace(shortCube.find(" 70 80"), 6, "");
    scene.isoGridPath = scene.mapGridPath = write("short.cube", shortCube);
    EXPECT_EXIT(loadGrids(scene), testing::ExitedWithCode(1),
                "Read error!\n.*short\\.cube line 9: the file ends after 6 of 8 values");
}

// A file that is not usable, found while the caller works beside the reading: the
// caller's clean-up (taking the window away, in the program) comes before any message
// of the failure, and the messages and the status are those of loadGrids.
TEST_F(GridLoaderDeathTest, FailureFoundBesideOtherWorkLetsItBeUndoneFirst) {
    std::string shortCube = kSmallCube;
    shortCube.replace(shortCube.find(" 70 80"), 6, "");
    const struct {
        const char* name;
        std::string iso, map;
        const char* messages;  // after the clean-up's line
    } cases[] = {
        {"IsoGrid short", write("short.cube", shortCube), write("esp.grd", kSmallXd),
         "Read error!\n.*short\\.cube line 9: the file ends after 6 of 8 values"},
        {"IsoGrid not an XD file", write("rho.grd", kSmallCube), write("esp.grd", kSmallXd),
         "\nPlease start with 3D-XD-grid file!!\n.*rho\\.grd is not an XD grid file"},
        {"MapGrid short", write("rho.cube", kSmallCube), write("short2.cube", shortCube),
         "Read error!\n.*short2\\.cube line 9: the file ends after 6 of 8 values"},
        {"MapGrid of other dimensions", kRho, write("other.grd", kSmallXd),
         "other\\.grd line 5: a grid of 2 x 2 x 2 points does not match the IsoGrid's 66 x 57 x 53"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene = SceneState{};
        scene.isoGridPath = c.iso;
        scene.mapGridPath = c.map;
        EXPECT_EXIT(
            {
                GridLoading loading = beginLoadingGrids(scene);
                finishLoadingGrids(scene, loading, [] { std::fputs("window taken away\n", stderr); });
            },
            testing::ExitedWithCode(1), std::string("^window taken away\n.*") + c.messages);
    }
}

TEST_F(GridLoaderDeathTest, DialogCancelledOrChosenFileUnreadable) {
    scene.isoGridPath = scene.mapGridPath = dir_ + "/missing.cube";
    answerDialogs("\n");
    EXPECT_EXIT(loadGrids(scene), testing::ExitedWithCode(2), "");

    // A socket exists but cannot be opened as a file, even by root.
    const std::string socketPath = dir_ + "/grid.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    answerDialogs(socketPath + "\n");
    EXPECT_EXIT(loadGrids(scene), testing::ExitedWithCode(1), "Cannot open grid file .*grid\\.sock");
    close(fd);
}

}  // namespace
}  // namespace kelvor
