// The JSON statistics file: it parses, carries the figures the console blocks print,
// writes null for undefined numbers and replaces an earlier file whole.
#include "output/stats_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/surface_arrays.h"
#include "surface/surface_descriptors.h"
#include "surface/value_statistics.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives each test a fresh folder of its own, so the tests can check that nothing but the expected
// file is in it.
class StatsJson : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in place, so this must be a writable array, and dir_
        // is taken from it only after the call.
        char pattern[] = "/tmp/kelvor_stats_json_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static json readJson(const fs::path& p) {
        std::ifstream in(p);
        return json::parse(in);  // throws (and fails the test) on malformed text
    }

    fs::path dir_;
};

// A 4 x 4 sheet of quads (A from the box centre) with one dip and one peak inside.
SurfaceArrays sheetWithDipAndPeak(const std::array<double, 3>& edges) {
    SurfaceArrays a;
    int id[5][5];
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            SurfaceVertex v{};
            // Positions are stored as fractions of the box with its centre at 0.5. For i = 1 and
            // an edge of 8 this is -1 / 8 + 0.5 = 0.375.
            v.position[0] = float((i - 2.0) / edges[0] + 0.5);
            v.position[1] = float((j - 2.0) / edges[1] + 0.5);
            v.position[2] = float(1.0 / edges[2] + 0.5);
            // Zero on the diagonal i == j, positive for i > j and negative for i < j: 5, 10 and 10
            // of the 25 vertices. The range is -0.04 to 0.04.
            v.value = 0.01f * float(i - j);
            // Taken before push_back(), when the size is still the index of the vertex about to be
            // added.
            id[i][j] = int(a.vertices.size());
            a.vertices.push_back(v);
        }
    // Vertex 1 * 5 + 3 = 8 at (-1, 1, 1) and, below, vertex 3 * 5 + 1 = 16 at (1, -1, 1). Both go
    // beyond the corner values of -0.04 and 0.04, so they are the extremes of the whole sheet, and
    // both keep their sign, so the 10 and 10 above still hold.
    a.vertices[id[1][3]].value = -0.05f;
    a.vertices[id[3][1]].value = 0.07f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            SurfacePolygon p{};
            p.count = 4;
            // The corners go round the quad. Taking them row by row would cross two edges and
            // spoil the area.
            const int c[4] = {id[i][j], id[i + 1][j], id[i + 1][j + 1], id[i][j + 1]};
            for (int k = 0; k < 4; ++k) p.vertices[k] = c[k];
            a.polygons.push_back(p);
        }
    return a;
}

// The descriptors are computed from the sheet, while the vertex statistics and volumes are set by
// hand. The writer must pass the latter through as given, so the tests can compare them with plain
// constants.
StatsReport sampleReport(const char* unitLabel) {
    StatsReport r;
    r.isoValue = 0.001f;
    r.grid = {40, 48, 64};
    // Powers of two, so the sheet's box fractions are exact in float.
    r.boxEdges = {8.0, 16.0, 32.0};
    r.isoGridPath = "dens.cube";
    r.mapGridPath = "esp.cube";
    r.descriptors = computeSurfaceDescriptors(sheetWithDipAndPeak(r.boxEdges), r.boxEdges, 1.0, unitLabel);
    ValueStatistics& s = r.vertexStatistics;
    s.computed = true;
    // Counts, indices and positions match the sheet: 25 vertices, 10 of each sign, dip at index 8,
    // peak at index 16.
    s.vertexCount = 25;
    s.positiveCount = 10;
    s.negativeCount = 10;
    s.hasExtremes = true;
    s.minIndex = 8;
    s.maxIndex = 16;
    s.minValue = -0.05;
    s.maxValue = 0.07;
    s.minPositionXd = {-1, 1, 1};
    s.maxPositionXd = {1, -1, 1};
    s.positiveMean = 0.0231;
    s.negativeMean = -0.0213;
    s.averageDeviation = 0.0187;
    s.sigma2Plus = 0.000412;
    s.sigma2Minus = 0.000233;
    // The sum of the two values above; the balance follows as 0.000412 * 0.000233 / 0.000645^2 =
    // 0.2307.
    s.sigma2Total = 0.000645;
    s.balance = 0.2307;
    VolumeSums v;
    v.isoLevel = 0.001f;
    v.voxelVolume = 0.002f;
    // The volumes and populations have exact binary fractions, so they can be compared with ==
    // after the trip through float and JSON text.
    v.volumeLower = 110.5f;
    v.volumeUpper = 120.25f;
    v.volumeEstimate = 115.375f;
    v.volumeCornerWeighted = 114.0f;
    v.lowerPopulation = 23.5f;
    v.upperPopulation = 24.5f;
    r.volumes.push_back(v);
    return r;
}

