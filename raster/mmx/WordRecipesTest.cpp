/*
 * Tests the packed-pixel arithmetic of the word recipes in two stages. The scalar forms are first
 * compared with plain arithmetic on unpacked channels: on fixed values, then shading on every
 * texel and factor, then the combining forms on random samples. The SSE2 forms are then compared
 * with the scalar ones lane by lane, so their meaning rests on the first stage. Red on 555 follows
 * rules of its own, which is why the expected values for shading, scaling and blending branch on
 * the layout.
 */
#include "raster/mmx/WordRecipes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "raster/core/RasterSetters.h"

namespace {

// The channels of a 15/16-bit pixel, blue in bits 0-4.
struct Channels {
    std::uint32_t R, G, B;
};

// GreenMax serves both as the field mask in Of and as the saturation limit, so it must be all ones
// from bit 0 up.
struct Layout {
    RasterPixelLayout Id;
    std::uint32_t RedShift, GreenShift, RedMax, GreenMax;
    const char* Name;
};
constexpr Layout k565{RasterPixelLayout::Rgb565, 11, 5, 31, 63, "565"};
constexpr Layout k555{RasterPixelLayout::Rgb555, 10, 5, 31, 31, "555"};

// On 555 the red mask also drops bit 15, so two pixels that differ only there give the same
// channels.
Channels Of(std::uint32_t p, const Layout& l) {
    return {(p >> l.RedShift) & 31, (p >> l.GreenShift) & l.GreenMax, p & 31};
}
// Nothing is masked here: a channel above its maximum would spill into the next field, so callers
// clamp first. Bit 15 of a 555 result is 0, and comparing whole pixels therefore also requires the
// recipes to clear it.
std::uint32_t Pixel(Channels c, const Layout& l) {
    return c.R << l.RedShift | c.G << l.GreenShift | c.B;
}

// The factors stay 0 for the recipes whose expected value does not depend on them, such as Shade
// and Add.
ChannelWords WordsFor(const Layout& l, std::uint32_t red = 0, std::uint32_t green = 0,
                      std::uint32_t blue = 0) {
    const RasterChannelWords w = ChannelWordsOf(l.Id);
    ChannelWords c;
    c.M0 = w.Masks[0];
    c.M1 = w.Masks[1];
    c.F0 = w.Fill[0];
    c.F1 = w.Fill[1];
    c.RedFactor = static_cast<std::uint16_t>(red);
    c.GreenFactor = static_cast<std::uint16_t>(green);
    c.BlueFactor = static_cast<std::uint16_t>(blue);
    return c;
}

// C++ division truncates toward zero, so an inexact quotient of operands with different signs is
// lowered by one: -80 / 32 gives -2, then -3. The result is returned modulo 2^32, and adding it to
// an unsigned channel still comes out right: 10 + FloorDiv(-80, 32) is 7.
std::uint32_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return static_cast<std::uint32_t>(q);
}

// Shading per channel: floor(c x k / 32), and on 555 the red field the pair shift carries.
Channels ShadedChannels(std::uint32_t texel, std::uint32_t k, const Layout& l) {
    const Channels c = Of(texel, l);
    Channels out{c.R * k / 32, c.G * k / 32, c.B * k / 32};
    // For k up to 32 the last two terms add up to 63 at most, less than one step of the first, so
    // red equals floor(k x (R >> 1) / 16). With R 31 and k 31 that is 465 / 16 = 29, where the
    // plain formula gives 30.
    if (l.Id == RasterPixelLayout::Rgb555)
        out.R = (64 * k * (c.R >> 1) + 32 * (c.R & k & 1) + ((c.B * k) >> 5)) / 1024;
    return out;
}

