// Whole-program runs for scripts: grids named on the command line, runs that only
// compute without a display (the same files as with one), --quiet, and the mesh file.
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

#include "support/e2e_util.h"
#include "support/external_tools.h"

namespace kelvor::e2e {
namespace {

const std::vector<std::pair<std::string, std::string>> kNoDisplay{{"DISPLAY", kUnset}};

std::string rho() { return examplePath("formamide_rho.grd"); }
std::string esp() { return examplePath("formamide_esp.grd"); }

// The files a run that only computes writes, by name.
const char* const kComputedFiles[] = {"s.json", "minmax.out", "bondlist.out", "surf.txt", "h.png", "m.ply", "m.glb"};

// The same run with and without a display writes the same bytes to every file. The
// settings ask for a stored surface to be written; the command line for everything else.
TEST(HeadlessRun, OnlyComputingNeedsNoDisplayAndWritesTheSameFiles) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display for the run to compare with";
    std::map<std::string, std::string> files[2];
    for (int withDisplay = 0; withDisplay < 2; ++withDisplay) {
        SCOPED_TRACE(withDisplay ? "with a display" : "without a display");
        TempDir work;
        writeFile(work / "kelvor.ini", exampleSettings({{"Store_Surface=", "surf.txt"}}));
        RunResult r = runKelvor(work.path(),
                                {"--batch", "--stats", "s.json", "--histogram", "h.png", "--mesh", "m.ply"},
                                "", withDisplay ? std::vector<std::pair<std::string, std::string>>{} : kNoDisplay, 120);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.out.find("GLVersion:") != std::string::npos, withDisplay == 1) << describe(r);
        EXPECT_NE(r.out.find("OZI "), std::string::npos) << describe(r);
        EXPECT_NE(r.out.find("Mesh m.ply written: "), std::string::npos) << describe(r);
        // A second mesh from the same surface in the other format: the key or a later run.
        for (const char* name : kComputedFiles) {
            if (std::string(name) == "m.glb") continue;
            ASSERT_TRUE(fs::exists(work / name)) << name << "\n" << describe(r);
            files[withDisplay][name] = readFile(work / name);
        }
    }
    for (const auto& [name, bytes] : files[0]) EXPECT_TRUE(bytes == files[1][name]) << name << " differs";
}

// Grids named on the command line replace the settings' paths, are written back as
// paths chosen in a dialog are, and a run that names them needs no settings file.
TEST(HeadlessRun, NamedGridsTakePrecedenceAndNeedNoSettingsFile) {
    {
        TempDir work;
        writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", "missing_rho.grd"}, {"Map_Grid=", "gone.grd"}}));
        RunResult r = runKelvor(work.path(), {"--batch", rho(), esp(), "0.01"}, "", kNoDisplay, 120);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("Path to iso-grid: \"" + rho() + "\"\n"), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find("Open "), std::string::npos) << describe(r);
        EXPECT_EQ(readFile(work / "kelvor.ini"),
                  exampleSettings({{"Iso_Grid=", rho()}, {"Map_Grid=", esp()}, {"Iso_Value=", "0.010000 0.006748"}}));
    }
    {
        // No settings file anywhere, nothing to answer a dialog: the built-in settings,
        // one file as both grids, and no settings file written.
        TempDir work;
        RunResult r = runKelvor(work.path(), {"--batch", "--stats=s.json", rho()}, "", kNoDisplay, 120);
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("No kelvor.ini: built-in settings are used, and none is written at exit.\n"),
                  std::string::npos)
            << describe(r);
        EXPECT_EQ(r.out.find("Saving"), std::string::npos) << describe(r);
        EXPECT_FALSE(fs::exists(work / "kelvor.ini"));
        const nlohmann::json stats = nlohmann::json::parse(readFile(work / "s.json"), nullptr, false);
        ASSERT_TRUE(stats.is_object());
        EXPECT_EQ(stats["iso_grid"], rho());
        EXPECT_EQ(stats["map_grid"], rho());
    }
}

TEST(HeadlessRun, NamedFilesThatAreNotThereEndWithStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int status;
    };
    const std::vector<Case> cases = {
        {{"--batch", "--structure", "nothere.cif", rho()}, "--structure nothere.cif: No such file or directory", 1},
        {{"--batch", "--load-surface", "/", rho()}, "--load-surface /: a folder, not a file", 1},
        // A view state changes nothing computed, but one that cannot be used ends the run
        // as it does when a picture is made.
        {{"--batch", "--view", "nothere.dat", rho()}, "--view nothere.dat: can not open nothere.dat", 1},
        // Without --batch the viewer needs a display, and says so.
        {{rho(), esp()}, "no X display: DISPLAY is not set", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        TempDir work;
        RunResult r = runKelvor(work.path(), c.args, "", kNoDisplay, 60);
        EXPECT_EQ(r.status, c.status) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << describe(r);
        EXPECT_FALSE(fs::exists(work / "kelvor.ini"));
    }
}

