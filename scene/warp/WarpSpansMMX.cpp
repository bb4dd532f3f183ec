// The spans of the P5 and PII families that step 16-bit coordinate words: copies and bilinear
// filters of 16- and 32-bit texels, and the depth spans. Each is written twice, as a scalar loop,
// which is the definition, and with SSE2, which computes the same bytes eight (or four) pixels at a
// time. The 16-bit bilinear filter has a third form with AVX2, sixteen pixels at a time, and a
// fourth with AVX-512 for faces seen at up to four texels a pixel, each compiled for its own
// instructions (the rest keeps to the SSE2 baseline) and chosen at run time where the processor has
// them (WarpSimdLevel).
//
// A span first computes all its exact samples with double-precision divisions (PlanWarpSpan): the
// start, the end of every run of 32 pixels and the last pixel of the rest. Between them the words
// step linearly and wrap at 16 bits; the steps round toward minus infinity within runs and toward
// zero in the rest.
#include <emmintrin.h>
// GCC 12's AVX-512 shifts start from a self-initialised "undefined" vector, which its own
// uninitialised-use warning then reports wherever they are inlined. Clang has neither the fault nor
// the warning, and would warn of the unknown name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "host/FloatToInt.h"
#include "raster/RasterState.h"
#include "raster/SpanState.h"
#include "scene/warp/WarpPentium.h"
#include "scene/warp/WarpPentiumInternal.h"

namespace {

// Fraction bits of a colour word.
constexpr int kColourWordShift = 6;
constexpr std::int32_t kFraction = 1 << kColourWordShift;
// Bits dropped from a coordinate to make its word, and from a 32-pixel run's difference to make the
// word's per-pixel step.
constexpr int kWordShift = 15;
constexpr int kRunWordShift = kWordShift + 5;

std::uint16_t Word(std::int32_t coordinate) {
    return static_cast<std::uint16_t>(coordinate >> kWordShift);
}

std::uint16_t RunStep(std::int32_t end, std::int32_t start) {
    return static_cast<std::uint16_t>((std::int64_t{end} - std::int64_t{start}) >> kRunWordShift);
}

std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// How a kernel draws: one pixel at a time (the definition), or with the SIMD instructions of the
// SSE2 baseline or of AVX2.
enum class Simd : std::uint8_t { None, Sse2, Avx2 };

// The instructions of the AVX-512 routines: its foundation, byte and word, and short-vector sets.
#define BELV_WARP_AVX512 "avx512f,avx512bw,avx512vl,avx2"

bool FitsInt16(std::int64_t v) {
    return v >= -32768 && v <= 32767;
}

template <class T>
T Load(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T>
void Store(std::uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

void Store24(std::uint8_t* p, std::uint32_t texel) {
    p[0] = static_cast<std::uint8_t>(texel);
    p[1] = static_cast<std::uint8_t>(texel >> 8);
    p[2] = static_cast<std::uint8_t>(texel >> 16);
}

// One stretch of a span: its first pixel's words (and depth factor), and their per-pixel steps.
struct Stretch {
    std::uint16_t s, t, ds, dt;
    std::int32_t e, de;
};

// Run k of a planned span (PlanWarpSpan): the 32 pixels from exact sample k to the next.
inline Stretch RunStretch(std::int32_t k, bool depth = false) {
    const std::int32_t(*runs)[2] = gSpanState.RunBuffer;
    Stretch r{Word(runs[k][0]),
              Word(runs[k][1]),
              RunStep(runs[k + 1][0], runs[k][0]),
              RunStep(runs[k + 1][1], runs[k][1]),
              0,
              0};
    if (depth) {
        const std::int32_t* factors = gSpanState.DepthFactors;
        r.e = factors[k];
        r.de = static_cast<std::int32_t>(static_cast<std::uint32_t>(factors[k + 1]) -
                                         static_cast<std::uint32_t>(factors[k])) >>
               5;
    }
    return r;
}

// The rest of a planned span, after its runs.
inline Stretch RestStretch(const WarpSpanPlan& plan, bool depth = false) {
    const std::int32_t k = plan.runs;
    const std::int32_t(*runs)[2] = gSpanState.RunBuffer;
    return Stretch{Word(runs[k][0]),
                   Word(runs[k][1]),
                   static_cast<std::uint16_t>(plan.restStepU >> kWordShift),
                   static_cast<std::uint16_t>(plan.restStepV >> kWordShift),
                   depth ? gSpanState.DepthFactors[k] : 0,
                   plan.restStepE};
}

// Eight-lane start of a stretch: (s, t) of pixels 0 to 3, interleaved, and the steps over four and
// eight pixels.
struct LaneWords {
    __m128i st;
    __m128i step4;
    __m128i step8;

    explicit LaneWords(const Stretch& r) {
        const __m128i start = _mm_set1_epi32(static_cast<int>(r.s | static_cast<std::uint32_t>(r.t) << 16));
        const __m128i step = _mm_set1_epi32(static_cast<int>(r.ds | static_cast<std::uint32_t>(r.dt) << 16));
        st = _mm_add_epi16(start, _mm_mullo_epi16(step, _mm_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3)));
        step4 = _mm_slli_epi16(step, 2);
        step8 = _mm_slli_epi16(step, 3);
    }
};

// Advances a stretch's words by n pixels.
void Skip(Stretch& r, std::int32_t n) {
    r.s = static_cast<std::uint16_t>(r.s + n * r.ds);
    r.t = static_cast<std::uint16_t>(r.t + n * r.dt);
    r.e = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.e) +
                                    static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(r.de));
}

// The colour texture as the words address it. Offsets are taken from the texel (W/2, H/2): a word
// minus its centre, as a signed 16-bit number, puts the texture in the middle of the 1024 texels the
// word can name, so that clamping the offset sends a word that wrapped below 0 to the first column
// and one beyond the last column to the last.
struct ColourTexture {
    const std::uint8_t* origin; // texel (W/2, H/2)
    std::int32_t pitch;         // texels
    std::uint16_t centreS, centreT;
    std::int16_t loS, hiS, loT, hiT; // offsets of the first and last column and row
    bool packedPitch;                // the pitch fits the 16-bit multiply-add

    bool Bind(int bytesPerTexel) {
        const RasterState& s = gRasterState;
        const std::int32_t w = s.textureWidth;
        const std::int32_t h = s.textureHeight;
        if (!s.TextureBase || w < 1 || h < 1 || w > 65535 || h > 65535)
            return false;
        pitch = s.TexturePitch;
        origin = s.TextureBase + (std::int64_t{w / 2} + std::int64_t{h / 2} * pitch) * bytesPerTexel;
        centreS = static_cast<std::uint16_t>((w / 2) << kColourWordShift);
        centreT = static_cast<std::uint16_t>((h / 2) << kColourWordShift);
        loS = static_cast<std::int16_t>(-(w / 2));
        hiS = static_cast<std::int16_t>(w - 1 - w / 2);
        loT = static_cast<std::int16_t>(-(h / 2));
        hiT = static_cast<std::int16_t>(h - 1 - h / 2);
        packedPitch = FitsInt16(pitch);
        return true;
    }
    // Unclamped texel offsets of a word from the centre.
    std::int32_t OffsetS(std::uint16_t s) const {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(s - centreS)) >> kColourWordShift;
    }
    std::int32_t OffsetT(std::uint16_t t) const {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(t - centreT)) >> kColourWordShift;
    }
    std::int32_t ClampS(std::int32_t x) const { return x < loS ? loS : (x > hiS ? hiS : x); }
    std::int32_t ClampT(std::int32_t y) const { return y < loT ? loT : (y > hiT ? hiT : y); }
    std::int64_t Index(std::int32_t x, std::int32_t y) const { return x + std::int64_t{y} * pitch; }
};

// The SSE2 form of ColourTexture: the texel indices of four pixels from their interleaved words.
struct ColourLanes {
    __m128i centre, lo, hi, pitchPair;

    ColourLanes() = default;
    explicit ColourLanes(const ColourTexture& tex) {
        centre = Pairs(static_cast<short>(tex.centreS), static_cast<short>(tex.centreT));
        lo = Pairs(tex.loS, tex.loT);
        hi = Pairs(tex.hiS, tex.hiT);
        pitchPair = Pairs(1, static_cast<short>(tex.pitch));
    }
    static __m128i Pairs(short a, short b) {
        return _mm_set1_epi32(
            static_cast<int>(static_cast<std::uint16_t>(a)) |
            static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(b)) << 16));
    }
    __m128i Index(__m128i st) const {
        __m128i pos = _mm_srai_epi16(_mm_sub_epi16(st, centre), kColourWordShift);
        pos = _mm_min_epi16(_mm_max_epi16(pos, lo), hi);
        return _mm_madd_epi16(pos, pitchPair);
    }
    // The same for words known to lie inside the texture.
    __m128i IndexInside(__m128i st) const {
        return _mm_madd_epi16(_mm_srai_epi16(_mm_sub_epi16(st, centre), kColourWordShift), pitchPair);
    }
};

