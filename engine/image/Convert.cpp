#include "engine/image/Convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/image/PixelAccess.h"
#include "host/FloatToInt.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BELV_CONVERT_AVX2 1
#endif

namespace {

// The channel rule with its masks and shifts worked out once per call.
class CChannelMap {
public:
    CChannelMap(std::uint32_t srcMask, std::uint32_t dstMask) {
        if (srcMask == 0 || dstMask == 0)
            return;
        const int n = static_cast<int>(MaskShift(srcMask) + MaskBitCount(srcMask)) -
                      static_cast<int>(MaskShift(dstMask) + MaskBitCount(dstMask));
        m_srcMask = srcMask;
        m_dstMask = dstMask;
        m_right = n > 0 ? n : 0;
        m_left = n < 0 ? -n : 0;
    }
    std::uint32_t operator()(std::uint32_t v) const {
        return ((v & m_srcMask) >> m_right << m_left) & m_dstMask;
    }
    std::uint32_t SrcMask() const { return m_srcMask; }
    std::uint32_t DstMask() const { return m_dstMask; }
    int Right() const { return m_right; }
    int Left() const { return m_left; }

private:
    std::uint32_t m_srcMask = 0;
    std::uint32_t m_dstMask = 0;
    int m_right = 0;
    int m_left = 0;
};

struct CColourMap {
    CColourMap(const CPixelFormat& src, const CPixelFormat& dst)
        : red(src.redMask, dst.redMask), green(src.greenMask, dst.greenMask),
          blue(src.blueMask, dst.blueMask), alpha(src.alphaMask, dst.alphaMask) {}
    std::uint32_t Rgb(std::uint32_t v) const { return red(v) | green(v) | blue(v); }

    CChannelMap red;
    CChannelMap green;
    CChannelMap blue;
    CChannelMap alpha;
};

struct CArea {
    std::uint32_t width;
    std::uint32_t height;
};

CArea CommonArea(const CImage& a, const CImage& b) {
    return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

// Every step of the channel rule (mask, logical shifts, mask) keeps bits apart, so a pixel converts
// as the OR of its bytes converted alone: one table per source byte, built once per call.
template <int SrcBytes>
struct CByteTables {
    std::array<std::array<std::uint32_t, 256>, SrcBytes> table;

    template <class TRule>
    explicit CByteTables(TRule rule) {
        for (int k = 0; k < SrcBytes; ++k)
            for (std::uint32_t b = 0; b < 256; ++b)
                table[k][b] = rule(b << (8 * k));
    }
    std::uint32_t Convert(const std::uint8_t* p) const {
        std::uint32_t v = table[0][p[0]];
        for (int k = 1; k < SrcBytes; ++k)
            v |= table[k][p[k]];
        return v;
    }
};

#if defined(__SSE2__)
// The channel rule on four 24-bit pixels at once, for sources whose alpha is not carried over.
class CRgb24Vector {
public:
    CRgb24Vector(const CColourMap& map, std::uint32_t fill, bool keyed, std::uint32_t key)
        : m_red(map.red), m_green(map.green), m_blue(map.blue),
          m_fill(_mm_set1_epi32(static_cast<int>(fill))), m_key(_mm_set1_epi32(static_cast<int>(key))),
          m_low24(_mm_set1_epi32(0xFFFFFF)),
          // A key above 24 bits matches no pixel.
          m_keyed(keyed && key <= 0xFFFFFFu) {}

    // Pixels 0..3 at p; reads 14 bytes.
    __m128i Four(const std::uint8_t* p) const {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 6));
        const __m128i v = _mm_and_si128(_mm_unpacklo_epi64(_mm_unpacklo_epi32(a, _mm_srli_epi64(a, 24)),
                                                           _mm_unpacklo_epi32(b, _mm_srli_epi64(b, 24))),
                                        m_low24);
        __m128i out = _mm_or_si128(_mm_or_si128(m_red(v), m_green(v)), _mm_or_si128(m_blue(v), m_fill));
        if (m_keyed)
            out = _mm_andnot_si128(_mm_cmpeq_epi32(v, m_key), out);
        return out;
    }

private:
    struct CChannel {
        explicit CChannel(const CChannelMap& m)
            : src(_mm_set1_epi32(static_cast<int>(m.SrcMask()))),
              dst(_mm_set1_epi32(static_cast<int>(m.DstMask()))), right(_mm_cvtsi32_si128(m.Right())),
              left(_mm_cvtsi32_si128(m.Left())) {}
        __m128i operator()(__m128i v) const {
            return _mm_and_si128(_mm_sll_epi32(_mm_srl_epi32(_mm_and_si128(v, src), right), left), dst);
        }
        __m128i src;
        __m128i dst;
        __m128i right;
        __m128i left;
    };
    CChannel m_red;
    CChannel m_green;
    CChannel m_blue;
    __m128i m_fill;
    __m128i m_key;
    __m128i m_low24;
    bool m_keyed;
};

