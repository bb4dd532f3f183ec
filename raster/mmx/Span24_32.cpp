#include "raster/mmx/Span24_32.h"

#include <cstring>

#include "raster/SpanState.h"
#include "raster/core/PolyRendererTable.h"
#include "raster/core/SpanPixelOps.h"
#include "raster/mmx/SpanStages.h"

namespace {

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

} // namespace

template <std::uint32_t Bytes, std::uint32_t Mode>
void Span2432() {
    static_assert(Bytes == 3 || Bytes == 4);
    constexpr bool kPerspective = (Mode & RenderModeFastPerspective) != 0;
    constexpr bool kDepth = (Mode & RenderModeZ32) != 0;
    constexpr bool kKey = (Mode & RenderModeOpacity) != 0;
    constexpr bool kShade = (Mode & RenderModeGouraudMono) != 0;

    SpanState& s = gSpanState;
    const RasterState& rs = gRasterState;
    const std::int32_t xs = s.FirstX;
    const std::int32_t n = s.EndX - xs;
    if (n <= 0 || s.SpanEdge == nullptr)
        return;
    const RasterEdge& edge = *s.SpanEdge;
    const double t = span_stages::FirstPixelOffset(xs, edge);

    std::uint8_t* const pixels = s.PixelRow;
    auto* const depths = reinterpret_cast<std::uint32_t*>(s.DepthRow);
    const auto* const texels = reinterpret_cast<const std::uint32_t*>(rs.TextureBase);
    const std::uint32_t uMask = rs.UMask;
    const std::uint32_t vMask = rs.VMask;
    const std::uint32_t shift = rs.TexelShift;
    const std::uint32_t key = rs.ColorKey;

    span_stages::IntensityWords intensity;
    if constexpr (kShade)
        intensity = span_stages::IntensityWords::Start(s, rs, edge, t);
    std::uint32_t z = 0;
    std::uint32_t zStep = 0;
    if constexpr (kDepth) {
        z = kPerspective ? span_stages::PerspectiveFirstZ(rs, edge, t)
                         : span_stages::LinearFirstZ(rs, edge, t);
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

    if constexpr (kPerspective)
        span_stages::PerspectiveRuns(s, rs, edge, t, n, drawRun);
    else
        span_stages::LinearRuns(s, rs, edge, t, n, drawRun, n);
    s.FirstX = xs + 1;
}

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
#define BELV_SPAN2432_INSTANCE(BYTES, MODE) template void Span2432<(BYTES), (MODE)>();
BELV_SPAN2432_FORMS(BELV_SPAN2432_INSTANCE, 3u)
BELV_SPAN2432_FORMS(BELV_SPAN2432_INSTANCE, 4u)
#undef BELV_SPAN2432_INSTANCE
#undef BELV_SPAN2432_FORMS
#undef BELV_SPAN2432_FEATURES

static_assert(kSpan2432Modes == 16);