std::string printedBlock(const SurfaceDescriptors& d) {
    char* text = nullptr;
    std::size_t size = 0;
    // The text and its size are valid only once the stream is closed. The buffer then belongs to
    // the caller, who must free() it.
    std::FILE* out = open_memstream(&text, &size);
    printSurfaceDescriptors(d, out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

// The number printed after `label` in `text`.
double printedNumber(const std::string& text, const std::string& label) {
    // Finds the first occurrence only, so a label needs enough of its surroundings to be unique: "
    // PI = " with its leading space does not match inside " MPI = ".
    const std::size_t at = text.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    // The EXPECT above does not return, so this keeps npos out of the pointer arithmetic. NAN
    // fails any later comparison as well.
    if (at == std::string::npos) return NAN;
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

void expectSamePrinted(double printed, const json& value, const std::string& what) {
    // Leaves only this helper, so the caller goes on with its other figures. Without it
    // get<double>() would throw on a null.
    ASSERT_TRUE(value.is_number()) << what;
    const double v = value.get<double>();
    // The relative part allows for the digits lost in printing; the small absolute part keeps the
    // tolerance above zero when the value is 0.
    EXPECT_NEAR(printed, v, 1e-5 * std::fabs(v) + 1e-12) << what;
}

TEST_F(StatsJson, FileParsesAndHoldsThePrintedFigures) {
    const StatsReport r = sampleReport("e/bohr");
    const fs::path path = dir_ / "stats.json";
    const Expected<void> written = writeStatsJson(path.string(), r);
    ASSERT_TRUE(written) << written.error().message;
    const json j = readJson(path);

    EXPECT_EQ(j.at("iso_value").get<double>(), 0.001);  // as typed, not 0.0010000000475
    EXPECT_EQ(j.at("grid"), json({40, 48, 64}));
    EXPECT_EQ(j.at("iso_grid"), "dens.cube");
    EXPECT_EQ(j.at("map_grid"), "esp.cube");
    // The report sets no second iso value, and the key is still written.
    EXPECT_TRUE(j.at("iso_value2").is_null());
    EXPECT_EQ(j.at("units").at("label"), "e/bohr");
    EXPECT_EQ(j.at("units").at("factor").get<double>(), 1.0);
    EXPECT_EQ(j.at("units").at("kcal_per_mol_per_unit").get<double>(), 627.5095);

    // The new block's console figures and the file's agree to the printed precision.
    const std::string text = printedBlock(r.descriptors);
    const json& a = j.at("area_weighted");
    expectSamePrinted(printedNumber(text, " Surface area = "), a.at("area"), "area");
    expectSamePrinted(printedNumber(text, "(positive "), a.at("area_positive"), "area+");
    expectSamePrinted(printedNumber(text, ", negative "), a.at("area_negative"), "area-");
    expectSamePrinted(printedNumber(text, " VS = "), a.at("VS"), "VS");
    expectSamePrinted(printedNumber(text, " VS+= "), a.at("VS_plus"), "VS+");
    expectSamePrinted(printedNumber(text, " VS-= "), a.at("VS_minus"), "VS-");
    expectSamePrinted(printedNumber(text, " PI = "), a.at("PI"), "PI");
    expectSamePrinted(printedNumber(text, " sigma square + = "), a.at("sigma2_plus"), "s2+");
    expectSamePrinted(printedNumber(text, " sigma square - = "), a.at("sigma2_minus"), "s2-");
    expectSamePrinted(printedNumber(text, " sigma square total = "), a.at("sigma2_tot"), "s2tot");
    expectSamePrinted(printedNumber(text, " nu = "), a.at("nu"), "nu");
    expectSamePrinted(printedNumber(text, " nu * sigma square total = "), a.at("nu_sigma2_tot"), "nu s2tot");
    // 16 quads of 1 x 1 give 16; the margin covers float rounding of the positions.
    EXPECT_GT(a.at("area").get<double>(), 15.99);  // 4 x 4 A sheet
    EXPECT_NEAR(j.at("area_weighted_kcal_per_mol").at("VS_plus").get<double>(),
                a.at("VS_plus").get<double>() * 627.5095, 1e-9);
    EXPECT_EQ(j.at("local_minima_count"), r.descriptors.localMinimumCount);
    EXPECT_EQ(j.at("local_maxima_count"), r.descriptors.localMaximumCount);

    // The extrema: the dip at (-1, 1, 1) A and the peak at (1, -1, 1) A.
    std::vector<std::array<double, 5>> printedExtrema;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::array<double, 5> e;
        // Picks the extremum lines out of the block: only a line that yields all five numbers,
        // value, kcal/mol and x, y, z, is kept.
        if (std::sscanf(l.c_str(), "  %lf e/bohr (%lf kcal/mol) @ %lf %lf %lf", &e[0], &e[1], &e[2], &e[3], &e[4]) == 5)
            printedExtrema.push_back(e);
    }
    const json& minima = j.at("local_minima");
    const json& maxima = j.at("local_maxima");
    // Must hold before the loop below, which indexes printedExtrema without a check of its own.
    ASSERT_EQ(printedExtrema.size(), minima.size() + maxima.size());
    ASSERT_GE(minima.size(), 1u);
    ASSERT_GE(maxima.size(), 1u);
    // The dip must come first in its list. The sheet stores -0.05 as a float, which is about
    // 7.5e-10 off as a double and so just within the tolerance.
    EXPECT_NEAR(minima[0].at("value").get<double>(), -0.05, 1e-9);
    EXPECT_NEAR(maxima[0].at("value").get<double>(), 0.07, 1e-9);
    const double expectedMin[3] = {-1, 1, 1}, expectedMax[3] = {1, -1, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(minima[0].at("position")[k].get<double>(), expectedMin[k], 1e-5);
        EXPECT_NEAR(maxima[0].at("position")[k].get<double>(), expectedMax[k], 1e-5);
    }
    // Runs on across both lists, so the console must print the minima first and then the maxima,
    // each in the order of the file.
    std::size_t n = 0;
    for (const json* list : {&minima, &maxima})
        for (const json& e : *list) {
            const auto& p = printedExtrema[n++];
            expectSamePrinted(p[0], e.at("value"), "extremum value");
            EXPECT_NEAR(p[1], e.at("kcal_per_mol").get<double>(), 1e-4);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[2 + k], e.at("position")[k].get<double>(), 1e-5);
        }

    // The original block's figures and the volume report come through as given.
    const json& vs = j.at("vertex_statistics");
    char* original = nullptr;
    std::size_t originalSize = 0;
    std::FILE* out = open_memstream(&original, &originalSize);
    // This block is printed from the hand-set statistics, not from the descriptors, and has labels
    // of its own.
    printValueStatistics(r.vertexStatistics, "e/bohr", out);
    std::fclose(out);
    const std::string originalText(original, originalSize);
    std::free(original);
    struct Printed {
        const char* label;
        const char* key;
    };
    // 5e-7 is half a unit in the sixth decimal, the most that rounding to six decimals can change.
    for (const Printed& p : {Printed{"VS+= ", "VS_plus"}, Printed{"VS-= ", "VS_minus"}, Printed{"PI= ", "PI"},
                             Printed{"sigma square + = ", "sigma2_plus"}, Printed{"sigma square - = ", "sigma2_minus"},
                             Printed{"sigma square total = ", "sigma2_tot"}, Printed{" nu = ", "nu"}})
        EXPECT_NEAR(printedNumber(originalText, p.label), vs.at(p.key).get<double>(), 5e-7) << p.key;
    EXPECT_EQ(printedNumber(originalText, "Total number "), vs.at("N").get<double>());
    // The label ends in a line break, so the number read is the first one on the next line, the
    // minimum's value.
    EXPECT_EQ(printedNumber(originalText, "xd-grid-file coordinates of VS,min and VS,max\n"),
              vs.at("min").at("value").get<double>());
    EXPECT_EQ(vs.at("N"), 25);
    EXPECT_EQ(vs.at("n_positive"), 10);
    EXPECT_EQ(vs.at("min").at("value").get<double>(), -0.05);
    EXPECT_EQ(vs.at("max").at("position"), json({1.0, -1.0, 1.0}));
    EXPECT_EQ(vs.at("sigma2_minus").get<double>(), 0.000233);
    EXPECT_EQ(vs.at("nu").get<double>(), 0.2307);
    const json& vol = j.at("volume");
    EXPECT_EQ(vol.at("lower").get<double>(), 110.5);
    EXPECT_EQ(vol.at("estimate").get<double>(), 115.375);
    EXPECT_EQ(vol.at("upper").get<double>(), 120.25);
    EXPECT_EQ(vol.at("corner_weighted").get<double>(), 114.0);
    EXPECT_EQ(vol.at("population_lower").get<double>(), 23.5);
    EXPECT_EQ(vol.at("population_upper").get<double>(), 24.5);
    // The single entry appears in this list as well as under "volume".
    EXPECT_EQ(j.at("volumes").size(), 1u);
}

TEST_F(StatsJson, NoConversionAndAbsentFiguresAreNull) {
    // This unit has no conversion to kcal/mol, which is what empties the kcal/mol figures below.
    StatsReport r = sampleReport("e/Ang^3");
    // A default object has computed == false, so the whole block becomes null instead of a set of
    // zeros.
    r.vertexStatistics = ValueStatistics{};  // range from a file: no statistics
    r.volumes.clear();                       // a loaded surface
    r.storedSurfacePath = "surface.txt";
    // JSON has no NaN. Set after the descriptors were computed, so that only this figure is
    // undefined.
    r.descriptors.areaWeighted.balance = NAN;
    const nlohmann::ordered_json j = statsReportToJson(r);
    EXPECT_TRUE(j.at("units").at("kcal_per_mol_per_unit").is_null());
    EXPECT_TRUE(j.at("area_weighted_kcal_per_mol").is_null());
    // Inside an extremum the key is left out, whereas the blocks above keep theirs with a null. A
    // reader must cope with both.
    EXPECT_FALSE(j.at("local_minima").at(0).contains("kcal_per_mol"));
    EXPECT_TRUE(j.at("vertex_statistics").is_null());
    EXPECT_TRUE(j.at("volume").is_null());
    // Without volumes the list is empty but still a list; only the single "volume" is null.
    EXPECT_TRUE(j.at("volumes").empty());
    EXPECT_TRUE(j.at("area_weighted").at("nu").is_null());
    EXPECT_EQ(j.at("stored_surface"), "surface.txt");
    // Without kcal/mol there is no polar split; without atoms no table and no mass.
    EXPECT_TRUE(j.at("polarity").at("MPI_kcal_per_mol").is_null());
    EXPECT_TRUE(j.at("polarity").at("polar_area").is_null());
    // MPI in the surface's own unit needs no conversion and stays a number.
    EXPECT_TRUE(j.at("polarity").at("MPI").is_number());
    EXPECT_TRUE(j.at("atoms").empty());
    EXPECT_TRUE(j.at("molecular_mass").is_null());
}

TEST_F(StatsJson, DescriptorsHistogramAndAtomsAgreeWithThePrintedBlock) {
    StatsReport r = sampleReport("e/bohr");
    SurfaceMolecule molecule;
    // O sits on the dip and H on the peak. Q is 49 A above the sheet, so no part of the surface is
    // nearest to it, and its element has no known mass.
    molecule.atoms = {{"O", "O(1)", {-1, 1, 1}}, {"H", "H(1)", {1, -1, 1}}, {"Q", "Q9", {0, 0, 50}}};
    molecule.enclosedVolume = 114.0;
    // Replaces the descriptors of sampleReport(), which were computed without a molecule and so
    // have no atoms.
    r.descriptors = computeSurfaceDescriptors(sheetWithDipAndPeak(r.boxEdges), r.boxEdges, 1.0, "e/bohr",
                                              SurfaceAnalysisOptions{}, molecule);
    const fs::path path = dir_ / "stats.json";
    ASSERT_TRUE(writeStatsJson(path.string(), r));
    const json j = readJson(path);
    const std::string text = printedBlock(r.descriptors);
    const json& p = j.at("polarity");
    expectSamePrinted(printedNumber(text, " MPI = "), p.at("MPI"), "MPI");
    // The search starts at the MPI line, because "e/bohr = " might also match earlier in the text.
    expectSamePrinted(printedNumber(text.substr(text.find(" MPI = ")), "e/bohr = "), p.at("MPI_kcal_per_mol"),
                      "MPI kcal");
    expectSamePrinted(printedNumber(text, "kcal/mol) = "), p.at("nonpolar_area"), "nonpolar area");
    expectSamePrinted(printedNumber(text, "polar area = "), p.at("polar_area"), "polar area");
    expectSamePrinted(printedNumber(text, " Skewness total = "), p.at("skewness"), "skewness");
    // 23.060548 kcal/mol make one eV.
    EXPECT_NEAR(p.at("MPI_eV").get<double>(), p.at("MPI_kcal_per_mol").get<double>() / 23.060548, 1e-12);
    // Compared with a default object instead of a number, so a new default needs no change here.
    EXPECT_EQ(j.at("extrema_merge_distance").get<double>(), SurfaceAnalysisOptions{}.extremaMergeDistance);

    const json& h = j.at("area_histogram");
    // Bins are 2 kcal/mol wide but given in the surface's unit: 2 / 627.5095 = 0.003187 e/bohr.
    EXPECT_NEAR(h.at("bin_width").get<double>(), 2.0 / 627.5095, 1e-15);
    double sum = 0;
    for (const json& bin : h.at("bins")) {
        EXPECT_NEAR(bin.at("upper").get<double>() - bin.at("lower").get<double>(), h.at("bin_width").get<double>(), 1e-12);
        sum += bin.at("area").get<double>();
    }
    // The bins must add up to the full area, so no piece of surface may fall outside them or be
    // counted twice.
    EXPECT_NEAR(sum, j.at("area_weighted").at("area").get<double>(), 1e-9);

    const json& atoms = j.at("atoms");
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0].at("label"), "O(1)");
    // Here the value comes from the sheet's float, so the exact comparison needs the widened
    // -0.05f, not the double -0.05.
    EXPECT_EQ(atoms[0].at("min").at("value").get<double>(), double(-0.05f));
    EXPECT_EQ(atoms[1].at("max").at("value").get<double>(), double(0.07f));
    // O and H share the whole sheet between them, which leaves nothing for Q.
    EXPECT_NEAR(atoms[0].at("area").get<double>() + atoms[1].at("area").get<double>(),
                j.at("area_weighted").at("area").get<double>(), 1e-9);
    // An atom without surface keeps its row in the table, with nulls for its figures.
    EXPECT_TRUE(atoms[2].at("min").is_null());
    EXPECT_TRUE(atoms[2].at("mean").is_null());
    EXPECT_NE(text.find(" O(1) "), std::string::npos);
    // An element without a mass: no mass and no density, and the file says which.
    const json& m = j.at("molecular_mass");
    // One unknown element is enough to drop the total, although O and H have masses. The volume
    // does not depend on it and is still written.
    EXPECT_TRUE(m.at("mass").is_null());
    EXPECT_TRUE(m.at("density").is_null());
    EXPECT_EQ(m.at("unknown_elements"), json({"Q"}));
    EXPECT_EQ(m.at("volume").get<double>(), 114.0);
}

