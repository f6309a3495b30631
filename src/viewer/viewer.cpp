// Placeholder until the window exists: the program ends through its exit actions.
#include "viewer/viewer.h"

#include <cstdlib>

namespace kelvor {

void runViewer(int, char**) { std::exit(0); }

}  // namespace kelvor
