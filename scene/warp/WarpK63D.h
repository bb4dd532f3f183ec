// The warp renderer's K6-3D family: polygon setup, edge walkers and spans written for packed
// single-precision arithmetic (raster/PackedFloat.h) and 16-bit coordinate words. They draw what the
// Pentium-class families draw (scene/warp/WarpPentium.h), with these differences:
//
// - Every float operation is single precision on pairs, saturating instead of overflowing; every
//   division is one reciprocal (1/(lower y - upper y) in the setup, 1/(right dxdy - left dxdy) in
//   the walker, 1/W in the spans), and every conversion to an integer truncates and saturates.
// - The walker clips a row's two ends with one packed minimum of (right x, -left x) and the clip
//   pair {right + 1, -left}.
// - A span of fewer than 32 pixels is drawn as a rest; a longer one as its full runs of 32, then the
//   rest, if any. Each run's end point is computed while drawing; the word steps of a run come from
//   the difference of the two float samples. The rest ends exactly on its last pixel.
// - The colour spans take a texel's column and row as the word >> 6 (clamped inside the texture as
//   the other families do), the depth spans as the word >> 7, which fits a depth texture 512 texels
//   wide; with another size the column and row are clamped to the texture's last ones.
//
// The walkers hand their spans the row through the span state (raster/SpanState.h): FirstX, EndX,
// SpanEdge, PixelRow and DepthRow, as the Pentium-class walkers do.
#pragma once

void DrawPolygonK63D();
void EdgeWalkK63D();
void EdgeWalkMaskedK63D();
void SpanK63D16();
void SpanK63D24();
void SpanK63D32();
void SpanK63DZ16();
void SpanK63DZ32();
