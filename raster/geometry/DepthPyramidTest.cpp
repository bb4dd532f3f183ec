/*
 * Runs the implementations of each occlusion kernel over the same inputs and compares them with
 * hand-worked results or with plain scalar definitions written here. The kernels sit in tables of
 * function pointers, and a trace or message names the form that failed. The rectangle tests mostly
 * go through a fixture that builds the levels from an image and fills a descriptor pointing into
 * both. Output buffers are prefilled with a marker value, so that stray writes, or writes by a
 * refused call, show up in the comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "raster/geometry/OcclusionKernels.h"

namespace {

using RectTest = int (*)(const DepthPyramid&, float, float, float, float, float);
struct RectForm {
    const char* name;
    RectTest test;
};
const RectForm kRectForms[] = {
    {"X87", TestDepthRectX87}, {"3DNow", TestDepthRect3DNow}, {"SSE", TestDepthRectSSE}};

using ReduceKernel = bool (*)(const void*, std::ptrdiff_t, std::size_t, int, std::uint16_t*, std::ptrdiff_t,
                              std::size_t);
using BuildKernel = bool (*)(const std::uint16_t*, int, int, std::uint16_t*, std::size_t);
using ClearKernel = bool (*)(void*, std::size_t, std::size_t);

// The depth of a 16-bit value: trunc(32768 x depth) gives it back.
float DepthOf(int z) {
    // Dividing by a power of two is exact for the small integers used here, so scaling back by
    // 32768 returns z itself. Tests can therefore place a depth precisely at, or one below, a
    // stored value.
    return static_cast<float>(z) / 32768.0f;
}

// Reference pyramid: levels 1 to n, each cell (max, NOT min) of the level-0 values below it.
std::vector<std::uint16_t> ReferencePyramid(const std::vector<std::uint16_t>& image, int width) {
    std::vector<std::uint16_t> out;
    // Each level is computed straight from level 0 and not from the level beneath it, so a mistake
    // passed upward by a kernel cannot be repeated here. Block 2 is level 1, and the last block
    // covers the whole image in one cell.
    for (int block = 2; block <= width; block *= 2) {
        for (int y = 0; y < width / block; ++y) {
            for (int x = 0; x < width / block; ++x) {
                std::uint16_t hi = 0, lo = 0xFFFF;
                for (int dy = 0; dy < block; ++dy)
                    for (int dx = 0; dx < block; ++dx) {
                        const std::uint16_t v = image[(y * block + dy) * width + x * block + dx];
                        hi = std::max(hi, v);
                        lo = std::min(lo, v);
                    }
                out.push_back(hi);
                // The complement is taken in int after promotion, and the cast cuts it back to 16
                // bits: a minimum of 100 becomes 0xFF9B, as the kernels store it.
                out.push_back(static_cast<std::uint16_t>(~lo));
            }
        }
    }
    return out;
}

// An image with regions, so that the pyramid's cells are neither all equal nor all mixed.
std::vector<std::uint16_t> RandomImage(std::mt19937& random, int width) {
    // Values stay within 0 to 32767 because the kernels compare signed 16-bit lanes.
    std::uniform_int_distribution<int> value(0, 32767);
    std::uniform_int_distribution<int> jitter(0, 2000);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * width);
    const int base[4] = {value(random), value(random), value(random), value(random)};
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x) {
            // Three column bands and five row bands are added and wrapped onto four base values.
            // At width 16, x = 6 and y = 0 give 18 / 16 + 0 = 1, so base 1.
            const int region = (x * 3 / width + y * 5 / width) % 4;
            // The cap matters when the base is near the top, where the jitter would otherwise push
            // the value past the signed range.
            image[y * width + x] = static_cast<std::uint16_t>(std::min(32767, base[region] + jitter(random)));
        }
    return image;
}

// An image, its pyramid and the descriptor over them.
struct Pyramid {
    // The descriptor keeps raw pointers into these two vectors, so they must live as long as it
    // does and must not be resized. Writing an element of image after construction changes what a
    // level 0 read sees but leaves the built levels as they were.
    std::vector<std::uint16_t> image;
    std::vector<std::uint16_t> levels;
    DepthPyramid descriptor{};

    Pyramid(std::vector<std::uint16_t> pixels, int width, float scale) : image(std::move(pixels)) {
        // Finds the exponent of the width, 4 for 16, which is also the level count.
        int n = 0;
        while ((1 << n) < width)
            ++n;
        levels.resize(DepthPyramidBytes(n) / 2);
        // A constructor cannot use the ASSERT macros, since they return a value-less result from
        // the enclosing function, so failures here are recorded and the test goes on.
        EXPECT_TRUE(BuildDepthPyramidSSE(image.data(), width, n, levels.data(), levels.size() * 2));
        EXPECT_TRUE(FillDepthPyramid(descriptor, image.data(), width, n, levels.data(), scale, scale));
    }
};

// ---- The rectangle test ----

TEST(TestDepthRect, OneLevelZeroCell) {
    std::vector<std::uint16_t> image(16 * 16, 30000);
    // With a scale of 0.25, x from 20.5 to 23.5 becomes 5.125 to 5.875 and y from 28.5 to 31.5
    // becomes 7.125 to 7.875, so both corners truncate to this one cell and the hierarchy is not
    // consulted.
    image[7 * 16 + 5] = 1000;
    Pyramid p(image, 16, 0.25f);
    for (const RectForm& form : kRectForms) {
        SCOPED_TRACE(form.name);
        // Screen (20..23, 28..31) is cell (5, 7).
        EXPECT_EQ(form.test(p.descriptor, 20.5f, 28.5f, 23.5f, 31.5f, DepthOf(1000)), 1);
        // One step below the stored value is hidden, while an equal depth counts as visible. The
        // pair of checks pins the comparison as greater or equal.
        EXPECT_EQ(form.test(p.descriptor, 20.5f, 28.5f, 23.5f, 31.5f, DepthOf(999)), 0);
        // A rectangle without area still covers the cell its point falls in.
        EXPECT_EQ(form.test(p.descriptor, 20.0f, 28.0f, 20.0f, 28.0f, DepthOf(999)), 0);
    }
}

TEST(TestDepthRect, LevelOneCellDecidesOrDescends) {
    std::vector<std::uint16_t> image(16 * 16, 0);
    // These four values share one level 1 cell with minimum 100 and maximum 400. Columns and rows
    // 2 to 3 differ only in their lowest bit, so the test starts at level 1.
    image[2 * 16 + 2] = 100;
    image[2 * 16 + 3] = 200;
    image[3 * 16 + 2] = 300;
    image[3 * 16 + 3] = 400;
    for (const RectForm& form : kRectForms) {
        SCOPED_TRACE(form.name);
        // Level 0 is changed after the build, so a result that reads it shows.
        Pyramid below(image, 16, 1.0f);
        // With zeros in level 0, a depth of 50 would be visible there. The expected 0 can come
        // only from level 1, where 50 lies below the minimum of 100.
        for (int i : {2 * 16 + 2, 2 * 16 + 3, 3 * 16 + 2, 3 * 16 + 3})
            below.image[i] = 0;
        EXPECT_EQ(form.test(below.descriptor, 2.5f, 2.5f, 3.5f, 3.5f, DepthOf(50)), 0) << "below the minimum";
        Pyramid above(image, 16, 1.0f);
        // Here level 0 would hide a depth of 400 behind 1000, so the expected 1 has to come from
        // the level 1 maximum.
        for (int i : {2 * 16 + 2, 2 * 16 + 3, 3 * 16 + 2, 3 * 16 + 3})
            above.image[i] = 1000;
        EXPECT_EQ(form.test(above.descriptor, 2.5f, 2.5f, 3.5f, 3.5f, DepthOf(400)), 1) << "at the maximum";
        Pyramid between(image, 16, 1.0f);
        // 250 lies between 100 and 400, which level 1 cannot settle. Level 0 decides, and the
        // stored 200 makes it visible; with the altered image below, the same depth is hidden by
        // 1000.
        EXPECT_EQ(form.test(between.descriptor, 2.5f, 2.5f, 3.5f, 3.5f, DepthOf(250)), 1);
        EXPECT_EQ(form.test(above.descriptor, 2.5f, 2.5f, 3.5f, 3.5f, DepthOf(250)), 0) << "reads level 0";
    }
}

TEST(TestDepthRect, HighSidesClampToTheLastCell) {
    std::vector<std::uint16_t> image(16 * 16, 500);
    image[3 * 16 + 15] = 50; // last column
    image[15 * 16 + 4] = 60; // last row
    Pyramid p(image, 16, 1.0f);
    for (const RectForm& form : kRectForms) {
        SCOPED_TRACE(form.name);
        // The right side is cut to column 15, where 50 is the only value in reach that a depth of
        // 100 passes. Losing the last column would turn the result into 0. The next check does the
        // same for the last row and its 60.
        EXPECT_EQ(form.test(p.descriptor, 14.5f, 3.0f, 1000.0f, 3.5f, DepthOf(100)), 1);
        EXPECT_EQ(form.test(p.descriptor, 4.0f, 14.5f, 4.5f, 1e30f, DepthOf(100)), 1);
        // Starting inside the last column, past xMax: still tested there.
        EXPECT_EQ(form.test(p.descriptor, 15.5f, 3.0f, 20.0f, 3.5f, DepthOf(40)), 0);
        EXPECT_EQ(form.test(p.descriptor, 10.0f, 10.0f, 1e30f, 1e30f, DepthOf(499)), 0);
        // Negative starts are clamped to cell 0, leaving columns 0 to 3 and rows 0 to 2, all 500.
        EXPECT_EQ(form.test(p.descriptor, -1e30f, -5.0f, 3.0f, 2.0f, DepthOf(499)), 0);
    }
}

TEST(TestDepthRect, RectangleMissingThePyramidReadsNothing) {
    // No level is there: a read would fault.
    DepthPyramid empty{};
    // A scale of 0.25 and a maximum of 15 put the far edge at 64. The first case starts there, at
    // 64 x 0.25 = 16, the first coordinate outside the level.
    empty.xScale = 0.25f;
    empty.yScale = 0.25f;
    empty.xMax = 15.0f;
    empty.yMax = 15.0f;
    empty.levelCount = 4;
    const float nan = std::nanf("");
    struct Case {
        float x0, y0, x1, y1;
    };
    const Case cases[] = {
        {64.0f, 0.0f, 80.0f, 10.0f}, {0.0f, 64.5f, 10.0f, 90.0f}, {-20.0f, 0.0f, -1.0f, 10.0f},
        {0.0f, -9.0f, 10.0f, -0.5f}, {10.0f, 0.0f, 5.0f, 10.0f},  {0.0f, 10.0f, 10.0f, 5.0f},
        {nan, 0.0f, 10.0f, 10.0f},   {0.0f, 0.0f, 10.0f, nan},    {1e38f, 1e38f, 3e38f, 3e38f},
    };
    // The depth passed is 0, the farthest value, so a result of 1 reflects the missed, inverted or
    // NaN rectangle and not a near depth.
    for (const RectForm& form : kRectForms)
        for (const Case& c : cases)
            EXPECT_EQ(form.test(empty, c.x0, c.y0, c.x1, c.y1, 0.0f), 1)
                << form.name << " (" << c.x0 << ", " << c.y0 << ", " << c.x1 << ", " << c.y1 << ")";
}

TEST(TestDepthRect, DepthSaturatesInsteadOfWrapping) {
    // All cells but the first hold the largest stored value, so only a depth of at least 32767
    // passes them. A depth of 2 scales to 65536, which would wrap to 0 in 16 bits and look hidden;
    // 2.5 would wrap to 16384.
    std::vector<std::uint16_t> image(16 * 16, 32767);
    image[0] = 0;
    Pyramid p(image, 16, 1.0f);
    for (const RectForm& form : kRectForms) {
        SCOPED_TRACE(form.name);
        // 1/z of 2 and more is nearer than anything stored.
        for (float depth : {2.0f, 2.5f, 3.0f, 1e30f, std::numeric_limits<float>::infinity()})
            EXPECT_EQ(form.test(p.descriptor, 4.0f, 4.0f, 9.0f, 9.0f, depth), 1) << depth;
        // A negative depth becomes 0, which is below 32767 and so hidden. Once the rectangle takes
        // in cell 0, which stores 0, equality makes it visible.
        EXPECT_EQ(form.test(p.descriptor, 4.0f, 4.0f, 9.0f, 9.0f, -1.0f), 0);
        EXPECT_EQ(form.test(p.descriptor, 0.0f, 0.0f, 9.0f, 9.0f, -1.0f), 1);
    }
}

TEST(TestDepthRect, HiddenOnlyWhenEveryCoveredValueLiesBeyond) {
    std::mt19937 random(3);
    // Scaled by 0.25 this spans -5 to 70 on a level 64 cells wide, so rectangles cross or miss the
    // borders on either side as well as falling inside.
    std::uniform_real_distribution<float> coordinate(-20.0f, 280.0f);
    std::uniform_int_distribution<int> depth(0, 33000);
    constexpr int kWidth = 64;
    Pyramid p(RandomImage(random, kWidth), kWidth, 0.25f);
    int hidden = 0;
    for (int i = 0; i < 3000; ++i) {
        float x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random),
              y1 = coordinate(random);
        // Ordering the corners matters because an inverted rectangle is reported visible without a
        // test and would add nothing here.
        if (x0 > x1)
            std::swap(x0, x1);
        if (y0 > y1)
            std::swap(y0, y1);
        const int z = depth(random);
        // One form supplies the result the others must repeat. The 0.25 scale is a power of two,
        // so the float and double products agree and no difference in rounding can separate them.
        const int result = TestDepthRectX87(p.descriptor, x0, y0, x1, y1, DepthOf(z));
        for (const RectForm& form : kRectForms)
            EXPECT_EQ(form.test(p.descriptor, x0, y0, x1, y1, DepthOf(z)), result) << form.name;
        // Only hidden answers are checked cell by cell, since hiding something that can be seen is
        // the error this test looks for.
        if (result != 0)
            continue;
        ++hidden;
        // Dividing by 4 repeats the 0.25 scale, and the clamps repeat those of the kernels. A
        // hidden result implies that the rectangle meets the level, so the cell range is not
        // empty.
        const int cx0 = std::max(0, static_cast<int>(x0 / 4)), cy0 = std::max(0, static_cast<int>(y0 / 4));
        const int cx1 = std::min(kWidth - 1, static_cast<int>(x1 / 4));
        const int cy1 = std::min(kWidth - 1, static_cast<int>(y1 / 4));
        for (int y = cy0; y <= cy1; ++y)
            for (int x = cx0; x <= cx1; ++x)
                ASSERT_GT(p.image[y * kWidth + x], z) << "cell (" << x << ", " << y << ") rect " << i;
    }
    // Without enough hidden rectangles the loop above would pass while checking next to nothing.
    EXPECT_GT(hidden, 100);
}

// ---- Descriptor ----

TEST(FillDepthPyramid, LevelsFollowEachOther) {
    std::vector<std::uint16_t> image(16 * 16), levels(DepthPyramidBytes(4) / 2);
    DepthPyramid p{};
    ASSERT_TRUE(FillDepthPyramid(p, image.data(), 16, 4, levels.data(), 0.25f, 0.5f));
    EXPECT_EQ(p.xScale, 0.25f);
    EXPECT_EQ(p.yScale, 0.5f);
    EXPECT_EQ(p.xMax, 15.0f);
    EXPECT_EQ(p.yMax, 15.0f);
    EXPECT_EQ(p.levelCount, 4);
    EXPECT_EQ(p.levels[0], image.data());
    // Offsets count 16-bit values, two a cell: 8 x 8 x 2 = 128, then 32 more for 160, then 8 more
    // for 168. The first entry is unused because level 0 is the image itself.
    const std::ptrdiff_t offsets[5] = {0, 0, 128, 160, 168};
    const int widths[5] = {16, 8, 4, 2, 1};
    for (int k = 0; k <= 4; ++k) {
        if (k > 0) {
            EXPECT_EQ(p.levels[k], levels.data() + offsets[k]) << k;
        }
        EXPECT_EQ(p.pitches[k], widths[k]) << k;
        EXPECT_EQ(1 << p.shifts[k], widths[k]) << k;
    }
    EXPECT_EQ(p.levels[5], nullptr);

    // Each refusal isolates one rule: too few levels although 8 is 2 to the 3, a width that is not
    // 2 to the 4, and a matching width with too many levels.
    EXPECT_FALSE(FillDepthPyramid(p, image.data(), 8, 3, levels.data(), 1.0f, 1.0f));
    EXPECT_FALSE(FillDepthPyramid(p, image.data(), 24, 4, levels.data(), 1.0f, 1.0f));
    EXPECT_FALSE(FillDepthPyramid(p, image.data(), 1 << 16, 16, levels.data(), 1.0f, 1.0f));
}

// ---- Reduction ----

const ReduceKernel kReduceKernels[] = {ReduceDepthBufferMMX, ReduceDepthBufferSSE};
// The order must match the kernel tables, since the same index picks both the function and its
// name.
const char* const kSimdNames[] = {"MMX", "SSE"};

TEST(ReduceDepthBuffer, BlockTakesItsSaturatedMinimum) {
    // 16 x 16 source: block (0, 0) mixes 0x9000 and one 0x2000, block (1, 0) is all 0x9000,
    // block (2, 0) holds 0x7FFF and 0x8000, block (3, 0) values that differ in the low half only.
    std::vector<std::uint32_t> source(16 * 16, 0x40000000u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint32_t v = 0x9000FFFFu;
            if (x >= 8 && x < 12)
                v = (x + y) % 2 ? 0x7FFF0000u : 0x80000000u;
            // The low halves vary while the high half stays 0x1234, so the result shows that the
            // low 16 bits are dropped without rounding.
            if (x >= 12)
                v = 0x12340000u + static_cast<std::uint32_t>(x * 7 + y);
            source[y * 16 + x] = v;
        }
    // A single small value in the third row and second column must win over fifteen saturated
    // ones, which fails if a row or a lane is left out of the minimum.
    source[2 * 16 + 1] = 0x20001234u;
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(kSimdNames[k]);
        std::vector<std::uint16_t> out(16, 0xEEEE);
        ASSERT_TRUE(
            kReduceKernels[k](source.data(), 64, source.size() * 4, 16, out.data(), 8, out.size() * 2));
        EXPECT_EQ(out[0], 0x2000);
        EXPECT_EQ(out[1], 0x7FFF);
        EXPECT_EQ(out[2], 0x7FFF);
        EXPECT_EQ(out[3], 0x1234);
        for (int row = 1; row < 4; ++row)
            EXPECT_EQ(out[row * 4], 0x4000) << row;
    }
}

TEST(ReduceDepthBuffer, FormsMatchTheDefinitionWithinPitches) {
    std::mt19937 random(9);
    constexpr int kWidth = 48;
    // The pitches come to 204 and 30 bytes. Neither is a multiple of 8, so rows start at changing
    // alignments and the SSE form uses both its streaming and its copying store.
    constexpr int kSourcePitch = kWidth * 4 + 12;
    constexpr int kDestinationPitch = kWidth / 4 * 2 + 6;
    std::vector<std::uint8_t> source(kSourcePitch * kWidth);
    for (std::uint8_t& b : source)
        b = static_cast<std::uint8_t>(random());
    // The marker also fills the three padding values at the end of each row, so comparing whole
    // buffers proves that the padding was not written.
    std::vector<std::uint16_t> expected(kDestinationPitch / 2 * (kWidth / 4), 0xEEEE);
    for (int oy = 0; oy < kWidth / 4; ++oy)
        for (int ox = 0; ox < kWidth / 4; ++ox) {
            // Starting from 32767 gives the same ceiling as the saturating pack.
            int m = 32767;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    std::uint32_t v;
                    std::memcpy(&v, &source[(oy * 4 + y) * kSourcePitch + (ox * 4 + x) * 4], 4);
                    m = std::min<int>(m, std::min<std::uint32_t>(v >> 16, 32767));
                }
            expected[oy * kDestinationPitch / 2 + ox] = static_cast<std::uint16_t>(m);
        }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(kSimdNames[k]);
        // One spare element at the end, which must stay.
        std::vector<std::uint16_t> out(expected.size() + 1, 0xEEEE);
        ASSERT_TRUE(kReduceKernels[k](source.data(), kSourcePitch, source.size(), kWidth, out.data(),
                                      kDestinationPitch, expected.size() * 2));
        out.pop_back();
        EXPECT_EQ(out, expected);
    }
}

TEST(ReduceDepthBuffer, RefusesSizesThatDoNotFit) {
    std::vector<std::uint32_t> source(32 * 32, 0x10000000u);
    std::vector<std::uint16_t> out(8 * 8, 0xEEEE);
    struct Case {
        const char* name;
        int width;
        std::ptrdiff_t sourcePitch;
        std::size_t sourceBytes;
        std::ptrdiff_t destinationPitch;
        std::size_t destinationBytes;
    };
    const std::size_t all = source.size() * 4;
    // The accepted call would be width 32, pitch 128, 4096 bytes, pitch 16 and 128 bytes. Each
    // case departs from it in one respect; the shortest misses are one depth in the source and one
    // byte in the destination.
    const Case cases[] = {
        {"width not a multiple of 16", 24, 128, all, 16, 128},
        {"width 0", 0, 128, all, 16, 128},
        {"source pitch below a row", 32, 64, all, 16, 128},
        {"source too small", 32, 128, all - 4, 16, 128},
        {"destination pitch below a row", 32, 128, all, 8, 128},
        {"destination too small", 32, 128, all, 16, 127},
        {"negative pitch", 32, -128, all, 16, 128},
    };
    for (int k = 0; k < 2; ++k)
        for (const Case& c : cases) {
            EXPECT_FALSE(kReduceKernels[k](source.data(), c.sourcePitch, c.sourceBytes, c.width, out.data(),
                                           c.destinationPitch, c.destinationBytes))
                << kSimdNames[k] << ": " << c.name;
            EXPECT_EQ(out, std::vector<std::uint16_t>(8 * 8, 0xEEEE));
        }
}

// ---- Pyramid ----

const BuildKernel kBuildKernels[] = {BuildDepthPyramidMMX, BuildDepthPyramidSSE};

TEST(BuildDepthPyramid, SixteenWideWritesFourLevels) {
    std::mt19937 random(1);
    const std::vector<std::uint16_t> image = RandomImage(random, 16);
    EXPECT_EQ(DepthPyramidBytes(4), 256u + 64u + 16u + 4u);
    const std::vector<std::uint16_t> expected = ReferencePyramid(image, 16);
    ASSERT_EQ(expected.size() * 2, DepthPyramidBytes(4));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(kSimdNames[k]);
        // Eight marker values follow the region the kernel is told about, so a vector store
        // running past the last level is caught.
        std::vector<std::uint16_t> out(expected.size() + 8, 0xEEEE);
        ASSERT_TRUE(kBuildKernels[k](image.data(), 16, 4, out.data(), expected.size() * 2));
        EXPECT_EQ(std::vector<std::uint16_t>(out.begin(),
                                             out.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                  expected);
        EXPECT_EQ(std::vector<std::uint16_t>(out.end() - 8, out.end()),
                  std::vector<std::uint16_t>(8, 0xEEEE));
    }
}

TEST(BuildDepthPyramid, FormsAgreeWithTheDefinition) {
    std::mt19937 random(2);
    for (int n : {5, 6, 7}) {
        const int width = 1 << n;
        SCOPED_TRACE(width);
        std::vector<std::uint16_t> image = RandomImage(random, width);
        // The two extremes share a level 1 cell, which must become 32767 and 0xFFFF and carry both
        // up to the top level.
        image[0] = 0;
        image[1] = 32767;
        const std::vector<std::uint16_t> expected = ReferencePyramid(image, width);
        for (int k = 0; k < 2; ++k) {
            std::vector<std::uint16_t> out(expected.size());
            ASSERT_TRUE(kBuildKernels[k](image.data(), width, n, out.data(), out.size() * 2));
            EXPECT_EQ(out, expected) << kSimdNames[k];
        }
    }
}

TEST(BuildDepthPyramid, RefusesBadSizes) {
    std::vector<std::uint16_t> image(64 * 64);
    std::vector<std::uint16_t> out(DepthPyramidBytes(6) / 2, 0xEEEE);
    for (int k = 0; k < 2; ++k) {
        // In turn: too few levels, a width that is no power of two, a count that does not match
        // the width, and a buffer one byte short. The output must keep its marker after all of
        // them.
        EXPECT_FALSE(kBuildKernels[k](image.data(), 8, 3, out.data(), out.size() * 2)) << kSimdNames[k];
        EXPECT_FALSE(kBuildKernels[k](image.data(), 48, 6, out.data(), out.size() * 2)) << kSimdNames[k];
        EXPECT_FALSE(kBuildKernels[k](image.data(), 64, 5, out.data(), out.size() * 2)) << kSimdNames[k];
        EXPECT_FALSE(kBuildKernels[k](image.data(), 64, 6, out.data(), out.size() * 2 - 1)) << kSimdNames[k];
        EXPECT_EQ(out, std::vector<std::uint16_t>(out.size(), 0xEEEE));
    }
}

// ---- Clearing ----

TEST(ClearDepthImage, ClearsExactlyTheCount) {
    const ClearKernel kernels[] = {ClearDepthImageMMX, ClearDepthImageSSE};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(kSimdNames[k]);
        // Offset 0 is aligned for both forms and offset 2 for neither. Offset 8 is enough for the
        // 8-byte streaming stores but not for the 16-byte ones, so there the two forms take
        // different paths.
        for (std::size_t offset : {0u, 2u, 8u}) {
            alignas(64) std::uint8_t buffer[128 + 16];
            std::memset(buffer, 0xAB, sizeof buffer);
            ASSERT_TRUE(kernels[k](buffer + offset, 64, 64));
            for (std::size_t i = 0; i < sizeof buffer; ++i)
                ASSERT_EQ(buffer[i], i >= offset && i < offset + 64 ? 0 : 0xAB)
                    << "offset " << offset << " byte " << i;
        }
        alignas(64) std::uint8_t buffer[64];
        std::memset(buffer, 0xAB, sizeof buffer);
        // 24 is not a multiple of 16, and 64 exceeds a capacity of 48. A count of zero succeeds,
        // yet the loop at the end still expects each byte to hold its marker.
        EXPECT_FALSE(kernels[k](buffer, 24, 64));
        EXPECT_FALSE(kernels[k](buffer, 64, 48));
        EXPECT_TRUE(kernels[k](buffer, 0, 0));
        for (std::uint8_t b : buffer)
            EXPECT_EQ(b, 0xAB);
    }
}

} // namespace
