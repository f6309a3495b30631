/*
 * Compares the file behind an output path with the scene's input files and words the refusal when
 * two are the same.
 */
#include "state/output_guard.h"

#include <sys/stat.h>

#include <utility>

#include "state/scene_state.h"

namespace kelvor {

std::string outputIsAnInput(const SceneState& scene, const std::string& path) {
    struct stat out {};
    // What does not exist yet, or is a pipe or device, holds no input to lose.
    if (path.empty() || ::stat(path.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return {};
    const std::pair<const std::string*, const char*> inputs[] = {
        {&scene.isoGridPath, "the IsoGrid file"},       {&scene.mapGridPath, "the MapGrid file"},
        {&scene.structurePath, "the structure file"},    {&scene.storedSurfacePath, "the stored surface read"},
        {&scene.reflectionTexturePath, "the reflection texture"}, {&scene.settingsPath, "the settings file"},
    };
    for (const auto& [input, what] : inputs) {
        struct stat in {};
        if (input->empty() || ::stat(input->c_str(), &in) != 0) continue;
        // Device and inode together identify a file, so links and other spellings of a path match
        // too.
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return "it is " + std::string(what) + " of this run (" + *input + "), which is not overwritten";
    }
    return {};
}

}  // namespace kelvor
