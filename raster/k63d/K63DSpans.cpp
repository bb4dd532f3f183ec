/*
 * Fills one row of pixels per call, for textured, Z-only and shadow polygons. The textured
 * templates hand the shared span bodies the K63DStages class, while the Z-only and shadow loops
 * are written out here. Those loops first call K63DStages::Enter, which turns away an empty row
 * and otherwise yields the first column and pixel count. Their input comes from gSpanState and
 * gRasterState, so both must be set before a call.
 */
#include "raster/k63d/K63DSpans.h"

#include <cstring>

#include "raster/PackedFloat.h"
#include "raster/SpanState.h"
#include "raster/k63d/K63DStages.h"
#include "raster/mmx/Span16Body.h"
#include "raster/mmx/Span24_32Body.h"

namespace {

using k63d_stages::K63DStages;

// The Z of the row's first pixel, the pixel count and the first column; false for an empty call.
bool ZOnlyStart(std::int32_t& xs, std::int32_t& n, std::uint32_t& z) {
    const SpanState& s = gSpanState;
    span_stages::SpanEntry entry;
    if (!K63DStages::Enter(s, entry))
        return false;
    xs = entry.First;
    n = entry.Count;
    // Carries the edge's Z to the first pixel: an edge value of 0x10000000 - 32768, a step of
    // 65536 and an offset of 0.5 give 0x10000000.
    z = K63DStages::FirstZ<false>(gRasterState, *entry.Edge, K63DStages::OffsetOf(xs, *entry.Edge));
    return true;
}

// The map element at (row, column), both already inside the masks.
std::uint32_t MapElement(const RasterState& rs, std::int32_t row, std::int32_t column) {
    // The shift turns a row into bytes and each element takes 2: with a pitch shift of 3, row 2,
    // column 1 lies at byte 18. Nothing is checked here.
    const std::uint8_t* at =
        rs.TextureBase +
        (static_cast<std::size_t>(static_cast<std::uint32_t>(row)) << (rs.ShadowMapPitchShift & 31)) +
        2 * static_cast<std::size_t>(static_cast<std::uint32_t>(column));
    std::uint16_t m;
    std::memcpy(&m, at, 2);
    return m;
}

} // namespace

template <std::uint32_t Mode>
void SpanK63D1516() {
    span1516_body::DrawSpan1516<Mode, K63DStages>();
}

template <std::uint32_t Bytes, std::uint32_t Mode>
void SpanK63D2432() {
    static_assert(Bytes == 3 || Bytes == 4);
    span2432_body::DrawSpan2432<Bytes, Mode, K63DStages>();
}

void Zi32b32AsmK63D() {
    std::int32_t xs = 0;
    std::int32_t n = 0;
    std::uint32_t z = 0;
    if (!ZOnlyStart(xs, n, z))
        return;
    // Unsigned, so a falling Z wraps instead of overflowing: a step of -1 adds 0xFFFFFFFF.
    const auto step = static_cast<std::uint32_t>(gSpanState.ZStep);
    std::uint8_t* entry = gSpanState.DepthRow + 4 * static_cast<std::ptrdiff_t>(xs);
    for (std::int32_t i = 0; i < n; ++i, entry += 4, z += step) {
        std::uint32_t stored;
        std::memcpy(&stored, entry, 4);
        // Entries can only grow: 0x10010001 stays when z is 0x10010000.
        if (z >= stored)
            std::memcpy(entry, &z, 4);
    }
}

void Zi32b15AsmK63D() {
    std::int32_t xs = 0;
    std::int32_t n = 0;
    std::uint32_t z = 0;
    if (!ZOnlyStart(xs, n, z))
        return;
    const auto step = static_cast<std::uint32_t>(gSpanState.ZStep);
    std::uint8_t* entry = gSpanState.DepthRow + 2 * static_cast<std::ptrdiff_t>(xs);
    for (std::int32_t i = 0; i < n; ++i, entry += 2, z += step) {
        // Stepping keeps all 32 bits, so low halves still carry: with a step of 0x8000 the stored
        // half rises every second pixel.
        const auto high = static_cast<std::uint16_t>(z >> 16);
        std::uint16_t stored;
        std::memcpy(&stored, entry, 2);
        if (high >= stored)
            std::memcpy(entry, &high, 2);
    }
}

