/*
 * Checks the pixel kernels against hand-worked values and against a second statement of the
 * cross-fade rule. Small builders make source images that vary along a row or down the rows, so
 * the two passes of a scaler can be tested one at a time. Guard values in destination buffers show
 * whether leftover pixels, row padding and incomplete groups stay untouched. The cases reach both
 * the short rows that the scalar code handles alone and rows long enough for eight-pixel steps.
 */
#include "engine/image/PixelKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using U16 = std::vector<std::uint16_t>;
using U32 = std::vector<std::uint32_t>;

constexpr int kSrcWidth = 640;

// b = g = r = v in a 16-bit pixel (v at most 31), or in the bytes of a 32-bit one.
std::uint16_t Grey565(std::uint32_t v) {
    // In 5-6-5 the six-bit green field then holds v itself, not 2v. A scaler thus weighs the same
    // number in all three channels, and its result is again a grey of this form.
    return static_cast<std::uint16_t>(v | v << 5 | v << 11);
}
std::uint16_t Grey555(std::uint32_t v) {
    return static_cast<std::uint16_t>(v | v << 5 | v << 10);
}
// The default of 0 matches what the scalers leave in the fourth byte of a computed pixel.
std::uint32_t Grey32(std::uint32_t v, std::uint32_t fourth = 0) {
    return v | v << 8 | v << 16 | fourth << 24;
}

// rows x 640 pixels whose column x repeats `run` along the row.
template <class T>
std::vector<T> RepeatRun(int rows, const std::vector<T>& run) {
    // The run lengths used here (4, 5 and 8) divide 640, so the pattern stays in step with the
    // scaler's own runs right to the end of a row.
    std::vector<T> out(static_cast<std::size_t>(rows) * kSrcWidth);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = run[(i % kSrcWidth) % run.size()];
    return out;
}

// rows x 640 pixels, row y all equal to column[y % column.size()].
template <class T>
std::vector<T> RepeatColumn(int rows, const std::vector<T>& column) {
    // Dividing the index by the row length gives the row number, so all pixels of a row are equal
    // and the horizontal pass leaves their colours unchanged.
    std::vector<T> out(static_cast<std::size_t>(rows) * kSrcWidth);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = column[(i / kSrcWidth) % column.size()];
    return out;
}

TEST(MmxCrossFade565Test, BlendsByFactorKeepingTheTopFiveBitsOfEachChannel) {
    struct Case {
        const char* what;
        std::uint16_t src;
        std::uint16_t dst;
        int factor;
        std::uint16_t expected;
    };
    // For the lone channels, 0x8410 holds red 16, green 32 and blue 16, each widening to 128; 128
    // * 200 >> 11 = 12, which packs to 0x630C. At factor 512 red gives 248 * 512 = 126976, which
    // wraps to 61440 and leaves 30, while green wraps to 63488 and leaves 31. At -1 red wraps to
    // 65288 and gives 31.
    const Case cases[] = {
        {"green loses its lowest bit even when nothing blends", 0x1234, 0xFFFF, 0, 0xFFDF},
        {"black stays black", 0x1234, 0x0000, 0, 0x0000},
        {"a lone low green bit never survives", 0x0020, 0x0020, 100, 0x0000},
        {"256 gives the source", 0xF81F, 0x1234, 256, 0xF81F},
        {"half of white over black", 0xFFFF, 0x0000, 128, 0x7BCF},
        {"half of black over white", 0x0000, 0xFFFF, 128, 0x7BCF},
        {"each channel alone", 0x8410, 0x0000, 200, 0x630C},
        {"only the low 16 bits of the factor count", 0xFFFF, 0x0000, 0x10080, 0x7BCF},
        {"the 16-bit lanes wrap", 0xFFFF, 0x0000, 512, 0xF7DE},
        {"a negative product wraps to the top of the lane", 0xFFFF, 0x0000, -1, 0xFFDF},
    };
    for (const Case& c : cases) {
        // Two pixels are the smallest row that is processed, and too short for an eight-pixel
        // step, so these cases go through the scalar code.
        const U16 src(2, c.src);
        U16 dst(2, c.dst);
        MmxCrossFade565(src.data(), dst.data(), c.factor, 2, 1, 2);
        EXPECT_EQ(dst, U16(2, c.expected)) << c.what;
    }
}

