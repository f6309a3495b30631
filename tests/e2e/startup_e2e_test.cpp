// Whole-program runs of kelvor from start-up to exit: command line, grid dialog,
// exit statuses 0, 1, 2, 3 and 9, the farewell and the settings file written at exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>

#include <nlohmann/json.hpp>

#include "support/cell_grid_fixtures.h"
#include "support/e2e_util.h"

namespace kelvor::e2e {
namespace {

const std::string kFarewell =
    "Und Tschuess\n[Good Bye!]\nKelvor has been terminated.\nThank you for using!\nGood Bye! _0_ _0_ _0_ _0_\n"
    "Saving kelvor.ini ...\n";

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The full run: a grid found through the dialog, an iso value and an unknown word
// on the command line, batch mode. The settings written at exit name the chosen
// grid and hold the command-line iso value beside the one of the settings file.
TEST(StartupRun, RunsToTheEndAndWritesTheSettings) {
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", "missing_rho.grd"}}));
    const std::string chosen = examplePath("formamide_rho.grd");
    RunResult r = runKelvor(work.path(), {"0.01", "abc", "--batch"}, chosen + "\n");

    ASSERT_EQ(r.status, 0) << describe(r);
    const std::string home = work.path().string();
    EXPECT_EQ(r.out.rfind("Searching for Atomcolors.dat in Working Directory,\nin \"" + home +
                              "/Documents\"\nand finaly in \"/usr/local/share\\Kelvor\".\n\"" + home +
                              "/.kelvor/Atomcolors.dat\"\nand \"/usr/local/share/kelvor/Atomcolors.dat\" not found. "
                              "Now Kelvor uses default values.\n"
                              "Path to iso-grid: \"missing_rho.grd\"\n"
                              "Path to map-grid: \"" + examplePath("formamide_esp.grd") + "\"\n"
                              "Iso-value: \"0.006748\"\n",
                          0),
              0u)
        << describe(r);
    EXPECT_NE(r.err.find("unknown option! abc (known are: 0.5 (for Iso-Value))\n"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("Open missing_rho.grd\n  file types: *.grd-file (*.grd), grid-files (*.grd;*.cube;*.cub;*.xsf;"
                         "*.bxsf;*.ccp4;*.map;*.mrc;*.vasp;*CHGCAR*;*CHG*;*LOCPOT*;*ELFCAR*;*PARCHG*;*AECCAR*), "
                         "all-files (*.*)\n"),
              std::string::npos)
        << describe(r);
    // Batch mode: the console farewell, but no message box.
    EXPECT_TRUE(endsWith(r.out, "\nUnd Tschuess\nSaving kelvor.ini ...\n")) << describe(r);
    EXPECT_EQ(r.out.find("Good Bye!"), std::string::npos);

    EXPECT_EQ(readFile(work / "kelvor.ini"),
              exampleSettings({{"Iso_Grid=", chosen}, {"Iso_Value=", "0.010000 0.006748"}}));
}

// A grid path that does not open is named with the reason before anything is asked. In
// a batch run a file that is there but cannot be read ends the run with status 1; a
// missing one still asks, and the empty answer cancels with status 2.
TEST(StartupRun, GridThatDoesNotOpenSaysWhy) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* message;
        int status;
    } cases[] = {
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "grid cannot be read: it is a folder.\n", 1},
        {"loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         "grid cannot be read: its symbolic links form a loop.\n", 1},
        {"missing", [](const fs::path&) {}, "grid cannot be read: it does not exist.\nOpen grid\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        c.make(work / "grid");
        writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", "grid"}}));
        RunResult r = runKelvor(work.path(), {"--batch"});
        EXPECT_EQ(r.status, c.status) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << describe(r);
        if (c.status == 1) {
            EXPECT_EQ(r.err.find("Open "), std::string::npos) << describe(r);
        }
    }
}

// One crystal density (an orthogonal cell) written as a CHGCAR, an XSF file, a CCP4 map
// and a cube file, each run as IsoGrid and MapGrid: every run ends normally, says how it
// read the file, and gives the same surface and the same statistics.
TEST(StartupRun, CrystalGridFormatsGiveTheSameSurface) {
    const kelvor::test::CellField field{6.0, 6.5, 7.0, 90.0, {24, 26, 28},
                                        {{"C", 6, {0.4, 0.5, 0.5}}, {"O", 8, {0.6, 0.5, 0.5}}}};
    struct Case {
        const char* file;
        std::string text;
        const char* said;  // a line the run prints about the file
    };
    const Case cases[] = {
        {"CHGCAR", kelvor::test::chgcarText(field), "CHGCAR: values divided by the cell volume (273 Ang^3)"},
        {"cell.xsf", kelvor::test::xsfText(field), "the repeated last points are dropped (24 x 26 x 28 points, periodic)"},
        {"density.map", kelvor::test::ccp4Bytes(field), "a map holds no atoms; the grid is shown without them"},
        {"density.cube", kelvor::test::cubeText(field), "Gauss_end"},
    };
    std::optional<nlohmann::json> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir work;
        writeFile(work / c.file, c.text);
        writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", c.file},
                                                        {"Map_Grid=", c.file},
                                                        {"Iso_Value=", "0.05"},
                                                        {"Enable_Ellipsoids=", "NO"}}));
        RunResult r = runKelvor(work.path(), {"--batch", "--stats", "stats.json"});
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("24 26 28 0 0 0 6 6.5 7"), std::string::npos) << describe(r);
        EXPECT_NE(r.out.find(c.said), std::string::npos) << describe(r);
        nlohmann::json stats = nlohmann::json::parse(readFile(work / "stats.json"));
        stats.erase("units");  // each format names its own
        stats.erase("iso_grid");
        stats.erase("map_grid");
        stats.erase("box_edges");  // the cube's bohr give the last bits of its edges
        if (!first) {
            first = stats;
            EXPECT_GT(stats["surface"]["vertex_count"].get<int>(), 500);
        } else {
            EXPECT_EQ(stats["surface"], (*first)["surface"]);
            EXPECT_EQ(stats["grid"], (*first)["grid"]);
        }
    }
}

