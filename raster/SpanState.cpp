#include "raster/SpanState.h"

// Zero at start: constant-initialised before any dynamic initialiser runs.
SpanState gSpanState{};