TEST(MmxCrossFade565Test, ProcessesPairsAndStepsRowsByWidthAndPitch) {
    // Width 5: four pixels per row; source rows 5 apart, destination rows 7 apart.
    U16 src(10);
    // Each pixel carries its own index in the blue bits, so the expected rows show which source
    // pixel went where. Green stays 0, which keeps the lost green bit out of the picture.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint16_t>(0xF800 | i);
    U16 dst(14, 0x1234);
    MmxCrossFade565(src.data(), dst.data(), 256, 5, 2, 7);
    // The value 0xF804 is absent: the fifth source pixel is skipped, yet the second row still
    // starts at 0xF805 because source rows are five apart.
    const U16 expected = {0xF800, 0xF801, 0xF802, 0xF803, 0x1234, 0x1234, 0x1234,
                          0xF805, 0xF806, 0xF807, 0xF808, 0x1234, 0x1234, 0x1234};
    EXPECT_EQ(dst, expected);
}

// The stated rule for one pixel, lane by lane in 16 bits.
std::uint16_t FadeRule(std::uint32_t s, std::uint32_t d, int factor, bool is565) {
    // Written apart from the kernel's own helpers, so that a mistake in those is not repeated
    // here.
    const std::uint32_t f = static_cast<std::uint32_t>(factor) & 0xFFFF;
    const auto lane = [f](std::uint32_t sc, std::uint32_t dc) {
        // The cut to 16 bits must come before the shift. Without it the bits above the lane would
        // survive, and the wrapping cases would give other results.
        return static_cast<std::uint16_t>(256 * dc + (sc - dc) * f) >> 11;
    };
    const std::uint32_t greenBits = is565 ? 6 : 5;
    const std::uint32_t redShift = is565 ? 11 : 10;
    const std::uint32_t g = lane((s >> 5 & ((1u << greenBits) - 1)) << (8 - greenBits),
                                 (d >> 5 & ((1u << greenBits) - 1)) << (8 - greenBits));
    return static_cast<std::uint16_t>(lane((s & 0x1F) << 3, (d & 0x1F) << 3) | g << (is565 ? 6 : 5) |
                                      lane((s >> redShift & 0x1F) << 3, (d >> redShift & 0x1F) << 3)
                                          << redShift);
}

