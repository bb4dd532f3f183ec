// The body of the 24/32-bit textured spans, shared by the Pentium II spans (Span24_32.cpp) and the
// K6-3D ones: depth test, texel fetch, colour key, Z write, shading and the pixel write of exactly
// `Bytes` bytes; the first pixel's values and the coordinate stepping come from the family's stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "raster/SpanState.h"
#include "raster/core/PolyRendererTable.h"
#include "raster/core/SpanPixelOps.h"
#include "raster/mmx/Span24_32.h"
#include "raster/mmx/SpanStages.h"

namespace span2432_body {

template <std::uint32_t Bytes>
inline void StorePixel(std::uint8_t* pixel, std::uint32_t colour) {
    if constexpr (Bytes == 4) {
        std::memcpy(pixel, &colour, 4);
    } else {
        // Blue, green and red: the byte after them belongs to the next pixel.
        pixel[0] = static_cast<std::uint8_t>(colour);
        pixel[1] = static_cast<std::uint8_t>(colour >> 8);
        pixel[2] = static_cast<std::uint8_t>(colour >> 16);
    }
}

// The span of one mode on a target of `Bytes` a pixel, with one family's stages.
template <std::uint32_t Bytes, std::uint32_t Mode, class Stages>
void DrawSpan2432() {
    static_assert(Bytes == 3 || Bytes == 4);
    constexpr bool kPerspective = (Mode & RenderModeFastPerspective) != 0;
    constexpr bool kDepth = (Mode & RenderModeZ32) != 0;
    constexpr bool kKey = (Mode & RenderModeOpacity) != 0;
    constexpr bool kShade = (Mode & RenderModeGouraudMono) != 0;

    SpanState& s = gSpanState;
    const RasterState& rs = gRasterState;
    span_stages::SpanEntry entry;
    if (!Stages::Enter(s, entry))
        return;
    const std::int32_t xs = entry.First;
    const std::int32_t n = entry.Count;
    const RasterEdge& edge = *entry.Edge;
    const typename Stages::Offset t = Stages::OffsetOf(xs, edge);

    std::uint8_t* const pixels = s.PixelRow;
    auto* const depths = reinterpret_cast<std::uint32_t*>(s.DepthRow);
    const auto* const texels = reinterpret_cast<const std::uint32_t*>(rs.TextureBase);
    const std::uint32_t uMask = rs.UMask;
    const std::uint32_t vMask = rs.VMask;
    const std::uint32_t shift = rs.TexelShift;
    const std::uint32_t key = rs.ColorKey;

    span_stages::IntensityWords intensity;
    if constexpr (kShade)
        intensity = Stages::template Intensity<kPerspective, true>(s, rs, edge, t);
    std::uint32_t z = 0;
    std::uint32_t zStep = 0;
    if constexpr (kDepth) {
        z = Stages::template FirstZ<kPerspective>(rs, edge, t);
        zStep = static_cast<std::uint32_t>(s.ZStep);
    }

    // The words of this pixel and the next; the pixel two places on adds the two-pixel step.
    std::int16_t word0 = intensity.A;
    std::int16_t word1 = intensity.B;
    const std::int16_t step2 = intensity.Step2;
    std::int32_t x = xs;
    auto drawRun = [&](const span_stages::CoordinateRun& r) {
        std::uint32_t u = r.U;
        std::uint32_t v = r.V;
        std::uint8_t* pixel = pixels + static_cast<std::ptrdiff_t>(x) * Bytes;
        std::uint32_t* const depthRun = kDepth ? depths + x : nullptr;
        for (std::int32_t i = 0; i < r.Count; ++i, pixel += Bytes) {
            std::uint16_t word = 0;
            if constexpr (kShade) {
                word = static_cast<std::uint16_t>(word0);
                word0 = word1;
                word1 = span_stages::IntensityWords::AddSaturated(static_cast<std::int16_t>(word), step2);
            }
            const std::uint32_t index = TexelIndex(u, v, uMask, vMask, shift);
            u += r.DU;
            v += r.DV;
            const std::uint32_t pz = z;
            if constexpr (kDepth) {
                z += zStep;
                if (!DepthPasses(pz, depthRun[i]))
                    continue;
            }
            std::uint32_t texel = texels[index];
            if (kKey && KeyMatches(texel, key))
                continue;
            if constexpr (kShade)
                texel = ShadeTexel32(texel, word);
            StorePixel<Bytes>(pixel, texel);
            if constexpr (kDepth)
                depthRun[i] = pz;
        }
        x += r.Count;
    };

    Stages::template Runs<kPerspective>(s, rs, edge, t, n, drawRun, n);
    Stages::Leave(s, entry);
}

} // namespace span2432_body

// Every mode of the 24/32-bit spans, for one pixel size: X(bytes, mode) for each of the sixteen
// (four feature sets in each of four forms). Each family instantiates its span for 3 and 4 bytes.
#define BELV_SPAN2432_FEATURES(X, BYTES, FORM)                                                               \
    X(BYTES, 0x00000000u | FORM)                                                                             \
    X(BYTES, 0x00400000u | FORM)                                                                             \
    X(BYTES, 0x00100000u | FORM)                                                                             \
    X(BYTES, 0x00500000u | FORM)
#define BELV_SPAN2432_FORMS(X, BYTES)                                                                        \
    BELV_SPAN2432_FEATURES(X, BYTES, 0x00004008u)                                                            \
    BELV_SPAN2432_FEATURES(X, BYTES, 0x0020400Au)                                                            \
    BELV_SPAN2432_FEATURES(X, BYTES, 0x0000410Eu)                                                            \
    BELV_SPAN2432_FEATURES(X, BYTES, 0x0020410Eu)