// Whether every word of n pixels from `first` by `step` lies, as an offset from `centre`, in
// [lo, hi] texels without wrapping on the way: then no pixel of the stretch needs clamping.
bool StaysInside(std::uint16_t first, std::uint16_t step, std::int32_t n, std::uint16_t centre,
                 std::int32_t lo, std::int32_t hi) {
    const std::int32_t a = static_cast<std::int16_t>(static_cast<std::uint16_t>(first - centre));
    const std::int32_t b = a + (n - 1) * static_cast<std::int16_t>(step);
    if (b < -32768 || b > 32767)
        return false;
    const std::int32_t low = (a < b ? a : b) >> kColourWordShift;
    const std::int32_t high = (a < b ? b : a) >> kColourWordShift;
    return low >= lo && high <= hi;
}

// The texel indices of the first n pixels of a stretch (n a multiple of 8, at most 32).
inline void StretchIndices(const ColourTexture& tex, const ColourLanes& lanes, const Stretch& r,
                           std::int32_t n, std::int32_t* index) {
    LaneWords words(r);
    const bool inside = StaysInside(r.s, r.ds, n, tex.centreS, tex.loS, tex.hiS) &&
                        StaysInside(r.t, r.dt, n, tex.centreT, tex.loT, tex.hiT);
    __m128i* out = reinterpret_cast<__m128i*>(index);
    if (inside) {
        for (std::int32_t i = 0; i < n; i += 8, out += 2) {
            _mm_store_si128(out, lanes.IndexInside(words.st));
            _mm_store_si128(out + 1, lanes.IndexInside(_mm_add_epi16(words.st, words.step4)));
            words.st = _mm_add_epi16(words.st, words.step8);
        }
    } else {
        for (std::int32_t i = 0; i < n; i += 8, out += 2) {
            _mm_store_si128(out, lanes.Index(words.st));
            _mm_store_si128(out + 1, lanes.Index(_mm_add_epi16(words.st, words.step4)));
            words.st = _mm_add_epi16(words.st, words.step8);
        }
    }
}

// Copies of one texel per pixel: 16-bit texels to 16-bit pixels, 32-bit texels to 32-bit pixels or
// to their first three bytes.
template <int kTexelBytes, int kPixelBytes>
struct CopyKernel {
    ColourTexture tex;
    ColourLanes lanes;
    std::uint8_t* row;

    bool Bind() {
        row = gSpanState.PixelRow;
        if (!tex.Bind(kTexelBytes))
            return false;
        lanes = ColourLanes(tex);
        return true;
    }
    static const WarpDepthCoefficients* Depth() { return nullptr; }

    void Pixel(std::uint8_t* out, std::uint16_t s, std::uint16_t t) const {
        const std::uint8_t* texel =
            tex.origin + tex.Index(tex.ClampS(tex.OffsetS(s)), tex.ClampT(tex.OffsetT(t))) * kTexelBytes;
        Put(out, texel);
    }
    static void Put(std::uint8_t* out, const std::uint8_t* texel) {
        if constexpr (kPixelBytes == 3)
            Store24(out, Load<std::uint32_t>(texel));
        else
            std::memcpy(out, texel, kPixelBytes);
    }

    template <Simd kSimd>
    void Draw(std::int32_t x, std::int32_t count, Stretch r) const {
        std::uint8_t* out = row + std::int64_t{x} * kPixelBytes;
        std::int32_t i = 0;
        if constexpr (kSimd != Simd::None) {
            if (tex.packedPitch && count >= 8) {
                alignas(16) std::int32_t index[kSpanRunLength];
                const std::int32_t n = count & ~7;
                StretchIndices(tex, lanes, r, n, index);
                Gather(out, index, n);
                i = n;
                Skip(r, i);
            }
        }
        for (; i < count; ++i) {
            Pixel(out + std::int64_t{i} * kPixelBytes, r.s, r.t);
            r.s = static_cast<std::uint16_t>(r.s + r.ds);
            r.t = static_cast<std::uint16_t>(r.t + r.dt);
        }
    }

    void Gather(std::uint8_t* out, const std::int32_t* index, std::int32_t n) const {
        const std::uint8_t* o = tex.origin;
        if constexpr (kTexelBytes == 2 && kPixelBytes == 2) {
            // Eight pixels a store, each texel put straight into its lane.
            const auto texel = [&](std::int32_t j) {
                return static_cast<int>(Load<std::uint16_t>(o + std::int64_t{index[j]} * 2));
            };
            for (std::int32_t j = 0; j < n; j += 8) {
                __m128i v = _mm_cvtsi32_si128(texel(j));
                v = _mm_insert_epi16(v, texel(j + 1), 1);
                v = _mm_insert_epi16(v, texel(j + 2), 2);
                v = _mm_insert_epi16(v, texel(j + 3), 3);
                v = _mm_insert_epi16(v, texel(j + 4), 4);
                v = _mm_insert_epi16(v, texel(j + 5), 5);
                v = _mm_insert_epi16(v, texel(j + 6), 6);
                v = _mm_insert_epi16(v, texel(j + 7), 7);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::int64_t{j} * 2), v);
            }
        } else {
#pragma GCC unroll 8
            for (std::int32_t j = 0; j < n; ++j)
                Put(out + std::int64_t{j} * kPixelBytes, o + std::int64_t{index[j]} * kTexelBytes);
        }
    }
};

// The bilinear filter's four texels around a word pair and their 6-bit weights, which add up to
// 4096. Each neighbour's column and row is clamped inside the texture on its own.
struct Quad {
    std::int64_t i00, i10, i01, i11;
    std::uint32_t w00, w10, w01, w11;

    Quad(const ColourTexture& tex, std::uint16_t s, std::uint16_t t) {
        const std::int32_t x = tex.OffsetS(s);
        const std::int32_t y = tex.OffsetT(t);
        const std::int32_t x0 = tex.ClampS(x), x1 = tex.ClampS(x + 1);
        const std::int32_t y0 = tex.ClampT(y), y1 = tex.ClampT(y + 1);
        i00 = tex.Index(x0, y0);
        i10 = tex.Index(x1, y0);
        i01 = tex.Index(x0, y1);
        i11 = tex.Index(x1, y1);
        const std::uint32_t fs = s & (kFraction - 1);
        const std::uint32_t ft = t & (kFraction - 1);
        w00 = (kFraction - fs) * (kFraction - ft);
        w10 = fs * (kFraction - ft);
        w01 = (kFraction - fs) * ft;
        w11 = fs * ft;
    }
    std::uint32_t Mix(std::uint32_t c00, std::uint32_t c10, std::uint32_t c01, std::uint32_t c11) const {
        return (c00 * w00 + c10 * w10 + c01 * w01 + c11 * w11) >> 12;
    }
};

// The SSE2 form of the quad for four pixels: the index of the top and bottom texel pairs and the
// weights of each pair. A pair always starts inside the texture and one column before its last:
// a sample left of the first column takes the first pair with all weight on its left texel, one at
// or right of the last column the last pair with all weight on its right texel, which gives the
// same sums as clamping each neighbour.
struct QuadLanes {
    __m128i top, bottom;          // pair indices, four int32
    __m128i weightTop, weightBot; // per pixel (w00, w10) and (w01, w11), int16 pairs
};

