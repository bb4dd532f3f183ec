// The span routines of the Pentium II and III rows for 24- and 32-bit targets, all with 32-bit
// texels: 32 routines, one for each of the 16 modes on each target depth, handed their values
// through gSpanState by the Pentium II walkers.
//
// Every routine is one instance of Span2432<Bytes, Mode>: Linear or FastPerspective coordinates
// (raster/mmx/SpanStages.h), the colour key on all 32 bits of the texel, mono shading of all four
// bytes by the 16-bit intensity words, and the depth test of a 32-bit Z buffer, whose entry is
// written with the pixel. A 32-bit target takes the whole shaded texel, fourth byte included; a
// 24-bit target takes exactly its first three bytes.
//
// A FastPerspective span draws nothing when it is longer than BlockEnds holds (4096 pixels); the
// checked entry refuses wider clips before.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "raster/RasterState.h"

// The sixteen modes: key and shade bits over Linear, FastPerspective, Zi32 Linear and Zi32
// FastPerspective.
inline constexpr std::array<std::uint32_t, 4> kSpan2432Features = {0x00000000, 0x00400000, 0x00100000,
                                                                   0x00500000};
inline constexpr std::array<std::uint32_t, 4> kSpan2432Forms = {0x00004008, 0x0020400A, 0x0000410E,
                                                                0x0020410E};
inline constexpr std::size_t kSpan2432Modes = kSpan2432Features.size() * kSpan2432Forms.size();

constexpr std::uint32_t Span2432Mode(std::size_t i) {
    return kSpan2432Features[i % kSpan2432Features.size()] | kSpan2432Forms[i / kSpan2432Features.size()];
}

// The span of one mode for targets of 3 or 4 bytes a pixel (instantiated in Span24_32.cpp).
template <std::uint32_t Bytes, std::uint32_t Mode>
void Span2432();

// The shading of a 32-bit texel by an intensity word: with k = word >> 10 (the word unsigned),
// every byte b becomes ((b x k) mod 2^16) >> 5, and the bytes are put back by OR, two to a 16-bit
// half, so that a result above 255 (a word of 0x8400 or more) spills into the byte above it within
// its half. For words up to 32767 every byte is floor(b x k / 32): 255 at full intensity gives 247.
inline std::uint32_t ShadeTexel32(std::uint32_t texel, std::uint16_t word) {
    const std::uint32_t k = static_cast<std::uint32_t>(word) >> 10;
    // Bytes 0 and 2, and 1 and 3, as two 16-bit fields each: b x k < 2^14, so no field carries.
    const std::uint32_t even = (((texel & 0x00FF00FFu) * k) >> 5) & 0x07FF07FFu;
    const std::uint32_t odd = ((((texel >> 8) & 0x00FF00FFu) * k) >> 5) & 0x07FF07FFu;
    return even | ((odd << 8) & 0xFF00FF00u);
}

namespace span2432_detail {
template <std::uint32_t Bytes, std::size_t... I>
constexpr RasterRoutine Find(std::uint32_t mode, std::index_sequence<I...>) {
    RasterRoutine found = nullptr;
    ((found = (found == nullptr && Span2432Mode(I) == mode) ? &Span2432<Bytes, Span2432Mode(I)> : found),
     ...);
    return found;
}
} // namespace span2432_detail

// The span of a 24-bit (bytes 3) or 32-bit (bytes 4) row's mode, or null when the mode is none of
// the 16 or the depth neither.
constexpr RasterRoutine Span2432Of(std::uint32_t bytes, std::uint32_t mode) {
    if (bytes == 3)
        return span2432_detail::Find<3>(mode, std::make_index_sequence<kSpan2432Modes>{});
    if (bytes == 4)
        return span2432_detail::Find<4>(mode, std::make_index_sequence<kSpan2432Modes>{});
    return nullptr;
}
