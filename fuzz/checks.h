// One check per reader and parser: it feeds the bytes to the parse function as the
// program does with a file's contents and returns "" when the outcome is sound, or the
// broken property ("a loaded grid holds NaN at value 17"). A crash, hang or sanitizer
// report is the other way to fail. Used by the libFuzzer targets (fuzz_target.cpp) and
// by the replay of the corpora in the ordinary test run (tests/fuzz/checks_test.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fuzz {

std::string checkCube(std::string_view data);
std::string checkXdGrid(std::string_view data);
std::string checkVasp(std::string_view data);
std::string checkXsf(std::string_view data);
std::string checkCcp4(std::string_view data);  // in check_cif.cpp: its reader builds in C++17 for libFuzzer too
std::string checkXdResult(std::string_view data);
std::string checkXdMaster(std::string_view data);
std::string checkCif(std::string_view data);  // in check_cif.cpp, which builds in C++17 for libFuzzer
std::string checkStoredSurface(std::string_view data);
std::string checkSettings(std::string_view data);
std::string checkAtomColors(std::string_view data);
std::string checkGradient(std::string_view data);
std::string checkMinmax(std::string_view data);
std::string checkBondList(std::string_view data);
std::string checkPpm(std::string_view data);
std::string checkViewState(std::string_view data);

}  // namespace kelvor::fuzz

namespace kelvor {
struct GridReadResult;
}

namespace kelvor::fuzz {

// What every loaded grid must hold: as many finite values as points, finite atoms.
std::string checkGrid(const GridReadResult& result);

struct FuzzInput {
    const char* name;  // the folder of its corpus and regression cases
    std::string (*check)(std::string_view);
};

// Every check with its name; inline so that a fuzz target that does not call it needs
// no other check than its own.
inline const std::vector<FuzzInput>& fuzzInputs() {
    static const std::vector<FuzzInput> inputs = {
        {"cube", checkCube},
        {"xd_grid", checkXdGrid},
        {"vasp", checkVasp},
        {"xsf", checkXsf},
        {"ccp4", checkCcp4},
        {"xd_result", checkXdResult},
        {"xd_master", checkXdMaster},
        {"cif", checkCif},
        {"stored_surface", checkStoredSurface},
        {"settings", checkSettings},
        {"atomcolors", checkAtomColors},
        {"gradient", checkGradient},
        {"minmax", checkMinmax},
        {"bondlist", checkBondList},
        {"ppm", checkPpm},
        {"view_state", checkViewState},
    };
    return inputs;
}

}  // namespace kelvor::fuzz