// Converts the row's leading pixels eight at a time and returns how many it did; the rest, and
// the last pixel (the loads read two bytes past a group), are left to ConvertRgb24Tail.
template <int DstBytes>
std::uint32_t ConvertRgb24Run(std::uint8_t* d, const std::uint8_t* s, std::uint32_t width,
                              const CRgb24Vector& rule) {
    std::uint32_t x = 0;
    for (; x + 9 <= width; x += 8) {
        const __m128i lo = rule.Four(s + x * 3);
        const __m128i hi = rule.Four(s + x * 3 + 12);
        if constexpr (DstBytes == 2) {
            // Sign-extended from 16 bits, the signed pack keeps every value as it is.
            const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16),
                                                   _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 2), packed);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x * 4 + 16), hi);
        }
    }
    return x;
}

// The pixels of a row past ConvertRgb24Run's (fewer than nine), through the same vector rule: they
// are copied into a local group so that no load reads past the row and no store writes past it.
template <int DstBytes>
void ConvertRgb24Tail(std::uint8_t* d, const std::uint8_t* s, std::uint32_t count, const CRgb24Vector& rule) {
    alignas(16) std::uint8_t in[32] = {};
    alignas(16) std::uint8_t out[32];
    std::memcpy(in, s, static_cast<std::size_t>(count) * 3);
    const __m128i lo = rule.Four(in);
    const __m128i hi = rule.Four(in + 12);
    if constexpr (DstBytes == 2) {
        const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16),
                                               _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
        _mm_store_si128(reinterpret_cast<__m128i*>(out), packed);
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 16), hi);
    }
    std::memcpy(d, out, static_cast<std::size_t>(count) * DstBytes);
}
#endif

#if defined(BELV_CONVERT_AVX2)
// 24-bit pixels whose three channels are whole bytes into 16 bits, sixteen pixels at a time, with the
// channel rule on each byte alone: a byte c at source bit s goes where the rule puts it, c shifted
// left by the destination channel's top bit minus 7 (right when that is negative), then masked.
class CBytes24To16 {
public:
    // False when a channel is not a whole byte of the source, or the source has alpha.
    bool Prepare(const CPixelFormat& src, const CPixelFormat& dst) {
        if (src.flags & PixelFormatAlpha)
            return false;
        const std::uint32_t masks[3] = {src.redMask, src.greenMask, src.blueMask};
        const std::uint32_t dstMasks[3] = {dst.redMask, dst.greenMask, dst.blueMask};
        std::uint32_t seen = 0;
        for (int c = 0; c < 3; ++c) {
            int byte = -1;
            for (int k = 0; k < 3; ++k)
                if (masks[c] == 0xFFu << (8 * k))
                    byte = k;
            if (byte < 0 || (seen & (1u << byte)))
                return false;
            seen |= 1u << byte;
            m_byte[c] = byte;
            m_dstMask[c] = dstMasks[c];
            const int top =
                dstMasks[c] ? static_cast<int>(MaskShift(dstMasks[c]) + MaskBitCount(dstMasks[c])) : 0;
            m_left[c] = std::max(top - 8, 0);
            m_right[c] = std::max(8 - top, 0);
            // Per 128-bit lane, eight pixels: bytes 0-15 of the lane's group come from one load,
            // bytes 16-23 from a second load eight bytes on.
            for (int lane = 0; lane < 2; ++lane) {
                for (int j = 0; j < 8; ++j) {
                    const int index = 3 * j + byte;
                    const int at = lane * 16 + 2 * j;
                    m_pickLow[c][at] = static_cast<std::int8_t>(index < 16 ? index : -128);
                    m_pickHigh[c][at] = static_cast<std::int8_t>(index >= 16 ? index - 8 : -128);
                    m_pickLow[c][at + 1] = -128;
                    m_pickHigh[c][at + 1] = -128;
                }
            }
        }
        m_fill = dst.alphaMask;
        return true;
    }

