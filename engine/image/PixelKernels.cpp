/*
 * Scales, blends, cross-fades and dithers raw pixel buffers, with thin public functions that pick
 * a template instance for the pixel layout. The scalers run one table of weights twice, first
 * along each source row into a stack buffer and then down the buffered rows into the destination.
 * Cross-fades and the alpha blend share one 16-bit lane formula that wraps, and the SSE2 path must
 * give the same bits as the scalar one. No state survives a call, and the tables are constant.
 * Buffer sizes are not checked, so the caller must supply every row that the counts and pitches
 * imply.
 */
#include "engine/image/PixelKernels.h"

#include <algorithm>
#include <array>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Serves as both the width and the row step of a scaler's source. It divides evenly by 4 and by 5,
// so runs cover a row with no pixel left over.
constexpr int kScaleSrcWidth = 640;
constexpr int kFixedSrcHeight = 480;

// One output of a scaler run: (wa * p[a] + wb * p[b]) >> shift per channel, or a copy of p[a].
struct CTap {
    // Indices count pixels within a run in the horizontal pass and buffered rows in the vertical
    // one, so they must stay below the run length. In a blend wa + wb equals 1 << shift, which
    // keeps each result within the range of its two inputs.
    int a;
    int wa;
    int b;
    int wb;
    int shift;
    // A copy returns the whole pixel, including bits that blending would drop. Its b is still used
    // to read a pixel before Apply is called, so it must be a valid index even though its weight
    // is 0.
    bool IsCopy() const { return wb == 0; }
};

// Each row reads a, wa, b, wb, shift. For input 0, 100, 200, 255 the outputs are 0, 300 >> 2 = 75,
// 300 >> 1 = 150, 855 >> 2 = 213 and 255.
constexpr std::array<CTap, 5> kTaps4To5 = {{
    {0, 1, 0, 0, 0},
    {0, 1, 1, 3, 2},
    {1, 1, 2, 1, 1},
    {2, 3, 3, 1, 2},
    {3, 1, 3, 0, 0},
}};

// Outputs 0, 2, 5 and 7 copy inputs 0, 1, 3 and 4. The other four blend two neighbours in eighths.
constexpr std::array<CTap, 8> kTaps5To8 = {{
    {0, 1, 0, 0, 0},
    {0, 5, 1, 3, 3},
    {1, 1, 1, 0, 0},
    {1, 1, 2, 7, 3},
    {2, 7, 3, 1, 3},
    {3, 1, 3, 0, 0},
    {3, 3, 4, 5, 3},
    {4, 1, 4, 0, 0},
}};

// The 32-bit 8:5 scaler weighs its fourth output (p1 + 3 p2) / 4.
constexpr std::array<CTap, 8> kTaps5To8Rgb32 = {{
    {0, 1, 0, 0, 0},
    {0, 5, 1, 3, 3},
    {1, 1, 1, 0, 0},
    {1, 1, 2, 3, 2},
    {2, 7, 3, 1, 3},
    {3, 1, 3, 0, 0},
    {3, 3, 4, 5, 3},
    {4, 1, 4, 0, 0},
}};

// Splits both pixels into three fields, weighs each field alone and packs them again. Because the
// weights add up to 1 << shift, no mixed field outgrows its inputs and nothing carries into the
// next channel.
template <bool Is565>
struct CRgb16 {
    static constexpr unsigned kGreenMask = Is565 ? 0x3F : 0x1F;
    static constexpr unsigned kRedShift = Is565 ? 11 : 10;

