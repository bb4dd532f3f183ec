// The body of the 15/16-bit textured spans, shared by the MMX and Pentium II spans (Span16.cpp)
// and the K6-3D ones: per pixel the texel fetch, colour key, depth test, shading and combining of
// the mode; the first pixel's values and the coordinate stepping come from the family's stages
// (span_stages::PentiumIIStages or the K6-3D stages), each run at most 32 pixels.
#pragma once

#include <cstdint>
#include <cstring>

#include "raster/SpanState.h"
#include "raster/core/PolyRendererTable.h"
#include "raster/core/RasterTexture8.h"
#include "raster/core/SpanPixelOps.h"
#include "raster/mmx/SpanStages.h"
#include "raster/mmx/WordRecipes.h"

namespace span1516_body {

enum class Combine { Copy, Add, SrcSubDest, DestSubSrc, VarAdd, VarSrcSubDest, VarDestSubSrc, Blend };

constexpr Combine CombineOf(std::uint32_t mode) {
    if (mode & RenderModeVar) {
        if (mode & RenderModeAdd)
            return Combine::VarAdd;
        if (mode & RenderModeSrcSubDest)
            return Combine::VarSrcSubDest;
        if (mode & RenderModeDestSubSrc)
            return Combine::VarDestSubSrc;
        return Combine::Blend;
    }
    if (mode & RenderModeAdd)
        return Combine::Add;
    if (mode & RenderModeSrcSubDest)
        return Combine::SrcSubDest;
    if (mode & RenderModeDestSubSrc)
        return Combine::DestSubSrc;
    return Combine::Copy;
}

template <std::uint32_t Mode>
struct Member {
    static constexpr bool kTexel8 = (Mode & RenderModeTexel8) != 0;
    static constexpr bool kPerspective = (Mode & RenderModeFastPerspective) != 0;
    static constexpr bool kDepth = (Mode & RenderModeZ32) != 0;
    static constexpr bool kKey = (Mode & RenderModeOpacity) != 0;
    static constexpr bool kShade = (Mode & RenderModeGouraudMono) != 0;
    static constexpr Combine kCombine = CombineOf(Mode);
    static constexpr bool kDepthWrite = kDepth && kCombine == Combine::Copy;
    // 16-bit texels are shaded by multiplication inside the recipe; 8-bit ones by the table row.
    static constexpr bool kShadeWords = kShade && !kTexel8;
    static constexpr bool kReadsDest = kCombine != Combine::Copy;
    static constexpr bool kColourStage = kReadsDest || kShadeWords;
};

// One run of at most 32 pixels between the texel stage and the colour stage: the source colour
// (the texel, or the 8-bit texel's table entry), the shade level of 16-bit texels, the destination,
// the result, the depth and whether the pixel is drawn. The SSE2 stage works four pixels a step
// over the whole arrays.
struct RunPixels {
    alignas(16) std::uint16_t Source[kSpanBlockPixels];
    alignas(16) std::uint16_t Factor[kSpanBlockPixels];
    alignas(16) std::uint16_t Dest[kSpanBlockPixels];
    alignas(16) std::uint16_t Out[kSpanBlockPixels];
    std::uint32_t Depth[kSpanBlockPixels];
    bool Drawn[kSpanBlockPixels];
};

template <Combine Op, bool ShadeWords>
inline __m128i ColourStep(__m128i s, __m128i k, __m128i d, const words_sse2::Constants& c) {
    namespace w = words_sse2;
    if constexpr (Op == Combine::Copy)
        return w::Shade(s, k, c);
    else if constexpr (Op == Combine::Add)
        return ShadeWords ? w::AddShaded(s, k, d, c) : w::Add(s, d, c);
    else if constexpr (Op == Combine::SrcSubDest)
        return w::SrcSubDest(s, d, c);
    else if constexpr (Op == Combine::DestSubSrc)
        return w::DestSubSrc(s, d, c);
    else if constexpr (Op == Combine::VarAdd)
        return w::Var<words::VarOp::Add>(s, d, c);
    else if constexpr (Op == Combine::VarSrcSubDest)
        return w::Var<words::VarOp::SrcSubDest>(s, d, c);
    else if constexpr (Op == Combine::VarDestSubSrc)
        return w::Var<words::VarOp::DestSubSrc>(s, d, c);
    else
        return ShadeWords ? w::BlendShaded(s, k, d, c) : w::BlendEntry(s, d, c);
}

// The span of one mode with the start values and coordinate stepping of one family's stages.
template <std::uint32_t Mode, class Stages>
void DrawSpan1516() {
    using M = Member<Mode>;
    SpanState& s = gSpanState;
    const RasterState& rs = gRasterState;
    span_stages::SpanEntry entry;
    if (!Stages::Enter(s, entry))
        return;
    const std::int32_t xs = entry.First;
    const std::int32_t n = entry.Count;
    const RasterEdge& edge = *entry.Edge;
    const typename Stages::Offset t = Stages::OffsetOf(xs, edge);

    auto* const pixels = reinterpret_cast<std::uint16_t*>(s.PixelRow);
    auto* const depths = reinterpret_cast<std::uint32_t*>(s.DepthRow);
    const std::uint8_t* const texels8 = rs.TextureBase;
    const auto* const texels16 = reinterpret_cast<const std::uint16_t*>(rs.TextureBase);
    // The colour table lies directly below the texels of an 8-bit texture.
    const auto* const table =
        M::kTexel8 ? reinterpret_cast<const std::uint16_t*>(rs.TextureBase - CRasterTexture8::kTableBytes)
                   : nullptr;
    const std::uint32_t uMask = rs.UMask;
    const std::uint32_t vMask = rs.VMask;
    const std::uint32_t shift = rs.TexelShift;
    const std::uint32_t key = rs.ColorKey;
    const words_sse2::Constants constants = words_sse2::LoadConstants(LoadChannelWords(rs));

    span_stages::IntensityWords intensity;
    if constexpr (M::kShade)
        intensity = Stages::template Intensity<M::kPerspective, false>(s, rs, edge, t);
    std::uint32_t zRun = 0;
    std::uint32_t zStep = 0;
    if constexpr (M::kDepth) {
        zRun = Stages::template FirstZ<M::kPerspective>(rs, edge, t);
        zStep = static_cast<std::uint32_t>(s.ZStep);
    }

    RunPixels run{};
    std::int32_t x = xs;
    bool second = false; // the pixel is the second of its pair
    auto drawRun = [&](const span_stages::CoordinateRun& r) {
        // The running values in locals for the length of the run.
        std::uint32_t u = r.U;
        std::uint32_t v = r.V;
        std::uint32_t z = zRun;
        std::uint16_t* const pixelRun = pixels + x;
        std::uint32_t* const depthRun = M::kDepth ? depths + x : nullptr;
        for (std::int32_t i = 0; i < r.Count; ++i) {
            if constexpr (M::kColourStage)
                run.Drawn[i] = false;
            std::int16_t word = 0;
            if constexpr (M::kShade) {
                word = second ? intensity.B : intensity.A;
                if (second)
                    intensity.NextPair();
                second = !second;
            }
            const std::uint32_t pu = u;
            const std::uint32_t pv = v;
            u += r.DU;
            v += r.DV;
            const std::uint32_t pz = z;
            if constexpr (M::kDepth) {
                z += zStep;
                if (!DepthPasses(pz, depthRun[i]))
                    continue;
                if constexpr (M::kColourStage)
                    run.Depth[i] = pz;
            }
            const std::uint32_t index = TexelIndex(pu, pv, uMask, vMask, shift);
            if constexpr (M::kTexel8) {
                const std::uint32_t e = texels8[index];
                if (M::kKey && KeyMatches(e, key))
                    continue;
                const std::uint32_t row =
                    M::kShade ? 3u + ((static_cast<std::uint16_t>(word) >> 10) & 31u) : 0u;
                const std::uint16_t colour = table[row * CRasterTexture8::kTableEntries + e];
                if constexpr (!M::kColourStage) {
                    // Copies write at once; the others go through the colour stage of the run.
                    pixelRun[i] = colour;
                    if constexpr (M::kDepthWrite)
                        depthRun[i] = pz;
                    continue;
                }
                run.Source[i] = colour;
            } else {
                const std::uint32_t texel = texels16[index];
                if (M::kKey && KeyMatches(texel, key))
                    continue;
                if constexpr (!M::kColourStage) {
                    pixelRun[i] = static_cast<std::uint16_t>(texel);
                    if constexpr (M::kDepthWrite)
                        depthRun[i] = pz;
                    continue;
                }
                run.Source[i] = static_cast<std::uint16_t>(texel);
                if constexpr (M::kShadeWords)
                    run.Factor[i] = static_cast<std::uint16_t>(static_cast<std::uint16_t>(word) >> 10);
            }
            run.Drawn[i] = true;
        }

        if constexpr (M::kColourStage) {
            if constexpr (M::kReadsDest)
                std::memcpy(run.Dest, pixelRun, static_cast<std::size_t>(r.Count) * 2);
            for (std::int32_t i = 0; i < r.Count; i += 4) {
                const __m128i out = ColourStep<M::kCombine, M::kShadeWords>(
                    words_sse2::Duplicate4(run.Source + i), words_sse2::Duplicate4(run.Factor + i),
                    words_sse2::Duplicate4(run.Dest + i), constants);
                words_sse2::Join4(out, run.Out + i);
            }
            for (std::int32_t i = 0; i < r.Count; ++i) {
                if (!run.Drawn[i])
                    continue;
                pixelRun[i] = run.Out[i];
                if constexpr (M::kDepthWrite)
                    depthRun[i] = run.Depth[i];
            }
        }
        x += r.Count;
        zRun = z;
    };

    Stages::template Runs<M::kPerspective>(s, rs, edge, t, n, drawRun,
                                           M::kColourStage ? kSpanBlockPixels : n);
    Stages::Leave(s, entry);
}

} // namespace span1516_body

