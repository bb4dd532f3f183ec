// The pixel arithmetic of the MMX and Pentium II spans on 15/16-bit pixels, as word recipes.
//
// A pixel p is split into two 16-bit words, p0 = p AND M0 (red and blue fields) and p1 = p AND M1
// (green field), so that unsigned saturating word arithmetic clamps the top field of a word and
// saturating byte arithmetic clamps the fields at the top of each byte. A pair shift treats the
// two words as the 32-bit value p1 x 65536 + p0, shifts it logically and splits it again, moving
// bits from one word into the other. Products of two words keep the low 16 bits.
//
// The recipes define the pixels: their per-channel results equal floor(c x k / 32) shading,
// saturating sums and differences and the weighted blend on 5-6-5 pixels, and differ from those
// formulas on 5-5-5 pixels only in the red field of the multiplying recipes, which the pair shift
// carries across the word boundary.
//
// Two forms give the same bits: the scalar one, a pixel at a time on a WordPair, and the SSE2 one,
// four pixels a step, each in a 32-bit lane holding its two words (word 0 low) as the MMX
// registers held a pixel pair.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "raster/RasterState.h"

// The layout and weight words of a drawing, as RasterState keeps them pre-duplicated:
// ChannelMasks {M0, M1, M0, M1}, ChannelFill {F0, F1, F0, F1}, VarFactorsGreen {-, gG, -, gG},
// VarFactorsRedBlue {fB, fR, fB, fR}.
struct ChannelWords {
    std::uint16_t M0 = 0;
    std::uint16_t M1 = 0;
    std::uint16_t F0 = 0;
    std::uint16_t F1 = 0;
    std::uint16_t GreenFactor = 0;
    std::uint16_t BlueFactor = 0;
    std::uint16_t RedFactor = 0;
};

inline ChannelWords LoadChannelWords(const RasterState& s) {
    return {s.ChannelMasks[0],    s.ChannelMasks[1],      s.ChannelFill[0],      s.ChannelFill[1],
            s.VarFactorsGreen[1], s.VarFactorsRedBlue[0], s.VarFactorsRedBlue[1]};
}

// ---------------------------------------------------------------------------------------------
// Scalar form.

namespace words {

// Two 16-bit words of one pixel: W0 the low word (red and blue), W1 the high word (green).
struct WordPair {
    std::uint16_t W0 = 0;
    std::uint16_t W1 = 0;
};

inline std::uint16_t Mul(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>(a * b);
}
inline std::uint16_t AddSat(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = (a & 0xFFFFu) + (b & 0xFFFFu);
    return static_cast<std::uint16_t>(sum > 0xFFFFu ? 0xFFFFu : sum);
}
inline std::uint16_t SubSat(std::uint32_t a, std::uint32_t b) {
    a &= 0xFFFFu;
    b &= 0xFFFFu;
    return static_cast<std::uint16_t>(a > b ? a - b : 0u);
}
// bytesat(a + b): the low bytes and the high bytes added apart, each clamped at 0xFF.
inline std::uint16_t ByteAddSat(std::uint32_t a, std::uint32_t b) {
    std::uint32_t lo = (a & 0xFFu) + (b & 0xFFu);
    std::uint32_t hi = ((a >> 8) & 0xFFu) + ((b >> 8) & 0xFFu);
    lo = lo > 0xFFu ? 0xFFu : lo;
    hi = hi > 0xFFu ? 0xFFu : hi;
    return static_cast<std::uint16_t>(hi << 8 | lo);
}
// bytesub(a, b): the bytes subtracted apart, each clamped at 0.
inline std::uint16_t ByteSubSat(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t alo = a & 0xFFu, blo = b & 0xFFu;
    const std::uint32_t ahi = (a >> 8) & 0xFFu, bhi = (b >> 8) & 0xFFu;
    const std::uint32_t lo = alo > blo ? alo - blo : 0u;
    const std::uint32_t hi = ahi > bhi ? ahi - bhi : 0u;
    return static_cast<std::uint16_t>(hi << 8 | lo);
}
// A signed 16-bit word shifted right arithmetically.
inline std::uint16_t ShiftRightSigned(std::uint16_t w, int n) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(w) >> n);
}

inline WordPair PairShiftLeft(WordPair p, int n) {
    const std::uint32_t v = (static_cast<std::uint32_t>(p.W1) << 16 | p.W0) << n;
    return {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16)};
}
inline WordPair PairShiftRight(WordPair p, int n) {
    const std::uint32_t v = (static_cast<std::uint32_t>(p.W1) << 16 | p.W0) >> n;
    return {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16)};
}

inline WordPair Split(std::uint32_t pixel, const ChannelWords& c) {
    return {static_cast<std::uint16_t>(pixel & c.M0), static_cast<std::uint16_t>(pixel & c.M1)};
}