TEST(WordRecipesTest, ValuesOfTheRecipes) {
    const ChannelWords c565 = WordsFor(k565);
    const ChannelWords c555 = WordsFor(k555);
    // Channels (31, 63, 31) shade to (30, 61, 30), as 63 x 31 / 32 is 61.03; these pack to 0xF7BE.
    EXPECT_EQ(words::Shade(0xFFFF, 31, c565), 0xF7BE);
    EXPECT_EQ(words::Shade(0x7C00, 31, c555), 0x7400);
    // (1, 1, 1) plus (31, 0, 31): red and blue saturate at 31 without a carry into green, which
    // becomes 1.
    EXPECT_EQ(words::Add(0x0821, 0xF81F, c565), 0xF83F);
    EXPECT_EQ(words::Var<words::VarOp::Add>(0xFFFF, 0, WordsFor(k565, 16, 16, 16)), 0xF7FE);

    // Var Add on 565, all factors 16, onto black: (3, 3, 3) adds (2, 3, 2), (1, 1, 1) adds (0, 1, 0).
    const ChannelWords half = WordsFor(k565, 16, 16, 16);
    EXPECT_EQ(words::Var<words::VarOp::Add>(Pixel({3, 3, 3}, k565), 0, half), Pixel({2, 3, 2}, k565));
    EXPECT_EQ(words::Var<words::VarOp::Add>(Pixel({1, 1, 1}, k565), 0, half), Pixel({0, 1, 0}, k565));
    // A channel with factor 0 subtracts nothing, whatever the others' factors.
    EXPECT_EQ(words::Var<words::VarOp::DestSubSrc>(Pixel({0, 1, 0}, k565), Pixel({10, 20, 10}, k565),
                                                   WordsFor(k565, 32, 0, 0)),
              Pixel({10, 20, 10}, k565));

    // The 555 blend's split red field: its lowest bit follows blue's factor and order.
    for (const auto& [blue, red] : {std::pair{1u, 5u}, std::pair{2u, 4u}}) {
        // Red's upper four bits go from 2 toward 3 by 16/32, which floors to 2 in both cases.
        // Blue's factor 1 is odd and source blue 20 is not below 10, so the source's low bit gives
        // 2 x 2 + 1 = 5; factor 2 keeps the destination's 0 and gives 4.
        const std::uint32_t out =
            words::BlendEntry(Pixel({7, 0, 20}, k555), Pixel({4, 0, 10}, k555), WordsFor(k555, 16, 16, blue));
        EXPECT_EQ(Of(out, k555).R, red) << "blue factor " << blue;
        EXPECT_EQ(Of(out, k555).B, 10u) << "blue factor " << blue;
    }
    // All factors 32: the source on 565; on 555 its red keeps the destination's lowest bit.
    EXPECT_EQ(Of(words::BlendEntry(0x7FFF, 0, WordsFor(k555, 32, 32, 32)), k555).R, 30u);
    for (std::uint32_t s = 0; s < 0x10000; s += 7)
        ASSERT_EQ(words::BlendShaded(s, 31, 0x1234, WordsFor(k565, 32, 32, 32)), words::Shade(s, 31, c565));
    EXPECT_EQ(words::BlendShaded(0xFFFF, 31, 0x1234, WordsFor(k565, 0, 0, 0)), 0x1234);
}

// Exhaustive over texels and k from 0 to 32 inclusive. On 555 this includes texels with bit 15
// set, whose result must have it clear.
TEST(WordRecipesTest, ShadingIsTheChannelFormulaOnBothLayouts) {
    for (const Layout& l : {k565, k555}) {
        const ChannelWords c = WordsFor(l);
        for (std::uint32_t texel = 0; texel < 0x10000; ++texel) {
            for (std::uint32_t k = 0; k <= 32; ++k) {
                ASSERT_EQ(words::Shade(texel, k, c), Pixel(ShadedChannels(texel, k, l), l))
                    << l.Name << " texel " << texel << " k " << k;
            }
        }
        // k 32 returns the texel on 565 (on 555 red may lose its lowest bit).
        if (l.Id == RasterPixelLayout::Rgb565) {
            for (std::uint32_t texel = 0; texel < 0x10000; ++texel)
                ASSERT_EQ(words::Shade(texel, 32, c), texel);
        }
    }
}