void ShadowFlatK63D() {
    const SpanState& s = gSpanState;
    const RasterState& rs = gRasterState;
    span_stages::SpanEntry entry;
    if (!K63DStages::Enter(s, entry))
        return;
    // The light-space values at x0 exactly: no prestep.
    const float x0 = PackedFromInt(entry.First);
    float w = PackedAdd(PackedMul(rs.ShadowStepX.W, x0), rs.ShadowRow.W);
    PackedFloat pq = PackedAdd(PackedMul(PackedFloat{rs.ShadowStepX.U, rs.ShadowStepX.V}, PackedSplat(x0)),
                               PackedFloat{rs.ShadowRow.U, rs.ShadowRow.V});
    const PackedFloat stepPQ{rs.ShadowStepX.U, rs.ShadowStepX.V};
    const PackedFloat offsetPQ{rs.ShadowOffset.U, rs.ShadowOffset.V};
    const PackedFloat origin{rs.ShadowMapOrigin[0], rs.ShadowMapOrigin[1]};

    std::uint8_t* pixel = s.PixelRow + 2 * static_cast<std::ptrdiff_t>(entry.First);
    const std::uint8_t* depth = s.DepthRow + 4 * static_cast<std::ptrdiff_t>(entry.First);
    for (std::int32_t i = 0; i < entry.Count; ++i, pixel += 2, depth += 4) {
        std::uint32_t z;
        std::memcpy(&z, depth, 4);
        // Skipping 0 also keeps it out of the reciprocal below.
        if (z != 0) {
            const float scale = PackedMul(PackedReciprocal(PackedFromInt(static_cast<std::int32_t>(z))),
                                          SpanState::ShadowDepthScale);
            const float sw = PackedAdd(PackedMul(scale, w), rs.ShadowOffset.W);
            const PackedFloat suv = PackedAdd(PackedMul(PackedSplat(scale), pq), offsetPQ);
            // One reciprocal serves both map coordinates and the compared depth.
            const float iw = PackedReciprocal(sw);
            const PackedInt at = PackedToInt(PackedAdd(PackedMul(suv, PackedSplat(iw)), origin));
            // The masks hold the bits a valid index must not have: with ~3, columns 0 to 3 pass,
            // while 4 and -1 fail. This must precede MapElement.
            if ((static_cast<std::uint32_t>(at.lo) & rs.ShadowMapColumnMask) == 0 &&
                (static_cast<std::uint32_t>(at.hi) & rs.ShadowMapRowMask) == 0) {
                const std::uint32_t m = MapElement(rs, at.hi, at.lo);
                const std::int32_t d = PackedToInt(PackedMul(iw, SpanState::ShadowMapScale));
                // Subtracts unsigned and compares signed, strictly: m 100 and d 90 darken at bias
                // 9 but not at 10. The colour replaces the pixel without blending.
                if (static_cast<std::int32_t>(m - static_cast<std::uint32_t>(d)) > rs.ShadowDepthBias)
                    std::memcpy(pixel, &rs.FlatColor, 2);
            }
        }
        // Steps for skipped pixels too, or later columns would use an earlier column's values.
        w = PackedAdd(w, rs.ShadowStepX.W);
        pq = PackedAdd(pq, stepPQ);
    }
}

// SpanK63DOf in the header takes these functions' addresses but sees only declarations, so each
// mode it can return must be instantiated here to link.
#define BELV_K63D1516_INSTANCE(MODE) template void SpanK63D1516<(MODE)>();
BELV_SPAN1516_MODES(BELV_K63D1516_INSTANCE)
#undef BELV_K63D1516_INSTANCE

#define BELV_K63D2432_INSTANCE(BYTES, MODE) template void SpanK63D2432<(BYTES), (MODE)>();
BELV_SPAN2432_FORMS(BELV_K63D2432_INSTANCE, 3u)
BELV_SPAN2432_FORMS(BELV_K63D2432_INSTANCE, 4u)
#undef BELV_K63D2432_INSTANCE