    static std::uint16_t Apply(const CTap& tap, std::uint16_t pa, std::uint16_t pb) {
        if (tap.IsCopy())
            return pa;
        const auto mix = [&tap](unsigned ca, unsigned cb) {
            return (static_cast<unsigned>(tap.wa) * ca + static_cast<unsigned>(tap.wb) * cb) >> tap.shift;
        };
        // Red is everything above green: for 5-5-5 that includes bit 15.
        const unsigned blue = mix(pa & 0x1Fu, pb & 0x1Fu);
        const unsigned green = mix(pa >> 5 & kGreenMask, pb >> 5 & kGreenMask);
        // For 5-5-5 the red value can reach 63. With the tap {0, 1, 1, 3, 2}, 0x8000 next to 0 has
        // red 32, which gives 32 >> 2 = 8 and so 0x2000: the spare bit is blended down into the
        // real red bits.
        const unsigned red = mix(pa >> kRedShift, pb >> kRedShift);
        return static_cast<std::uint16_t>(blue | green << 5 | red << kRedShift);
    }
};

struct CRgb32 {
    static std::uint32_t Apply(const CTap& tap, std::uint32_t pa, std::uint32_t pb) {
        if (tap.IsCopy())
            return pa;
        std::uint32_t out = 0;
        // Stops before bit 24, so the fourth byte of a computed pixel is 0 whatever the inputs
        // held.
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t ca = pa >> shift & 0xFF;
            const std::uint32_t cb = pb >> shift & 0xFF;
            const std::uint32_t c =
                (static_cast<std::uint32_t>(tap.wa) * ca + static_cast<std::uint32_t>(tap.wb) * cb) >>
                tap.shift;
            out |= (c & 0xFF) << shift;
        }
        return out;
    }
};

// Horizontal pass of every source row of a group into a row buffer, then the vertical pass from the
// buffer rows into the destination rows. The destination advances by its pitch between groups.
template <class TPixel, class TChannels, std::size_t InRun, std::size_t OutRun>
void ScaleGroups(const TPixel* src, TPixel* dst, int groups, int dstPitch,
                 const std::array<CTap, OutRun>& taps) {
    // 640 / 4 = 160 runs of 5 give 800 pixels, and 640 / 5 = 128 runs of 8 give 1024.
    constexpr std::size_t kRuns = kScaleSrcWidth / InRun;
    constexpr std::size_t kDstWidth = kRuns * OutRun;
    // At most five rows of 1024 pixels.
    std::array<TPixel, 5 * 1024> buffer;
    // The 8:5 case needs 5 * 1024 entries and fills the buffer exactly, so a wider result or a
    // longer run needs a larger one. The array starts uninitialised, which works because all InRun
    // rows are written before the vertical pass reads them.
    static_assert(InRun * kDstWidth <= buffer.size());
    for (int g = 0; g < groups; ++g) {
        for (std::size_t k = 0; k < InRun; ++k) {
            // Source rows are consumed in order, InRun per group. As a group yields more rows than
            // it reads, the destination must not share memory with the source, or later source
            // rows would be overwritten before they are read.
            const TPixel* row = src + (static_cast<std::size_t>(g) * InRun + k) * kScaleSrcWidth;
            TPixel* out = buffer.data() + k * kDstWidth;
            for (std::size_t run = 0; run < kRuns; ++run) {
                const TPixel* p = row + run * InRun;
                TPixel* o = out + run * OutRun;
                for (std::size_t t = 0; t < OutRun; ++t)
                    o[t] = TChannels::Apply(taps[t], p[taps[t].a], p[taps[t].b]);
            }
        }
        // The same taps now choose whole buffered rows. A pixel blended in both directions is
        // truncated twice, and it is an exact copy of a source pixel when its column tap and its
        // row tap are both copies.
        for (std::size_t t = 0; t < OutRun; ++t) {
            // The row number is 64-bit, so the product with the pitch is also formed in 64 bits
            // and can't overflow int on a large image.
            const std::int64_t dstRow = static_cast<std::int64_t>(g) * static_cast<std::int64_t>(OutRun) +
                                        static_cast<std::int64_t>(t);
            TPixel* out = dst + dstRow * dstPitch;
            const TPixel* ra = buffer.data() + static_cast<std::size_t>(taps[t].a) * kDstWidth;
            const TPixel* rb = buffer.data() + static_cast<std::size_t>(taps[t].b) * kDstWidth;
            // Writes the scaled width and no more, so pixels between that width and the pitch keep
            // their contents.
            for (std::size_t x = 0; x < kDstWidth; ++x)
                out[x] = TChannels::Apply(taps[t], ra[x], rb[x]);
        }
    }
}

