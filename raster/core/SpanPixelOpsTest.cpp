#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "raster/RasterState.h"
#include "raster/core/SpanPixelOps.h"

namespace {

PixelFields16 Fields(std::uint32_t red, std::uint32_t green) {
    PixelFields16 f;
    f.Red = red;
    f.Green = green;
    f.RedInverted = ~red;
    f.GreenInverted = ~green;
    f.RedShift = FieldShift(red);
    f.GreenShift = FieldShift(green);
    return f;
}

const PixelFields16 k565 = Fields(0xF800, 0x07E0);
const PixelFields16 k555 = Fields(0x7C00, 0x03E0);

TEST(SpanPixelOpsTest, TexelIndexMasksThenShiftsByTheLowFiveBits) {
    // u keeps fraction and column bits, v only its row bits.
    const std::uint32_t uMask = (1u << 13) - 1; // 7 fraction bits, 6 column bits
    const std::uint32_t vMask = 0x3Fu << 13;
    const std::uint32_t u = (5u << 7) | 0x55u | 0xFFFF0000u; // column 5, fraction, high garbage
    const std::uint32_t v = (9u << 13) | 0x1FFFu;            // row 9, fraction bits outside the mask
    EXPECT_EQ(TexelIndex(u, v, uMask, vMask, 7), (9u << 6) | 5u);
    // 39 counts as 7: the shift never reaches 32 or beyond.
    EXPECT_EQ(TexelIndex(u, v, uMask, vMask, 39), (9u << 6) | 5u);
    EXPECT_EQ(TexelIndex(0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 32), 0xFFFFFFFFu);
}

TEST(SpanPixelOpsTest, DepthAndKeyTests) {
    EXPECT_TRUE(DepthPasses(5, 5)) << "equal passes";
    EXPECT_TRUE(DepthPasses(6, 5));
    EXPECT_FALSE(DepthPasses(4, 5));
    EXPECT_TRUE(DepthPasses(0x80000000u, 0x7FFFFFFFu)) << "unsigned";
    EXPECT_TRUE(DepthPasses(0, 0)) << "a cleared buffer takes even 0";
    EXPECT_TRUE(KeyMatches(5, 5));
    EXPECT_FALSE(KeyMatches(0xFFFF, 0x1FFFF)) << "a key wider than the texel never matches";
}

TEST(SpanPixelOpsTest, ShadeTableRowClampsTheSignedLevel) {
    struct Case {
        std::uint32_t intensity;
        std::uint32_t row;
    };
    const Case cases[] = {
        {0, 3},          {1023, 3},   {1024, 4},        {32767, 34},     {0xFFFFFFFF, 3},
        {0xFFFFFC00, 3}, {32768, 34}, {0x7FFFFFFF, 34}, {0x80000000, 3}, {15 << 10, 18},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadeTableRow(c.intensity), c.row) << std::hex << c.intensity;
    EXPECT_EQ(ShadeLevel(32767), 31u);
    EXPECT_EQ(ShadeLevel(0xFFFFFFFF), 0x3FFFFFu) << "unsigned: far beyond 31";
}

// The operations on single values, in the Parts' own worked examples and a few more.
TEST(SpanPixelOpsTest, ColourOperationsPerField) {
    // Add saturates each field on its own.
    EXPECT_EQ(Add16(0xF81F, 0x0821, k565), 0xF83Fu);
    EXPECT_EQ(Add16(0x7C1F, 0x0421, k555), 0x7C3Fu);
    EXPECT_EQ(Add16(0xFFFF, 0xFFFF, k555), 0x7FFFu) << "the spare bit is not a field";
    EXPECT_EQ(Add16(0x0000, 0x0000, k565), 0u);
    EXPECT_EQ(Add16((10u << 11) | (20u << 5) | 3u, (11u << 11) | (43u << 5) | 28u, k565),
              (21u << 11) | (63u << 5) | 31u);
    // The subtractions clamp at 0.
    const std::uint32_t bright = (20u << 11) | (40u << 5) | 20u;
    const std::uint32_t dark = (10u << 11) | (50u << 5) | 5u;
    EXPECT_EQ(SrcSubDest16(dark, bright, k565), (0u << 11) | (10u << 5) | 0u);
    EXPECT_EQ(DestSubSrc16(dark, bright, k565), (10u << 11) | (0u << 5) | 15u);
    EXPECT_EQ(SrcSubDest16(0x1234, 0xFFFF, k565), 0u);

    // Shading: floor(c x k / 32); 0xFFFF at full intensity becomes 0xF7BE on 565.
    EXPECT_EQ(Shade16(0xFFFF, ShadeLevel(32767), k565), 0xF7BEu);
    EXPECT_EQ(Shade16(0xFFFF, 31, k555), 0x7BDEu) << "the top bit is cleared";
    EXPECT_EQ(Shade16(0xFFFF, 0, k565), 0u);
    EXPECT_EQ(Shade32(0x00FFFFFF, ShadeLevel(32767)), 0x00F7F7F7u);
    EXPECT_EQ(Shade32(0xFF102030, 16), 0x00081018u) << "bits 24-31 become 0";
    EXPECT_EQ(Shade32(0x00FFFFFF, 0), 0u);

    // Var forms scale the source by a/16: red and green rounded up, blue down.
    const VarFactors one{1, 1, 1};
    EXPECT_EQ(Var16<VarCombine::Add>((1u << 11) | (1u << 5) | 1u, 0, k565, one), (1u << 11) | (1u << 5));
    const VarFactors unit{16, 16, 16};
    EXPECT_EQ(Var16<VarCombine::Add>(0x1234, 0x0000, k565, unit), 0x1234u);
    EXPECT_EQ(Var16<VarCombine::Add>(0xF81F, 0x0821, k565, unit), 0xF83Fu);
    // Scaled beyond the field: Add saturates, SrcSubDest clamps the scaled source first.
    const VarFactors big{64, 64, 64};
    EXPECT_EQ(Var16<VarCombine::Add>((10u << 11) | (20u << 5) | 9u, 0, k565, big),
              (31u << 11) | (63u << 5) | 31u);
    EXPECT_EQ(
        Var16<VarCombine::SrcSubDest>((10u << 11) | (20u << 5) | 9u, (1u << 11) | (2u << 5) | 3u, k565, big),
        (30u << 11) | (61u << 5) | 28u);
    EXPECT_EQ(Var16<VarCombine::DestSubSrc>((1u << 11) | (1u << 5) | 1u, (10u << 11) | (20u << 5) | 10u, k565,
                                            VarFactors{32, 0, 0}),
              (8u << 11) | (20u << 5) | 10u)
        << "a channel with factor 0 subtracts nothing";

    // The blend: d + floor((s - d) x a / 32).
    const std::uint32_t s = (25u << 11) | (50u << 5) | 3u;
    const std::uint32_t d = (4u << 11) | (60u << 5) | 20u;
    EXPECT_EQ(VarBlend16(s, d, k565, VarFactors{32, 32, 32}), s);
    EXPECT_EQ(VarBlend16(s, d, k565, VarFactors{0, 0, 0}), d);
    // red 4 + floor(21 x 12 / 32) = 11; green 60 + floor(-10 x 12 / 32) = 56; blue 20 + floor(-17 x 12 / 32)
    // = 13
    EXPECT_EQ(VarBlend16(s, d, k565, VarFactors{12, 12, 12}), (11u << 11) | (56u << 5) | 13u);
    EXPECT_EQ(VarBlend16(0x0000, 0xFFFF, k555, VarFactors{0, 0, 0}), 0x7FFFu)
        << "destination without its top bit";
}

// A span's worth of state for the stepping functions: one edge, the gradients.
class SteppingTest : public testing::Test {
protected:
    void SetUp() override {
        m_state = RasterState{};
        m_state.SpanEdge = &m_edge;
    }

