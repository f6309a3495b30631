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
// Pixels of the maximum markers: the high end of the built-in gradient, (0.6, 0, 0.9),
// drawn flat and opaque (the surface there is lit and blended).
long markerMaximumPixels(const Picture& p) {
    long n = 0;
    for (std::size_t i = 0; i + 2 < p.pixels.size(); i += 3) {
        const int r = p.pixels[i], g = p.pixels[i + 1], b = p.pixels[i + 2];
        n += std::abs(r - 153) <= 3 && g <= 4 && std::abs(b - 230) <= 3;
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
    // A maximum marker of a few hundred pixels, in the colour of the map's high end,
    // appears only with the setting.
    EXPECT_LT(markerMaximumPixels(*a), 20);
    EXPECT_GT(markerMaximumPixels(*b), 100);
    // The setting is kept.
    EXPECT_NE(readFile(markedDir / "kelvor.ini").find("\nShow_Extrema=1\n"), std::string::npos);
}

// A series of molecules drawn with one --range shares one colour scale: the range
// files of two runs on different grids agree to the digit; with the diverging map the
// legend's zero is the neutral white; the run's map and range are not saved.
TEST(AnalysisRun, SharedRangeAndDivergingMapAcrossRuns) {
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    TempDir espDir, rhoDir;
    writeFile(espDir / "kelvor.ini", exampleSettings());
    // The second "molecule": the density mapped onto itself, values of another range.
    writeFile(rhoDir / "kelvor.ini", exampleSettings({{"Map_Grid=", examplePath("formamide_rho.grd")}}));
    const std::vector<std::string> common = {"--batch", "--colour-map", "rwb", "--range", "-0.05", "0.05"};
    auto args = [&common](const fs::path& shot) {
        std::vector<std::string> a = common;
        a.push_back("--screenshot");
        a.push_back(shot.string());
        return a;
    };
    RunResult esp = runKelvor(espDir.path(), args(espDir / "shot.ppm"));
    RunResult rho = runKelvor(rhoDir.path(), args(rhoDir / "shot.ppm"));
    ASSERT_EQ(esp.status, 0) << describe(esp);
    ASSERT_EQ(rho.status, 0) << describe(rho);
    EXPECT_EQ(readFile(espDir / "minmax.out"), " -0.050000000745   0.050000000745\n");
    EXPECT_EQ(readFile(rhoDir / "minmax.out"), readFile(espDir / "minmax.out"));
    EXPECT_EQ(readFile(espDir / "kelvor.ini").find("Colour_Map"), std::string::npos);

    const auto picture = readPpmPicture(espDir / "shot.ppm");
    ASSERT_TRUE(picture);
    // The bar's step of value 0 (step 128 of 256, y = 0.55 + 128 * 0.00156 of the height).
    const int x = static_cast<int>(0.11 * 70);
    const int row = picture->height - 1 - static_cast<int>((0.55 + 128 * 0.00156) * picture->height);
    const std::size_t at = 3 * (static_cast<std::size_t>(row) * picture->width + x);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(picture->pixels[at + c], 247, 4) << "channel " << c;
    // Near the low end the bar is the map's dark red.
    const int lowRow = picture->height - 1 - static_cast<int>((0.55 + 3 * 0.00156) * picture->height);
    const std::size_t low = 3 * (static_cast<std::size_t>(lowRow) * picture->width + x);
    EXPECT_GT(picture->pixels[low], 90);
    EXPECT_LT(picture->pixels[low + 1], 20);
    EXPECT_LT(picture->pixels[low + 2], 45);
}

}  // namespace
}  // namespace kelvor::e2e