// One 16-bit lane of a packed blend: 256 d + (s - d) f, wrapping at 16 bits.
inline std::uint32_t BlendLane(std::uint32_t s, std::uint32_t d, std::uint32_t f) {
    // Unsigned wrapping makes s below d work: for s = 0, d = 255, f = 128 it gives 65280 - 32640 =
    // 32640, and the caller's >> 8 yields 127. With f = 256 the d terms cancel and 256 s remains.
    // Above 256 the sum can pass 16 bits and wraps instead of saturating.
    return ((d << 8) + (s - d) * f) & 0xFFFFu;
}

template <unsigned GreenBits>
struct CFade16Layout {
    static constexpr unsigned kGreenMask = (1u << GreenBits) - 1;
    // Moves green up against bit 7, so that all channels blend on one 8-bit scale and share the
    // final shift by 11.
    static constexpr unsigned kGreenWiden = 8 - GreenBits;
    // The blend returns five bits of green. In the six-bit field they go one place higher, so that
    // they land in its upper five bits.
    static constexpr unsigned kGreenPlace = GreenBits == 6 ? 6 : 5;
    static constexpr unsigned kRedShift = GreenBits == 6 ? 11 : 10;
};

// Each channel is widened to eight bits and blended, and the top five bits of its lane are kept.
// For white over black at f = 128, red and blue give 248 * 128 >> 11 = 15 and green gives 252 *
// 128 >> 11 = 15, which packs to 0x7BCF in 5-6-5. A lane is at most 0xFFFF, so each result fits
// five bits without a mask.
template <unsigned GreenBits>
std::uint16_t CrossFadePixel(std::uint32_t sp, std::uint32_t dp, std::uint32_t f) {
    using L = CFade16Layout<GreenBits>;
    const std::uint32_t blue = BlendLane((sp & 0x1F) << 3, (dp & 0x1F) << 3, f) >> 11;
    const std::uint32_t green = BlendLane((sp >> 5 & L::kGreenMask) << L::kGreenWiden,
                                          (dp >> 5 & L::kGreenMask) << L::kGreenWiden, f) >>
                                11;
    const std::uint32_t red =
        BlendLane((sp >> L::kRedShift & 0x1F) << 3, (dp >> L::kRedShift & 0x1F) << 3, f) >> 11;
    return static_cast<std::uint16_t>(blue | green << L::kGreenPlace | red << L::kRedShift);
}

#if defined(__SSE2__)
// One channel of eight pixels in 16-bit lanes: the W-bit field at bit P of each pixel, blended as
// CrossFadePixel does and put at bit Q. The lane's arithmetic is worked on the fields where they lie:
// with C widened to 8 bits as C << (8 - W), 256 * dc is C_d << (16 - W) and (sc - dc) * f is
// (C_s - C_d) * (f << (8 - W)), all modulo 2^16; the five bits above bit 11 are the result.
template <int P, int W, int Q>
__m128i CrossFadeChannel(__m128i sp, __m128i dp, __m128i widenedFactor) {
    const __m128i mask = _mm_set1_epi16(static_cast<short>(((1 << W) - 1) << P));
    __m128i diff;
    __m128i base;
    // A field that reaches bit 15 would overflow a signed lane if subtracted in place, so both
    // values are shifted down first and the difference is then exact.
    if constexpr (P + W == 16) {
        // The top field: shifting down leaves nothing above it.
        diff = _mm_sub_epi16(_mm_srli_epi16(sp, P), _mm_srli_epi16(dp, P));
        // Here P equals 16 - W, so the field in place already is C_d << (16 - W) and needs no
        // shift.
        base = _mm_and_si128(dp, mask);
    } else {
        const __m128i sm = _mm_and_si128(sp, mask);
        const __m128i dm = _mm_and_si128(dp, mask);
        // Below bit 15 the difference of the fields in place fits a signed lane.
        diff = _mm_srai_epi16(_mm_sub_epi16(sm, dm), P);
        base = _mm_slli_epi16(dm, 16 - W - P);
    }
    // The low half of the product is the same for signed and unsigned lanes, and both steps wrap
    // at 16 bits exactly as BlendLane does.
    const __m128i x = _mm_add_epi16(base, _mm_mullo_epi16(diff, widenedFactor));
    // The five result bits sit at 11 to 15. Bringing them down to bit 0 pushes out everything
    // below them, leaving them at bit 11 needs a mask alone, and a position in between needs both
    // a shift and a mask.
    if constexpr (Q == 0)
        return _mm_srli_epi16(x, 11);
    else if constexpr (Q == 11)
        return _mm_and_si128(x, _mm_set1_epi16(static_cast<short>(0xF800)));
    else
        return _mm_and_si128(_mm_srli_epi16(x, 11 - Q), _mm_set1_epi16(static_cast<short>(0x1F << Q)));
}

