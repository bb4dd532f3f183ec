// The warp renderer's Pentium-class routines: the P5 family (setup, edge walker, block-masked edge
// walker and the one-pixel span SpanP5) and the PII family (setup and the two walkers), with the
// spans both families share. They draw what the portable routines draw, with these differences:
//
// - Rows are taken per triangle: a triangle covers the rows from trunc(top y) to trunc(bottom y),
//   cut to the clip rectangle, with no rule of its own for the last clip row.
// - The walkers hand their spans the row through the span state (raster/SpanState.h): FirstX, EndX,
//   SpanEdge, PixelRow and DepthRow. The Z row advances on every row, whatever the mode.
// - The spans other than SpanP5 step each texel coordinate as a 16-bit word (the coordinate >> 15),
//   which for a colour texture is texels with 6 fraction bits and wraps every 1024 texels. A span of
//   at most 32 pixels, and the last 32 pixels of a longer span whose length is a multiple of 32, are
//   drawn as a rest that ends exactly on its last pixel.
// - Every texel read stays inside the texture: a colour word is clamped to the nearer edge of the
//   texture (on the circle of 1024 texels the word lives on), a depth word repeats with the texture
//   and is clamped to its last column or row when the texture is not a power of two wide or high.
//
// Each SIMD span has a scalar form in the build (suffix Scalar). The two compute the same bytes; the
// scalar form is the definition, the SIMD one the speed.
#pragma once

#include <cstdint>

// The P5 family.
void DrawPolygonP5();
void EdgeWalkP5();
void EdgeWalkMaskedP5();
void SpanP5();

// The PII family.
void DrawPolygonPII();
void EdgeWalkPII();
void EdgeWalkMaskedPII();

// Spans of both families.
void SpanMMX16();
void SpanMMX16BF();
void SpanPII24();
void SpanPII32();
void SpanPII24BF();
void SpanPII32BF();
void SpanMMXZ16();
void SpanMMXZ32();
void SpanMMXZ32Copy();
void SpanPIVZ16();

// Their scalar forms.
void SpanMMX16Scalar();
void SpanMMX16BFScalar();
void SpanPII24Scalar();
void SpanPII32Scalar();
void SpanPII24BFScalar();
void SpanPII32BFScalar();
void SpanMMXZ16Scalar();
void SpanMMXZ32Scalar();
void SpanMMXZ32CopyScalar();
void SpanPIVZ16Scalar();

// The widest vectors the SIMD spans use: AVX-512 (with its byte and word instructions) or AVX2 where
// the processor has it, else the SSE2 baseline. All draw the same bytes; the levels are ordered.
enum class WarpSimd : std::uint8_t { Sse2, Avx2, Avx512 };
WarpSimd WarpSimdLevel();
// Makes the SIMD spans use `level` from now on (at most the widest the processor has) and returns the
// level in force, for tests and benchmarks of each path.
WarpSimd SetWarpSimdLevel(WarpSimd level);