TEST(WordRecipesTest, CombiningIsTheChannelFormulaOnRandomSamples) {
    // The fixed seed repeats the same samples on each run, so a reported failure can be
    // reproduced.
    std::mt19937 random(49);
    for (const Layout& l : {k565, k555}) {
        for (int sample = 0; sample < 200000; ++sample) {
            const std::uint32_t s = random() & 0xFFFF;
            const std::uint32_t d = random() & 0xFFFF;
            // Modulo 33 keeps 32 in the range, the factor at which the blend reaches the source in
            // full.
            const std::uint32_t k = random() % 33;
            const std::uint32_t fr = random() % 33, fg = random() % 33, fb = random() % 33;
            const ChannelWords c = WordsFor(l, fr, fg, fb);
            const Channels sc = Of(s, l), dc = Of(d, l);
            const std::uint32_t max[3] = {31, l.GreenMax, 31};
            const std::uint32_t sv[3] = {sc.R, sc.G, sc.B}, dv[3] = {dc.R, dc.G, dc.B};
            // Applies a formula to channel indices 0 to 2 (red, green, blue) and packs the
            // results; the formula must already keep each within its field.
            auto each = [&](auto f) {
                std::uint32_t out[3];
                for (int i = 0; i < 3; ++i)
                    out[i] = f(i);
                return Pixel({out[0], out[1], out[2]}, l);
            };
            ASSERT_EQ(words::Add(s, d, c), each([&](int i) { return std::min(sv[i] + dv[i], max[i]); }));
            // The channels are unsigned, so the comparison has to come before the subtraction: 3 -
            // 5 would wrap instead of stopping at 0.
            ASSERT_EQ(words::SrcSubDest(s, d, c),
                      each([&](int i) { return sv[i] > dv[i] ? sv[i] - dv[i] : 0; }));
            ASSERT_EQ(words::DestSubSrc(s, d, c),
                      each([&](int i) { return dv[i] > sv[i] ? dv[i] - sv[i] : 0; }));

            const Channels shaded = ShadedChannels(s, k, l);
            const std::uint32_t hv[3] = {shaded.R, shaded.G, shaded.B};
            ASSERT_EQ(words::AddShaded(s, k, d, c),
                      each([&](int i) { return std::min(hv[i] + dv[i], max[i]); }));

            // The scaled source of the Var forms (16 = 1.0).
            std::uint32_t scaled[3] = {std::min(2 * (sc.R * fr / 32), 31u),
                                       std::min((sc.G * fg + 15) / 16, max[1]),
                                       std::min(2 * (sc.B * fb / 32), 31u)};
            // Halving red before the multiplication loses its low bit: red 3 with factor 32 scales
            // to 4 here, but to 6 by the 565 formula.
            if (l.Id == RasterPixelLayout::Rgb555)
                scaled[0] = std::min(2 * ((sc.R >> 1) * fr / 16), 31u);
            ASSERT_EQ(words::Var<words::VarOp::Add>(s, d, c),
                      each([&](int i) { return std::min(dv[i] + scaled[i], max[i]); }));
            // The scaled source is clamped before it meets the destination. Blue 31 with factor 32
            // doubles to 62 and is cut to 31, so a destination of 10 leaves 21, not 31.
            ASSERT_EQ(words::Var<words::VarOp::SrcSubDest>(s, d, c),
                      each([&](int i) { return scaled[i] > dv[i] ? scaled[i] - dv[i] : 0; }));
            ASSERT_EQ(words::Var<words::VarOp::DestSubSrc>(s, d, c),
                      each([&](int i) { return dv[i] > scaled[i] ? dv[i] - scaled[i] : 0; }));

            // The blend: d + floor((c' - d) x f / 32); on 555 red in two parts.
            const std::uint32_t factor[3] = {fr, fg, fb};
            // With factors up to 32 each result lies between the destination and the shaded
            // source, so it needs no clamp before packing.
            std::uint32_t blend[3];
            for (int i = 0; i < 3; ++i)
                blend[i] = dv[i] + FloorDiv((static_cast<std::int64_t>(hv[i]) - dv[i]) * factor[i], 32);
            if (l.Id == RasterPixelLayout::Rgb555) {
                const std::uint32_t upper =
                    (dc.R >> 1) + FloorDiv((static_cast<std::int64_t>(shaded.R >> 1) - (dc.R >> 1)) * fr, 32);
                // Red's low bit is not interpolated: it is the shaded source's when blue's factor
                // is odd and shaded blue is at least the destination's, otherwise the
                // destination's.
                const std::uint32_t low = (fb & 1) != 0 && shaded.B >= dc.B ? (shaded.R & 1) : (dc.R & 1);
                blend[0] = upper << 1 | low;
            }
            ASSERT_EQ(words::BlendShaded(s, k, d, c), Pixel({blend[0], blend[1], blend[2]}, l))
                << l.Name << " s " << s << " d " << d << " k " << k << " factors " << fr << " " << fg << " "
                << fb;
        }
    }
}