// The words of a shaded texel, unmasked: G = (s1 x k) >> 5, and (R, R') the pair of
// (s0, s1) shifted left 5, each word times k, shifted right 10.
struct ShadedWords {
    std::uint16_t G = 0;
    std::uint16_t R = 0;
    std::uint16_t R1 = 0;
};

inline ShadedWords ShadeWords(std::uint32_t texel, std::uint32_t k, const ChannelWords& c) {
    const WordPair s = Split(texel, c);
    WordPair q = PairShiftLeft(s, 5);
    q.W0 = Mul(q.W0, k);
    q.W1 = Mul(q.W1, k);
    const WordPair r = PairShiftRight(q, 10);
    return {static_cast<std::uint16_t>(Mul(s.W1, k) >> 5), r.W0, r.W1};
}

inline std::uint16_t Shade(std::uint32_t texel, std::uint32_t k, const ChannelWords& c) {
    const ShadedWords w = ShadeWords(texel, k, c);
    return static_cast<std::uint16_t>((w.G & c.M1) | (w.R & c.M0));
}

// Add with the fill words: each field's carry runs up to the saturation point of its word or byte.
// `green` stands in the green term, `redBlue` in the red-and-blue term (both the texel when
// unshaded, G and R when shaded).
inline std::uint16_t AddWith(std::uint32_t green, std::uint32_t redBlue, std::uint32_t d,
                             const ChannelWords& c) {
    const std::uint16_t d0 = static_cast<std::uint16_t>(d & c.M0);
    const std::uint16_t d1 = static_cast<std::uint16_t>(d & c.M1);
    return static_cast<std::uint16_t>((AddSat(d1, green | c.F1) & c.M1) |
                                      (ByteAddSat(d0, redBlue | c.F0) & c.M0));
}

inline std::uint16_t Add(std::uint32_t s, std::uint32_t d, const ChannelWords& c) {
    return AddWith(s, s, d, c);
}

inline std::uint16_t AddShaded(std::uint32_t texel, std::uint32_t k, std::uint32_t d, const ChannelWords& c) {
    const ShadedWords w = ShadeWords(texel, k, c);
    return AddWith(w.G, w.R, d, c);
}

inline std::uint16_t SrcSubDest(std::uint32_t s, std::uint32_t d, const ChannelWords& c) {
    const WordPair sp = Split(s, c), dp = Split(d, c);
    return static_cast<std::uint16_t>(SubSat(sp.W1, dp.W1) | (ByteSubSat(sp.W0, dp.W0) & c.M0));
}

inline std::uint16_t DestSubSrc(std::uint32_t s, std::uint32_t d, const ChannelWords& c) {
    const WordPair sp = Split(s, c), dp = Split(d, c);
    return static_cast<std::uint16_t>(SubSat(dp.W1, sp.W1) | (ByteSubSat(dp.W0, sp.W0) & c.M0));
}

// The source of the Var forms scaled by the factors (16 = 1.0): X1 = (s1 x gG) >> 4 with its
// fraction bits, Y0 the red-and-blue word, masked, each byte doubled with saturation.
struct ScaledWords {
    std::uint16_t X1 = 0;
    std::uint16_t Y0 = 0;
};

inline ScaledWords ScaleWords(std::uint32_t s, const ChannelWords& c) {
    const WordPair sp = Split(s, c);
    WordPair y = PairShiftLeft(sp, 5);
    y.W0 = Mul(y.W0, c.BlueFactor);
    y.W1 = Mul(y.W1, c.RedFactor);
    const std::uint16_t y0 = static_cast<std::uint16_t>(PairShiftRight(y, 10).W0 & c.M0);
    return {static_cast<std::uint16_t>(Mul(sp.W1, c.GreenFactor) >> 4), ByteAddSat(y0, y0)};
}

enum class VarOp { Add, SrcSubDest, DestSubSrc };

template <VarOp Op>
inline std::uint16_t Var(std::uint32_t s, std::uint32_t d, const ChannelWords& c) {
    const ScaledWords x = ScaleWords(s, c);
    if constexpr (Op == VarOp::Add) {
        return static_cast<std::uint16_t>((AddSat(x.X1, d | c.F1) & c.M1) |
                                          (ByteAddSat(x.Y0, d | c.F0) & c.M0));
    } else {
        const std::uint16_t s1 = static_cast<std::uint16_t>(AddSat(x.X1, c.F1) & c.M1);
        const std::uint16_t s0 = static_cast<std::uint16_t>(ByteAddSat(x.Y0, c.F0) & c.M0);
        const WordPair dp = Split(d, c);
        if constexpr (Op == VarOp::SrcSubDest)
            return static_cast<std::uint16_t>(SubSat(s1, dp.W1) | ByteSubSat(s0, dp.W0));
        else
            return static_cast<std::uint16_t>(SubSat(dp.W1, s1) | ByteSubSat(dp.W0, s0));
    }
}