// Eight pixels per step, the same wrapping arithmetic as CrossFadePixel. Returns how many pixels it
// did.
template <unsigned GreenBits>
int CrossFadeRowSse2(const std::uint16_t* s, std::uint16_t* d, int count, std::uint32_t f) {
    using L = CFade16Layout<GreenBits>;
    constexpr int kGreenBits = static_cast<int>(GreenBits);
    // Cutting the shifted factor to 16 bits loses nothing, because a product modulo 2^16 depends
    // on the low 16 bits of its operands alone.
    const __m128i factor5 = _mm_set1_epi16(static_cast<short>(f << 3));
    const __m128i factorGreen = _mm_set1_epi16(static_cast<short>(f << L::kGreenWiden));
    int x = 0;
    // Stops while fewer than eight pixels remain, so no load or store reaches past count. The
    // unaligned forms are needed because rows can start at any pixel.
    for (; x + 8 <= count; x += 8) {
        const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        const __m128i b = CrossFadeChannel<0, 5, 0>(sp, dp, factor5);
        const __m128i g = CrossFadeChannel<5, kGreenBits, L::kGreenPlace>(sp, dp, factorGreen);
        const __m128i r = CrossFadeChannel<L::kRedShift, 5, L::kRedShift>(sp, dp, factor5);
        // The three results occupy separate bits, so OR joins them. Bits outside the channels,
        // such as bit 15 in 5-5-5, come out as 0.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(b, _mm_or_si128(g, r)));
    }
    return x;
}
#endif

template <unsigned GreenBits>
void CrossFade16(const std::uint16_t* src, std::uint16_t* dst, int factor, int width, int height,
                 int dstPitch) {
    if (width < 2 || height < 1)
        return;
    // A negative factor is taken modulo 2^16: -5 acts as 65531.
    const auto f = static_cast<std::uint32_t>(factor) & 0xFFFFu;
    // Rounds down to an even count. The source row step below still uses the full width, so an odd
    // last pixel is skipped but not squeezed out.
    const int pixels = width / 2 * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* s = src + static_cast<std::int64_t>(y) * width;
        std::uint16_t* d = dst + static_cast<std::int64_t>(y) * dstPitch;
        int x = 0;
#if defined(__SSE2__)
        x = CrossFadeRowSse2<GreenBits>(s, d, pixels, f);
#endif
        // Finishes what the vector loop left, or does the whole row when SSE2 is absent. Both
        // paths must agree bit for bit, or the look of a pixel would depend on its column.
        for (; x < pixels; ++x)
            d[x] = CrossFadePixel<GreenBits>(s[x], d[x], f);
    }
}

// Offsets (blue, green, red) by row phase k = (height - y) mod 4 and column x mod 4.
constexpr std::uint8_t kDitherTable[4][4][3] = {
    {{2, 2, 5}, {4, 6, 3}, {7, 4, 7}, {1, 2, 1}},
    {{7, 6, 3}, {2, 2, 5}, {1, 2, 1}, {4, 6, 4}},
    {{7, 3, 7}, {0, 5, 0}, {5, 1, 2}, {3, 4, 6}},
    {{0, 5, 0}, {6, 3, 6}, {3, 7, 4}, {5, 1, 2}},
};
// Offsets run from 0 to 7, so taking 3 off shifts a channel by -3 to +4.
constexpr int kDitherBias = 3;

