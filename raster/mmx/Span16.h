// The span routines of the MMX and Pentium II rows for 15/16-bit targets with 16-bit and 8-bit
// texels, with and without a 32-bit Z buffer: 104 routines, each serving the MMX row (target
// 0x0604) and the Pentium II row (target 0x0628) of its mode, whose front ends hand it the same
// values through gSpanState.
//
// Every routine is one instance of Span1516<Mode>, which takes its stages from the mode word:
// Linear or FastPerspective coordinates (raster/mmx/SpanStages.h), 16-bit texels already in the
// target's layout or 8-bit ones looked up in the colour table directly below them, mono shading
// by the 16-bit intensity words, the colour key, the combining recipe (raster/mmx/WordRecipes.h)
// and the depth test of a 32-bit Z buffer, written only by the members that copy.
//
// A FastPerspective span draws nothing when it is longer than BlockEnds holds (4096 pixels); the
// checked entry refuses wider clips before. An 8-bit member reads its colour table 0x4600 bytes
// below TextureBase, which only a CRasterTexture8 bound by its setter provides (the checked entry
// refuses any other texture).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "raster/RasterState.h"

// The thirteen feature combinations: key, shade and combining bits.
inline constexpr std::array<std::uint32_t, 13> kSpan1516Features = {
    0x00000000, // copy
    0x00400000, // copy, key
    0x00100000, // copy, shaded
    0x00500000, // copy, key, shaded
    0x02000000, // Add
    0x02100000, // Add, shaded
    0x04000000, // SrcSubDest
    0x08000000, // DestSubSrc
    0x12000000, // Var Add
    0x14000000, // Var SrcSubDest
    0x18000000, // Var DestSubSrc
    0x10100000, // VarTransparency blend, shaded
    0x10500000, // VarTransparency blend, key, shaded
};

// Mapping, Z buffer and texel size: Linear or FastPerspective, without or with a 32-bit Z buffer,
// 16-bit or 8-bit texels.
inline constexpr std::array<std::uint32_t, 8> kSpan1516Forms = {
    0x00000008, 0x4020000A, 0x0000010E, 0x4020010E, 0x00008008, 0x4020800A, 0x0000810E, 0x4020810E,
};

inline constexpr std::size_t kSpan1516Count = kSpan1516Features.size() * kSpan1516Forms.size();

constexpr std::uint32_t Span1516Mode(std::size_t i) {
    return kSpan1516Features[i % kSpan1516Features.size()] | kSpan1516Forms[i / kSpan1516Features.size()];
}

// The span of one mode (defined and instantiated for the 104 modes in Span16.cpp).
template <std::uint32_t Mode>
void Span1516();

namespace span1516_detail {
template <std::size_t... I>
constexpr RasterRoutine Find(std::uint32_t mode, std::index_sequence<I...>) {
    RasterRoutine found = nullptr;
    ((found = (found == nullptr && Span1516Mode(I) == mode) ? &Span1516<Span1516Mode(I)> : found), ...);
    return found;
}
} // namespace span1516_detail

// The span of a 15/16-bit row's mode, or null when the mode is none of the 104.
constexpr RasterRoutine Span1516Of(std::uint32_t mode) {
    return span1516_detail::Find(mode, std::make_index_sequence<kSpan1516Count>{});
}