// The weights of four pixels from their interleaved 6-bit fractions (fs, ft): (gs, fs) across the
// pair, times gt for the top row and ft for the bottom one, where g = 64 - f.
inline void PairWeights(__m128i f, QuadLanes& q) {
    const __m128i fs =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
    const __m128i ft =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(f, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
    // (65 + ~fs, fs) = (64 - fs, fs).
    const __m128i across =
        _mm_add_epi16(_mm_set1_epi32(kFraction + 1), _mm_xor_si128(fs, _mm_set1_epi32(0xFFFF)));
    q.weightBot = _mm_mullo_epi16(across, ft);
    // gt * across = 64 * across - ft * across.
    q.weightTop = _mm_sub_epi16(_mm_slli_epi16(across, kColourWordShift), q.weightBot);
}

struct BilinearLanes {
    __m128i centre, lo, hiPair, hi, pitchPair, fraction, sLanes, one;

    BilinearLanes() = default;
    explicit BilinearLanes(const ColourTexture& tex) {
        centre = ColourLanes::Pairs(static_cast<short>(tex.centreS), static_cast<short>(tex.centreT));
        lo = ColourLanes::Pairs(tex.loS, tex.loT);
        hiPair = ColourLanes::Pairs(static_cast<short>(tex.hiS - 1), tex.hiT);
        hi = ColourLanes::Pairs(tex.hiS, tex.hiT);
        pitchPair = ColourLanes::Pairs(1, static_cast<short>(tex.pitch));
        fraction = _mm_set1_epi16(kFraction - 1);
        sLanes = _mm_set1_epi32(0xFFFF);
        one = _mm_set1_epi16(1);
    }

    QuadLanes Quads(__m128i st) const {
        const __m128i pos = _mm_srai_epi16(_mm_sub_epi16(st, centre), kColourWordShift);
        const __m128i below = _mm_cmplt_epi16(pos, lo);
        const __m128i beyond = _mm_cmpgt_epi16(pos, hiPair);
        __m128i f = _mm_andnot_si128(below, _mm_and_si128(st, fraction));
        f = _mm_or_si128(_mm_andnot_si128(beyond, f), _mm_and_si128(beyond, _mm_set1_epi16(kFraction)));
        const __m128i first = _mm_min_epi16(_mm_max_epi16(pos, lo), hiPair);
        const __m128i next = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(pos, one), lo), hi);
        const __m128i lower = _mm_or_si128(_mm_and_si128(first, sLanes), _mm_andnot_si128(sLanes, next));
        QuadLanes q;
        q.top = _mm_madd_epi16(first, pitchPair);
        q.bottom = _mm_madd_epi16(lower, pitchPair);
        PairWeights(f, q);
        return q;
    }
    // The same for words whose pair of columns and pair of rows lie inside the texture: nothing to
    // clamp, and the bottom pair is the top one a row on (not computed).
    QuadLanes QuadsInside(__m128i st) const {
        QuadLanes q;
        q.top = _mm_madd_epi16(_mm_srai_epi16(_mm_sub_epi16(st, centre), kColourWordShift), pitchPair);
        PairWeights(_mm_and_si128(st, fraction), q);
        return q;
    }
};

// The 32-bit words at eight byte offsets 2 * index from o, loaded one by one: the gather
// instruction was the slower on the machines measured.
[[gnu::target("avx2")]] inline __m256i Gather8(const std::uint8_t* o, __m256i index) {
    alignas(32) std::int32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), index);
    return _mm256_setr_epi32(Load<int>(o + std::int64_t{i[0]} * 2), Load<int>(o + std::int64_t{i[1]} * 2),
                             Load<int>(o + std::int64_t{i[2]} * 2), Load<int>(o + std::int64_t{i[3]} * 2),
                             Load<int>(o + std::int64_t{i[4]} * 2), Load<int>(o + std::int64_t{i[5]} * 2),
                             Load<int>(o + std::int64_t{i[6]} * 2), Load<int>(o + std::int64_t{i[7]} * 2));
}

// 16-bit texels filtered in the target's own layout: blue and green in place through their masks,
// red (everything above green) shifted down and back up.
struct Bilinear16Kernel {
    ColourTexture tex;
    std::uint8_t* row;
    std::uint32_t blueMask, greenMask;
    std::uint32_t redShift;
    bool simd;
    bool wideWindows; // SIMD, and 64 columns fit across the texture
    // The SIMD path's constants.
    BilinearLanes lanes{};
    const std::uint8_t* nextRow = nullptr; // texel (W/2, H/2 + 1)
    __m128i blue16{}, green16{}, blue32{}, green32{}, shift{};

    bool Bind() {
        const RasterState& s = gRasterState;
        row = gSpanState.PixelRow;
        blueMask = s.filterMasks[0] & 0xFFFFu;
        greenMask = s.filterMasks[1] & 0xFFFFu;
        redShift = s.filterRedShift < 16 ? static_cast<std::uint32_t>(s.filterRedShift) : 16u;
        if (!tex.Bind(2))
            return false;
        // The 16-bit multiply-adds take channels below 0x8000.
        simd = tex.packedPitch && tex.hiS > tex.loS && ((blueMask | greenMask) & 0x8000u) == 0 &&
               redShift >= 1 && redShift <= 15;
        wideWindows = simd && tex.hiS - tex.loS >= 63;
        if (simd) {
            lanes = BilinearLanes(tex);
            nextRow = tex.origin + std::int64_t{tex.pitch} * 2;
            blue16 = _mm_set1_epi16(static_cast<short>(blueMask));
            green16 = _mm_set1_epi16(static_cast<short>(greenMask));
            blue32 = _mm_set1_epi32(static_cast<int>(blueMask));
            green32 = _mm_set1_epi32(static_cast<int>(greenMask));
            shift = _mm_cvtsi32_si128(static_cast<int>(redShift));
        }
        return true;
    }
    static const WarpDepthCoefficients* Depth() { return nullptr; }

    std::uint16_t Pixel(std::uint16_t s, std::uint16_t t) const {
        const Quad q(tex, s, t);
        const std::uint8_t* o = tex.origin;
        const std::uint32_t c00 = Load<std::uint16_t>(o + q.i00 * 2);
        const std::uint32_t c10 = Load<std::uint16_t>(o + q.i10 * 2);
        const std::uint32_t c01 = Load<std::uint16_t>(o + q.i01 * 2);
        const std::uint32_t c11 = Load<std::uint16_t>(o + q.i11 * 2);
        const std::uint32_t blue =
            q.Mix(c00 & blueMask, c10 & blueMask, c01 & blueMask, c11 & blueMask) & blueMask;
        const std::uint32_t green =
            q.Mix(c00 & greenMask, c10 & greenMask, c01 & greenMask, c11 & greenMask) & greenMask;
        const std::uint32_t red =
            redShift < 16
                ? q.Mix(c00 >> redShift, c10 >> redShift, c01 >> redShift, c11 >> redShift) << redShift
                : 0u;
        return static_cast<std::uint16_t>(blue | green | red);
    }

    template <Simd kSimd>
    void Draw(std::int32_t x, std::int32_t count, Stretch r) const {
        std::uint8_t* out = row + std::int64_t{x} * 2;
        std::int32_t i = 0;
        if constexpr (kSimd == Simd::Avx2) {
            if (simd && count <= kSpanRunLength) {
                DrawAvx2(out, count, r);
                return;
            }
        } else if constexpr (kSimd == Simd::Sse2) {
            if (simd && count >= 8 && count <= kSpanRunLength) {
                const std::int32_t n = count & ~7;
                // Pixels 0, 2, 4, 6 in one set of lanes and 1, 3, 5, 7 in the other, so that the two
                // sets' results interleave into eight pixels with one shift and one or.
                const Stretch pairs{
                    r.s, r.t, static_cast<std::uint16_t>(r.ds * 2), static_cast<std::uint16_t>(r.dt * 2),
                    0,   0};
                LaneWords even(pairs);
                const __m128i toOdd =
                    _mm_set1_epi32(static_cast<int>(r.ds | static_cast<std::uint32_t>(r.dt) << 16));
                const bool inside = StaysInside(r.s, r.ds, n, tex.centreS, tex.loS, tex.hiS - 1) &&
                                    StaysInside(r.t, r.dt, n, tex.centreT, tex.loT, tex.hiT - 1);
                if (inside)
                    DrawPairs<true>(out, n, even.st, toOdd, even.step4);
                else
                    DrawPairs<false>(out, n, even.st, toOdd, even.step4);
                i = n;
                Skip(r, i);
            }
        }
        for (; i < count; ++i) {
            Store(out + std::int64_t{i} * 2, Pixel(r.s, r.t));
            r.s = static_cast<std::uint16_t>(r.s + r.ds);
            r.t = static_cast<std::uint16_t>(r.t + r.dt);
        }
    }