    __attribute__((target("avx2"))) void Row(std::uint8_t* d, const std::uint8_t* s,
                                             std::uint32_t width) const {
        __m256i pickLow[3];
        __m256i pickHigh[3];
        __m256i mask[3];
        for (int c = 0; c < 3; ++c) {
            pickLow[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m_pickLow[c]));
            pickHigh[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(m_pickHigh[c]));
            mask[c] = _mm256_set1_epi16(static_cast<short>(m_dstMask[c]));
        }
        const __m128i left[3] = {_mm_cvtsi32_si128(m_left[0]), _mm_cvtsi32_si128(m_left[1]),
                                 _mm_cvtsi32_si128(m_left[2])};
        const __m128i right[3] = {_mm_cvtsi32_si128(m_right[0]), _mm_cvtsi32_si128(m_right[1]),
                                  _mm_cvtsi32_si128(m_right[2])};
        const __m256i fill = _mm256_set1_epi16(static_cast<short>(m_fill));
        std::uint32_t x = 0;
        for (; x + 16 <= width; x += 16) {
            const std::uint8_t* p = s + x * 3;
            const __m256i a = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24)), 1);
            const __m256i b = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 1);
            __m256i out = fill;
            for (int c = 0; c < 3; ++c) {
                const __m256i v =
                    _mm256_or_si256(_mm256_shuffle_epi8(a, pickLow[c]), _mm256_shuffle_epi8(b, pickHigh[c]));
                out = _mm256_or_si256(
                    out, _mm256_and_si256(_mm256_sll_epi16(_mm256_srl_epi16(v, right[c]), left[c]), mask[c]));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 2), out);
        }
        for (; x < width; ++x) {
            const std::uint8_t* p = s + x * 3;
            std::uint32_t out = m_fill;
            for (int c = 0; c < 3; ++c)
                out |= ((static_cast<std::uint32_t>(p[m_byte[c]]) >> m_right[c]) << m_left[c]) & m_dstMask[c];
            WritePixel<2>(d + x * 2, out);
        }
    }

private:
    // The byte of the source pixel each channel takes, and the shuffles that gather it.
    int m_byte[3] = {};
    alignas(32) std::int8_t m_pickLow[3][32] = {};
    alignas(32) std::int8_t m_pickHigh[3][32] = {};
    std::uint32_t m_dstMask[3] = {};
    int m_left[3] = {};
    int m_right[3] = {};
    std::uint32_t m_fill = 0;
};

bool gAvx2Allowed = true;

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && gAvx2Allowed;
}
#endif

