// The per-pixel operations every textured span is made of, each defined once: how the texture
// coordinates advance along a run (linear, or perspective-correct at every 32nd pixel), the texel
// address, the depth test, the colour key, mono shading, and the ways a source texel combines with
// the pixel already on screen.
//
// Conventions: u and v are 32-bit fixed-point coordinates, the truncated interpolated value
// shifted left by 6; all stepping of u, v, Z and intensity wraps modulo 2^32. A 15/16-bit pixel
// has three fields: blue in bits 0-4, red and green where RedMask and GreenMask say (5-5-5 or
// 5-6-5). Every operation that computes colour writes 0 outside the three fields; copies keep
// every bit of the texel.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "host/FloatToInt.h"
#include "raster/RasterState.h"

// ---------------------------------------------------------------------------------------------
// Texel address, depth, key.

// ((u AND uMask) OR (v AND vMask)) >> shift. The masks keep the index inside the texture they
// were made for; only the low 5 bits of the shift count.
inline std::uint32_t TexelIndex(std::uint32_t u, std::uint32_t v, std::uint32_t uMask, std::uint32_t vMask,
                                std::uint32_t shift) {
    return ((u & uMask) | (v & vMask)) >> (shift & 31);
}

// The textured spans pass a Z equal to the stored one (unsigned compare).
inline bool DepthPasses(std::uint32_t z, std::uint32_t stored) {
    return z >= stored;
}

// The key is compared with the texel as fetched, zero-extended: a key wider than the texel never
// matches.
inline bool KeyMatches(std::uint32_t texel, std::uint32_t key) {
    return texel == key;
}

// ---------------------------------------------------------------------------------------------
// Mono intensity.

// The shade level of an intensity I (0..32767 for vertex intensities 0..1): I >> 10, I taken as
// unsigned, so 0..31 in range and arbitrarily large outside it.
inline std::uint32_t ShadeLevel(std::uint32_t intensity) {
    return intensity >> 10;
}

constexpr std::uint32_t kShadeTableFirstRow = 3;
constexpr std::uint32_t kShadeLevels = 32;

// The colour-table row of an intensity: 3 + k, k taken from the signed intensity and clamped to
// 0..31, so that an intensity just below 0 (rounding at an edge) or above 32767 stays in the table.
inline std::uint32_t ShadeTableRow(std::uint32_t intensity) {
    const std::int32_t level = static_cast<std::int32_t>(intensity) >> 10;
    return kShadeTableFirstRow +
           static_cast<std::uint32_t>(std::clamp<std::int32_t>(level, 0, kShadeLevels - 1));
}

// ---------------------------------------------------------------------------------------------
// 15/16-bit pixels.

constexpr std::uint32_t kBlueFieldMask = 0x1F;
constexpr std::uint32_t kBlueFieldMaskInverted = 0xFFFFFFE0;

// What the colour operations need of the target's layout, read once per run.
struct PixelFields16 {
    std::uint32_t Red = 0;
    std::uint32_t Green = 0;
    std::uint32_t RedInverted = 0;
    std::uint32_t GreenInverted = 0;
    std::uint32_t RedShift = 0; // lowest bit of the field
    std::uint32_t GreenShift = 0;
};

inline std::uint32_t FieldShift(std::uint32_t mask) {
    return mask == 0 ? 0 : static_cast<std::uint32_t>(std::countr_zero(mask));
}

inline PixelFields16 LoadPixelFields16(const RasterState& s) {
    PixelFields16 f;
    f.Red = s.RedMask;
    f.Green = s.GreenMask;
    f.RedInverted = s.RedMaskInverted;
    f.GreenInverted = s.GreenMaskInverted;
    f.RedShift = FieldShift(s.RedMask);
    f.GreenShift = FieldShift(s.GreenMask);
    return f;
}

// One field scaled by k/32 in place: ((texel AND mask) x k) >> 5, AND mask; the product is
// unsigned 32-bit, so a k beyond 31 wraps instead of saturating.
inline std::uint32_t ShadeField(std::uint32_t texel, std::uint32_t mask, std::uint32_t k) {
    return (((texel & mask) * k) >> 5) & mask;
}

// Mono shading of a 15/16-bit texel: every field becomes floor(c x k / 32).
inline std::uint32_t Shade16(std::uint32_t texel, std::uint32_t k, const PixelFields16& f) {
    return ShadeField(texel, f.Red, k) | ShadeField(texel, f.Green, k) | ShadeField(texel, kBlueFieldMask, k);
}

// min(s + d, max) of one field, in place: with every bit outside the field set in the source, an
// overflow of the field carries through the bits above it and out of bit 31, clearing the high
// half; the complement of the high half, ORed in, then fills the field.
inline std::uint32_t AddField(std::uint32_t s, std::uint32_t d, std::uint32_t mask, std::uint32_t inverted) {
    const std::uint32_t sum = (d & mask) + (s | inverted);
    return (sum | (~(sum >> 16) & 0xFFFFu)) & mask;
}