// A batch run on one grid file (named `file`, holding `text`) given as both grids, at the
// iso value exp(-4 R) that makes the sphere of radius R around a CellField atom of decay 4;
// its statistics are empty when the run wrote none.
struct SphereRun {
    RunResult result;
    nlohmann::json stats;
};
SphereRun runSphereFile(const std::string& file, const std::string& text, double radius) {
    char level[32];
    std::snprintf(level, sizeof level, "%.7f", std::exp(-4 * radius));
    TempDir work;
    writeFile(work / file, text);
    writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", file},
                                                    {"Map_Grid=", file},
                                                    {"Iso_Value=", std::string(level) + " " + level},
                                                    {"Enable_Ellipsoids=", "NO"}}));
    SphereRun run{runKelvor(work.path(), {"--batch", "--stats", "stats.json"}), {}};
    if (run.result.status == 0) run.stats = nlohmann::json::parse(readFile(work / "stats.json"));
    return run;
}

// One atom density exp(-4 r) in the middle of skewed cells, written as a cube file, a
// CHGCAR, an XSF file and (for cells in the crystallographic setting) a CCP4 map: the
// surface at exp(-4 R) is the sphere of radius R in the true cell, so its area is within
// 1 % of 4 pi R^2, the volume bracket holds 4/3 pi R^3, and the formats agree.
TEST(StartupRun, SkewedCellsInEveryFormatGiveTheTrueSphere) {
    using kelvor::test::CellField;
    const CellField::Atom atom{"C", 6, {0.5, 0.5, 0.5}};
    CellField monoclinic{4.0, 4.4, 4.2, 110.0, {40, 44, 42}, {atom}};
    CellField triclinic{4.0, 4.4, 4.2, 100.0, {40, 44, 42}, {atom}};
    triclinic.alpha = 75.0;
    triclinic.gamma = 115.0;
    CellField faceCentred{0, 0, 0, 90.0, {44, 44, 44}, {atom}};
    faceCentred.explicitLattice = {{{0, 3.0, 3.0}, {3.0, 0, 3.0}, {3.0, 3.0, 0}}};
    CellField leftHanded{0, 0, 0, 90.0, {40, 44, 42}, {atom}};
    leftHanded.explicitLattice = {{{4.0, 0, 0}, {0.8, 0, -4.2}, {0, 4.4, 0}}};
    const double radius = 0.6;
    struct Case {
        const char* name;
        CellField* field;
        bool withMap;
    };
    const Case cells[] = {{"monoclinic", &monoclinic, true},
                          {"triclinic", &triclinic, true},
                          {"face-centred", &faceCentred, false},
                          {"left-handed", &leftHanded, false}};
    const double area = 4 * M_PI * radius * radius, volume = area * radius / 3;
    for (const Case& cell : cells) {
        cell.field->decay = 4.0;
        std::vector<std::pair<std::string, std::string>> files = {{"cell.cube", kelvor::test::cubeText(*cell.field)},
                                                                  {"CHGCAR", kelvor::test::chgcarText(*cell.field)},
                                                                  {"cell.xsf", kelvor::test::xsfText(*cell.field)}};
        if (cell.withMap) files.push_back({"cell.map", kelvor::test::ccp4Bytes(*cell.field)});
        std::optional<double> firstArea;
        for (const auto& [file, text] : files) {
            SCOPED_TRACE(std::string(cell.name) + " " + file);
            const SphereRun run = runSphereFile(file, text, radius);
            ASSERT_EQ(run.result.status, 0) << describe(run.result);
            EXPECT_EQ(run.result.err.find("not along x, y and z"), std::string::npos) << describe(run.result);
            const nlohmann::json& stats = run.stats;
            const double a = stats["area_weighted"]["area"].get<double>();
            EXPECT_NEAR(a, area, 0.01 * area);
            const nlohmann::json& v = stats["volumes"].back();
            EXPECT_LT(v["lower"].get<double>(), volume);
            EXPECT_GT(v["upper"].get<double>(), volume);
            EXPECT_NEAR(v["voxel_volume"].get<double>() * cell.field->n[0] * cell.field->n[1] * cell.field->n[2],
                        cell.field->volume(), 1e-4 * cell.field->volume());
            if (!firstArea)
                firstArea = a;
            else
                EXPECT_NEAR(a, *firstArea, 1e-4 * area);
        }
    }
}