    // n pixels (a multiple of 8, at most a run): the indices and weights of all first, then the
    // pixels from them. kInside: every pixel's pair of columns and pair of rows lie inside the
    // texture, so nothing is clamped and the bottom pair is the top one a row on.
    template <bool kInside>
    void DrawPairs(std::uint8_t* out, std::int32_t n, __m128i st, __m128i toOdd, __m128i step8) const {
        alignas(16) std::int32_t top[kSpanRunLength];
        alignas(16) std::int32_t bottom[kInside ? 1 : kSpanRunLength];
        __m128i weights[kSpanRunLength];
        for (std::int32_t j = 0; j < n; j += 8, st = _mm_add_epi16(st, step8)) {
            for (std::int32_t k = 0; k < 2; ++k) {
                const std::int32_t at = j + 4 * k;
                const __m128i words = k ? _mm_add_epi16(st, toOdd) : st;
                const QuadLanes q = kInside ? lanes.QuadsInside(words) : lanes.Quads(words);
                _mm_store_si128(reinterpret_cast<__m128i*>(top + at), q.top);
                if constexpr (!kInside)
                    _mm_store_si128(reinterpret_cast<__m128i*>(bottom + at), q.bottom);
                weights[at / 2] = q.weightTop;
                weights[at / 2 + 1] = q.weightBot;
            }
        }
        const std::uint8_t* o = tex.origin;
        for (std::int32_t j = 0; j < n; j += 8) {
            __m128i mixed[2];
            for (std::int32_t k = 0; k < 2; ++k) {
                const std::int32_t at = j + 4 * k;
                const __m128i down = kInside ? Gather(nextRow, top + at) : Gather(o, bottom + at);
                mixed[k] = Mix(Gather(o, top + at), down, weights[at / 2], weights[at / 2 + 1]);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::int64_t{j} * 2),
                             _mm_or_si128(mixed[0], _mm_slli_epi32(mixed[1], 16)));
        }
    }
    // The same with AVX2 (count at most a run): the even and the odd pixels of sixteen in the lanes
    // of one register each. The last pixels that do not make sixteen are computed as sixteen, with
    // clamping, and only the stretch's own are stored.
    [[gnu::target("avx2")]] void DrawAvx2(std::uint8_t* out, std::int32_t count, const Stretch& r) const {
        const __m256i step = _mm256_set1_epi32(
            static_cast<int>(static_cast<std::uint16_t>(r.ds * 2) | static_cast<std::uint32_t>(r.dt) << 17));
        __m256i st = _mm256_add_epi16(
            _mm256_set1_epi32(static_cast<int>(r.s | static_cast<std::uint32_t>(r.t) << 16)),
            _mm256_mullo_epi16(step, _mm256_setr_epi16(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7)));
        const __m256i step16 = _mm256_slli_epi16(step, 3);
        const __m256i toOdd =
            _mm256_set1_epi32(static_cast<int>(r.ds | static_cast<std::uint32_t>(r.dt) << 16));
        const Avx2Lanes v(*this);
        const std::int32_t n = count & ~15;
        std::int32_t j = 0;
        if (n > 0) {
            if (StaysInside(r.s, r.ds, n, tex.centreS, tex.loS, tex.hiS - 1) &&
                StaysInside(r.t, r.dt, n, tex.centreT, tex.loT, tex.hiT - 1)) {
                // Sixteen pixels that span at most seven columns and two rows (a magnified texture)
                // take their texels from the eight columns of three rows around them.
                const std::int32_t ds = static_cast<std::int16_t>(r.ds);
                const std::int32_t dt = static_cast<std::int16_t>(r.dt);
                if (tex.hiS - tex.loS >= 7 && 15 * (ds < 0 ? -ds : ds) < 6 * kFraction &&
                    15 * (dt < 0 ? -dt : dt) < kFraction) {
                    // Offsets of the words from the centre: no wrap inside the stretch.
                    std::int32_t s0 =
                        static_cast<std::int16_t>(static_cast<std::uint16_t>(r.s - tex.centreS));
                    std::int32_t t0 =
                        static_cast<std::int16_t>(static_cast<std::uint16_t>(r.t - tex.centreT));
                    for (; j < n; j += 16, st = _mm256_add_epi16(st, step16), s0 += 16 * ds, t0 += 16 * dt) {
                        const std::int32_t x = std::min(s0, s0 + 15 * ds) >> kColourWordShift;
                        const std::int32_t y = std::min(t0, t0 + 15 * dt) >> kColourWordShift;
                        const TexelWindow window(tex, std::min<std::int32_t>(x, tex.hiS - 7), y);
                        Store16(out + std::int64_t{j} * 2,
                                v.Sixteen<Fetch::Window>(*this, st, toOdd, &window));
                    }
                } else {
                    for (; j < n; j += 16, st = _mm256_add_epi16(st, step16))
                        Store16(out + std::int64_t{j} * 2,
                                v.Sixteen<Fetch::Inside>(*this, st, toOdd, nullptr));
                }
            } else {
                for (; j < n; j += 16, st = _mm256_add_epi16(st, step16))
                    Store16(out + std::int64_t{j} * 2, v.Sixteen<Fetch::Clamped>(*this, st, toOdd, nullptr));
            }
        }
        if (j < count) {
            alignas(32) std::uint8_t last[32];
            _mm256_store_si256(reinterpret_cast<__m256i*>(last),
                               v.Sixteen<Fetch::Clamped>(*this, st, toOdd, nullptr));
            std::memcpy(out + std::int64_t{j} * 2, last, static_cast<std::size_t>(count - j) * 2);
        }
    }
    // The span with AVX-512, where the stretch lies inside the texture and its sixteen pixels span at
    // most 62 columns and two rows (the faces seen at up to about four texels a pixel): each pixel
    // takes its pairs from 32 or 64 columns of three rows, loaded once for the sixteen, by one word
    // permute a row, and the last pixels that do not make sixteen are stored through a mask. Other
    // stretches are drawn as with AVX2. The whole span is one routine, so that the constants stay in
    // registers from stretch to stretch.
    struct Avx512Lanes {
        __m512i order, centre, fraction, low, one, secondRow, weightBase, blue, green, blueOut, greenOut;
        __m128i shift;

        [[gnu::target(BELV_WARP_AVX512)]] explicit Avx512Lanes(const Bilinear16Kernel& k) {
            order = _mm512_set_epi16(15, 15, 14, 14, 13, 13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8, 7, 7, 6, 6,
                                     5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0);
            centre = _mm512_set1_epi32(
                static_cast<int>(k.tex.centreS | static_cast<std::uint32_t>(k.tex.centreT) << 16));
            fraction = _mm512_set1_epi16(kFraction - 1);
            low = _mm512_set1_epi32(0xFFFF);
            one = _mm512_set1_epi32(1);
            secondRow = _mm512_set1_epi32(0x10000);
            weightBase = _mm512_set1_epi32(kFraction + 1);
            blue = _mm512_set1_epi16(static_cast<short>(k.blueMask));
            green = _mm512_set1_epi16(static_cast<short>(k.greenMask));
            blueOut = _mm512_set1_epi32(static_cast<int>(k.blueMask));
            greenOut = _mm512_set1_epi32(static_cast<int>(k.greenMask));
            shift = k.shift;
        }
    };
    [[gnu::target(BELV_WARP_AVX512)]] void DrawSpanAvx512() const {
        const Avx512Lanes v(*this);
        const SpanState& ss = gSpanState;
        const std::int32_t end = ss.EndX;
        for (std::int32_t x = ss.FirstX; x < end;) {
            const std::int32_t n = end - x < kSpanMaxPixels ? end - x : kSpanMaxPixels;
            // The plan is SSE2 code: the wide registers' upper halves cleared first, so that it does
            // not wait on them.
            _mm256_zeroupper();
            const WarpSpanPlan plan = PlanWarpSpan(x, n, nullptr);
            for (std::int32_t k = 0; k < plan.runs; ++k, x += kSpanRunLength)
                DrawStretchAvx512(x, kSpanRunLength, RunStretch(k), v);
            DrawStretchAvx512(x, plan.rest, RestStretch(plan), v);
            x += plan.rest;
        }
    }
    [[gnu::target(BELV_WARP_AVX512), gnu::always_inline]] inline void
    DrawStretchAvx512(std::int32_t x, std::int32_t count, const Stretch& r, const Avx512Lanes& v) const {
        std::uint8_t* out = row + std::int64_t{x} * 2;
        const std::int32_t ds = static_cast<std::int16_t>(r.ds);
        const std::int32_t dt = static_cast<std::int16_t>(r.dt);
        const std::int32_t spanS = 15 * (ds < 0 ? -ds : ds);
        if (!wideWindows || spanS >= 62 * kFraction || 15 * (dt < 0 ? -dt : dt) >= kFraction ||
            !StaysInside(r.s, r.ds, count, tex.centreS, tex.loS, tex.hiS - 1) ||
            !StaysInside(r.t, r.dt, count, tex.centreT, tex.loT, tex.hiT - 1))
            DrawAvx2(out, count, r);
        else if (spanS < 30 * kFraction)
            DrawWindows512<32>(out, count, r, v);
        else
            DrawWindows512<64>(out, count, r, v);
    }
    template <int kColumns>
    [[gnu::target(BELV_WARP_AVX512), gnu::always_inline]] inline void
    DrawWindows512(std::uint8_t* out, std::int32_t count, const Stretch& r, const Avx512Lanes& v) const {
        const std::int32_t ds = static_cast<std::int16_t>(r.ds);
        const std::int32_t dt = static_cast<std::int16_t>(r.dt);
        const __m512i step =
            _mm512_set1_epi32(static_cast<int>(r.ds | static_cast<std::uint32_t>(r.dt) << 16));
        __m512i st =
            _mm512_add_epi16(_mm512_set1_epi32(static_cast<int>(r.s | static_cast<std::uint32_t>(r.t) << 16)),
                             _mm512_mullo_epi16(step, v.order));
        const __m512i step16 = _mm512_slli_epi16(step, 4);
        const std::int64_t pitch = std::int64_t{tex.pitch} * 2;
        // Offsets of the words from the centre: no wrap inside the stretch.
        std::int32_t s0 = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.s - tex.centreS));
        std::int32_t t0 = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.t - tex.centreT));
        for (std::int32_t j = 0; j < count;
             j += 16, st = _mm512_add_epi16(st, step16), s0 += 16 * ds, t0 += 16 * dt) {
            const std::int32_t m = std::min(16, count - j);
            // The window: from the first column and row any of the m pixels takes, its columns kept
            // inside the texture; the third row stands in for none past the last.
            const std::int32_t x =
                std::min(std::min(s0, s0 + (m - 1) * ds) >> kColourWordShift, tex.hiS - (kColumns - 1));
            const std::int32_t y = std::min(t0, t0 + (m - 1) * dt) >> kColourWordShift;
            const std::uint8_t* first = tex.origin + tex.Index(x, y) * 2;
            const std::uint8_t* at[3] = {first, first + pitch,
                                         y + 2 <= tex.hiT ? first + 2 * pitch : first + pitch};
            const __m512i corner = _mm512_set1_epi32(
                static_cast<int>(static_cast<std::uint16_t>(x) |
                                 static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));

            const __m512i pos = _mm512_srai_epi16(_mm512_sub_epi16(st, v.centre), kColourWordShift);
            const __m512i rel = _mm512_sub_epi16(pos, corner);
            // Per pixel the words of its pair, the column and the next, in the window's rows.
            const __m512i column = _mm512_and_si512(rel, v.low);
            const __m512i pair =
                _mm512_or_si512(column, _mm512_slli_epi32(_mm512_add_epi32(column, v.one), 16));
            const __mmask16 firstRow = _mm512_cmplt_epi32_mask(rel, v.secondRow);
            __m512i rows[3];
            for (int k = 0; k < 3; ++k) {
                if constexpr (kColumns == 32)
                    rows[k] = _mm512_permutexvar_epi16(pair, _mm512_loadu_si512(at[k]));
                else
                    rows[k] = _mm512_permutex2var_epi16(_mm512_loadu_si512(at[k]), pair,
                                                        _mm512_loadu_si512(at[k] + 64));
            }
            const __m512i up = _mm512_mask_blend_epi32(firstRow, rows[1], rows[0]);
            const __m512i down = _mm512_mask_blend_epi32(firstRow, rows[2], rows[1]);

            // (gs, fs) across the pair, times gt for the top row and ft for the bottom one.
            const __m512i f = _mm512_and_si512(st, v.fraction);
            const __m512i fs = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(f, _MM_SHUFFLE(2, 2, 0, 0)),
                                                      _MM_SHUFFLE(2, 2, 0, 0));
            const __m512i ft = _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(f, _MM_SHUFFLE(3, 3, 1, 1)),
                                                      _MM_SHUFFLE(3, 3, 1, 1));
            const __m512i across = _mm512_add_epi16(v.weightBase, _mm512_xor_si512(fs, v.low));
            const __m512i weightBot = _mm512_mullo_epi16(across, ft);
            const __m512i weightTop =
                _mm512_sub_epi16(_mm512_slli_epi16(across, kColourWordShift), weightBot);
            const __m512i b =
                _mm512_and_si512(Channel512(_mm512_and_si512(up, v.blue), _mm512_and_si512(down, v.blue),
                                            weightTop, weightBot),
                                 v.blueOut);
            const __m512i g =
                _mm512_and_si512(Channel512(_mm512_and_si512(up, v.green), _mm512_and_si512(down, v.green),
                                            weightTop, weightBot),
                                 v.greenOut);
            const __m512i red =
                _mm512_sll_epi32(Channel512(_mm512_srl_epi16(up, v.shift), _mm512_srl_epi16(down, v.shift),
                                            weightTop, weightBot),
                                 v.shift);
            const __m256i pixels = _mm512_cvtepi32_epi16(_mm512_or_si512(_mm512_or_si512(b, g), red));
            if (m == 16)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + std::int64_t{j} * 2), pixels);
            else
                _mm256_mask_storeu_epi16(out + std::int64_t{j} * 2, static_cast<__mmask16>((1u << m) - 1),
                                         pixels);
        }
    }
    // One channel of sixteen pixels from its top and bottom pairs.
    [[gnu::target(BELV_WARP_AVX512), gnu::always_inline]] static inline __m512i
    Channel512(__m512i up, __m512i down, __m512i weightTop, __m512i weightBot) {
        return _mm512_srli_epi32(
            _mm512_add_epi32(_mm512_madd_epi16(up, weightTop), _mm512_madd_epi16(down, weightBot)), 12);
    }
    [[gnu::target("avx2")]] static void Store16(std::uint8_t* out, __m256i pixels) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pixels);
    }
    // How the AVX2 path fetches a pixel's two texel pairs: clamped to the texture, straight from
    // words inside it, or from a window of texels loaded beforehand.
    enum class Fetch : std::uint8_t { Clamped, Inside, Window };
    // Eight texels from column x of rows y, y + 1 and y + 2, each row in both halves of a register.
    // Row y + 1 is inside the texture; when y + 2 is not, no pixel takes that row (every pixel's own
    // row is above the last), and row y + 1 stands in for it.
    struct TexelWindow {
        __m256i corner; // (x, y) as offsets, in every pair of 16-bit lanes
        __m256i rows[3];

        [[gnu::target("avx2")]] TexelWindow(const ColourTexture& tex, std::int32_t x, std::int32_t y) {
            corner = _mm256_set1_epi32(
                static_cast<int>(static_cast<std::uint16_t>(x) |
                                 static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
            const std::uint8_t* first = tex.origin + tex.Index(x, y) * 2;
            const std::int64_t pitch = std::int64_t{tex.pitch} * 2;
            const std::uint8_t* at[3] = {first, first + pitch,
                                         y + 2 <= tex.hiT ? first + 2 * pitch : first + pitch};
            for (std::int32_t k = 0; k < 3; ++k)
                rows[k] =
                    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at[k])));
        }
    };
    // The kernel's constants in 256-bit registers.
    struct Avx2Lanes {
        __m256i centre, lo, hiPair, hi, pitchPair, fraction, sLanes, one, blue16, green16, blue32, green32;
        __m128i shift;

        [[gnu::target("avx2")]] explicit Avx2Lanes(const Bilinear16Kernel& k) {
            centre = _mm256_broadcastsi128_si256(k.lanes.centre);
            lo = _mm256_broadcastsi128_si256(k.lanes.lo);
            hiPair = _mm256_broadcastsi128_si256(k.lanes.hiPair);
            hi = _mm256_broadcastsi128_si256(k.lanes.hi);
            pitchPair = _mm256_broadcastsi128_si256(k.lanes.pitchPair);
            fraction = _mm256_broadcastsi128_si256(k.lanes.fraction);
            sLanes = _mm256_broadcastsi128_si256(k.lanes.sLanes);
            one = _mm256_broadcastsi128_si256(k.lanes.one);
            blue16 = _mm256_broadcastsi128_si256(k.blue16);
            green16 = _mm256_broadcastsi128_si256(k.green16);
            blue32 = _mm256_broadcastsi128_si256(k.blue32);
            green32 = _mm256_broadcastsi128_si256(k.green32);
            shift = k.shift;
        }
        // Sixteen filtered pixels in order, from the words of the even ones.
        template <Fetch kFetch>
        [[gnu::target("avx2")]] __m256i Sixteen(const Bilinear16Kernel& k, __m256i st, __m256i toOdd,
                                                const TexelWindow* window) const {
            const __m256i even = Pixels<kFetch>(k, st, window);
            const __m256i odd = Pixels<kFetch>(k, _mm256_add_epi16(st, toOdd), window);
            return _mm256_or_si256(even, _mm256_slli_epi32(odd, 16));
        }
        // Eight filtered pixels, one per 32-bit lane, from their interleaved words.
        template <Fetch kFetch>
        [[gnu::target("avx2")]] __m256i Pixels(const Bilinear16Kernel& k, __m256i st,
                                               const TexelWindow* window) const {
            const __m256i pos = _mm256_srai_epi16(_mm256_sub_epi16(st, centre), kColourWordShift);
            __m256i f = _mm256_and_si256(st, fraction);
            __m256i top{}, bottom{};
            if constexpr (kFetch == Fetch::Inside) {
                top = _mm256_madd_epi16(pos, pitchPair);
            } else if constexpr (kFetch == Fetch::Clamped) {
                const __m256i below = _mm256_cmpgt_epi16(lo, pos);
                const __m256i beyond = _mm256_cmpgt_epi16(pos, hiPair);
                f = _mm256_andnot_si256(below, f);
                f = _mm256_or_si256(_mm256_andnot_si256(beyond, f),
                                    _mm256_and_si256(beyond, _mm256_set1_epi16(kFraction)));
                const __m256i first = _mm256_min_epi16(_mm256_max_epi16(pos, lo), hiPair);
                const __m256i next = _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(pos, one), lo), hi);
                const __m256i lower =
                    _mm256_or_si256(_mm256_and_si256(first, sLanes), _mm256_andnot_si256(sLanes, next));
                top = _mm256_madd_epi16(first, pitchPair);
                bottom = _mm256_madd_epi16(lower, pitchPair);
            }
            // (gs, fs) across the pair, times gt for the top row and ft for the bottom one.
            const __m256i fs = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, _MM_SHUFFLE(2, 2, 0, 0)),
                                                      _MM_SHUFFLE(2, 2, 0, 0));
            const __m256i ft = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(f, _MM_SHUFFLE(3, 3, 1, 1)),
                                                      _MM_SHUFFLE(3, 3, 1, 1));
            const __m256i across = _mm256_add_epi16(_mm256_set1_epi32(kFraction + 1),
                                                    _mm256_xor_si256(fs, _mm256_set1_epi32(0xFFFF)));
            const __m256i weightBot = _mm256_mullo_epi16(across, ft);
            const __m256i weightTop =
                _mm256_sub_epi16(_mm256_slli_epi16(across, kColourWordShift), weightBot);

            __m256i up, down;
            if constexpr (kFetch == Fetch::Window) {
                // Per pixel: the bytes of its pair, 2 dx to 2 dx + 3, from the window's row dy
                // (0 or 1) and the one below.
                const __m256i rel = _mm256_sub_epi16(pos, window->corner);
                const __m256i dx2 =
                    _mm256_shuffle_epi8(_mm256_add_epi16(rel, rel),
                                        _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                                         0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12));
                const __m256i bytes = _mm256_add_epi8(dx2, _mm256_set1_epi32(0x03020100));
                const __m256i firstRow = _mm256_cmpgt_epi32(_mm256_set1_epi32(0x10000), rel);
                const __m256i row1 = _mm256_shuffle_epi8(window->rows[1], bytes);
                up = _mm256_blendv_epi8(row1, _mm256_shuffle_epi8(window->rows[0], bytes), firstRow);
                down = _mm256_blendv_epi8(_mm256_shuffle_epi8(window->rows[2], bytes), row1, firstRow);
            } else {
                up = Gather8(k.tex.origin, top);
                down = kFetch == Fetch::Inside ? Gather8(k.nextRow, top) : Gather8(k.tex.origin, bottom);
            }
            const __m256i b = _mm256_and_si256(
                Channel(_mm256_and_si256(up, blue16), _mm256_and_si256(down, blue16), weightTop, weightBot),
                blue32);
            const __m256i g = _mm256_and_si256(
                Channel(_mm256_and_si256(up, green16), _mm256_and_si256(down, green16), weightTop, weightBot),
                green32);
            const __m256i red = _mm256_sll_epi32(
                Channel(_mm256_srl_epi16(up, shift), _mm256_srl_epi16(down, shift), weightTop, weightBot),
                shift);
            return _mm256_or_si256(_mm256_or_si256(b, g), red);
        }
        // One channel of eight pixels from its top and bottom pairs.
        [[gnu::target("avx2")]] static __m256i Channel(__m256i up, __m256i down, __m256i weightTop,
                                                       __m256i weightBot) {
            return _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(up, weightTop), _mm256_madd_epi16(down, weightBot)), 12);
        }
    };

    // The pairs of texels at four indices.
    static __m128i Gather(const std::uint8_t* o, const std::int32_t* index) {
        return _mm_setr_epi32(
            Load<int>(o + std::int64_t{index[0]} * 2), Load<int>(o + std::int64_t{index[1]} * 2),
            Load<int>(o + std::int64_t{index[2]} * 2), Load<int>(o + std::int64_t{index[3]} * 2));
    }
    // Four filtered pixels from their top and bottom pairs and those pairs' weights.
    __m128i Mix(__m128i up, __m128i down, __m128i weightTop, __m128i weightBot) const {
        const auto channel = [&](__m128i u, __m128i d) {
            return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(u, weightTop), _mm_madd_epi16(d, weightBot)),
                                  12);
        };
        const __m128i b =
            _mm_and_si128(channel(_mm_and_si128(up, blue16), _mm_and_si128(down, blue16)), blue32);
        const __m128i g =
            _mm_and_si128(channel(_mm_and_si128(up, green16), _mm_and_si128(down, green16)), green32);
        const __m128i red =
            _mm_sll_epi32(channel(_mm_srl_epi16(up, shift), _mm_srl_epi16(down, shift)), shift);
        return _mm_or_si128(_mm_or_si128(b, g), red);
    }
};

