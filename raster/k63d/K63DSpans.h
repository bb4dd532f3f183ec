// The span routines of the K6-3D rows: the 104 textured spans of the 15/16-bit targets (group
// 0x0610), the 32 of the 24- and 32-bit targets (0x0810, 0x1010), the two Z-only spans and the
// shadow span ShadowFlatK63D. They are entered by the K6-3D walkers of raster/mmx/FrontEnd.h, which
// pass the first column in PassedX; they leave FirstX alone.
//
// A textured span does per pixel exactly what its Pentium II twin of the same mode does (the shared
// bodies of raster/mmx/Span16Body.h and Span24_32Body.h); it differs in its start values and
// FastPerspective stepping (raster/k63d/K63DStages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "raster/RasterState.h"
#include "raster/core/PolyRendererTable.h"
#include "raster/mmx/Span16.h"
#include "raster/mmx/Span24_32.h"

// The 15/16-bit span of one of the 104 modes of kSpan1516Features x kSpan1516Forms.
template <std::uint32_t Mode>
void SpanK63D1516();
// The 24-bit (Bytes 3) or 32-bit (Bytes 4) span of one of the 16 modes of Span2432Mode.
template <std::uint32_t Bytes, std::uint32_t Mode>
void SpanK63D2432();

// Z-only spans: Z from the row's start values, every entry it reaches or passes (unsigned) takes
// it; the 32-bit buffer the whole Z at DepthRow + 4x, the 16-bit buffer Z >> 16 at DepthRow + 2x.
void Zi32b32AsmK63D();
void Zi32b15AsmK63D();
// The shadow span: single precision and reciprocals; a pixel whose Z entry is 0 is skipped, the map
// is read only inside the column and row masks, through the pitch shift.
void ShadowFlatK63D();

namespace k63d_detail {
template <std::size_t... I>
constexpr RasterRoutine Find1516(std::uint32_t mode, std::index_sequence<I...>) {
    RasterRoutine found = nullptr;
    ((found = (found == nullptr && Span1516Mode(I) == mode) ? &SpanK63D1516<Span1516Mode(I)> : found), ...);
    return found;
}
template <std::uint32_t Bytes, std::size_t... I>
constexpr RasterRoutine Find2432(std::uint32_t mode, std::index_sequence<I...>) {
    RasterRoutine found = nullptr;
    ((found = (found == nullptr && Span2432Mode(I) == mode) ? &SpanK63D2432<Bytes, Span2432Mode(I)> : found),
     ...);
    return found;
}
} // namespace k63d_detail

// The K6-3D span of a row (target and mode as in the table), or null when the row has none.
constexpr RasterRoutine SpanK63DOf(std::uint32_t target, std::uint32_t mode) {
    switch (target & RendererTargetMask) {
    case RendererTarget1516:
        if (mode == 0x00000806)
            return &Zi32b15AsmK63D;
        if (mode == 0x00000106)
            return &Zi32b32AsmK63D;
        return k63d_detail::Find1516(mode, std::make_index_sequence<kSpan1516Count>{});
    case RendererTarget24:
        return k63d_detail::Find2432<3>(mode, std::make_index_sequence<kSpan2432Modes>{});
    case RendererTarget32:
        return k63d_detail::Find2432<4>(mode, std::make_index_sequence<kSpan2432Modes>{});
    case RendererTargetShadow:
        return mode == 0x00010117 ? &ShadowFlatK63D : nullptr;
    default:
        return nullptr;
    }
}
