#include "engine/image/Image.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/image/TestImage.h"

namespace {

TEST(ImageTest, SetChoosesThePitch) {
    struct Case {
        std::int32_t pitch;
        std::uint32_t levels;
        std::int32_t expected;
    };
    const Case cases[] = {{0, 1, 40}, {64, 1, 64}, {-40, 1, -40}, {1000, 4, 40}, {0, 3, 40}};
    for (const Case& c : cases) {
        CTestImage image(1, 1, PixelFormatId::R5G6B5);
        image.Set(40, 30, CPixelFormat().FromId(PixelFormatId::R8G8B8), c.pitch, 0x40000005, c.levels);
        EXPECT_EQ(image.pitch, c.expected) << c.pitch << " " << c.levels;
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 40u);
        EXPECT_EQ(image.height, 30u);
        EXPECT_EQ(image.flags, 0x40000005u);
        EXPECT_EQ(image.levelCount, c.levels);
        EXPECT_EQ(image.format.GetId(), PixelFormatId::R8G8B8);
    }
}

TEST(ImageTest, ResetKeepsSizeFormatAndLevels) {
    CTestImage image(8, 4, PixelFormatId::R5G6B5, 10);
    image.flags = 0x60000003;
    image.Reset();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.pitch, 0);
    EXPECT_EQ(image.flags, 0u);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(image.levelCount, 1u);
    EXPECT_EQ(image.format.GetId(), PixelFormatId::R5G6B5);
}

TEST(ImageRectTest, SetStoresTopBottomRightLeft) {
    CImageRect r;
    r.Set(1, 2, 3, 4);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    CImageRect copy;
    copy.Copy(r);
    EXPECT_EQ(copy.left, 1);
    EXPECT_EQ(copy.bottom, 4);
}

TEST(ImageRectTest, Intersect) {
    struct Case {
        CImageRect a, b;
        bool overlap;
        CImageRect result;
    };
    const auto R = [](int l, int t, int r, int b) { return CImageRect().Set(l, t, r, b); };
    const Case cases[] = {
        {R(0, 0, 639, 479), R(600, -10, 700, 20), true, R(600, 0, 639, 20)},
        {R(0, 0, 9, 9), R(9, 3, 20, 5), true, R(9, 3, 9, 5)},   // touching at one column
        {R(0, 0, 9, 9), R(3, 9, 5, 20), true, R(3, 9, 5, 9)},   // touching at one row
        {R(0, 0, 9, 9), R(10, 0, 20, 9), false, R(0, 0, 9, 9)}, // beside: a copy of a
        {R(0, 0, 9, 9), R(-5, -5, -1, 20), false, R(0, 0, 9, 9)},
        {R(0, 0, 9, 9), R(0, 10, 9, 12), false, R(0, 0, 9, 9)},
        {R(5, 5, 6, 6), R(0, 0, 99, 99), true, R(5, 5, 6, 6)},
    };
    for (const Case& c : cases) {
        CImageRect out;
        EXPECT_EQ(out.Intersect(c.a, c.b), c.overlap);
        EXPECT_EQ(out.left, c.result.left);
        EXPECT_EQ(out.top, c.result.top);
        EXPECT_EQ(out.right, c.result.right);
        EXPECT_EQ(out.bottom, c.result.bottom);
    }
    CImageRect self = R(0, 0, 639, 479);
    EXPECT_TRUE(self.Intersect(self, R(600, -10, 700, 20)));
    EXPECT_EQ(self.left, 600);
    EXPECT_EQ(self.bottom, 20);
}

TEST(ImageLockTest, LocksAnUnlockedImageOnceAndRestoresItsFlags) {
    CTestImage image(2, 2, PixelFormatId::R5G6B5);
    image.flags = 0x40000007;
    {
        CImageLock lock(image, true);
        EXPECT_EQ(image.locks, 1);
        EXPECT_EQ(image.lastLockLevel, 0);
        EXPECT_EQ(image.flagsAtLock, 0x60000007u);
    }
    EXPECT_EQ(image.unlocks, 1);
    EXPECT_EQ(image.flagsAtUnlock, 0x40000007u);
    EXPECT_EQ(image.flags, 0x40000007u);

    CImageLock read(image, false);
    EXPECT_EQ(image.flagsAtLock, 0x50000007u);
    read.Release();
    read.Release();
    EXPECT_EQ(image.unlocks, 2);
}

TEST(ImageLockTest, LeavesAnImageLockedByItsCallerAlone) {
    for (std::uint32_t bit : {0x10000000u, 0x20000000u, 0x80000000u}) {
        CTestImage image(2, 2, PixelFormatId::R5G6B5);
        image.flags = bit | 0x3;
        { CImageLock lock(image, true); }
        EXPECT_EQ(image.locks, 0);
        EXPECT_EQ(image.unlocks, 0);
        EXPECT_EQ(image.flags, bit | 0x3);
    }
}

class CFailingImage : public CTestImage {
public:
    CFailingImage() : CTestImage(1, 1, PixelFormatId::R5G6B5) {}
    void Lock(int) override { throw std::runtime_error("lock"); }
};

TEST(ImageLockTest, AFailedLockLeavesNoLockBit) {
    CFailingImage image;
    image.flags = 0x40000000;
    EXPECT_THROW(CImageLock(image, true), std::runtime_error);
    EXPECT_EQ(image.flags, 0x40000000u);
    EXPECT_EQ(image.unlocks, 0);
}

TEST(ImageLevelBytesTest, RefusesSizesThatDoNotFit) {
    EXPECT_EQ(ImageLevelBytes(3, 5, 3, 24), 45u);
    EXPECT_EQ(ImageLevelBytes(640, 480, -640, 16), 614400u);
    EXPECT_EQ(ImageLevelBytes(512, 512, 544, 16), 557056u);
    EXPECT_EQ(ImageLevelBytes(100, 100, 50, 16), std::nullopt);                       // rows would overlap
    EXPECT_EQ(ImageLevelBytes(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 32), std::nullopt); // 2^64 would wrap
    EXPECT_EQ(ImageLevelBytes(0x80000000u, 1, 0, 8), std::nullopt);
    EXPECT_EQ(ImageLevelBytes(8192, 8193, 8192, 32), std::nullopt); // just over the cap
    EXPECT_EQ(ImageLevelBytes(8192, 8192, 8192, 32), kMaxImageBytes);
    EXPECT_EQ(ImageLevelBytes(1 << 20, 1 << 20, 1 << 20, 0), 0u); // compressed: no pixel bytes
}

} // namespace