// max(a - b, 0) of one field, in place.
inline std::uint32_t SubtractField(std::uint32_t a, std::uint32_t b, std::uint32_t mask) {
    const auto difference = static_cast<std::int32_t>((a & mask) - (b & mask));
    return difference > 0 ? static_cast<std::uint32_t>(difference) : 0u;
}

inline std::uint32_t Add16(std::uint32_t s, std::uint32_t d, const PixelFields16& f) {
    return AddField(s, d, f.Red, f.RedInverted) | AddField(s, d, f.Green, f.GreenInverted) |
           AddField(s, d, kBlueFieldMask, kBlueFieldMaskInverted);
}

inline std::uint32_t SrcSubDest16(std::uint32_t s, std::uint32_t d, const PixelFields16& f) {
    return SubtractField(s, d, f.Red) | SubtractField(s, d, f.Green) | SubtractField(s, d, kBlueFieldMask);
}

inline std::uint32_t DestSubSrc16(std::uint32_t s, std::uint32_t d, const PixelFields16& f) {
    return SubtractField(d, s, f.Red) | SubtractField(d, s, f.Green) | SubtractField(d, s, kBlueFieldMask);
}

// The per-channel weights of the Var modes, read once per run.
struct VarFactors {
    std::uint32_t Red = 0;
    std::uint32_t Green = 0;
    std::uint32_t Blue = 0;
};

inline VarFactors LoadVarFactors(const RasterState& s) {
    return {s.VarFactorRed, s.VarFactorGreen, s.VarFactorBlue};
}

// The Var forms of Add and the subtractions scale the source channel by a/16 first: rounded up in
// the red and green fields, down in the blue field.
enum class VarCombine { Add, SrcSubDest, DestSubSrc };

template <VarCombine Op, bool RoundUp>
inline std::uint32_t VarField(std::uint32_t s, std::uint32_t d, std::uint32_t mask, std::uint32_t shift,
                              std::uint32_t a) {
    const std::uint32_t max = mask >> shift;
    const std::uint32_t sc = (s & mask) >> shift;
    const std::uint32_t dc = (d & mask) >> shift;
    const std::uint32_t scaled = RoundUp ? (sc * a + 15) >> 4 : (sc * a) >> 4;
    std::uint32_t out = 0;
    if constexpr (Op == VarCombine::Add)
        out = std::min(dc + scaled, max);
    else if constexpr (Op == VarCombine::SrcSubDest)
        out = std::min(scaled, max) > dc ? std::min(scaled, max) - dc : 0u;
    else
        out = dc > scaled ? dc - scaled : 0u;
    return out << shift;
}

template <VarCombine Op>
inline std::uint32_t Var16(std::uint32_t s, std::uint32_t d, const PixelFields16& f, const VarFactors& a) {
    return VarField<Op, true>(s, d, f.Red, f.RedShift, a.Red) |
           VarField<Op, true>(s, d, f.Green, f.GreenShift, a.Green) |
           VarField<Op, false>(s, d, kBlueFieldMask, 0, a.Blue);
}

// d + floor((s - d) x a / 32) of one field, in place (signed product, arithmetic shift): 32 keeps
// the source, 0 the destination.
inline std::uint32_t BlendField(std::uint32_t s, std::uint32_t d, std::uint32_t mask, std::uint32_t a) {
    const std::int64_t sc = s & mask;
    const std::int64_t dc = d & mask;
    const std::int64_t out = dc + (((sc - dc) * static_cast<std::int64_t>(a)) >> 5);
    return static_cast<std::uint32_t>(out) & mask;
}

inline std::uint32_t VarBlend16(std::uint32_t s, std::uint32_t d, const PixelFields16& f,
                                const VarFactors& a) {
    return BlendField(s, d, f.Red, a.Red) | BlendField(s, d, f.Green, a.Green) |
           BlendField(s, d, kBlueFieldMask, a.Blue);
}

// ---------------------------------------------------------------------------------------------
// 32-bit texels: three 8-bit channels in bits 0-23, bits 24-31 no channel.

// Each channel becomes floor(c x k / 32), kept to its 8 bits (a k beyond 31 wraps); bits 24-31 are 0.
inline std::uint32_t Shade32(std::uint32_t texel, std::uint32_t k) {
    const std::uint32_t c0 = (((texel & 0xFFu) * k) >> 5) & 0xFFu;
    const std::uint32_t c1 = ((((texel >> 8) & 0xFFu) * k) >> 5) & 0xFFu;
    const std::uint32_t c2 = ((((texel >> 16) & 0xFFu) * k) >> 5) & 0xFFu;
    return c0 | c1 << 8 | c2 << 16;
}

// ---------------------------------------------------------------------------------------------
// Stepping along a run. Both forms call pixel(u, v) once per pixel, left to right; the callee
// steps whatever else it carries (Z, intensity, positions) itself.