template <int SrcBytes, int DstBytes>
void ConvertRgbMember(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    if (dst.pixels == nullptr || src.pixels == nullptr || src.format.bitsPerPixel != SrcBytes * 8 ||
        dst.format.bitsPerPixel != DstBytes * 8)
        return;
    const CArea area = CommonArea(dst, src);
    const CColourMap map(src.format, dst.format);
    const bool srcHasAlpha = (src.format.flags & PixelFormatAlpha) != 0;
    const bool dstHasAlpha = (dst.format.flags & PixelFormatAlpha) != 0;
    // Rules 3 and 4 make every converted pixel opaque; rule 3 also zeroes the key.
    const bool opaque = !srcHasAlpha;
    const bool keyed = opaque && useKey;
    const std::uint32_t fill = opaque ? dst.format.alphaMask : 0;
#if defined(BELV_CONVERT_AVX2)
    if constexpr (SrcBytes == 3 && DstBytes == 2) {
        if (!useKey && HasAvx2()) {
            CBytes24To16 rule;
            if (rule.Prepare(src.format, dst.format)) {
                for (std::uint32_t y = 0; y < area.height; ++y)
                    rule.Row(dst.Row(y), src.Row(y), area.width);
                return;
            }
        }
    }
#endif
#if defined(__SSE2__)
    if constexpr (SrcBytes == 3 && (DstBytes == 2 || DstBytes == 4)) {
        // The vector rule does whole rows: no tables to build, which matters to callers converting a
        // picture a band of rows at a time.
        if (!(srcHasAlpha && dstHasAlpha)) {
            const CRgb24Vector rule(map, fill, keyed, key);
            for (std::uint32_t y = 0; y < area.height; ++y) {
                const std::uint8_t* s = src.Row(y);
                std::uint8_t* d = dst.Row(y);
                const std::uint32_t done = ConvertRgb24Run<DstBytes>(d, s, area.width, rule);
                if (done < area.width)
                    ConvertRgb24Tail<DstBytes>(d + done * DstBytes, s + done * 3, area.width - done, rule);
            }
            return;
        }
    }
#endif
    const CByteTables<SrcBytes> tables([&map, srcHasAlpha, dstHasAlpha](std::uint32_t v) {
        return srcHasAlpha && dstHasAlpha ? map.Rgb(v) | map.alpha(v) : map.Rgb(v);
    });
    for (std::uint32_t y = 0; y < area.height; ++y) {
        const std::uint8_t* s = src.Row(y);
        std::uint8_t* d = dst.Row(y);
        if (keyed) {
            for (std::uint32_t x = 0; x < area.width; ++x) {
                const std::uint8_t* p = s + x * SrcBytes;
                const std::uint32_t out = ReadPixel<SrcBytes>(p) == key ? 0u : tables.Convert(p) | fill;
                WritePixel<DstBytes>(d + x * DstBytes, out);
            }
        } else {
            for (std::uint32_t x = 0; x < area.width; ++x)
                WritePixel<DstBytes>(d + x * DstBytes, tables.Convert(s + x * SrcBytes) | fill);
        }
    }
}

template <int PalBytes, int DstBytes>
void ConvertPalMember(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    if (dst.pixels == nullptr || src.pixels == nullptr || palette.pixels == nullptr ||
        src.format.bitsPerPixel != 8 || palette.format.bitsPerPixel != PalBytes * 8 ||
        dst.format.bitsPerPixel != DstBytes * 8)
        return;
    // Every index is looked up once; the loop then only reads the table.
    const bool storeRaw = palette.format.Equals(dst.format) && !useKey;
    const CColourMap map(palette.format, dst.format);
    const std::uint32_t dstAlpha = dst.format.alphaMask;
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
        const std::uint32_t entry =
            i < palette.width ? ReadPixel<PalBytes>(palette.pixels + i * PalBytes) : 0;
        if (storeRaw)
            table[i] = entry;
        else if (useKey && i == key)
            table[i] = 0;
        else
            table[i] = map.Rgb(entry) | dstAlpha;
    }
    const CArea area = CommonArea(dst, src);
    for (std::uint32_t y = 0; y < area.height; ++y) {
        const std::uint8_t* s = src.Row(y);
        std::uint8_t* d = dst.Row(y);
        for (std::uint32_t x = 0; x < area.width; ++x)
            WritePixel<DstBytes>(d + x * DstBytes, table[s[x]]);
    }
}

void CopySameFormat(CImage& dst, const CImage& src) {
    if (dst.pixels == nullptr || src.pixels == nullptr)
        return;
    const CArea area = CommonArea(dst, src);
    const std::size_t rowBytes = static_cast<std::size_t>(area.width) * dst.format.BytesPerPixel();
    if (rowBytes == 0 || area.height == 0)
        return;
    // One block when the rows of both images are contiguous over the copied width.
    if (static_cast<std::int64_t>(area.width) == dst.pitch &&
        static_cast<std::int64_t>(area.width) == src.pitch) {
        std::memmove(dst.pixels, src.pixels, rowBytes * area.height);
        return;
    }
    for (std::uint32_t y = 0; y < area.height; ++y)
        std::memmove(dst.Row(y), src.Row(y), rowBytes);
}

