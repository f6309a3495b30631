// Replays the fuzz corpora through the checks of every reader and parser, without
// libFuzzer: the seed files (cut down from real data) and every input that ever broke a
// reader (fuzz/regressions) must parse without a crash or sanitizer report and leave a
// sound result.
#include "checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace kelvor::fuzz {

// Test names and messages show the reader's name instead of the bytes of the entry.
void PrintTo(const FuzzInput& input, std::ostream* os) { *os << input.name; }

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(KELVOR_SOURCE_DIR) / "fuzz";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class Replay : public ::testing::TestWithParam<FuzzInput> {};

TEST_P(Replay, CorpusAndRegressionCasesParseSoundly) {
    const FuzzInput& input = GetParam();
    const std::vector<fs::path> seeds = filesIn(kFuzzDir / "corpus" / input.name);
    EXPECT_FALSE(seeds.empty()) << "no seed corpus for " << input.name;
    std::vector<fs::path> all = seeds;
    for (const fs::path& p : filesIn(kFuzzDir / "regressions" / input.name)) all.push_back(p);
    for (const fs::path& p : all) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(input.check(readFile(p)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(EveryReader, Replay, ::testing::ValuesIn(fuzzInputs()),
                         [](const ::testing::TestParamInfo<FuzzInput>& info) { return std::string(info.param.name); });

// Every folder of cases belongs to a check, so that no case is silently left out.
TEST(ReplayFolders, EveryFolderHasItsCheck) {
    std::set<std::string> names;
    for (const FuzzInput& input : fuzzInputs()) names.insert(input.name);
    for (const char* kind : {"corpus", "regressions"}) {
        if (!fs::is_directory(kFuzzDir / kind)) continue;
        for (const auto& entry : fs::directory_iterator(kFuzzDir / kind))
            EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
    }
}

// The checks see what a broken result looks like: a sound input passes, one that the
// parser must refuse passes too (refused is sound), and the checks themselves report a
// broken property (a stored surface's index out of range cannot be loaded).
TEST(ReplayChecks, SoundAndRefusedInputsPass) {
    EXPECT_EQ(checkStoredSurface("3\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1 0 1 0 0 0\n0 1 2\n"), "");
    EXPECT_EQ(checkStoredSurface("3\n0 0 0 0 1 0 0 0\n1 1 0 0 1 0 0 0\n2 0 1 0 1 0 0 0\n0 1 7\n"), "");
    EXPECT_EQ(checkSettings("Iso_Value=0.01 -0.01\nSphere_Detail=-4\n! a comment\n"), "");
    EXPECT_EQ(checkMinmax("nan inf\n"), "");
}

}  // namespace
}  // namespace kelvor::fuzz