// 32-bit texels filtered on bytes 0, 1 and 2; the result's byte 3 is 0. The sample's row and the one
// below are clamped to the texture, so that the last row is repeated instead of read past.
template <int kPixelBytes>
struct Bilinear32Kernel {
    ColourTexture tex;
    std::uint8_t* row;
    bool simd;

    bool Bind() {
        row = gSpanState.PixelRow;
        if (!tex.Bind(4))
            return false;
        simd = tex.packedPitch && tex.hiS > tex.loS;
        return true;
    }
    static const WarpDepthCoefficients* Depth() { return nullptr; }

    std::uint32_t Pixel(std::uint16_t s, std::uint16_t t) const {
        const Quad q(tex, s, t);
        const std::uint8_t* o = tex.origin;
        const std::uint32_t c00 = Load<std::uint32_t>(o + q.i00 * 4);
        const std::uint32_t c10 = Load<std::uint32_t>(o + q.i10 * 4);
        const std::uint32_t c01 = Load<std::uint32_t>(o + q.i01 * 4);
        const std::uint32_t c11 = Load<std::uint32_t>(o + q.i11 * 4);
        std::uint32_t result = 0;
        for (int shift = 0; shift < 24; shift += 8)
            result |= q.Mix(c00 >> shift & 255, c10 >> shift & 255, c01 >> shift & 255, c11 >> shift & 255)
                      << shift;
        return result;
    }
    void Put(std::uint8_t* out, std::uint32_t pixel) const {
        if constexpr (kPixelBytes == 3)
            Store24(out, pixel);
        else
            Store(out, pixel);
    }

