// The work record of the processor-specific routines: what a polygon setup hands its edge walker,
// what an edge walker hands its span routine, the span routines' run buffer, and the constant tables
// they share. The portable routines keep the same things in the render state (raster/RasterState.h);
// these routines keep them here instead.
//
// One instance, gSpanState, zero at start. One thread draws one polygon at a time; a span routine may
// overwrite FirstX and its own scratch, never the edges, the row addresses or the row limits.
//
// The rasterizer's MMX and Pentium II front ends (raster/mmx) use the same record; one record
// serves their MMX, Pentium II and K6-3D rows. The older names of those front ends map onto it:
//
// | field here                 | older front-end name            |
// |----------------------------|---------------------------------|
// | SpanState                  | EdgeWalkState                   |
// | RasterEdge                 | EdgeRecord                      |
// | Edges[0..2], EdgeA()..C()  | edges[0..2]                     |
// | PendingEdge                | pendingLeft                     |
// | NextEdge                   | pendingRight                    |
// | PartEndRow                 | sectionEnd                      |
// | RowsLeft                   | linesLeft                       |
// | FirstX                     | spanXLeft (also xLeft)          |
// | EndX                       | spanXRight (clamped), xRight    |
// | SpanEdge                   | the left edge passed to a span  |
// | PixelRow, DepthRow         | colorRow, zRow                  |
// | UVStep[0], UVStep[1]       | stepU, stepV                    |
// | UStep2, VStep2             | stepU2, stepV2                  |
// | IntensityStep              | stepI                           |
// | IntensityStep2             | stepI2                          |
// | ZStep, ZStepSwapped        | stepZ, stepZSwapped             |
// | BlockEnds                  | knots                           |
// | FpuControl                 | the control word 0x0E7F         |
// | CountTable, ReciprocalTable| the 64-entry tables of n and 1/n|
#pragma once

#include <array>
#include <cstdint>

#include "raster/RasterState.h"

// Exact coordinates a span computes before drawing: its start and the end of each of its runs.
constexpr int kSpanRunBufferPairs = 128;
// Pixels of one run between two exact coordinates.
constexpr int kSpanRunLength = 32;
// The longest span one pass can draw: 127 runs and a rest of up to 32 pixels. Longer spans are
// drawn in pieces of this length.
constexpr int kSpanMaxPixels = (kSpanRunBufferPairs - 1) * kSpanRunLength + kSpanRunLength;

// Block ends of the rasterizer's perspective spans, and the widest span (and clip) they allow.
constexpr int kSpanBlockEnds = 128;
constexpr int kSpanBlockPixels = 32;
constexpr int kSpanMaxPerspectiveColumns = kSpanBlockEnds * kSpanBlockPixels;

namespace span_tables {
constexpr std::array<float, 64> MakeCounts() {
    std::array<float, 64> table{};
    for (int n = 0; n < 64; ++n)
        table[static_cast<std::size_t>(n)] = static_cast<float>(n);
    return table;
}
constexpr std::array<float, 64> MakeReciprocals() {
    std::array<float, 64> table{};
    for (int n = 1; n < 64; ++n)
        table[static_cast<std::size_t>(n)] = 1.0f / static_cast<float>(n);
    return table;
}
} // namespace span_tables

struct SpanState {
    // Entry n holds n (0 to 63), as a float.
    static constexpr std::array<float, 64> CountTable = span_tables::MakeCounts();
    // Entry n holds 1/n rounded to single precision; entry 0 holds 0.
    static constexpr std::array<float, 64> ReciprocalTable = span_tables::MakeReciprocals();
    // The x87 control word the processor-specific routines run under: exceptions masked, 53-bit
    // precision, rounding toward zero. Here it is the scoped round-toward-zero mode of
    // host/FloatToInt.h (CRoundTowardZero) for double arithmetic.
    static constexpr std::uint16_t FpuControl = 0x0E7F;
    // Shadow spans: the largest float below 2^31, the map's depth scale, and the SSE control word
    // (exceptions masked, rounding toward zero).
    static constexpr float ShadowDepthScale = 2147483520.0f;
    static constexpr float ShadowMapScale = 32767.0f;
    static constexpr std::uint32_t ShadowMxcsr = 0x7F80;