    // Sets the per-pixel gradients of a perspective row, with their 32-pixel forms.
    void Gradients(float dw, float du, float dv) {
        m_state.ZStepX = dw;
        m_state.UStepX = du;
        m_state.VStepX = dv;
        m_state.ZStepX32 = 32.0f * dw;
        m_state.UStepX32 = 32.0f * du;
        m_state.VStepX32 = 32.0f * dv;
    }

    struct UV {
        std::uint32_t u;
        std::uint32_t v;
    };
    std::vector<UV> Perspective(std::int32_t n) {
        std::vector<UV> out;
        m_state.SpanEndX = m_state.SpanStartX + n;
        StepFastPerspective(m_state, SpanStartOffset(m_state), n, [&](std::uint32_t u, std::uint32_t v) {
            out.push_back({u, v});
        });
        return out;
    }
    std::vector<UV> Linear(std::int32_t n) {
        std::vector<UV> out;
        StepLinear(m_state, SpanStartOffset(m_state), n, [&](std::uint32_t u, std::uint32_t v) {
            out.push_back({u, v});
        });
        return out;
    }

    RasterState m_state{};
    RasterEdge m_edge{};
};

TEST_F(SteppingTest, LinearStartsAtTheFirstCentreAndStepsByTheFixedSteps) {
    m_state.SpanStartX = 10;
    m_edge.X = 10.5f; // t = 0.5
    m_edge.U = 100.0f;
    m_edge.V = -7.5f;
    m_state.UStepX = 3.0f;
    m_state.VStepX = -1.0f;
    m_state.UStepXFixed = 3 << 6;
    m_state.VStepXFixed = -(1 << 6);
    const auto uv = Linear(3);
    ASSERT_EQ(uv.size(), 3u);
    EXPECT_EQ(uv[0].u, 101u << 6);                           // trunc(101.5)
    EXPECT_EQ(uv[0].v, static_cast<std::uint32_t>(-8) << 6); // trunc(-8.0)
    EXPECT_EQ(uv[1].u, (101u << 6) + (3u << 6));
    EXPECT_EQ(uv[2].v, (static_cast<std::uint32_t>(-8) << 6) - (2u << 6));

    // The top 6 bits of the truncated value are dropped; values past 2^32 wrap.
    m_edge.U = 134217728.0f; // 2^27
    m_state.UStepX = 0.0f;
    EXPECT_EQ(Linear(1)[0].u, 0u);
    m_edge.U = 17179875328.0f; // 2^34 + 6144: the low 32 bits of the truncation count
    EXPECT_EQ(Linear(1)[0].u, 6144u << 6);
}

// The perspective value of pixel j in coordinate units, computed directly in double precision.
struct Exact {
    double u;
    double v;
};

class PerspectiveRunTest : public SteppingTest, public testing::WithParamInterface<std::int32_t> {};

TEST_P(PerspectiveRunTest, IntervalStartsAreExactAndTheRestStaysWithinATexel) {
    // Coordinates in units of 1/256 texel, a row tilted in depth (W from 0.9 to about 0.74).
    constexpr double kUnitsPerTexel = 256.0;
    const std::int32_t n = GetParam();
    m_state.SpanStartX = 40;
    m_edge.X = 40.5f; // t = 0.5 exactly, so t and its single-precision form agree
    m_edge.InvZ = 0.9f;
    m_edge.U = 0.9f * 1000.3f;
    m_edge.V = 0.9f * 5000.7f;
    Gradients(-0.0025f, 0.65f, 1.1f);
    const double t = 0.5;
    auto exact = [&](std::int32_t j) {
        const double p = t + j;
        const double w = m_edge.InvZ + p * m_state.ZStepX;
        return Exact{(m_edge.U + p * m_state.UStepX) / w, (m_edge.V + p * m_state.VStepX) / w};
    };

    const auto uv = Perspective(n);
    ASSERT_EQ(uv.size(), static_cast<std::size_t>(n));
    for (std::int32_t j = 0; j < n; ++j) {
        SCOPED_TRACE(testing::Message() << "n " << n << ", pixel " << j);
        const Exact e = exact(j);
        const double u = static_cast<double>(static_cast<std::int32_t>(uv[j].u) >> 6);
        const double v = static_cast<double>(static_cast<std::int32_t>(uv[j].v) >> 6);
        if (j % 32 == 0) {
            // The test's values keep clear of the last bits of the quotient.
            ASSERT_GT(e.u - std::floor(e.u), 0.01);
            ASSERT_LT(e.u - std::floor(e.u), 0.99);
            ASSERT_GT(e.v - std::floor(e.v), 0.01);
            ASSERT_LT(e.v - std::floor(e.v), 0.99);
            EXPECT_EQ(u, std::floor(e.u));
            EXPECT_EQ(v, std::floor(e.v));
        } else {
            EXPECT_LE(std::abs(u - e.u), kUnitsPerTexel);
            EXPECT_LE(std::abs(v - e.v), kUnitsPerTexel);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PerspectiveRunTest, testing::Values(1, 31, 32, 33, 64));

TEST_F(SteppingTest, IntervalsStepByTheFloorAndTheRestByTruncation) {
    // W stays 1: the perspective value is U itself. From 1000.5 the coordinate falls by 33 over the
    // interval (steps of -33/32): floor(-33 / 32) = -2.
    m_state.SpanStartX = 0;
    m_edge.X = 1.0f; // t = 0
    m_edge.InvZ = 1.0f;
    m_edge.U = 1000.5f;
    m_edge.V = 1000.5f;
    Gradients(0.0f, -1.03125f, 0.0f);
    auto uv = Perspective(32);
    EXPECT_EQ(uv[0].u, 1000u << 6);
    EXPECT_EQ(uv[1].u - uv[0].u, static_cast<std::uint32_t>(-2 << 6));
    EXPECT_EQ(uv[31].u, (1000u << 6) - 31u * (2u << 6));

    // A rest of 16 pixels falling by 33: trunc(-33 / 16) = -2 where the floor would give -3.
    Gradients(0.0f, -2.0625f, 0.0f);
    uv = Perspective(16);
    EXPECT_EQ(uv[0].u, 1000u << 6);
    EXPECT_EQ(uv[1].u - uv[0].u, static_cast<std::uint32_t>(-2 << 6));
    // Rising by 33 over 16 steps truncates toward zero as well: +2.
    Gradients(0.0f, 2.0625f, 0.0f);
    uv = Perspective(16);
    EXPECT_EQ(uv[1].u - uv[0].u, 2u << 6);
}

TEST_F(SteppingTest, ADepthOfZeroOrBeyondTheRangeGivesValuesWithoutFailing) {
    // W is 0 at the first pixel and the rest's end: the quotients are infinite or not a number and
    // reach the integers only through the checked conversion.
    m_state.SpanStartX = 0;
    m_edge.X = 1.0f;
    m_edge.InvZ = 0.0f;
    m_edge.U = 5.0f;
    m_edge.V = 0.0f;
    Gradients(0.0f, 1.0f, 1.0f);
    auto uv = Perspective(40);
    ASSERT_EQ(uv.size(), 40u);
    EXPECT_EQ(uv[0].u, 0u);
    // Products far beyond 2^63.
    m_edge.InvZ = 1e-30f;
    m_edge.U = 1e30f;
    Gradients(0.0f, 1e30f, -1e30f);
    uv = Perspective(33);
    ASSERT_EQ(uv.size(), 33u);
    EXPECT_EQ(uv[0].u, 0u);
    m_edge.InvZ = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Perspective(3).size(), 3u);
}

} // namespace