// Standard output stays empty; messages still go to standard error.
TEST(HeadlessRun, QuietRunsPrintNothingOnStandardOutput) {
    TempDir work;
    RunResult r = runKelvor(work.path(), {"--batch", "--quiet", "--stats", "s.json", rho(), esp()}, "", kNoDisplay, 120);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(work / "s.json"));
    // Asked for on standard output, the statistics are all it carries: the same JSON.
    r = runKelvor(work.path(), {"--batch", "--quiet", "--stats", "-", rho(), esp()}, "", kNoDisplay, 120);
    ASSERT_EQ(r.status, 0) << describe(r);
    std::ifstream written(work / "s.json", std::ios::binary);
    EXPECT_EQ(r.out, std::string(std::istreambuf_iterator<char>(written), {}));
    r = runKelvor(work.path(), {"--batch", "--quiet", "--mesh", "m.stl", rho(), esp()}, "", kNoDisplay, 120);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Can not write the mesh m.stl: the name must end in .ply, .glb or .obj"), std::string::npos)
        << describe(r);
}

// The mesh of the bundled example read back by meshio and the glTF validator: as many
// vertices and triangles as the program says it wrote, the values within the surface's
// range and the same in every format.
TEST(HeadlessRun, MeshOfTheExampleReadsBackInEveryFormat) {
    TempDir work;
    nlohmann::json first;
    for (const char* name : {"m.ply", "m.glb", "m.obj"}) {
        SCOPED_TRACE(name);
        RunResult r = runKelvor(work.path(), {"--batch", "--mesh", name, "--stats", "s.json", rho(), esp()}, "",
                                kNoDisplay, 120);
        ASSERT_EQ(r.status, 0) << describe(r);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex(std::string("Mesh ") + name +
                                                           " written: ([0-9]+) vertices, ([0-9]+) triangles")))
            << describe(r);
        const testing_tools::CommandResult read = testing_tools::readMeshWithPython((work / name).string());
        ASSERT_EQ(read.status, 0) << read.output.substr(0, 2000);
        const nlohmann::json got = nlohmann::json::parse(read.output, nullptr, false);
        ASSERT_TRUE(got.is_object());
        EXPECT_EQ(got["points"], std::stoul(m[1]));
        EXPECT_EQ(got["triangles"], std::stoul(m[2]));
        EXPECT_GT(got["triangles"].get<int>(), 1000);
        const nlohmann::json stats = nlohmann::json::parse(readFile(work / "s.json"), nullptr, false);
        const double lo = stats["vertex_statistics"]["min"]["value"].get<double>();
        const double hi = stats["vertex_statistics"]["max"]["value"].get<double>();
        for (const auto& v : got["values"]) {
            EXPECT_GE(v.get<double>(), lo - 1e-6);
            EXPECT_LE(v.get<double>(), hi + 1e-6);
        }
        if (first.is_null()) {
            first = got;
        } else {
            EXPECT_EQ(got["points"], first["points"]);
            EXPECT_EQ(got["faces"], first["faces"]);
            for (std::size_t v = 0; v < first["values"].size(); v += 97)
                EXPECT_NEAR(got["values"][v].get<double>(), first["values"][v].get<double>(), 1e-6);
        }
        if (std::string(name) == "m.glb" && testing_tools::haveGltfValidator()) {
            const testing_tools::CommandResult report = testing_tools::validateGltf((work / name).string());
            const nlohmann::json j = nlohmann::json::parse(report.output, nullptr, false);
            ASSERT_TRUE(j.is_object()) << report.output;
            EXPECT_EQ(j["errors"], 0) << report.output;
        }
    }
}

// A view state that shows ellipsoids in a folder without a structure file: refused with
// a message, the picture made without them, and the settings file keeps its switch.
TEST(HeadlessRun, ViewStateSwitchesNeverReachTheSettings) {
    if (!haveDisplay()) GTEST_SKIP() << "the view is applied when a picture is drawn";
    const std::string matrix =
        " 1 0 0 0 0 1 0 0\n 0 0 1 0 0 0 -200 1\n 0.2 0.2 0.3 1 1 1\n ";
    TempDir work;
    const std::string settings = exampleSettings();  // Enable_Ellipsoids=NO, no xd.res in the folder
    writeFile(work / "kelvor.ini", settings);
    writeFile(work / "v.dat", matrix + "1 1 1 1 1 0 0 1 1 1 1 50 3\n ");
    RunResult r = runKelvor(work.path(), {"--batch", "--view", "v.dat", "--screenshot", "x.ppm"}, "", {}, 120);
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.err.find("The view state shows thermal ellipsoids, but this run read no structure file"),
              std::string::npos)
        << describe(r);
    EXPECT_EQ(r.err.find("not positive definite"), std::string::npos) << describe(r);
    EXPECT_EQ(readFile(work / "kelvor.ini"), settings);
    // The view state written with the picture shows what was drawn.
    EXPECT_NE(readFile(work / "mconf.dat").find(" 1 0 50 3\n"), std::string::npos) << readFile(work / "mconf.dat");
}

// FFmpeg's libraries are loaded when a movie is first made: the program does not need
// them to start (they and their codecs are most of the shared objects it would load).
TEST(HeadlessRun, FfmpegIsNotLoadedAtStart) {
    const testing_tools::CommandResult needed = testing_tools::runCommand(
        "readelf -d " + testing_tools::shellQuote(KELVOR_BINARY) + " | grep NEEDED");
    ASSERT_EQ(needed.status, 0);
    EXPECT_NE(needed.output.find("libGL"), std::string::npos) << needed.output;
    for (const char* library : {"libavcodec", "libavformat", "libavutil", "libswscale"})
        EXPECT_EQ(needed.output.find(library), std::string::npos) << library;
}

}  // namespace
}  // namespace kelvor::e2e
