/*
 * Picks the warp routines for a processor kind and a drawing mode in two steps. ChooseWarpVariant
 * branches on the kind, settles some modes itself and hands the rest to a chooser for the
 * portable, PII or K63D variants, which may serve several kinds. The result holds only enum
 * values, a name and a flag; WarpFamilyTable and WarpSpanTable then turn the enum values into
 * routine pointers. Both tables are constant and indexed by enumerator value, so no setup call is
 * needed and row order must follow the enums.
 */
#include "scene/warp/WarpVariants.h"

#include <iterator>

#include "scene/warp/WarpK63D.h"
#include "scene/warp/WarpPentium.h"

namespace {

// Row order must match WarpFamily, since the enumerator is the index. The portable row repeats
// EdgeWalkC as its masked walker, so that field is filled for every family.
constexpr WarpFamilyRoutines kFamilies[] = {
    {"DrawPolygonC", "EdgeWalkC", "EdgeWalkC", &CWarpRenderer::DrawPolygonC, &CWarpRenderer::EdgeWalkC,
     &CWarpRenderer::EdgeWalkC, false},
    {"DrawPolygonP5", "EdgeWalkP5", "EdgeWalkMaskedP5", &DrawPolygonP5, &EdgeWalkP5, &EdgeWalkMaskedP5,
     false},
    {"DrawPolygonPII", "EdgeWalkPII", "EdgeWalkMaskedPII", &DrawPolygonPII, &EdgeWalkPII, &EdgeWalkMaskedPII,
     false},
    {"DrawPolygonK63D", "EdgeWalkK63D", "EdgeWalkMaskedK63D", &DrawPolygonK63D, &EdgeWalkK63D,
     &EdgeWalkMaskedK63D, false},
};
// Checks the number of rows, not their order: two swapped rows would still compile and give a
// family the other's routines.
static_assert(std::size(kFamilies) == static_cast<std::size_t>(WarpFamily::Count));

// Row order must match WarpSpan. For example, WarpSpan::P5 has the value 8 and so selects the
// ninth row, SpanP5.
constexpr WarpSpanRoutine kSpans[] = {
    {"SpanC16", &CWarpRenderer::SpanC16, false},
    {"SpanC16BF", &CWarpRenderer::SpanC16BF, false},
    {"SpanC24", &CWarpRenderer::SpanC24, false},
    {"SpanC32", &CWarpRenderer::SpanC32, false},
    {"SpanC24BF", &CWarpRenderer::SpanC24BF, false},
    {"SpanC32BF", &CWarpRenderer::SpanC32BF, false},
    {"SpanCZ16", &CWarpRenderer::SpanCZ16, false},
    {"SpanCZ32", &CWarpRenderer::SpanCZ32, false},
    {"SpanP5", &SpanP5, false},
    {"SpanMMX16", &SpanMMX16, false},
    {"SpanMMX16BF", &SpanMMX16BF, false},
    {"SpanMMXZ16", &SpanMMXZ16, false},
    {"SpanMMXZ32", &SpanMMXZ32, false},
    {"SpanMMXZ32Copy", &SpanMMXZ32Copy, false},
    {"SpanPII24", &SpanPII24, false},
    {"SpanPII32", &SpanPII32, false},
    {"SpanPII24BF", &SpanPII24BF, false},
    {"SpanPII32BF", &SpanPII32BF, false},
    {"SpanPIVZ16", &SpanPIVZ16, false},
    {"SpanK63D16", &SpanK63D16, false},
    {"SpanK63D24", &SpanK63D24, false},
    {"SpanK63D32", &SpanK63D32, false},
    {"SpanK63DZ16", &SpanK63DZ16, false},
    {"SpanK63DZ32", &SpanK63DZ32, false},
};
static_assert(std::size(kSpans) == static_cast<std::size_t>(WarpSpan::Count));

WarpChoice Portable(WarpSpan span, const char* name) {
    return {WarpFamily::Portable, span, name, false};
}
WarpChoice Family(WarpFamily family, WarpSpan span, const char* name) {
    return {family, span, name, false};
}
WarpChoice Masked(WarpFamily family, WarpSpan span, const char* name) {
    return {family, span, name, true};
}

// The portable choices, which also serve kind P5 outside its own 16-bit mode.
std::optional<WarpChoice> ChoosePortable(std::uint32_t mode, bool bilinear, bool target32, bool zBuffer32) {
    switch (mode) {
    case kWarpMode16:
        return Portable(bilinear ? WarpSpan::C16BF : WarpSpan::C16, "warpC");
    case kWarpModeZ:
        // The depth width picks the span here, and bilinear and target32 have no effect. The
        // choice is not maskable, unlike the Z choices of the other families.
        return Portable(zBuffer32 ? WarpSpan::CZ32 : WarpSpan::CZ16, "warpZC");
    case kWarpMode32:
        if (bilinear)
            return target32 ? Portable(WarpSpan::C32BF, "warp32BFC") : Portable(WarpSpan::C24BF, "warp24BFC");
        return target32 ? Portable(WarpSpan::C32, "warp32C") : Portable(WarpSpan::C24, "warp24C");
    default:
        return std::nullopt;
    }
}

std::optional<WarpChoice> ChoosePII(std::uint32_t mode, bool bilinear, bool copyDepth, bool target32,
                                    bool zBuffer32) {
    switch (mode) {
    case kWarpMode16:
        return bilinear ? Family(WarpFamily::PII, WarpSpan::MMX16BF, "warp16BFPII")
                        : Family(WarpFamily::PII, WarpSpan::MMX16, "warp16PII");
    case kWarpModeZ:
        // copyDepth matters only with a 32-bit depth buffer; at 16 bits it is ignored. All three Z
        // spans share one name, so the name alone does not tell which span was chosen.
        if (!zBuffer32)
            return Masked(WarpFamily::PII, WarpSpan::MMXZ16, "warpZPII");
        return Masked(WarpFamily::PII, copyDepth ? WarpSpan::MMXZ32Copy : WarpSpan::MMXZ32, "warpZPII");
    case kWarpMode32:
        if (bilinear)
            return target32 ? Family(WarpFamily::PII, WarpSpan::PII32BF, "warp32BFPII")
                            : Family(WarpFamily::PII, WarpSpan::PII24BF, "warp24BFPII");
        return target32 ? Family(WarpFamily::PII, WarpSpan::PII32, "warp32PII")
                        : Family(WarpFamily::PII, WarpSpan::PII24, "warp24PII");
    default:
        return std::nullopt;
    }
}

// Takes no bilinear flag, so a caller that wants a filtered span must choose it before calling
// here.
std::optional<WarpChoice> ChooseK63D(std::uint32_t mode, bool target32, bool zBuffer32) {
    switch (mode) {
    case kWarpMode16:
        return Family(WarpFamily::K63D, WarpSpan::K63D16, "warpK63D");
    case kWarpModeZ:
        return Masked(WarpFamily::K63D, zBuffer32 ? WarpSpan::K63DZ32 : WarpSpan::K63DZ16, "warpZK63D");
    case kWarpMode32:
        return target32 ? Family(WarpFamily::K63D, WarpSpan::K63D32, "warp32K63D")
                        : Family(WarpFamily::K63D, WarpSpan::K63D24, "warp24K63D");
    default:
        return std::nullopt;
    }
}

} // namespace