    // Setup to walker: the three edges of the triangle (long, upper short, lower short), the pair of
    // its upper part, the edge that replaces one side of that pair at the middle row and whether it
    // replaces the left one, and the rows: [FirstRow, MiddleRow) is the upper part, [MiddleRow,
    // EndRow) the lower one, both already cut to the clip rectangle.
    RasterEdge Edges[3];
    RasterEdge* Left;
    RasterEdge* Right;
    RasterEdge* NextEdge; // null when the triangle has no lower part
    bool NextReplacesLeft;
    std::int32_t FirstRow;
    std::int32_t MiddleRow;
    std::int32_t EndRow;

    // Setup to walker of the rasterizer's front ends. EdgeA is the long edge, EdgeB the upper (or,
    // with the upper part clipped away, the lower) short edge, EdgeC the lower short edge.
    // PendingEdge null: one part. Equal to the left edge: at PartEndRow the left edge continues and
    // NextEdge replaces the right one. Another edge: it becomes the left edge and NextEdge (the old
    // right edge) stays on the right. The walker takes its edges from Left and Right.
    RasterEdge& EdgeA() { return Edges[0]; }
    RasterEdge& EdgeB() { return Edges[1]; }
    RasterEdge& EdgeC() { return Edges[2]; }
    std::int32_t VertexRow[3]; // first rows of the triangle's vertices (centre, previous, new)
    RasterEdge* PendingEdge;
    std::int32_t PartEndRow; // row after the current part
    std::int32_t RowsLeft;   // rows left in the current part

    // Walker to span: the row's first column, the column after its last, the left edge whose values
    // at the row's centre start the span, and the row addresses of the target and the Z buffer
    // (column 0). PixelRow and DepthRow advance by one row after every row, drawn or not.
    std::int32_t FirstX;
    std::int32_t EndX;
    // The first column as the K6-3D walkers pass it with the call (they leave FirstX alone).
    std::int32_t PassedX;
    const RasterEdge* SpanEdge;
    std::uint8_t* PixelRow;
    std::uint8_t* DepthRow;

    // Walker to span of the rasterizer's front ends: integer steps packed for two-pixel loops.
    // UVStep = {trunc(UStepX) << 6, trunc(VStepX) << 6}; UStep2 and VStep2 hold twice those in both
    // halves (Linear kinds). IntensityStep = trunc(IntensityStepX) AND 0xFFFF and every word of
    // IntensityStep2 = (2 x IntensityStep) mod 2^16 (Gouraud kinds). ZStep = trunc(ZStepX), or
    // trunc(ZStepX x 2^31) in the perspective kinds; ZStepSwapped is ZStep with its 16-bit halves
    // exchanged (MMX walkers). A truncation out of the 32-bit range gives 0x80000000.
    std::int32_t UVStep[2];
    std::int32_t UStep2[2];
    std::int32_t VStep2[2];
    std::int32_t IntensityStep;
    std::int16_t IntensityStep2[4];
    std::int32_t ZStep;
    std::int32_t ZStepSwapped;

    // Span scratch: the exact texel coordinates (pairs u, v) at the start of the span and at the end
    // of each full run, and the depth factors at the same points for the depth spans.
    std::int32_t RunBuffer[kSpanRunBufferPairs][2];
    std::int32_t DepthFactors[kSpanRunBufferPairs];

    // Span scratch of the rasterizer's perspective spans: the exact integer (u, v) at the start of
    // every 32-pixel block and of the last run, so a span covers at most 4096 pixels; and the first
    // fixed-point coordinates and intensity of a span.
    std::int32_t BlockEnds[kSpanBlockEnds][2];
    std::int32_t SpanU0;
    std::int32_t SpanV0;
    std::int32_t SpanIntensity0;
};

extern SpanState gSpanState;