// An atom on the corner of a periodic cell (CHGCAR, XSF crystal, whole-cell map): the
// surface is closed across the cell's faces, so its eight pieces make one whole sphere
// (area within 1 % of 4 pi R^2, volume bracket around 4/3 pi R^3), the run says the
// figures are those of one cell, and no face is reported open.
TEST(StartupRun, PeriodicGridsAreClosedAcrossTheCell) {
    using kelvor::test::CellField;
    CellField field{4.0, 4.4, 4.2, 100.0, {40, 44, 42}, {{"C", 6, {0.02, 0.97, 0.01}}}};
    field.alpha = 75.0;
    field.gamma = 115.0;
    field.decay = 4.0;
    const double radius = 0.6;
    const double area = 4 * M_PI * radius * radius, volume = area * radius / 3;
    const std::pair<const char*, std::string> files[] = {{"CHGCAR", kelvor::test::chgcarText(field)},
                                                         {"cell.xsf", kelvor::test::xsfText(field)},
                                                         {"cell.map", kelvor::test::ccp4Bytes(field)}};
    for (const auto& [file, text] : files) {
        SCOPED_TRACE(file);
        const SphereRun run = runSphereFile(file, text, radius);
        const RunResult& r = run.result;
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_NE(r.out.find("The grid is periodic: the surface is closed across the cell's faces"), std::string::npos)
            << describe(r);
        EXPECT_EQ(r.out.find("touches the grid's boundary"), std::string::npos) << describe(r);
        const nlohmann::json& stats = run.stats;
        EXPECT_NEAR(stats["area_weighted"]["area"].get<double>(), area, 0.01 * area);
        const nlohmann::json& v = stats["volumes"].back();
        EXPECT_LT(v["lower"].get<double>(), volume);
        EXPECT_GT(v["upper"].get<double>(), volume);
        EXPECT_FALSE(v["open"].get<bool>());
    }
}