    template <Simd kSimd>
    void Draw(std::int32_t x, std::int32_t count, Stretch r) const {
        std::uint8_t* out = row + std::int64_t{x} * kPixelBytes;
        std::int32_t i = 0;
        if constexpr (kSimd != Simd::None) {
            if (simd && count >= 4) {
                const BilinearLanes lanes(tex);
                LaneWords words(r);
                const __m128i zero = _mm_setzero_si128();
                for (; i + 4 <= count; i += 4) {
                    QuadLanes q = lanes.Quads(words.st);
                    words.st = _mm_add_epi16(words.st, words.step4);
                    alignas(16) std::int32_t top[4], bottom[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(top), q.top);
                    _mm_store_si128(reinterpret_cast<__m128i*>(bottom), q.bottom);
                    __m128i sums[4];
                    for (int j = 0; j < 4; ++j) {
                        const __m128i up = _mm_loadl_epi64(
                            reinterpret_cast<const __m128i*>(tex.origin + std::int64_t{top[j]} * 4));
                        const __m128i down = _mm_loadl_epi64(
                            reinterpret_cast<const __m128i*>(tex.origin + std::int64_t{bottom[j]} * 4));
                        // Channel pairs (left, right) as 16-bit lanes: b b g g r r a a.
                        const __m128i upPairs =
                            _mm_unpacklo_epi8(_mm_unpacklo_epi8(up, _mm_srli_si128(up, 4)), zero);
                        const __m128i downPairs =
                            _mm_unpacklo_epi8(_mm_unpacklo_epi8(down, _mm_srli_si128(down, 4)), zero);
                        const __m128i wt = _mm_shuffle_epi32(q.weightTop, 0);
                        const __m128i wb = _mm_shuffle_epi32(q.weightBot, 0);
                        sums[j] = _mm_srli_epi32(
                            _mm_add_epi32(_mm_madd_epi16(upPairs, wt), _mm_madd_epi16(downPairs, wb)), 12);
                        q.weightTop = _mm_srli_si128(q.weightTop, 4);
                        q.weightBot = _mm_srli_si128(q.weightBot, 4);
                    }
                    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sums[0], sums[1]),
                                                           _mm_packs_epi32(sums[2], sums[3]));
                    alignas(16) std::uint32_t pixels[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(pixels),
                                    _mm_and_si128(bytes, _mm_set1_epi32(0x00FFFFFF)));
                    for (int j = 0; j < 4; ++j)
                        Put(out + std::int64_t{i + j} * kPixelBytes, pixels[j]);
                }
                Skip(r, i);
            }
        }
        for (; i < count; ++i) {
            Put(out + std::int64_t{i} * kPixelBytes, Pixel(r.s, r.t));
            r.s = static_cast<std::uint16_t>(r.s + r.ds);
            r.t = static_cast<std::uint16_t>(r.t + r.dt);
        }
    }
};

