// Whole-program runs of the surface analysis on the bundled example: the per-atom table,
// the mass and density in the console and the statistics file, the analysis settings
// kept, and the extrema drawn into a batch picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "support/e2e_util.h"

namespace kelvor::e2e {
namespace {

// Pixels of the maxima markers' red (unlit, so no surface colour comes close).
long markerRedPixels(const Picture& p) {
    long n = 0;
    for (std::size_t i = 0; i + 2 < p.pixels.size(); i += 3) {
        const int r = p.pixels[i], g = p.pixels[i + 1], b = p.pixels[i + 2];
        n += r >= 230 && g <= 60 && b <= 60;
    }
    return n;
}

TEST(AnalysisRun, StatisticsShowThePerAtomTableMassAndSettings) {
    TempDir work;
    writeFile(work / "kelvor.ini",
              exampleSettings() + "Extrema_Merge_Distance[Ang]=0.5\nPolar_Threshold[kcal/mol]=12\n");
    const fs::path stats = work / "stats.json";
    RunResult r = runKelvor(work.path(), {"--batch", "--stats", stats.string()});
    ASSERT_EQ(r.status, 0) << describe(r);
    // The table after the block, labelled as the molecule shows its atoms.
    const auto block = r.out.find("Area-weighted surface statistics");
    const auto table = r.out.find("Surface by atom");
    ASSERT_NE(block, std::string::npos) << describe(r);
    ASSERT_NE(table, std::string::npos) << describe(r);
    EXPECT_LT(block, table);
    for (const char* label : {" C1 ", " O1 ", " N1 ", " H1 ", " H2 ", " H3 "})
        EXPECT_NE(r.out.find(label, table), std::string::npos) << label;
    // Formamide, CH3NO.
    EXPECT_NE(r.out.find("Molecular mass = 45.04"), std::string::npos) << describe(r);

    const nlohmann::json j = nlohmann::json::parse(readFile(stats));
    ASSERT_TRUE(j["atoms"].is_array());
    ASSERT_EQ(j["atoms"].size(), 6u);
    std::set<std::string> labels;
    double atomArea = 0;
    for (const auto& atom : j["atoms"]) {
        labels.insert(atom["label"].get<std::string>());
        atomArea += atom["area"].get<double>();
    }
    EXPECT_EQ(labels, (std::set<std::string>{"C1", "O1", "N1", "H1", "H2", "H3"}));
    // Every triangle belongs to one atom.
    EXPECT_NEAR(atomArea, j["area_weighted"]["area"].get<double>(), 1e-6 * atomArea);
    EXPECT_NEAR(j["molecular_mass"]["mass"].get<double>(), 45.041, 0.01);
    const double density = j["molecular_mass"]["density"].get<double>();
    EXPECT_GT(density, 0.5);
    EXPECT_LT(density, 3.0);
    // The settings reach the analysis and are written back.
    EXPECT_DOUBLE_EQ(j["extrema_merge_distance"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(j["polarity"]["polar_threshold_kcal_per_mol"].get<double>(), 12.0);
    const std::string saved = readFile(work / "kelvor.ini");
    EXPECT_NE(saved.find("\nExtrema_Merge_Distance[Ang]=0.5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\nPolar_Threshold[kcal/mol]=12\n"), std::string::npos) << saved;
}

TEST(AnalysisRun, IsoValueOutsideTheGridSaysWhyThereIsNoSurface) {
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Value=", "1000"}}));
    RunResult r = runKelvor(work.path(), {"--batch"});
    EXPECT_NE(r.err.find("The surface has no vertex: the iso value 1000 lies outside the grid's values ["),
              std::string::npos)
        << describe(r);
}

TEST(AnalysisRun, BatchPictureShowsTheExtremaWhenTheSettingAsks) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TempDir plainDir, markedDir;
    writeFile(plainDir / "kelvor.ini", exampleSettings());
    writeFile(markedDir / "kelvor.ini", exampleSettings() + "Show_Extrema=1\n");
    RunResult plain = runKelvor(plainDir.path(), {"--batch", "--screenshot", (plainDir / "shot.ppm").string()});
    RunResult marked = runKelvor(markedDir.path(), {"--batch", "--screenshot", (markedDir / "shot.ppm").string()});
    ASSERT_EQ(plain.status, 0) << describe(plain);
    ASSERT_EQ(marked.status, 0) << describe(marked);
    const auto a = readPpmPicture(plainDir / "shot.ppm");
    const auto b = readPpmPicture(markedDir / "shot.ppm");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    // Not blank: more than the background colour.
    std::set<std::array<unsigned char, 3>> colours;
    for (std::size_t i = 0; i + 2 < b->pixels.size() && colours.size() < 100; i += 3 * 97)
        colours.insert({b->pixels[i], b->pixels[i + 1], b->pixels[i + 2]});
    EXPECT_GE(colours.size(), 20u);
    EXPECT_NE(a->pixels, b->pixels);
    // A red maximum marker of a few hundred pixels appears only with the setting.
    EXPECT_LT(markerRedPixels(*a), 20);
    EXPECT_GT(markerRedPixels(*b), 100);
    // The setting is kept.
    EXPECT_NE(readFile(markedDir / "kelvor.ini").find("\nShow_Extrema=1\n"), std::string::npos);
}

}  // namespace
}  // namespace kelvor::e2e