// The distance from SpanEdge to the first pixel's sample point: the pixel SpanStartX takes the
// values of edge position SpanStartX + 1, its centre, since the setup adds 0.5 to every X.
inline double SpanStartOffset(const RasterState& s) {
    return (static_cast<double>(s.SpanStartX) + 1.0) - static_cast<double>(s.SpanEdge->X);
}

// Linear rows: u and v from the edge once, then the constant steps UStepXFixed, VStepXFixed.
template <class PixelFn>
inline void StepLinear(const RasterState& s, double t, std::int64_t n, PixelFn&& pixel) {
    const RasterEdge& e = *s.SpanEdge;
    std::uint32_t u = TruncLow32(e.U + t * s.UStepX) << 6;
    std::uint32_t v = TruncLow32(e.V + t * s.VStepX) << 6;
    const auto du = static_cast<std::uint32_t>(s.UStepXFixed);
    const auto dv = static_cast<std::uint32_t>(s.VStepXFixed);
    for (std::int64_t i = 0; i < n; ++i) {
        pixel(u, v);
        u += du;
        v += dv;
    }
}

// The parameter of the perspective rows' first pixel in single precision: W, V and the intensity
// are formed with it, U with the unrounded t.
inline double SingleOffset(double t) {
    return static_cast<double>(static_cast<float>(t));
}

// W (unscaled reciprocal depth) at the first pixel of a perspective row.
inline double PerspectiveStartW(const RasterState& s, double t) {
    return s.SpanEdge->InvZ + SingleOffset(t) * s.ZStepX;
}

// Perspective rows: the edge holds u x W and v x W. The run is cut into intervals of 32 pixels,
// each starting at the exact perspective value (one reciprocal per interval) and stepping by the
// floor of the difference to the next interval's start over 32, then a rest of n AND 31 pixels
// stepping by the truncated difference to its end over the rest's length.
//
// Precision, as the reference rows form it: W and V of the first pixel are formed with t rounded
// to single precision, U with t itself; V is rounded to single precision before the division (and
// again before the rest). Everything else is double. Divisions by a W of 0 and quotients out of
// range reach the integers only through TruncLow32.
template <class PixelFn>
inline void StepFastPerspective(const RasterState& s, double t, std::int64_t n, PixelFn&& pixel) {
    const RasterEdge& e = *s.SpanEdge;
    const double tSingle = SingleOffset(t);
    double w = e.InvZ + tSingle * s.ZStepX;
    double uw = e.U + t * s.UStepX;
    double vw = static_cast<float>(e.V + tSingle * s.VStepX);
    double reciprocal = 1.0 / w;
    std::uint32_t ua = TruncLow32(uw * reciprocal);
    std::uint32_t va = TruncLow32(vw * reciprocal);

    for (std::int64_t interval = n >> 5; interval > 0; --interval) {
        w += s.ZStepX32;
        uw += s.UStepX32;
        vw += s.VStepX32;
        reciprocal = 1.0 / w;
        const std::uint32_t ub = TruncLow32(uw * reciprocal);
        const std::uint32_t vb = TruncLow32(vw * reciprocal);
        // Arithmetic shifts: a floor division by 32.
        const std::uint32_t du = static_cast<std::uint32_t>(static_cast<std::int32_t>(ub - ua) >> 5) << 6;
        const std::uint32_t dv = static_cast<std::uint32_t>(static_cast<std::int32_t>(vb - va) >> 5) << 6;
        std::uint32_t u = ua << 6;
        std::uint32_t v = va << 6;
        for (int i = 0; i < 32; ++i) {
            pixel(u, v);
            u += du;
            v += dv;
        }
        ua = ub;
        va = vb;
    }

    const auto rest = static_cast<std::int32_t>(n & 31);
    if (rest == 0)
        return;
    vw = static_cast<float>(vw);
    const double wEnd = w + rest * static_cast<double>(s.ZStepX);
    const double uEnd = uw + rest * static_cast<double>(s.UStepX);
    const double vEnd = vw + rest * static_cast<double>(s.VStepX);
    const double reciprocalEnd = static_cast<float>(1.0 / wEnd);
    const double reciprocalRest = static_cast<float>(1.0 / rest);
    const std::uint32_t ue = TruncLow32(uEnd * reciprocalEnd);
    const std::uint32_t ve = TruncLow32(vEnd * reciprocalEnd);
    // Truncation toward zero, unlike the intervals' floor.
    const std::uint32_t du = TruncLow32(static_cast<std::int32_t>(ue - ua) * reciprocalRest) << 6;
    const std::uint32_t dv = TruncLow32(static_cast<std::int32_t>(ve - va) * reciprocalRest) << 6;
    std::uint32_t u = ua << 6;
    std::uint32_t v = va << 6;
    for (std::int32_t i = 0; i < rest; ++i) {
        pixel(u, v);
        u += du;
        v += dv;
    }
}