// The depth texture as its words address it: a word is the position across the texture as a 16-bit
// fraction, so the column is the word's top ceil(log2 W) bits. They repeat with the texture; a
// texture that is not a power of two wide keeps its last column for the words past it.
struct DepthTexture {
    const std::uint8_t* base;
    std::int32_t pitch;
    std::uint32_t shiftS, shiftT; // 16 when the texture is one texel across
    std::int32_t lastS, lastT;
    bool simd;

    static std::uint32_t ShiftFor(std::int32_t size) {
        std::uint32_t log = 0;
        while (log < 16 && (std::int64_t{1} << log) < size)
            ++log;
        return 16 - log;
    }
    bool Bind() {
        const RasterState& s = gRasterState;
        const std::int32_t w = s.textureWidth;
        const std::int32_t h = s.textureHeight;
        if (!s.depthTexturePixels || w < 1 || h < 1)
            return false;
        base = s.depthTexturePixels;
        pitch = s.TexturePitch;
        shiftS = s.textureWordShift <= 16 ? static_cast<std::uint32_t>(s.textureWordShift) : ShiftFor(w);
        shiftT = ShiftFor(h);
        lastS = w - 1;
        lastT = h - 1;
        // The lanes compare columns as signed 16-bit numbers.
        simd = FitsInt16(pitch) && shiftS >= 1 && shiftT >= 1 && lastS <= 32767 && lastT <= 32767;
        return true;
    }
    std::int64_t Index(std::uint16_t s, std::uint16_t t) const {
        std::int32_t x = shiftS >= 16 ? 0 : s >> shiftS;
        std::int32_t y = shiftT >= 16 ? 0 : t >> shiftT;
        x = x > lastS ? lastS : x;
        y = y > lastT ? lastT : y;
        return x + std::int64_t{y} * pitch;
    }
};

struct DepthLanes {
    __m128i sLanes, last, pitchPair, countS, countT;
    bool sameShift;

    explicit DepthLanes(const DepthTexture& tex) {
        sLanes = _mm_set1_epi32(0xFFFF);
        last = ColourLanes::Pairs(static_cast<short>(tex.lastS), static_cast<short>(tex.lastT));
        pitchPair = ColourLanes::Pairs(1, static_cast<short>(tex.pitch));
        countS = _mm_cvtsi32_si128(static_cast<int>(tex.shiftS));
        countT = _mm_cvtsi32_si128(static_cast<int>(tex.shiftT));
        sameShift = tex.shiftS == tex.shiftT;
    }
    __m128i Index(__m128i st) const {
        __m128i pos = _mm_srl_epi16(st, countS);
        if (!sameShift)
            pos =
                _mm_or_si128(_mm_and_si128(pos, sLanes), _mm_andnot_si128(sLanes, _mm_srl_epi16(st, countT)));
        return _mm_madd_epi16(_mm_min_epi16(pos, last), pitchPair);
    }
};

// The low 32 bits of the products of four pairs of 32-bit lanes.
__m128i MultiplyLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

enum class DepthOutput : std::uint8_t { Z32, Z16, Copy32 };

// The depth spans: the low half of the depth texel, unsigned, times the depth factor E into a 32-bit
// Z; or z16Offset plus that product shifted down by 16 (arithmetic) into a 16-bit Z; or the whole
// texel copied into a 32-bit Z.
template <DepthOutput kOutput>
struct DepthKernel {
    DepthTexture tex;
    std::uint8_t* row;
    WarpDepthCoefficients coefficients;
    std::uint32_t offset;

    bool Bind() {
        const RasterState& s = gRasterState;
        row = gSpanState.DepthRow;
        if constexpr (kOutput == DepthOutput::Z16)
            coefficients = {s.z16CoefU, s.z16CoefV, s.z16CoefC};
        else
            coefficients = {s.zCoefU, s.zCoefV, s.zCoefC};
        offset = static_cast<std::uint32_t>(s.z16Offset);
        return tex.Bind();
    }
    const WarpDepthCoefficients* Depth() const {
        return kOutput == DepthOutput::Copy32 ? nullptr : &coefficients;
    }

    void Pixel(std::uint8_t* out, std::uint16_t s, std::uint16_t t, std::int32_t e) const {
        const std::uint32_t texel = Load<std::uint32_t>(tex.base + tex.Index(s, t) * 4);
        const std::uint32_t product = static_cast<std::uint32_t>(e) * (texel & 0xFFFFu);
        if constexpr (kOutput == DepthOutput::Z32)
            Store(out, product);
        else if constexpr (kOutput == DepthOutput::Z16)
            Store(out, static_cast<std::uint16_t>(
                           offset + static_cast<std::uint32_t>(static_cast<std::int32_t>(product) >> 16)));
        else
            Store(out, texel);
    }
    static constexpr int kPixelBytes = kOutput == DepthOutput::Z16 ? 2 : 4;

    template <Simd kSimd>
    void Draw(std::int32_t x, std::int32_t count, Stretch r) const {
        std::uint8_t* out = row + std::int64_t{x} * kPixelBytes;
        std::int32_t i = 0;
        if constexpr (kSimd != Simd::None) {
            if (tex.simd && count >= 4) {
                const DepthLanes lanes(tex);
                LaneWords words(r);
                __m128i e = _mm_setr_epi32(
                    r.e, WrapAdd(r.e, r.de), WrapAdd(r.e, WrapAdd(r.de, r.de)),
                    WrapAdd(r.e, static_cast<std::int32_t>(3u * static_cast<std::uint32_t>(r.de))));
                const __m128i de4 =
                    _mm_set1_epi32(static_cast<std::int32_t>(4u * static_cast<std::uint32_t>(r.de)));
                const __m128i low = _mm_set1_epi32(0xFFFF);
                const __m128i offsets = _mm_set1_epi32(static_cast<int>(offset));
                for (; i + 4 <= count; i += 4) {
                    alignas(16) std::int32_t index[4];
                    _mm_store_si128(reinterpret_cast<__m128i*>(index), lanes.Index(words.st));
                    words.st = _mm_add_epi16(words.st, words.step4);
                    const __m128i texels = _mm_setr_epi32(Load<int>(tex.base + std::int64_t{index[0]} * 4),
                                                          Load<int>(tex.base + std::int64_t{index[1]} * 4),
                                                          Load<int>(tex.base + std::int64_t{index[2]} * 4),
                                                          Load<int>(tex.base + std::int64_t{index[3]} * 4));
                    std::uint8_t* p = out + std::int64_t{i} * kPixelBytes;
                    if constexpr (kOutput == DepthOutput::Copy32) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), texels);
                    } else {
                        const __m128i product = MultiplyLow(e, _mm_and_si128(texels, low));
                        e = _mm_add_epi32(e, de4);
                        if constexpr (kOutput == DepthOutput::Z32) {
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), product);
                        } else {
                            __m128i z = _mm_add_epi32(_mm_srai_epi32(product, 16), offsets);
                            z = _mm_srai_epi32(_mm_slli_epi32(z, 16), 16);
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(z, z));
                        }
                    }
                }
                Skip(r, i);
            }
        }
        for (; i < count; ++i) {
            Pixel(out + std::int64_t{i} * kPixelBytes, r.s, r.t, r.e);
            r.s = static_cast<std::uint16_t>(r.s + r.ds);
            r.t = static_cast<std::uint16_t>(r.t + r.dt);
            r.e = WrapAdd(r.e, r.de);
        }
    }
};