TEST_F(StatsJson, EmptySurfaceWritesAValidFile) {
    StatsReport r;
    r.descriptors = computeSurfaceDescriptors(SurfaceArrays{}, {1, 1, 1}, 1.0, "e/Ang");
    // hasExtremes stays false, so the block is written but its min is null. That differs from
    // computed == false, where the block itself is null.
    r.vertexStatistics.computed = true;  // statistics of zero vertices: no extremes to name
    const fs::path path = dir_ / "empty.json";
    ASSERT_TRUE(writeStatsJson(path.string(), r));
    const json j = readJson(path);
    EXPECT_TRUE(j.at("vertex_statistics").at("min").is_null());
    // An empty surface has a defined area of zero, not a null.
    EXPECT_EQ(j.at("area_weighted").at("area").get<double>(), 0.0);
    EXPECT_TRUE(j.at("local_minima").empty());
}

TEST_F(StatsJson, RewriteReplacesTheFileWhole) {
    const fs::path path = dir_ / "stats.json";
    {
        std::ofstream old(path);
        // If the file were overwritten without being cut to its new length, the remaining x
        // characters would make the parse throw.
        old << std::string(100000, 'x');  // longer than the new contents
    }
    StatsReport r = sampleReport("e/Ang");
    ASSERT_TRUE(writeStatsJson(path.string(), r));
    r.isoValue = 0.002f;
    // The second write goes over the writer's own output, not just a foreign file.
    ASSERT_TRUE(writeStatsJson(path.string(), r));
    EXPECT_EQ(readJson(path).at("iso_value").get<double>(), 0.002);
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
    // Counts every entry, so a temporary file under any other name would be noticed too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(StatsJson, FailuresNameTheFileAndLeaveNothingBehind) {
    const StatsReport r = sampleReport("e/Ang");
    struct Case {
        std::string path;
    };
    // A folder that does not exist, a path that is itself a folder, and an empty path. The message
    // must name the path as it was given.
    const Case cases[] = {{(dir_ / "missing" / "stats.json").string()}, {dir_.string()}, {""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Expected<void> written = writeStatsJson(c.path, r);
        ASSERT_FALSE(written);
        const std::string& error = written.error().message;
        EXPECT_NE(error.find("can't write statistics file " + c.path), std::string::npos) << error;
    }
    EXPECT_TRUE(fs::is_empty(dir_));
    // This name lies beside dir_, not in it, so the check above can't see it.
    EXPECT_FALSE(fs::exists(dir_.string() + ".part"));  // the directory case cleaned up
}

TEST_F(StatsJson, PathsThatAreNotUtf8AreWrittenWithoutFailing) {
    StatsReport r = sampleReport("e/Ang");
    // 0xE4 followed by a dot is not valid UTF-8, and the JSON library's default dump() throws on
    // such text, so the writer has to deal with it.
    r.isoGridPath = "dichte\xE4.grd";  // Latin-1 file name from another system
    const fs::path path = dir_ / "stats.json";
    ASSERT_TRUE(writeStatsJson(path.string(), r));
    const std::string name = readJson(path).at("iso_grid").get<std::string>();
    // Only the ASCII start is checked; what stands in for the odd byte is left open.
    EXPECT_EQ(name.rfind("dichte", 0), 0u);
}

}  // namespace
}  // namespace kelvor