// The weighted blend (32 = 1.0) of the words a1 (green), b0 (red and blue) and b1 (the green word
// beside b0) over the destination d.
inline std::uint16_t BlendWords(std::uint16_t a1, std::uint16_t b0, std::uint16_t b1, std::uint32_t d,
                                const ChannelWords& c) {
    const WordPair dp = Split(d, c);
    const WordPair e = PairShiftLeft(dp, 5);
    const std::uint16_t green =
        static_cast<std::uint16_t>(Mul(static_cast<std::uint16_t>(a1 - dp.W1), c.GreenFactor) + e.W1);
    const std::uint16_t h = static_cast<std::uint16_t>(ShiftRightSigned(green, 5) & c.M1);
    const WordPair cp = PairShiftLeft({b0, b1}, 5);
    WordPair w{Mul(static_cast<std::uint16_t>(cp.W0 - e.W0), c.BlueFactor),
               Mul(static_cast<std::uint16_t>(cp.W1 - e.W1), c.RedFactor)};
    w.W0 = static_cast<std::uint16_t>(ShiftRightSigned(w.W0, 5) + e.W0);
    w.W1 = static_cast<std::uint16_t>(ShiftRightSigned(w.W1, 5) + e.W1);
    const WordPair o = PairShiftRight(w, 5);
    return static_cast<std::uint16_t>(h | (o.W0 & c.M0));
}

// The blend of a shaded 16-bit texel.
inline std::uint16_t BlendShaded(std::uint32_t texel, std::uint32_t k, std::uint32_t d,
                                 const ChannelWords& c) {
    const ShadedWords w = ShadeWords(texel, k, c);
    return BlendWords(static_cast<std::uint16_t>(w.G & c.M1), static_cast<std::uint16_t>(w.R & c.M0),
                      static_cast<std::uint16_t>(w.R1 & c.M1), d, c);
}

// The blend of a colour already shaded (an 8-bit texel's table entry).
inline std::uint16_t BlendEntry(std::uint32_t s, std::uint32_t d, const ChannelWords& c) {
    return BlendWords(static_cast<std::uint16_t>(s & c.M1), static_cast<std::uint16_t>(s & c.M0),
                      static_cast<std::uint16_t>(s & c.M1), d, c);
}

} // namespace words

// ---------------------------------------------------------------------------------------------
// SSE2 form: four pixels a step, each in a 32-bit lane holding (word 0, word 1).

namespace words_sse2 {

struct Constants {
    __m128i Masks;   // (M0, M1) in every lane
    __m128i Fill;    // (F0, F1)
    __m128i Green;   // (0, gG)
    __m128i RedBlue; // (fB, fR)
    __m128i Word0;   // (0xFFFF, 0)
    __m128i Word1;   // (0, 0xFFFF)
};

inline __m128i Lanes(std::uint16_t w0, std::uint16_t w1) {
    return _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(w1) << 16 | w0));
}

inline Constants LoadConstants(const ChannelWords& c) {
    return {Lanes(c.M0, c.M1), Lanes(c.F0, c.F1), Lanes(0, c.GreenFactor), Lanes(c.BlueFactor, c.RedFactor),
            Lanes(0xFFFF, 0),  Lanes(0, 0xFFFF)};
}

// Four 16-bit values, each in both words of its lane.
inline __m128i Duplicate4(const std::uint16_t* p) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi16(x, x);
}
// Four 16-bit values, each in both words of its lane (k factors and the like).
inline __m128i Duplicate4(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return _mm_set_epi16(static_cast<short>(d), static_cast<short>(d), static_cast<short>(c),
                         static_cast<short>(c), static_cast<short>(b), static_cast<short>(b),
                         static_cast<short>(a), static_cast<short>(a));
}
// The pixel of each lane, word 0 OR word 1, stored as four 16-bit values.
inline void Join4(__m128i x, std::uint16_t* out) {
    x = _mm_or_si128(x, _mm_srli_epi32(x, 16));
    x = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(x, x));
}
inline __m128i Select(__m128i word0, __m128i word1, const Constants& k) {
    return _mm_or_si128(_mm_and_si128(word0, k.Word0), _mm_and_si128(word1, k.Word1));
}

// Shading of four texels (duplicated) by four factors (duplicated): (R, G) unmasked, and the pair
// (R, R') in `pair`.
inline __m128i ShadeWords(__m128i s, __m128i factors, const Constants& k, __m128i* pair) {
    const __m128i split = _mm_and_si128(s, k.Masks);
    const __m128i g = _mm_srli_epi16(_mm_mullo_epi16(split, factors), 5);
    const __m128i r = _mm_srli_epi32(_mm_mullo_epi16(_mm_slli_epi32(split, 5), factors), 10);
    if (pair != nullptr)
        *pair = r;
    return Select(r, g, k);
}