inline std::uint32_t DitherChannel(std::uint32_t s, std::uint32_t offset) {
    // White is capped at 255 first and gives 252 for every offset, which still cuts to 31 in five
    // bits and 63 in six. Black ends between 0 and 4, so it can reach 1 in a six-bit green but
    // stays 0 in five bits.
    const int v = std::min(255, static_cast<int>(s + offset));
    return static_cast<std::uint32_t>(std::max(0, v - kDitherBias));
}

template <bool Is565>
void Dither32To16(const std::uint32_t* src, std::uint16_t* dst, int width, int height, int dstPitch) {
    if (width < 4 || height < 1)
        return;
    const int pixels = width / 4 * 4;
    for (int y = 0; y < height; ++y) {
        // Phases count from the bottom: the last row has phase 1, and the first row's phase
        // depends on the height. As y stays below height, the remainder is in 0 to 3.
        const int k = (height - y) % 4;
        const std::uint32_t* s = src + static_cast<std::int64_t>(y) * width;
        std::uint16_t* d = dst + static_cast<std::int64_t>(y) * dstPitch;
        for (int x = 0; x < pixels; ++x) {
            const std::uint8_t* offset = kDitherTable[k][x % 4];
            // The fourth byte is not read, so it has no influence on the result.
            const std::uint32_t p = s[x];
            const std::uint32_t blue = DitherChannel(p & 0xFF, offset[0]);
            const std::uint32_t green = DitherChannel(p >> 8 & 0xFF, offset[1]);
            const std::uint32_t red = DitherChannel(p >> 16 & 0xFF, offset[2]);
            if constexpr (Is565)
                d[x] = static_cast<std::uint16_t>(blue >> 3 | (green >> 2) << 5 | (red >> 3) << 11);
            else
                d[x] = static_cast<std::uint16_t>(blue >> 3 | (green >> 3) << 5 | (red >> 3) << 10);
        }
    }
}

} // namespace

void MmxScale640x480To800x600Rgb555(const std::uint16_t* src, std::uint16_t* dst, int dstPitch) {
    MmxScale640To800Rgb555(src, dst, kFixedSrcHeight, dstPitch);
}

void MmxScale640x480To800x600Rgb565(const std::uint16_t* src, std::uint16_t* dst, int dstPitch) {
    MmxScale640To800Rgb565(src, dst, kFixedSrcHeight, dstPitch);
}

void MmxScale640To800Rgb555(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch) {
    // OutRun is deduced from the table, so the table settles the ratio and must match the run
    // length given here. The division drops up to three leftover rows; with fewer than four rows
    // nothing is read or written.
    ScaleGroups<std::uint16_t, CRgb16<false>, 4>(src, dst, srcHeight / 4, dstPitch, kTaps4To5);
}

void MmxScale640To800Rgb565(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch) {
    ScaleGroups<std::uint16_t, CRgb16<true>, 4>(src, dst, srcHeight / 4, dstPitch, kTaps4To5);
}

void MmxScale640x480To1024x768Rgb555(const std::uint16_t* src, std::uint16_t* dst, int dstPitch) {
    MmxScale640To1024Rgb555(src, dst, kFixedSrcHeight, dstPitch);
}

void MmxScale640x480To1024x768Rgb565(const std::uint16_t* src, std::uint16_t* dst, int dstPitch) {
    MmxScale640To1024Rgb565(src, dst, kFixedSrcHeight, dstPitch);
}

void MmxScale640To1024Rgb555(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch) {
    ScaleGroups<std::uint16_t, CRgb16<false>, 5>(src, dst, srcHeight / 5, dstPitch, kTaps5To8);
}