// Index 0..3 for 8, 16, 24 and 32 bits per pixel; -1 otherwise.
int SizeIndex(std::uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 8:
        return 0;
    case 16:
        return 1;
    case 24:
        return 2;
    case 32:
        return 3;
    default:
        return -1;
    }
}

using RgbMember = void (*)(CImage&, const CImage&, bool, std::uint32_t);
using PalMember = void (*)(CImage&, const CImage&, const CImage&, bool, std::uint32_t);

constexpr RgbMember kRgbFamily[4][4] = {
    {ConvertRgbMember<1, 1>, ConvertRgb8To16, ConvertRgb8To24, ConvertRgb8To32},
    {ConvertRgb16To8, ConvertRgb16To16, ConvertRgb16To24, ConvertRgb16To32},
    {ConvertRgb24To8, ConvertRgb24To16, ConvertRgb24To24, ConvertRgb24To32},
    {ConvertRgb32To8, ConvertRgb32To16, ConvertRgb32To24, ConvertRgb32To32},
};

// Rows: palette of 16, 24, 32 bits.
constexpr PalMember kPalFamily[3][4] = {
    {ConvertPalMember<2, 1>, ConvertPal16To16, ConvertPal16To24, ConvertPal16To32},
    {ConvertPal24To8, ConvertPal24To16, ConvertPal24To24, ConvertPal24To32},
    {ConvertPal32To8, ConvertPal32To16, ConvertPal32To24, ConvertPal32To32},
};

float ReadFloat(const std::uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

constexpr double kDepthScale32 = 2147483648.0;
constexpr double kDepthScale16 = 65535.0;
constexpr int kMantissaBits = 11;

// Exponent of the highest set bit in bits 11-15, the bits below it left-aligned into bits 0-10.
std::uint16_t PackFloatDepth16(std::uint32_t v) {
    if (v == 0)
        return 0;
    const int e = 31 - std::countl_zero(v);
    const std::uint32_t below = v & ((1u << e) - 1u);
    const std::uint32_t m = e >= kMantissaBits ? below >> (e - kMantissaBits) : below << (kMantissaBits - e);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(e) << kMantissaBits | (m & 0x7FF));
}

CImageRect WholeImage(const CImage& image) {
    return CImageRect().Set(0, 0, static_cast<std::int32_t>(image.width) - 1,
                            static_cast<std::int32_t>(image.height) - 1);
}

// Offsets i, first <= i < end, for which both dstStart + i lies in [dstLow, dstHigh] and srcStart + i
// in [srcLow, srcHigh].
struct CSpan {
    std::int64_t first;
    std::int64_t end;
};

CSpan CommonSpan(std::int64_t dstStart, std::int64_t dstLow, std::int64_t dstHigh, std::int64_t srcStart,
                 std::int64_t srcLow, std::int64_t srcHigh) {
    return {std::max(dstLow - dstStart, srcLow - srcStart),
            std::min(dstHigh - dstStart, srcHigh - srcStart) + 1};
}

} // namespace

void AllowWideVectorConversion(bool allowed) {
#if defined(BELV_CONVERT_AVX2)
    gAvx2Allowed = allowed;
#else
    (void)allowed;
#endif
}

std::uint32_t ShiftSigned(std::uint32_t value, int n) {
    if (n >= 32 || n <= -32)
        return 0;
    if (n > 0)
        return value >> n;
    if (n < 0)
        return value << -n;
    return value;
}

void ConvertImage(CImage& dst, CImage& src) {
    ConvertImageKeyed(dst, src, false, 0);
}

void ConvertImageKeyed(CImage& dst, CImage& src, bool useKey, std::uint32_t key) {
    CImageLock dstLock(dst, true);
    CImageLock srcLock(src, false);
    ConvertPixels(dst, src, nullptr, useKey, key);
    dstLock.Release();
    srcLock.Release();
}

