// The Pentium II and III shadow rows (ShadowFlatPII, ShadowFlatP!!!) and the Z-only spans of the
// MMX and Pentium II rows.
//
// The shadow walker steps the light-space values of the row being drawn (ShadowRow) with the edges
// the shadow setup built (X only), and hands each row to its span through gSpanState. The shadow
// spans read the 32-bit Z buffer, map each pixel into the shadow map and paint FlatColor where the
// map element lies nearer the light than the pixel by more than ShadowDepthBias. The map is
// addressed by ShadowMapPitchShift and bounded by the two masks, which SetRasterShadowMap derives
// with the map (maps of power-of-two width, height and pitch); the checked entry refuses these rows
// for any other map.
//
// Everything runs under the round-toward-zero mode the setup took; the SSE span changes no control
// register itself.
#pragma once

#include <cstdint>

// The walker of the shadow rows.
void EdgePIIShadow();
// The x87 shadow span: double precision, two divisions a pixel.
void ShadowFlatPII();
// The SSE shadow span: single precision and the processor's 12-bit reciprocal estimates, so that
// near the thresholds its map coordinates and depths may differ from ShadowFlatPII's.
void ShadowFlatPIII();

// Z-only spans: every entry the new Z reaches or passes (unsigned) becomes it, equal ones included.
// The 32-bit buffer takes the whole Z, the 16-bit buffer its upper half.
void Zi32b32AsmMMX3();
void Zi32b15AsmMMX3();

// The addressing of a shadow map of width x height elements, pitch elements a row, as the shadow
// spans read it: log2 of a row in bytes and the masks of the columns and rows outside the map.
// False, with no addressing, unless width, height and pitch are powers of two, pitch >= width.
struct ShadowMapAddressing {
    std::uint32_t PitchShift;
    std::uint32_t ColumnMask;
    std::uint32_t RowMask;
};
bool ShadowMapAddressingOf(std::int32_t width, std::int32_t height, std::int32_t pitch,
                           ShadowMapAddressing& out);