inline __m128i Shade(__m128i s, __m128i factors, const Constants& k) {
    return _mm_and_si128(ShadeWords(s, factors, k, nullptr), k.Masks);
}

// Add of the source words (word 0 the red-and-blue term, word 1 the green term, unmasked).
inline __m128i AddWith(__m128i source, __m128i d, const Constants& k) {
    const __m128i filled = _mm_or_si128(source, k.Fill);
    const __m128i dm = _mm_and_si128(d, k.Masks);
    return _mm_and_si128(Select(_mm_adds_epu8(dm, filled), _mm_adds_epu16(dm, filled), k), k.Masks);
}

inline __m128i Add(__m128i s, __m128i d, const Constants& k) {
    return AddWith(s, d, k);
}

inline __m128i AddShaded(__m128i s, __m128i factors, __m128i d, const Constants& k) {
    return AddWith(ShadeWords(s, factors, k, nullptr), d, k);
}

inline __m128i SubtractMasked(__m128i a, __m128i b, const Constants& k) {
    return Select(_mm_and_si128(_mm_subs_epu8(a, b), k.Masks), _mm_subs_epu16(a, b), k);
}

inline __m128i SrcSubDest(__m128i s, __m128i d, const Constants& k) {
    return SubtractMasked(_mm_and_si128(s, k.Masks), _mm_and_si128(d, k.Masks), k);
}

inline __m128i DestSubSrc(__m128i s, __m128i d, const Constants& k) {
    return SubtractMasked(_mm_and_si128(d, k.Masks), _mm_and_si128(s, k.Masks), k);
}

template <words::VarOp Op>
inline __m128i Var(__m128i s, __m128i d, const Constants& k) {
    const __m128i split = _mm_and_si128(s, k.Masks);
    const __m128i x1 = _mm_srli_epi16(_mm_mullo_epi16(split, k.Green), 4);
    __m128i y = _mm_srli_epi32(_mm_mullo_epi16(_mm_slli_epi32(split, 5), k.RedBlue), 10);
    y = _mm_and_si128(y, k.Masks);
    y = _mm_adds_epu8(y, y);
    const __m128i scaled = Select(y, x1, k);
    if constexpr (Op == words::VarOp::Add) {
        const __m128i filled = _mm_or_si128(d, k.Fill);
        return _mm_and_si128(Select(_mm_adds_epu8(scaled, filled), _mm_adds_epu16(scaled, filled), k),
                             k.Masks);
    } else {
        const __m128i source =
            _mm_and_si128(Select(_mm_adds_epu8(scaled, k.Fill), _mm_adds_epu16(scaled, k.Fill), k), k.Masks);
        const __m128i dm = _mm_and_si128(d, k.Masks);
        if constexpr (Op == words::VarOp::SrcSubDest)
            return Select(_mm_subs_epu8(source, dm), _mm_subs_epu16(source, dm), k);
        else
            return Select(_mm_subs_epu8(dm, source), _mm_subs_epu16(dm, source), k);
    }
}

// The weighted blend of the words (b0, a1) in `a` and the pair (b0, b1) in `b` over d.
inline __m128i BlendWords(__m128i a, __m128i b, __m128i d, const Constants& k) {
    const __m128i dm = _mm_and_si128(d, k.Masks);
    const __m128i e = _mm_slli_epi32(dm, 5);
    const __m128i green = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(a, dm), k.Green), e);
    const __m128i h = _mm_and_si128(_mm_srai_epi16(green, 5), k.Masks);
    __m128i w = _mm_mullo_epi16(_mm_sub_epi16(_mm_slli_epi32(b, 5), e), k.RedBlue);
    w = _mm_add_epi16(_mm_srai_epi16(w, 5), e);
    const __m128i o = _mm_and_si128(_mm_srli_epi32(w, 5), k.Masks);
    return Select(o, h, k);
}

inline __m128i BlendShaded(__m128i s, __m128i factors, __m128i d, const Constants& k) {
    __m128i pair;
    const __m128i shaded = _mm_and_si128(ShadeWords(s, factors, k, &pair), k.Masks);
    return BlendWords(shaded, _mm_and_si128(pair, k.Masks), d, k);
}

inline __m128i BlendEntry(__m128i s, __m128i d, const Constants& k) {
    const __m128i split = _mm_and_si128(s, k.Masks);
    // b1 is the entry's green word as well: (s0, s1) serves as both operands.
    return BlendWords(split, split, d, k);
}

} // namespace words_sse2
