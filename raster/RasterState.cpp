#include "raster/RasterState.h"

// Zero at start: constant-initialised before any dynamic initialiser runs.
RasterState gRasterState{};
