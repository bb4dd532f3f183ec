#include "raster/geometry/GeometryKernels.h"

std::uint32_t GeometryKernelPathFlags = 0;

GeometryKernelContext GeometryContextX87;
GeometryKernelContext GeometryContext3DNow;
GeometryKernelContext GeometryContextSSE;
GeometryKernelContextPacked GeometryContextSSEPacked;

void ResetGeometryKernels() {
    GeometryKernelPathFlags = 0;
    GeometryContextX87 = GeometryKernelContext{};
    GeometryContext3DNow = GeometryKernelContext{};
    GeometryContextSSE = GeometryKernelContext{};
    GeometryContextSSEPacked = GeometryKernelContextPacked{};
}

void BeginGeometryObject() {
    GeometryKernelPathFlags = 0;
}

// The SSE control register keeps its rounding: no kernel converts a float to an integer.
void BeginGeometryObjectSSE() {
    GeometryKernelPathFlags = 0;
}