bool ConvertPixels(CImage& dst, const CImage& src, const CImage* palette, bool useKey, std::uint32_t key) {
    const CPixelFormat& sf = src.format;
    const CPixelFormat& df = dst.format;
    if (sf.Equals(df) && !useKey) {
        CopySameFormat(dst, src);
        return true;
    }
    if ((sf.flags & PixelFormatRgb) && (df.flags & PixelFormatRgb)) {
        const int s = SizeIndex(sf.bitsPerPixel);
        const int d = SizeIndex(df.bitsPerPixel);
        if (s < 0 || d < 0)
            return false;
        kRgbFamily[s][d](dst, src, useKey, key);
        return true;
    }
    if (palette != nullptr && (palette->format.flags & PixelFormatRgb) && (sf.flags & PixelFormatPalette) &&
        (df.flags & PixelFormatRgb)) {
        if (sf.bitsPerPixel != 8)
            return false;
        const int p = SizeIndex(palette->format.bitsPerPixel) - 1;
        const int d = SizeIndex(df.bitsPerPixel);
        if (p < 0 || d < 0)
            return false;
        kPalFamily[p][d](dst, src, *palette, useKey, key);
        return true;
    }
    if ((sf.flags & PixelFormatDepth) && (df.flags & PixelFormatDepth)) {
        ConvertDepth(dst, src);
        return true;
    }
    return false;
}

void ConvertDepth(CImage& dst, const CImage& src) {
    if (dst.pixels == nullptr || src.pixels == nullptr || src.format.bitsPerPixel != 32)
        return;
    const bool dstZ = (dst.format.flags & PixelFormatZ) != 0;
    const bool srcZ = (src.format.flags & PixelFormatZ) != 0;
    const std::uint32_t dstBits = dst.format.bitsPerPixel;
    enum class Mode { Fixed32, Fixed16, Packed16 };
    Mode mode;
    if (dstZ && srcZ)
        return;
    if (dstZ && dstBits == 32)
        mode = Mode::Fixed32;
    else if (dstZ && dstBits == 16)
        mode = Mode::Fixed16;
    else if (!dstZ && dstBits == 16)
        mode = Mode::Packed16;
    else
        return;
    const CArea area = CommonArea(dst, src);
    for (std::uint32_t y = 0; y < area.height; ++y) {
        const std::uint8_t* s = src.Row(y);
        std::uint8_t* d = dst.Row(y);
        for (std::uint32_t x = 0; x < area.width; ++x) {
            const double f = ReadFloat(s + x * 4);
            switch (mode) {
            case Mode::Fixed32:
                WritePixel<4>(d + x * 4, static_cast<std::uint32_t>(FloatToInt32(f * kDepthScale32)));
                break;
            case Mode::Fixed16:
                WritePixel<2>(d + x * 2, static_cast<std::uint32_t>(FloatToInt32(f * kDepthScale16)));
                break;
            case Mode::Packed16:
                WritePixel<2>(d + x * 2,
                              PackFloatDepth16(static_cast<std::uint32_t>(FloatToInt32(f * kDepthScale32))));
                break;
            }
        }
    }
}

namespace {

// One row of the keyed copy, pixel by pixel: the definition, and the form for rows that may overlap
// (an image drawn onto itself), where each pixel must be read before the ones left of it are written.
void KeyedRow16Plain(std::uint8_t* d, const std::uint8_t* s, std::int64_t n, std::uint16_t key) {
    for (std::int64_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(ReadPixel<2>(s + 2 * i));
        if (v != key)
            WritePixel<2>(d + 2 * i, v);
    }
}

// The same for rows of two different images, eight pixels a step: the destination keeps its own
// pixels where the source holds the key, and a step of nothing but key pixels is not written.
void KeyedRow16(std::uint8_t* d, const std::uint8_t* s, std::int64_t n, std::uint16_t key) {
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i keys = _mm_set1_epi16(static_cast<short>(key));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
        const __m128i isKey = _mm_cmpeq_epi16(v, keys);
        const int keyed = _mm_movemask_epi8(isKey);
        if (keyed == 0xFFFF)
            continue;
        __m128i* out = reinterpret_cast<__m128i*>(d + 2 * i);
        if (keyed != 0)
            _mm_storeu_si128(
                out, _mm_or_si128(_mm_and_si128(isKey, _mm_loadu_si128(out)), _mm_andnot_si128(isKey, v)));
        else
            _mm_storeu_si128(out, v);
    }
#endif
    KeyedRow16Plain(d + 2 * i, s + 2 * i, n - i, key);
}

} // namespace

