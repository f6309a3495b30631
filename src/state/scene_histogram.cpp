// The scene's histogram picture.
#include "state/scene_histogram.h"

namespace kelvor {

bool writeSceneHistogram(const std::string&, std::string* error) {
    if (error) *error = "the histogram picture is not available";
    return false;
}

}  // namespace kelvor