void MmxScale640To1024Rgb565(const std::uint16_t* src, std::uint16_t* dst, int srcHeight, int dstPitch) {
    ScaleGroups<std::uint16_t, CRgb16<true>, 5>(src, dst, srcHeight / 5, dstPitch, kTaps5To8);
}

void MmxScale640To800Rgb32(const std::uint32_t* src, std::uint32_t* dst, int srcHeight, int dstPitch) {
    ScaleGroups<std::uint32_t, CRgb32, 4>(src, dst, srcHeight / 4, dstPitch, kTaps4To5);
}

void MmxScale640To1024Rgb32(const std::uint32_t* src, std::uint32_t* dst, int srcHeight, int dstPitch) {
    // Five rows per group here too, so a remainder of one to four rows is dropped.
    ScaleGroups<std::uint32_t, CRgb32, 5>(src, dst, srcHeight / 5, dstPitch, kTaps5To8Rgb32);
}

void MmxAlphaBlend32(const std::uint32_t* src, std::uint32_t* dst, int, int width, int height) {
    if (width < 2 || height < 1)
        return;
    const int pixels = width / 2 * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* s = src + static_cast<std::int64_t>(y) * width;
        // Both buffers step by width; there is no destination pitch, so a padded destination can't
        // be used.
        std::uint32_t* d = dst + static_cast<std::int64_t>(y) * width;
        for (int x = 0; x < pixels; ++x) {
            const std::uint32_t sp = s[x];
            const std::uint32_t dp = d[x];
            // Used directly as the factor out of 256, so full alpha falls just short of a copy:
            // 255 over 0 gives 255 * 255 >> 8 = 254. The fourth byte blends alpha by itself over
            // 0, so 0x80 becomes 128 * 128 >> 8 = 0x40.
            const std::uint32_t a = sp >> 24;
            std::uint32_t out = 0;
            for (int shift = 0; shift < 24; shift += 8)
                out |= (BlendLane(sp >> shift & 0xFF, dp >> shift & 0xFF, a) >> 8) << shift;
            // The destination's fourth byte counts as 0.
            out |= (BlendLane(a, 0, a) >> 8) << 24;
            d[x] = out;
        }
    }
}

void MmxCrossFade32(const std::uint32_t* src, std::uint32_t* dst, int factor, int width, int height,
                    int dstPitch) {
    if (width < 2 || height < 1)
        return;
    const auto f = static_cast<std::uint32_t>(factor) & 0xFFFFu;
    const int pixels = width / 2 * 2;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* s = src + static_cast<std::int64_t>(y) * width;
        std::uint32_t* d = dst + static_cast<std::int64_t>(y) * dstPitch;
        for (int x = 0; x < pixels; ++x) {
            const std::uint32_t sp = s[x];
            const std::uint32_t dp = d[x];
            std::uint32_t out = 0;
            // Runs over all four bytes, so the fourth is faded like a colour. For s = 0, d = 0xFF
            // and f = 64 a byte becomes (65280 - 16320) >> 8 = 0xBF.
            for (int shift = 0; shift < 32; shift += 8)
                out |= (BlendLane(sp >> shift & 0xFF, dp >> shift & 0xFF, f) >> 8) << shift;
            d[x] = out;
        }
    }
}

void MmxCrossFade565(const std::uint16_t* src, std::uint16_t* dst, int factor, int width, int height,
                     int dstPitch) {
    // The template argument is the number of green bits, from which the masks and shifts follow.
    CrossFade16<6>(src, dst, factor, width, height, dstPitch);
}

void MmxCrossFade555(const std::uint16_t* src, std::uint16_t* dst, int factor, int width, int height,
                     int dstPitch) {
    CrossFade16<5>(src, dst, factor, width, height, dstPitch);
}

void MmxDither32To555(const std::uint32_t* src, std::uint16_t* dst, int width, int height, int dstPitch) {
    Dither32To16<false>(src, dst, width, height, dstPitch);
}

void MmxDither32To565(const std::uint32_t* src, std::uint16_t* dst, int width, int height, int dstPitch) {
    Dither32To16<true>(src, dst, width, height, dstPitch);
}
