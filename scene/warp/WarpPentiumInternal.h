// What the Pentium-class routines share between their files: the polygon setup and the edge walker
// of both families, and the floating-point part of the spans (the exact samples of a span).
#pragma once

#include <cstdint>

#include "raster/SpanState.h"

// How a walker takes a row's first column: P5 truncates the left edge and then compares with the
// clip's integer left column; PII compares the left edge with the clip's float left column and then
// truncates.
enum class WarpStartRule : std::uint8_t { P5, PII };

// Draws the polygon in the vertex buffer, one triangle at a time through the edge-walker slot.
void WarpPentiumSetup();
// Walks the triangle the setup left in the span state, calling the span slot once per row (or once
// per run of allowed blocks when masked).
void WarpPentiumWalk(WarpStartRule rule, bool masked);

// Calls the span slot for the allowed blocks of one row's span [first, end): once per run of set
// bits of the row's block mask (the whole span without a mask). The K6-3D walker shares it.
void WarpMaskedSpans(std::int32_t row, std::int32_t first, std::int32_t end, const RasterEdge& left);

// The coefficients of a depth factor E = trunc(1 / (u * U/W + v * V/W + c)).
struct WarpDepthCoefficients {
    float u;
    float v;
    float c;
};

// A span's exact samples, as the span routines compute them before drawing. The start (at the
// first pixel) and the end of each full run are in gSpanState.RunBuffer[0 .. runs] (and, with depth
// coefficients, gSpanState.DepthFactors[0 .. runs]); the rest follows the runs and steps by restStep
// per pixel, in the coordinates' own units.
struct WarpSpanPlan {
    std::int32_t runs;
    std::int32_t rest; // 1 to 32
    std::int32_t restStepU;
    std::int32_t restStepV;
    std::int32_t restStepE;
};

// Plans the n pixels (1 to kSpanMaxPixels) from column x0 of the current row, from the span edge
// and the triangle's gradients. Divisions are done in double precision.
WarpSpanPlan PlanWarpSpan(std::int32_t x0, std::int32_t n, const WarpDepthCoefficients* depth);

// Pointer plus a byte offset, done on the address so that an unbound (null) buffer's row address
// can be formed and stepped like a bound one's; only a span that writes it dereferences it.
inline std::uint8_t* WarpOffset(std::uint8_t* p, std::int64_t bytes) {
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) +
                                           static_cast<std::uintptr_t>(bytes));
}
