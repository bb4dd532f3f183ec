#include "raster/mmx/Span16.h"

#include <cstring>

#include "raster/SpanState.h"
#include "raster/core/PolyRendererTable.h"
#include "raster/core/RasterTexture8.h"
#include "raster/core/SpanPixelOps.h"
#include "raster/mmx/SpanStages.h"
#include "raster/mmx/WordRecipes.h"

namespace {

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

} // namespace

template <std::uint32_t Mode>
void Span1516() {
    using M = Member<Mode>;
    SpanState& s = gSpanState;
    const RasterState& rs = gRasterState;
    const std::int32_t xs = s.FirstX;
    const std::int32_t n = s.EndX - xs;
    if (n <= 0 || s.SpanEdge == nullptr)
        return;
    const RasterEdge& edge = *s.SpanEdge;
    const double t = span_stages::FirstPixelOffset(xs, edge);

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
        intensity = span_stages::IntensityWords::Start(s, rs, edge, t);
    std::uint32_t zRun = 0;
    std::uint32_t zStep = 0;
    if constexpr (M::kDepth) {
        zRun = M::kPerspective ? span_stages::PerspectiveFirstZ(rs, edge, t)
                               : span_stages::LinearFirstZ(rs, edge, t);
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

    if constexpr (M::kPerspective)
        span_stages::PerspectiveRuns(s, rs, edge, t, n, drawRun);
    else
        span_stages::LinearRuns(s, rs, edge, t, n, drawRun, M::kColourStage ? kSpanBlockPixels : n);
    s.FirstX = xs + 1;
}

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
#define BELV_SPAN1516_INSTANCE(MODE) template void Span1516<(MODE)>();
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x00000008u)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020000Au)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x0000010Eu)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020010Eu)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x00008008u)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020800Au)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x0000810Eu)
BELV_SPAN1516_FEATURES(BELV_SPAN1516_INSTANCE, 0x4020810Eu)
#undef BELV_SPAN1516_INSTANCE
#undef BELV_SPAN1516_FEATURES

static_assert(kSpan1516Count == 104);