TEST(MmxCrossFade16Test, EveryPixelOfARowFollowsTheRule) {
    // Width 37 covers whole steps of several pixels and a leftover; rows 37 and 41 pixels apart.
    std::uint32_t seed = 99;
    // A fixed seed gives the same pixels on every run, so a failure can be repeated. The high half
    // is taken because the low bits of such a generator repeat after short periods.
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint16_t>(seed >> 16);
    };
    U16 src(37 * 3);
    U16 before(41 * 3);
    for (std::uint16_t& p : src)
        p = next();
    for (std::uint16_t& p : before)
        p = next();
    for (bool is565 : {true, false}) {
        // Covers both ends of the normal range, values past 256 where lanes can wrap, a negative
        // factor and one with bits above the low 16.
        for (int factor : {0, 1, 77, 128, 255, 256, 300, 0xFFFF, -5, 0x12345}) {
            // The kernel blends in place, so each factor needs a fresh copy. The original stays
            // available both as input to the rule and as the expected value of untouched pixels.
            U16 dst = before;
            (is565 ? MmxCrossFade565 : MmxCrossFade555)(src.data(), dst.data(), factor, 37, 3, 41);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 41; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * 41 + x;
                    // Width 37 rounds down to 36: with SSE2 that is four steps of eight and four
                    // scalar pixels. Column 36 and the padding in columns 37 to 40 must keep their
                    // old values.
                    const std::uint16_t want =
                        x < 36 ? FadeRule(src[static_cast<std::size_t>(y) * 37 + x], before[i], factor, is565)
                               : before[i];
                    ASSERT_EQ(dst[i], want)
                        << (is565 ? "565" : "555") << " factor " << factor << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(MmxCrossFade555Test, FactorZeroKeepsEveryPixelWithoutBit15) {
    // Runs through all 65536 pixel values. At factor 0 a channel C becomes (C << 11) >> 11 = C,
    // while bit 15 belongs to no channel and is lost.
    U16 dst(0x10000);
    for (std::size_t i = 0; i < dst.size(); ++i)
        dst[i] = static_cast<std::uint16_t>(i);
    const U16 src(0x10000, 0x7FFF);
    // 0x100 by 0x100 is exactly the 0x10000 pixels of the buffers.
    MmxCrossFade555(src.data(), dst.data(), 0, 0x100, 0x100, 0x100);
    for (std::size_t i = 0; i < dst.size(); ++i)
        ASSERT_EQ(dst[i], i & 0x7FFF) << std::hex << i;
}

TEST(MmxCrossFade555Test, BlendsFiveBitChannels) {
    const U16 src = {0x7FFF, 0x7C00};
    U16 dst = {0x0000, 0x001F};
    MmxCrossFade555(src.data(), dst.data(), 128, 2, 1, 2);
    // White over black at one half gives 15 in each channel, 0x3DEF. For red over blue, red rises
    // to 15 and blue falls from 31 to 15, which gives 0x3C0F.
    EXPECT_EQ(dst, (U16{0x3DEF, 0x3C0F}));
}

TEST(MmxCrossFade32Test, BlendsEveryByte) {
    struct Case {
        std::uint32_t src;
        std::uint32_t dst;
        int factor;
        std::uint32_t expected;
    };
    // In the last case the bytes alternate: 0 over 0xFF gives 48960 >> 8 = 0xBF and 0xFF over 0
    // gives 16320 >> 8 = 0x3F, so the sign of the difference changes from byte to byte.
    const Case cases[] = {
        {0xFFFFFFFF, 0x00000000, 128, 0x7F7F7F7F},
        {0x12345678, 0x9ABCDEF0, 0, 0x9ABCDEF0},
        {0x12345678, 0x9ABCDEF0, 256, 0x12345678},
        {0x00FF00FF, 0xFF00FF00, 64, 0xBF3FBF3F},
    };
    for (const Case& c : cases) {
        // Width 3 makes one pair and an odd pixel. The third destination pixel must stay for being
        // odd, the fourth for lying in the padding.
        const U32 src = {c.src, c.src, c.src};
        U32 dst = {c.dst, c.dst, c.dst, c.dst};
        MmxCrossFade32(src.data(), dst.data(), c.factor, 3, 1, 4);
        EXPECT_EQ(dst, (U32{c.expected, c.expected, c.dst, c.dst}))
            << std::hex << c.src << " by " << c.factor;
    }
}

TEST(MmxAlphaBlend32Test, BlendsBySourceAlphaAndSquaresIt) {
    struct Case {
        std::uint32_t src;
        std::uint32_t dst;
        std::uint32_t expected;
    };
    // Alpha 0 keeps the colour but still clears the destination's fourth byte, here 0xAB. In the
    // third case red is 255 * 128 >> 8 = 0x7F, blue falls from 255 to 0x7F, and the fourth byte is
    // 128 * 128 >> 8 = 0x40.
    const Case cases[] = {
        {0x00FFFFFF, 0xAB123456, 0x00123456},
        {0xFFFFFFFF, 0x00000000, 0xFEFEFEFE},
        {0x80FF0000, 0x000000FF, 0x407F007F},
        {0xFF000000, 0xFFFFFFFF, 0xFE000000}, // 255 x 255 / 256 truncates to 0
    };
    for (const Case& c : cases) {
        // Width 3: one pair per row; both buffers step by the width.
        const U32 src = {c.src, c.src, c.src, c.src, c.src, c.src};
        U32 dst = {c.dst, c.dst, c.dst, c.dst, c.dst, c.dst};
        // 12345 is an arbitrary value for the argument that must not affect the result.
        MmxAlphaBlend32(src.data(), dst.data(), 12345, 3, 2);
        EXPECT_EQ(dst, (U32{c.expected, c.expected, c.dst, c.expected, c.expected, c.dst}))
            << std::hex << c.src << " over " << c.dst;
    }
}

TEST(MmxDitherTest, WhiteAndBlack) {
    const U32 white(32, 0x00FFFFFF);
    // The fourth byte is set on purpose: black must stay black whatever that byte holds.
    const U32 black(32, 0xFF000000);
    U16 dst(32);
    // The buffer is reused between calls. That works because a width of 8 leaves no remainder, so
    // each call rewrites all 32 pixels.
    MmxDither32To555(white.data(), dst.data(), 8, 4, 8);
    EXPECT_EQ(dst, U16(32, 0x7FFF));
    MmxDither32To565(white.data(), dst.data(), 8, 4, 8);
    EXPECT_EQ(dst, U16(32, 0xFFFF));
    MmxDither32To555(black.data(), dst.data(), 8, 4, 8);
    EXPECT_EQ(dst, U16(32, 0));
    // Green offset 7 sits at row phase 3, column 2; with height 4 phase 3 is row 1.
    MmxDither32To565(black.data(), dst.data(), 8, 4, 8);
    U16 expected(32, 0);
    // Offset 7 less the bias of 3 leaves 4, and 4 >> 2 = 1 in the six-bit green is 0x0020. In
    // 5-5-5 the same 4 >> 3 is 0, so the previous check sees plain black.
    expected[8 + 2] = 0x0020;
    expected[8 + 6] = 0x0020;
    EXPECT_EQ(dst, expected);
}

TEST(MmxDitherTest, OffsetsFollowTheRowPhaseCountedFromTheHeight) {
    // Grey 4: each channel becomes 1 + offset before the cut to 5 or 6 bits.
    const U32 src(16, Grey32(4));
    U16 dst(16);
    MmxDither32To565(src.data(), dst.data(), 4, 4, 4);
    // Phase 0, column 2 has offsets 7, 4, 7: blue and red become 8 and cut to 1, green becomes 5
    // and cuts to 1, so the pixel is 0x0821. Column 0 has 2, 2, 5, giving 3, 3 and 6, which all
    // cut to 0.
    const U16 expected = {
        0x0000, 0x0020, 0x0821, 0x0000, // phase 0
        0x0020, 0x0020, 0x0040, 0x0000, // phase 3
        0x0821, 0x0020, 0x0000, 0x0020, // phase 2
        0x0021, 0x0000, 0x0000, 0x0020, // phase 1
    };
    EXPECT_EQ(dst, expected);
}

TEST(MmxDitherTest, ProcessesFoursAndStepsByWidthAndPitch) {
    // Width 7: four pixels per row; source rows 7 apart, destination rows 9 apart.
    const U32 src(14, 0x00FFFFFF);
    U16 dst(18, 0x1234);
    MmxDither32To555(src.data(), dst.data(), 7, 2, 9);
    U16 expected(18, 0x1234);
    // The second row starts at index 9. Indices 4 to 6 are the remainder of the first row, and 7
    // and 8 its padding.
    for (int i : {0, 1, 2, 3, 9, 10, 11, 12})
        expected[i] = 0x7FFF;
    EXPECT_EQ(dst, expected);
}

// Checks every destination row of w pixels (rows `pitch` apart) against the expected row.
template <class T>
void ExpectRows(const std::vector<T>& dst, int rows, int w, int pitch,
                const std::vector<std::vector<T>>& expected) {
    for (int y = 0; y < rows; ++y) {
        // The expected rows repeat downwards and their pixels repeat sideways. One expected row
        // thus stands for all rows, and a row of one pixel means that the whole row has that
        // value.
        const std::vector<T>& want = expected[static_cast<std::size_t>(y) % expected.size()];
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(dst[static_cast<std::size_t>(y) * pitch + x],
                      want[static_cast<std::size_t>(x) % want.size()])
                << "row " << y << " column " << x;
    }
}

TEST(MmxScale16Test, FiveToFourWeightsAcrossAndDown) {
    // In the second pixel red and blue are 3 * 31 >> 2 = 23 and green is 3 * 63 >> 2 = 47, which
    // packs to 0xBDF7. The third halves to 15 and 31, and the fourth has a quarter of white, 7 and
    // 15.
    const U16 across = {0x0000, 0xBDF7, 0x7BEF, 0x39E7, 0xFFFF};
    // Horizontal: (0, 3 x 0xFFFF) / 4 and so on, per channel.
    {
        // All four rows are alike, so the vertical pass blends equal values and leaves the
        // horizontal result as it is.
        const U16 src = RepeatRun<std::uint16_t>(4, {0x0000, 0xFFFF, 0x0000, 0xFFFF});
        U16 dst(5 * 800);
        MmxScale640To800Rgb565(src.data(), dst.data(), 4, 800);
        ExpectRows<std::uint16_t>(dst, 5, 800, 800, {across});
    }
    // Vertical: the same weights on whole rows.
    {
        const U16 src = RepeatColumn<std::uint16_t>(4, {0x0000, 0xFFFF, 0x0000, 0xFFFF});
        U16 dst(5 * 800);
        MmxScale640To800Rgb565(src.data(), dst.data(), 4, 800);
        ExpectRows<std::uint16_t>(
            dst, 5, 800, 800,
            {U16{across[0]}, U16{across[1]}, U16{across[2]}, U16{across[3]}, U16{across[4]}});
    }
    // 5-5-5: red takes bit 15 along.
    {
        // Eight inputs make two runs and ten outputs. In the first run 0x8000 counts as red 32, so
        // a quarter of it is 8, or 0x2000, and a half is 16, or 0x4000. In the second, a quarter
        // of 31 is 7, which gives 0x1CE7.
        const U16 src =
            RepeatRun<std::uint16_t>(4, {0x8000, 0x0000, 0x8000, 0x8000, 0x7FFF, 0x0000, 0x7FFF, 0x0000});
        U16 dst(5 * 800);
        MmxScale640To800Rgb555(src.data(), dst.data(), 4, 800);
        ExpectRows<std::uint16_t>(
            dst, 5, 800, 800,
            {U16{0x8000, 0x2000, 0x4000, 0x8000, 0x8000, 0x7FFF, 0x1CE7, 0x3DEF, 0x5EF7, 0x0000}});
    }
}

TEST(MmxScale16Test, FiveToFourCopiesEveryFourthPixelAndTheOuterRows) {
    U16 src(4 * kSrcWidth);
    // Scrambled values make neighbouring pixels differ, so a copy taken from the wrong place would
    // show.
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
    U16 dst(5 * 800);
    MmxScale640To800Rgb565(src.data(), dst.data(), 4, 800);
    // The first pixel of each four lands on column x / 4 * 5 and the last one four columns
    // further. Destination row 4 repeats source row 3, so the checks hold where both passes copy.
    for (int x = 0; x < kSrcWidth; x += 4) {
        EXPECT_EQ(dst[x / 4 * 5], src[x]);
        EXPECT_EQ(dst[4 * 800 + x / 4 * 5], src[3 * kSrcWidth + x]);
        EXPECT_EQ(dst[x / 4 * 5 + 4], src[x + 3]);
    }
}

TEST(MmxScale16Test, EightToFiveWeightsAcrossAndDown) {
    const std::vector<std::uint32_t> in = {0, 8, 16, 24, 31};
    // The fourth output is (8 + 7 * 16) / 8 = 15, the fifth (7 * 16 + 24) / 8 = 17 and the seventh
    // (3 * 24 + 5 * 31) / 8 = 227 / 8, cut to 28.
    const std::vector<std::uint32_t> out = {0, 3, 8, 15, 17, 24, 28, 31};
    for (bool is565 : {true, false}) {
        SCOPED_TRACE(is565 ? "565" : "555");
        const auto grey = is565 ? Grey565 : Grey555;
        U16 run;
        for (std::uint32_t v : in)
            run.push_back(grey(v));
        U16 across;
        for (std::uint32_t v : out)
            across.push_back(grey(v));
        const auto scale = is565 ? MmxScale640To1024Rgb565 : MmxScale640To1024Rgb555;
        {
            const U16 src = RepeatRun(5, run);
            U16 dst(8 * 1024);
            scale(src.data(), dst.data(), 5, 1024);
            ExpectRows<std::uint16_t>(dst, 8, 1024, 1024, {across});
        }
        {
            const U16 src = RepeatColumn(5, run);
            U16 dst(8 * 1024);
            scale(src.data(), dst.data(), 5, 1024);
            // Each expected row holds a single value, which ExpectRows repeats across all 1024
            // columns.
            std::vector<U16> rows;
            for (std::uint16_t v : across)
                rows.push_back(U16{v});
            ExpectRows<std::uint16_t>(dst, 8, 1024, 1024, rows);
        }
    }
}

TEST(MmxScale32Test, FiveToFourWeightsKeepingTheFourthByteOfCopiesOnly) {
    const U32 run = {Grey32(0, 0xAB), Grey32(100, 0xAB), Grey32(200, 0xAB), Grey32(255, 0xAB)};
    // The blends are 300 / 4 = 75, 300 / 2 = 150 and 855 / 4, cut to 213. The two outer pixels are
    // copies and keep 0xAB.
    const U32 across = {Grey32(0, 0xAB), Grey32(75), Grey32(150), Grey32(213), Grey32(255, 0xAB)};
    {
        const U32 src = RepeatRun(4, run);
        U32 dst(5 * 800);
        MmxScale640To800Rgb32(src.data(), dst.data(), 4, 800);
        // Rows 0 and 4 are copies; the computed rows lose the fourth byte everywhere.
        U32 computed = across;
        for (std::uint32_t& p : computed)
            p &= 0x00FFFFFF;
        ExpectRows<std::uint32_t>(dst, 5, 800, 800, {across, computed, computed, computed, across});
    }
    {
        const U32 src = RepeatColumn(4, run);
        U32 dst(5 * 800);
        MmxScale640To800Rgb32(src.data(), dst.data(), 4, 800);
        // Within the copied rows the middle three of each five pixels were already computed by the
        // horizontal pass, so they have lost the fourth byte. It survives where both passes copy.
        ExpectRows<std::uint32_t>(
            dst, 5, 800, 800,
            {U32{Grey32(0, 0xAB), Grey32(0), Grey32(0), Grey32(0), Grey32(0, 0xAB)}, U32{Grey32(75)},
             U32{Grey32(150)}, U32{Grey32(213)},
             U32{Grey32(255, 0xAB), Grey32(255), Grey32(255), Grey32(255), Grey32(255, 0xAB)}});
    }
}

TEST(MmxScale32Test, EightToFiveUsesItsOwnFourthWeight) {
    // (p1 + 3 p2) / 4 = (80 + 480) / 4 = 140, where the 16-bit scalers would give (80 + 7 x 160) / 8 = 150.
    const U32 run = {Grey32(0), Grey32(80), Grey32(160), Grey32(240), Grey32(255)};
    // The other blends are 3 * 80 / 8 = 30, (7 * 160 + 240) / 8 = 170 and (3 * 240 + 5 * 255) / 8
    // = 1995 / 8, cut to 249.
    const U32 across = {Grey32(0),   Grey32(30),  Grey32(80),  Grey32(140),
                        Grey32(170), Grey32(240), Grey32(249), Grey32(255)};
    {
        const U32 src = RepeatRun(5, run);
        U32 dst(8 * 1024);
        MmxScale640To1024Rgb32(src.data(), dst.data(), 5, 1024);
        ExpectRows<std::uint32_t>(dst, 8, 1024, 1024, {across});
    }
    {
        const U32 src = RepeatColumn(5, run);
        U32 dst(8 * 1024);
        MmxScale640To1024Rgb32(src.data(), dst.data(), 5, 1024);
        std::vector<U32> rows;
        for (std::uint32_t v : across)
            rows.push_back(U32{v});
        ExpectRows<std::uint32_t>(dst, 8, 1024, 1024, rows);
    }
}

// Two groups of rows, each group one grey; the destination pitch is wider than the scaled width.
template <class T>
void CheckGroupsFollowThePitch(void (*scale)(const T*, T*, int, int), int inRows, int outRows, int outWidth,
                               T first, T second) {
    // The 32 extra pixels per row show both a wrong row step and a write past the scaled width.
    const int pitch = outWidth + 32;
    const T pad = static_cast<T>(0x5A5A5A5A);
    // Two full groups plus one row short of a third. The leftover rows also hold the second grey,
    // so scaling them by mistake would replace guard values.
    std::vector<T> src(static_cast<std::size_t>(2 * inRows + inRows - 1) * kSrcWidth, second);
    std::fill(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(inRows) * kSrcWidth, first);
    // Room for a third group of output keeps such a stray write inside the buffer, where the loop
    // below can see it.
    std::vector<T> dst(static_cast<std::size_t>(3 * outRows) * pitch, pad);
    // The leftover rows of an incomplete third group are ignored.
    scale(src.data(), dst.data(), 3 * inRows - 1, pitch);
    for (int y = 0; y < 3 * outRows; ++y) {
        for (int x = 0; x < pitch; ++x) {
            // A constant grey passes through the scalers unchanged, since the weights of each tap
            // add up to its divisor. The 32-bit greys have 0 in their fourth byte, so copied and
            // computed pixels look the same.
            const T want = y >= 2 * outRows || x >= outWidth ? pad : y < outRows ? first : second;
            ASSERT_EQ(dst[static_cast<std::size_t>(y) * pitch + x], want) << "row " << y << " column " << x;
        }
    }
}

TEST(MmxScaleTest, GroupsStepByTheDestinationPitch) {
    CheckGroupsFollowThePitch<std::uint32_t>(MmxScale640To800Rgb32, 4, 5, 800, Grey32(10), Grey32(200));
    CheckGroupsFollowThePitch<std::uint32_t>(MmxScale640To1024Rgb32, 5, 8, 1024, Grey32(10), Grey32(200));
    CheckGroupsFollowThePitch<std::uint16_t>(MmxScale640To800Rgb565, 4, 5, 800, Grey565(3), Grey565(30));
    CheckGroupsFollowThePitch<std::uint16_t>(MmxScale640To800Rgb555, 4, 5, 800, Grey555(3), Grey555(30));
    CheckGroupsFollowThePitch<std::uint16_t>(MmxScale640To1024Rgb565, 5, 8, 1024, Grey565(3), Grey565(30));
    CheckGroupsFollowThePitch<std::uint16_t>(MmxScale640To1024Rgb555, 5, 8, 1024, Grey555(3), Grey555(30));
}

TEST(MmxScaleTest, FixedSizesFillExactlyTheirFrame) {
    struct Case {
        void (*scale)(const std::uint16_t*, std::uint16_t*, int);
        int width;
        int height;
    };
    const Case cases[] = {
        {MmxScale640x480To800x600Rgb555, 800, 600},
        {MmxScale640x480To800x600Rgb565, 800, 600},
        {MmxScale640x480To1024x768Rgb555, 1024, 768},
        {MmxScale640x480To1024x768Rgb565, 1024, 768},
    };
    // One constant frame serves all four scalers and must come out as the same constant, so the
    // comparison tests coverage and not weights.
    const U16 src(640 * 480, 0x1234);
    for (const Case& c : cases) {
        // Exactly the frame: the sanitizer catches any write past it.
        U16 dst(static_cast<std::size_t>(c.width) * c.height, 0);
        // The pitch equals the width, leaving no padding. The destination starts at 0, so a pixel
        // that was skipped would differ from 0x1234.
        c.scale(src.data(), dst.data(), c.width);
        EXPECT_EQ(dst, U16(dst.size(), 0x1234)) << c.width;
    }
}

TEST(MmxKernelsTest, EmptyCountsDoNothing) {
    U16 dst16(4, 0x1234);
    const U16 src16(4, 0xFFFF);
    U32 dst32(4, 0x12345678);
    const U32 src32(4, 0xFFFFFFFF);
    // The blends need a width of at least 2 and a height of at least 1, and the dithers a width of
    // at least 4. Each call here misses one of those limits, so the factor 256, which would copy
    // the source, must have no effect.
    MmxCrossFade565(src16.data(), dst16.data(), 256, 1, 4, 1);
    MmxCrossFade555(src16.data(), dst16.data(), 256, 2, 0, 2);
    MmxCrossFade32(src32.data(), dst32.data(), 256, 0, 1, 0);
    MmxAlphaBlend32(src32.data(), dst32.data(), 0, 1, 4);
    MmxDither32To565(src32.data(), dst16.data(), 3, 1, 3);
    // Three rows are less than a group of four, and four less than a group of five. With no groups
    // to do, neither pointer is used, so null is accepted.
    MmxScale640To800Rgb565(nullptr, nullptr, 3, 800);
    MmxScale640To1024Rgb32(nullptr, nullptr, 4, 1024);
    EXPECT_EQ(dst16, U16(4, 0x1234));
    EXPECT_EQ(dst32, U32(4, 0x12345678));
}

} // namespace