TEST(WordRecipesTest, Sse2FormsGiveTheScalarBits) {
    std::mt19937 random(50);
    for (const Layout& l : {k565, k555}) {
        for (int sample = 0; sample < 50000; ++sample) {
            // Factors beyond 32 too: both forms must agree on every word, not only in range.
            const ChannelWords c = WordsFor(l, random() % 64, random() % 64, random() % 64);
            const words_sse2::Constants k = words_sse2::LoadConstants(c);
            alignas(16) std::uint16_t s[4], d[4], f[4], out[4];
            for (int i = 0; i < 4; ++i) {
                // The cast keeps the low 16 bits of the draw, so on 555 bit 15 is random as well.
                s[i] = static_cast<std::uint16_t>(random());
                d[i] = static_cast<std::uint16_t>(random());
                f[i] = static_cast<std::uint16_t>(random() % 64);
            }
            const __m128i vs = words_sse2::Duplicate4(s), vd = words_sse2::Duplicate4(d),
                          vf = words_sse2::Duplicate4(f);
            // ASSERT_EQ returns only from this lambda, so after a mismatch the remaining recipes
            // and samples are still checked. The scalar form is evaluated per lane, with the
            // shading factor differing between lanes while the channel factors in c are shared by
            // all four.
            auto check = [&](__m128i result, auto scalar, const char* what) {
                words_sse2::Join4(result, out);
                for (int i = 0; i < 4; ++i)
                    ASSERT_EQ(out[i], scalar(i)) << what << " " << l.Name << " lane " << i;
            };
            check(
                words_sse2::Shade(vs, vf, k), [&](int i) { return words::Shade(s[i], f[i], c); }, "Shade");
            check(
                words_sse2::Add(vs, vd, k), [&](int i) { return words::Add(s[i], d[i], c); }, "Add");
            // The shading factor stands between source and destination. All three vectors have the
            // same type, so the compiler would not notice a swap.
            check(
                words_sse2::AddShaded(vs, vf, vd, k),
                [&](int i) { return words::AddShaded(s[i], f[i], d[i], c); }, "AddShaded");
            check(
                words_sse2::SrcSubDest(vs, vd, k), [&](int i) { return words::SrcSubDest(s[i], d[i], c); },
                "SrcSubDest");
            check(
                words_sse2::DestSubSrc(vs, vd, k), [&](int i) { return words::DestSubSrc(s[i], d[i], c); },
                "DestSubSrc");
            check(
                words_sse2::Var<words::VarOp::Add>(vs, vd, k),
                [&](int i) { return words::Var<words::VarOp::Add>(s[i], d[i], c); }, "VarAdd");
            check(
                words_sse2::Var<words::VarOp::SrcSubDest>(vs, vd, k),
                [&](int i) { return words::Var<words::VarOp::SrcSubDest>(s[i], d[i], c); }, "VarSrcSubDest");
            check(
                words_sse2::Var<words::VarOp::DestSubSrc>(vs, vd, k),
                [&](int i) { return words::Var<words::VarOp::DestSubSrc>(s[i], d[i], c); }, "VarDestSubSrc");
            check(
                words_sse2::BlendShaded(vs, vf, vd, k),
                [&](int i) { return words::BlendShaded(s[i], f[i], d[i], c); }, "BlendShaded");
            // BlendEntry takes no shading factor: its source is blended as given, unlike
            // BlendShaded's, which is shaded first.
            check(
                words_sse2::BlendEntry(vs, vd, k), [&](int i) { return words::BlendEntry(s[i], d[i], c); },
                "BlendEntry");
        }
    }
}

} // namespace