// A surface stored from a periodic triclinic CHGCAR records its cell: loaded again with
// that grid it gives the build's statistics; loaded with a grid of another cell it is
// named with its cell line and the surface is computed from that grid.
TEST(StartupRun, StoredSurfaceRecordsItsCell) {
    using kelvor::test::CellField;
    CellField field{4.0, 4.4, 4.2, 100.0, {20, 22, 21}, {{"C", 6, {0.02, 0.97, 0.01}}}};
    field.alpha = 75.0;
    field.gamma = 115.0;
    field.decay = 4.0;
    CellField other = field;
    other.gamma = 110.0;
    TempDir work;
    writeFile(work / "CHGCAR", kelvor::test::chgcarText(field));
    writeFile(work / "other.vasp", kelvor::test::chgcarText(other));
    char level[32];
    std::snprintf(level, sizeof level, "%.7f", std::exp(-4 * 0.6));
    const auto settings = [&](const std::string& grid, const std::string& storeKey) {
        return exampleSettings({{"Iso_Grid=", grid},
                                {"Map_Grid=", grid},
                                {"Iso_Value=", std::string(level) + " " + level},
                                {"Enable_Ellipsoids=", "NO"},
                                {storeKey, "stored.txt"}});
    };
    writeFile(work / "kelvor.ini", settings("CHGCAR", "Store_Surface="));
    const RunResult built = runKelvor(work.path(), {"--batch", "--stats", "built.json"});
    ASSERT_EQ(built.status, 0) << describe(built);
    const std::string stored = readFile(work / "stored.txt");
    const std::size_t lastLine = stored.rfind('\n', stored.size() - 2) + 1;
    EXPECT_EQ(stored.compare(lastLine, 31, "! cell 20 22 21 periodic 1 step"), 0) << stored.substr(lastLine);
    const nlohmann::json a = nlohmann::json::parse(readFile(work / "built.json"));

    writeFile(work / "kelvor.ini", settings("CHGCAR", "Use_Stored_Surface="));
    const RunResult loaded = runKelvor(work.path(), {"--batch", "--stats", "loaded.json"});
    ASSERT_EQ(loaded.status, 0) << describe(loaded);
    EXPECT_EQ(loaded.err.find("stored.txt"), std::string::npos) << describe(loaded);
    const nlohmann::json b = nlohmann::json::parse(readFile(work / "loaded.json"));
    const double area = a["area_weighted"]["area"].get<double>();
    EXPECT_NEAR(b["area_weighted"]["area"].get<double>(), area, 1e-5 * area);
    EXPECT_EQ(b["vertex_statistics"]["N"], a["vertex_statistics"]["N"]);
    EXPECT_NEAR(b["vertex_statistics"]["VS_plus"].get<double>(), a["vertex_statistics"]["VS_plus"].get<double>(), 1e-7);

    writeFile(work / "kelvor.ini", settings("other.vasp", "Use_Stored_Surface="));
    const RunResult refused = runKelvor(work.path(), {"--batch", "--stats", "refused.json"});
    ASSERT_EQ(refused.status, 0) << describe(refused);
    const std::size_t lines = static_cast<std::size_t>(std::count(stored.begin(), stored.end(), '\n'));
    EXPECT_NE(refused.err.find("stored.txt:" + std::to_string(lines) +
                               ": the surface was stored from a grid of 20 x 22 x 21 points"),
              std::string::npos)
        << describe(refused);
    EXPECT_NE(refused.err.find("The stored surface is not used; the surface is computed from the grid."),
              std::string::npos);
    const nlohmann::json c = nlohmann::json::parse(readFile(work / "refused.json"));
    EXPECT_FALSE(c["volumes"].empty());  // computed, not loaded
}