// The span from FirstX to EndX of the current row, in pieces of at most kSpanMaxPixels: the exact
// samples first, then the stretches between them.
template <class Kernel, Simd kSimd>
void DrawWordSpan() {
    Kernel kernel;
    if (!kernel.Bind())
        return;
    const SpanState& ss = gSpanState;
    const std::int32_t end = ss.EndX;
    for (std::int32_t x = ss.FirstX; x < end;) {
        const std::int32_t n = end - x < kSpanMaxPixels ? end - x : kSpanMaxPixels;
        const WarpDepthCoefficients* depth = kernel.Depth();
        const WarpSpanPlan plan = PlanWarpSpan(x, n, depth);
        for (std::int32_t k = 0; k < plan.runs; ++k) {
            kernel.template Draw<kSimd>(x, kSpanRunLength, RunStretch(k, depth != nullptr));
            x += kSpanRunLength;
        }
        kernel.template Draw<kSimd>(x, plan.rest, RestStretch(plan, depth != nullptr));
        x += plan.rest;
    }
}

using Copy16 = CopyKernel<2, 2>;

[[gnu::target("avx2")]] void SpanMMX16BFAvx2() {
    DrawWordSpan<Bilinear16Kernel, Simd::Avx2>();
}
[[gnu::target(BELV_WARP_AVX512)]] void SpanMMX16BFAvx512() {
    Bilinear16Kernel kernel;
    if (!kernel.Bind())
        return;
    if (kernel.simd)
        kernel.DrawSpanAvx512();
    else
        DrawWordSpan<Bilinear16Kernel, Simd::None>();
}

// The widest level the processor runs. Safe before the processor model is set up by the runtime's
// own constructors, too.
WarpSimd Widest() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        return WarpSimd::Avx512;
    return __builtin_cpu_supports("avx2") ? WarpSimd::Avx2 : WarpSimd::Sse2;
}

// Chosen on the first use.
WarpSimd& SimdLevel() {
    static WarpSimd level = Widest();
    return level;
}

using Copy32 = CopyKernel<4, 4>;
using Copy24 = CopyKernel<4, 3>;

} // namespace

WarpSimd WarpSimdLevel() {
    return SimdLevel();
}

WarpSimd SetWarpSimdLevel(WarpSimd level) {
    SimdLevel() = std::min(level, Widest());
    return SimdLevel();
}

WarpSpanPlan PlanWarpSpan(std::int32_t x0, std::int32_t n, const WarpDepthCoefficients* depth) {
    const RasterState& s = gRasterState;
    SpanState& ss = gSpanState;
    const RasterEdge& left = *ss.SpanEdge;
    const double d = (static_cast<double>(x0) + 1.0) - left.X;
    double u = left.U + d * s.UStepX;
    double v = left.V + d * s.VStepX;
    double w = left.InvZ + d * s.ZStepX;
    const auto factor = [&](double su, double sv) {
        return 1.0 / (depth->u * su + depth->v * sv + depth->c);
    };

    double q = 1.0 / w;
    double su = u * q;
    double sv = v * q;
    double e = 0.0;
    ss.RunBuffer[0][0] = FloatToInt32(su);
    ss.RunBuffer[0][1] = FloatToInt32(sv);
    if (depth) {
        e = factor(su, sv);
        ss.DepthFactors[0] = FloatToInt32(e);
    }

    WarpSpanPlan plan{};
    plan.runs = n > kSpanRunLength ? (n - 1) / kSpanRunLength : 0;
    plan.rest = n - plan.runs * kSpanRunLength;
    for (std::int32_t k = 1; k <= plan.runs; ++k) {
        u += s.UStepX32;
        v += s.VStepX32;
        w += s.ZStepX32;
        q = 1.0 / w;
        su = u * q;
        sv = v * q;
        ss.RunBuffer[k][0] = FloatToInt32(su);
        ss.RunBuffer[k][1] = FloatToInt32(sv);
        if (depth) {
            e = factor(su, sv);
            ss.DepthFactors[k] = FloatToInt32(e);
        }
    }

    // The rest ends on its own last pixel, r - 1 pixels on; its steps round toward zero.
    const std::size_t last = static_cast<std::size_t>(plan.rest - 1);
    const double count = SpanState::CountTable[last];
    const double reciprocal = SpanState::ReciprocalTable[last];
    const double qEnd = 1.0 / (w + count * s.ZStepX);
    const double suEnd = (u + count * s.UStepX) * qEnd;
    const double svEnd = (v + count * s.VStepX) * qEnd;
    plan.restStepU = FloatToInt32((suEnd - su) * reciprocal);
    plan.restStepV = FloatToInt32((svEnd - sv) * reciprocal);
    if (depth)
        plan.restStepE = FloatToInt32((factor(suEnd, svEnd) - e) * reciprocal);
    return plan;
}

void SpanMMX16() {
    DrawWordSpan<Copy16, Simd::Sse2>();
}
void SpanMMX16Scalar() {
    DrawWordSpan<Copy16, Simd::None>();
}
void SpanPII32() {
    DrawWordSpan<Copy32, Simd::Sse2>();
}
void SpanPII32Scalar() {
    DrawWordSpan<Copy32, Simd::None>();
}
void SpanPII24() {
    DrawWordSpan<Copy24, Simd::Sse2>();
}
void SpanPII24Scalar() {
    DrawWordSpan<Copy24, Simd::None>();
}
void SpanMMX16BF() {
    if (WarpSimdLevel() == WarpSimd::Avx512)
        SpanMMX16BFAvx512();
    else if (WarpSimdLevel() == WarpSimd::Avx2)
        SpanMMX16BFAvx2();
    else
        DrawWordSpan<Bilinear16Kernel, Simd::Sse2>();
}
void SpanMMX16BFScalar() {
    DrawWordSpan<Bilinear16Kernel, Simd::None>();
}
void SpanPII32BF() {
    DrawWordSpan<Bilinear32Kernel<4>, Simd::Sse2>();
}
void SpanPII32BFScalar() {
    DrawWordSpan<Bilinear32Kernel<4>, Simd::None>();
}
void SpanPII24BF() {
    DrawWordSpan<Bilinear32Kernel<3>, Simd::Sse2>();
}
void SpanPII24BFScalar() {
    DrawWordSpan<Bilinear32Kernel<3>, Simd::None>();
}
void SpanMMXZ32() {
    DrawWordSpan<DepthKernel<DepthOutput::Z32>, Simd::Sse2>();
}
void SpanMMXZ32Scalar() {
    DrawWordSpan<DepthKernel<DepthOutput::Z32>, Simd::None>();
}
void SpanMMXZ16() {
    DrawWordSpan<DepthKernel<DepthOutput::Z16>, Simd::Sse2>();
}
void SpanMMXZ16Scalar() {
    DrawWordSpan<DepthKernel<DepthOutput::Z16>, Simd::None>();
}
// The same picture as SpanMMXZ16; the SIMD loop already draws four pixels an iteration.
void SpanPIVZ16() {
    DrawWordSpan<DepthKernel<DepthOutput::Z16>, Simd::Sse2>();
}
void SpanPIVZ16Scalar() {
    DrawWordSpan<DepthKernel<DepthOutput::Z16>, Simd::None>();
}
void SpanMMXZ32Copy() {
    DrawWordSpan<DepthKernel<DepthOutput::Copy32>, Simd::Sse2>();
}
void SpanMMXZ32CopyScalar() {
    DrawWordSpan<DepthKernel<DepthOutput::Copy32>, Simd::None>();
}
