// Reciprocal square roots by table for the rasterizer's geometry code: the 16 highest mantissa bits
// of 1/sqrt(x), indexed by the lowest exponent bit and the 11 highest mantissa bits of the float x.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int InvSqrtTableSize = 4096;

// Entries 0..2047: x in [2, 4); entries 2048..4095: x in [1, 2). Entry 2048 (x = 1) is 0xFFFF.
extern const std::array<uint16_t, InvSqrtTableSize> InvSqrtTable;
