// The work record of the processor-specific routines: what a polygon setup hands its edge walker,
// what an edge walker hands its span routine, the span routines' run buffer, and the constant tables
// they share. The portable routines keep the same things in the render state (raster/RasterState.h);
// these routines keep them here instead.
//
// One instance, gSpanState, zero at start. One thread draws one polygon at a time; a span routine may
// overwrite FirstX and its own scratch, never the edges, the row addresses or the row limits.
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

    // Walker to span: the row's first column, the column after its last, the left edge whose values
    // at the row's centre start the span, and the row addresses of the target and the Z buffer
    // (column 0). PixelRow and DepthRow advance by one row after every row, drawn or not.
    std::int32_t FirstX;
    std::int32_t EndX;
    const RasterEdge* SpanEdge;
    std::uint8_t* PixelRow;
    std::uint8_t* DepthRow;

    // Span scratch: the exact texel coordinates (pairs u, v) at the start of the span and at the end
    // of each full run, and the depth factors at the same points for the depth spans.
    std::int32_t RunBuffer[kSpanRunBufferPairs][2];
    std::int32_t DepthFactors[kSpanRunBufferPairs];
};

extern SpanState gSpanState;