// Every mode of the 15/16-bit spans: X(mode) for each of the 104 (thirteen feature sets in each of
// the eight texel, key and depth forms). Each family instantiates its span for all of them.
#define BELV_SPAN1516_FEATURES(X, FORM)                                                                      \
    X(0x00000000u | FORM)                                                                                    \
    X(0x00400000u | FORM)                                                                                    \
    X(0x00100000u | FORM)                                                                                    \
    X(0x00500000u | FORM)                                                                                    \
    X(0x02000000u | FORM)                                                                                    \
    X(0x02100000u | FORM)                                                                                    \
    X(0x04000000u | FORM)                                                                                    \
    X(0x08000000u | FORM)                                                                                    \
    X(0x12000000u | FORM)                                                                                    \
    X(0x14000000u | FORM)                                                                                    \
    X(0x18000000u | FORM)                                                                                    \
    X(0x10100000u | FORM)                                                                                    \
    X(0x10500000u | FORM)
#define BELV_SPAN1516_MODES(X)                                                                               \
    BELV_SPAN1516_FEATURES(X, 0x00000008u)                                                                   \
    BELV_SPAN1516_FEATURES(X, 0x4020000Au)                                                                   \
    BELV_SPAN1516_FEATURES(X, 0x0000010Eu)                                                                   \
    BELV_SPAN1516_FEATURES(X, 0x4020010Eu)                                                                   \
    BELV_SPAN1516_FEATURES(X, 0x00008008u)                                                                   \
    BELV_SPAN1516_FEATURES(X, 0x4020800Au)                                                                   \
    BELV_SPAN1516_FEATURES(X, 0x0000810Eu)                                                                   \
    BELV_SPAN1516_FEATURES(X, 0x4020810Eu)