// The index is not checked, so family must be below Count. The reference points into a constant
// table and stays valid for the whole run.
const WarpFamilyRoutines& WarpFamilyTable(WarpFamily family) {
    return kFamilies[static_cast<std::size_t>(family)];
}

const WarpSpanRoutine& WarpSpanTable(WarpSpan span) {
    return kSpans[static_cast<std::size_t>(span)];
}

std::optional<WarpChoice> ChooseWarpVariant(WarpCpuKind kind, std::uint32_t mode, bool bilinear,
                                            bool copyDepth, bool target32, bool zBuffer32) {
    switch (kind) {
    case WarpCpuKind::P5:
        if (mode == kWarpMode16)
            return Family(WarpFamily::P5, WarpSpan::P5, "warpP5");
        return ChoosePortable(mode, bilinear, target32, zBuffer32);
    case WarpCpuKind::MMX:
        if (mode == kWarpMode16)
            return Family(WarpFamily::P5, WarpSpan::MMX16, "warpMMX");
        if (mode == kWarpModeZ)
            return Masked(WarpFamily::P5, zBuffer32 ? WarpSpan::MMXZ32 : WarpSpan::MMXZ16, "warpZMMX");
        // This kind has no fallback to the portable choices, so kWarpMode32 yields nothing and the
        // caller must handle an empty result.
        return std::nullopt;
    case WarpCpuKind::PII:
        return ChoosePII(mode, bilinear, copyDepth, target32, zBuffer32);
    case WarpCpuKind::K63D:
        return ChooseK63D(mode, target32, zBuffer32);
    case WarpCpuKind::K7:
        // Bilinear colour modes take PII spans and must be caught before the K63D chooser, which
        // would drop the filter. A bilinear Z request still goes there.
        if (bilinear && mode == kWarpMode16)
            return Family(WarpFamily::PII, WarpSpan::MMX16BF, "warpBFPII(OnK7)");
        if (bilinear && mode == kWarpMode32)
            return ChoosePII(mode, bilinear, copyDepth, target32, zBuffer32);
        return ChooseK63D(mode, target32, zBuffer32);
    case WarpCpuKind::PIV:
        if (mode == kWarpMode16)
            return bilinear ? Family(WarpFamily::PII, WarpSpan::MMX16BF, "warpBFPII")
                            : Family(WarpFamily::PII, WarpSpan::MMX16, "warpPII");
        // Only 16-bit depth has its own span. With zBuffer32 and copyDepth both set, kWarpModeZ
        // goes on to ChoosePII and gets MMXZ32Copy.
        if (mode == kWarpModeZ && !zBuffer32)
            return Masked(WarpFamily::PII, WarpSpan::PIVZ16, "warpZPIV");
        return ChoosePII(mode, bilinear, copyDepth, target32, zBuffer32);
    case WarpCpuKind::C:
    default:
        return ChoosePortable(mode, bilinear, target32, zBuffer32);
    }
}