TEST(StartupRun, UnusableGridEndsWithStatusOneThroughTheExitActions) {
    TempDir work;
    writeFile(work / "bad.grd", "this is not a grid file\n");
    writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", "bad.grd"}, {"Regular_Iterations=", "3"}}));
    RunResult r = runKelvor(work.path());

    ASSERT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("bad.grd"), std::string::npos) << describe(r);
    EXPECT_TRUE(endsWith(r.out, kFarewell)) << describe(r);
    EXPECT_EQ(readFile(work / "kelvor.ini"),
              exampleSettings({{"Iso_Grid=", "bad.grd"}, {"Regular_Iterations=", "3"}}));
}

TEST(StartupRun, CancelledGridDialogEndsWithStatusTwo) {
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings({{"Map_Grid=", "missing_esp.grd"}}));
    RunResult r = runKelvor(work.path(), {"0.02"}, "\n");

    ASSERT_EQ(r.status, 2) << describe(r);
    EXPECT_NE(r.err.find("Open missing_esp.grd\n"), std::string::npos) << describe(r);
    EXPECT_TRUE(endsWith(r.out, kFarewell)) << describe(r);
    EXPECT_EQ(readFile(work / "kelvor.ini"),
              exampleSettings({{"Map_Grid=", "missing_esp.grd"}, {"Iso_Value=", "0.020000 0.006748"}}));
}

TEST(StartupRun, NoSettingsFileAndAChoiceThatDoesNotOpenEndsWithStatusNine) {
    TempDir work;
    // A socket exists, so the chooser takes it, but it does not open as a file.
    const std::string socketPath = (work / "sock").string();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    RunResult r = runKelvor(work.path(), {}, socketPath + "\n");
    close(fd);

    ASSERT_EQ(r.status, 9) << describe(r);
    EXPECT_EQ(r.err.rfind("Open " + work.path().string() + "/.kelvor/kelvor.ini\n", 0), 0u) << describe(r);
    // Nothing was registered yet: no farewell, no settings file.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(work / "kelvor.ini"));
}

// Without a window system the viewer's run ends before the grids are read, with a
// status of its own and the reason; nothing was done, so no exit action runs and the
// settings file is left as it was. (A batch run needs no window system: it computes,
// or draws its pictures offscreen; this one goes on to its grid, which is unusable.)
TEST(StartupRun, NoWindowSystemEndsWithStatusThreeBeforeTheGrids) {
    struct Case {
        const char* display;
        const char* reason;
    };
    const Case cases[] = {
        {kUnset, "DISPLAY is not set"},
        {"", "DISPLAY is not set"},
        {":9731", "cannot open the X display \":9731\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display == kUnset ? "unset" : c.display);
        TempDir work;
        // A grid that would fail to read (status 1) shows that the display is asked first.
        const std::string settings = exampleSettings({{"Iso_Grid=", "bad.grd"}});
        writeFile(work / "bad.grd", "not a grid\n");
        writeFile(work / "kelvor.ini", settings);
        RunResult r = runKelvor(work.path(), {"--batch", "--screenshot", "x.png"}, "", {{"DISPLAY", c.display}}, 60);
        ASSERT_EQ(r.status, 1) << describe(r);
        EXPECT_NE(r.err.find("bad.grd"), std::string::npos) << describe(r);
        EXPECT_FALSE(fs::exists(work / "x.png"));
        writeFile(work / "kelvor.ini", settings);
        r = runKelvor(work.path(), {}, "", {{"DISPLAY", c.display}}, 60);

        ASSERT_EQ(r.status, 3) << describe(r);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find("bad.grd"), std::string::npos) << describe(r);
        EXPECT_EQ(r.out.find("Und Tschuess"), std::string::npos) << describe(r);
        EXPECT_EQ(readFile(work / "kelvor.ini"), settings);
    }
}

TEST(StartupRun, VersionAndHelpNeedNoSettings) {
    TempDir work;
    RunResult r = runKelvor(work.path(), {"--version"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out.rfind("kelvor ", 0), 0u);
    EXPECT_EQ(r.out.find("unknown"), std::string::npos) << r.out;
    r = runKelvor(work.path(), {"--help"});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out.rfind("Usage: kelvor", 0), 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(work / "kelvor.ini"));
}

}  // namespace
}  // namespace kelvor::e2e