void BlitTransparent(CImage& dst, const CImageRect& dstRect, CImage& src, const CImageRect& srcRect,
                     CColor key) {
    CImageLock dstLock(dst, true);
    CImageLock srcLock(src, false);
    CImageRect a;
    CImageRect b;
    const bool drawable = dst.pixels != nullptr && src.pixels != nullptr &&
                          a.Intersect(WholeImage(dst), dstRect) && b.Intersect(WholeImage(src), srcRect) &&
                          src.format.Equals(dst.format) && src.format.bitsPerPixel == 16;
    if (drawable) {
        const auto k = static_cast<std::uint16_t>(src.format.PackColor(&key));
        // Source pixel (srcRect.left + i, srcRect.top + j) goes to (dstRect.left + i, dstRect.top + j),
        // with i and j kept inside both clipped rectangles: a corner outside its image moves both starts.
        const CSpan across = CommonSpan(dstRect.left, a.left, a.right, srcRect.left, b.left, b.right);
        const CSpan down = CommonSpan(dstRect.top, a.top, a.bottom, srcRect.top, b.top, b.bottom);
        const auto row = &src == &dst ? &KeyedRow16Plain : &KeyedRow16;
        for (std::int64_t j = down.first; j < down.end; ++j)
            row(dst.Row(dstRect.top + j) + 2 * (dstRect.left + across.first),
                src.Row(srcRect.top + j) + 2 * (srcRect.left + across.first), across.end - across.first, k);
    }
    dstLock.Release();
    srcLock.Release();
}

void ConvertRgb8To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<1, 2>(dst, src, useKey, key);
}
void ConvertRgb8To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<1, 3>(dst, src, useKey, key);
}
void ConvertRgb8To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<1, 4>(dst, src, useKey, key);
}
void ConvertRgb16To8(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<2, 1>(dst, src, useKey, key);
}
void ConvertRgb16To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<2, 2>(dst, src, useKey, key);
}
void ConvertRgb16To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<2, 3>(dst, src, useKey, key);
}
void ConvertRgb16To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<2, 4>(dst, src, useKey, key);
}
void ConvertRgb24To8(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<3, 1>(dst, src, useKey, key);
}
void ConvertRgb24To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<3, 2>(dst, src, useKey, key);
}
void ConvertRgb24To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<3, 3>(dst, src, useKey, key);
}
void ConvertRgb24To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<3, 4>(dst, src, useKey, key);
}
void ConvertRgb32To8(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<4, 1>(dst, src, useKey, key);
}
void ConvertRgb32To16(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<4, 2>(dst, src, useKey, key);
}
void ConvertRgb32To24(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<4, 3>(dst, src, useKey, key);
}
void ConvertRgb32To32(CImage& dst, const CImage& src, bool useKey, std::uint32_t key) {
    ConvertRgbMember<4, 4>(dst, src, useKey, key);
}

void ConvertPal16To16(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<2, 2>(dst, src, palette, useKey, key);
}
void ConvertPal16To24(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<2, 3>(dst, src, palette, useKey, key);
}
void ConvertPal16To32(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<2, 4>(dst, src, palette, useKey, key);
}
void ConvertPal24To8(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<3, 1>(dst, src, palette, useKey, key);
}
void ConvertPal24To16(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<3, 2>(dst, src, palette, useKey, key);
}
void ConvertPal24To24(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<3, 3>(dst, src, palette, useKey, key);
}
void ConvertPal24To32(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<3, 4>(dst, src, palette, useKey, key);
}
void ConvertPal32To8(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<4, 1>(dst, src, palette, useKey, key);
}
void ConvertPal32To16(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<4, 2>(dst, src, palette, useKey, key);
}
void ConvertPal32To24(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<4, 3>(dst, src, palette, useKey, key);
}
void ConvertPal32To32(CImage& dst, const CImage& src, const CImage& palette, bool useKey, std::uint32_t key) {
    ConvertPalMember<4, 4>(dst, src, palette, useKey, key);
}
