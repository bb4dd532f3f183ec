// The untextured portable spans: flat fill, Z-only passes and the shadow test. Each fills the
// pixels SpanStartX .. SpanEndX - 1 of the row at ColorRow (16-bit pixels) and ZRow, with the
// start values of SpanEdge and the gradients the portable walker set.
#pragma once

// Pixels become FlatColor.
void FlatC();
// Pixels whose Z is strictly greater than the 32-bit entry become FlatColor; the entry takes the Z.
void Zi32FlatC();
// Z only: 32-bit entries take a strictly greater Z; the image is not touched.
void Zi32b32C();
// Z only: 16-bit entries take the high half of Z when it is strictly greater.
void Zi32b15C();
// Pixels that the light's view sees behind an occluder of the shadow map become FlatColor. The Z
// buffer (32-bit) is only read; map elements outside the recorded map are never read.
void ShadowFlatC();
