// The process-wide surface result arrays.
#include "surface/surface_arrays.h"

namespace kelvor {
SurfaceArrays surfaceArrays;
}
