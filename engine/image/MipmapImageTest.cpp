#include "engine/image/MipmapImage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/image/OwnedImage.h"

namespace {

CPixelFormat Format(PixelFormatId id) {
    return CPixelFormat().FromId(id);
}

bool Aligned64(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
}

TEST(MipmapImageTest, OneLevelBlockIsTheLevelPlusAlignmentSlack) {
    CMipmapImage image;
    ASSERT_TRUE(image.Create(3, 5, Format(PixelFormatId::R8G8B8), 0, 1));
    EXPECT_EQ(image.BlockSize(), 45u + 63u);
    EXPECT_TRUE(Aligned64(image.pixels));
    EXPECT_EQ(image.pixels, image.AlignedStart());
    EXPECT_EQ(image.pitch, 3);
    EXPECT_EQ(image.flags, 0x40000000u);
    // The whole level is writable (the sanitizer would catch an overrun).
    std::memset(image.pixels, 0x5A, 45);
}

TEST(MipmapImageTest, ChainLevelsFollowEachOther) {
    CMipmapImage image;
    ASSERT_TRUE(image.Create(256, 256, Format(PixelFormatId::R5G6B5), 1000, 3));
    EXPECT_EQ(image.BlockSize(), 131072u + 32768u + 8192u + 63u);
    EXPECT_EQ(image.pitch, 256);

    image.SelectLevel(2);
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    EXPECT_EQ(image.pitch, 64);
    EXPECT_EQ(image.pixels, image.AlignedStart() + 163840);
    std::memset(image.pixels, 0, 8192);

    image.RestoreLevel();
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 256u);
    EXPECT_EQ(image.pitch, 256);
    EXPECT_EQ(image.pixels, image.AlignedStart());

    image.Lock(1);
    EXPECT_EQ(image.width, 128u);
    EXPECT_EQ(image.pixels, image.AlignedStart() + 131072);
    image.Unlock();
    EXPECT_EQ(image.width, 256u);
}

TEST(MipmapImageTest, BottomUpRowsPointAtTheLastRowInMemory) {
    CMipmapImage image;
    ASSERT_TRUE(image.Create(640, 480, Format(PixelFormatId::R5G6B5), -640, 1));
    EXPECT_EQ(image.pitch, -640);
    EXPECT_EQ(image.pixels, image.AlignedStart() + 1280 * 479);
    EXPECT_EQ(image.Row(479), image.AlignedStart());
}

TEST(MipmapImageTest, LockingAOneLevelImageChangesNothing) {
    CMipmapImage image;
    ASSERT_TRUE(image.Create(512, 512, Format(PixelFormatId::R5G6B5), 544, 1));
    std::uint8_t* pixels = image.pixels;
    image.Lock(0);
    image.Unlock();
    EXPECT_EQ(image.pixels, pixels);
    EXPECT_EQ(image.width, 512u);
    EXPECT_EQ(image.height, 512u);
    EXPECT_EQ(image.pitch, 544);
}

TEST(MipmapImageTest, UnlockWithoutLockKeepsThePixels) {
    CMipmapImage image;
    ASSERT_TRUE(image.Create(4, 4, Format(PixelFormatId::R5G6B5), 0, 2));
    std::uint8_t* pixels = image.pixels;
    image.Unlock();
    EXPECT_EQ(image.pixels, pixels);
    EXPECT_EQ(image.width, 4u);
}

TEST(MipmapImageTest, RefusedSizesFailTheCreateAndLeaveItEmpty) {
    struct Case {
        std::uint32_t width, height;
        std::int32_t pitch;
        PixelFormatId format;
        std::uint32_t levels = 1;
    };
    const Case cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, 0, PixelFormatId::A8R8G8B8}, // wraps 64 bits
        {65536, 65536, 0, PixelFormatId::R8G8B8},             // 32-bit arithmetic would wrap to 0
        {20000, 20000, 0, PixelFormatId::A8R8G8B8},           // over the cap
        {100, 10, 50, PixelFormatId::R5G6B5},                 // pitch narrower than the width
        {0x80000000u, 1, 0, PixelFormatId::Palette8},
        {64, 64, 0, PixelFormatId::R5G6B5, 0}, // no level: no storage behind the pixels
    };
    for (const Case& c : cases) {
        CMipmapImage image;
        ASSERT_TRUE(image.Create(4, 4, Format(PixelFormatId::R5G6B5), 0, 1));
        EXPECT_FALSE(image.Create(c.width, c.height, Format(c.format), c.pitch, c.levels))
            << c.width << "x" << c.height;
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_EQ(image.BlockSize(), 0u);
        image.Lock(0);
        image.Unlock();
        EXPECT_EQ(image.pixels, nullptr);
    }
}

TEST(MipmapImageTest, CreateAgainReplacesTheBlockAndDestroyEmpties) {
    CMipmapImage image;
    ASSERT_TRUE(image.Create(16, 16, Format(PixelFormatId::R5G6B5), 0, 1));
    ASSERT_TRUE(image.Create(32, 8, Format(PixelFormatId::R8G8B8), 40, 1));
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.pitch, 40);
    EXPECT_EQ(image.BlockSize(), 40u * 3 * 8 + 63);
    image.Destroy();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.pitch, 0);
    EXPECT_EQ(image.flags, 0u);
    EXPECT_EQ(image.BlockSize(), 0u);
}

// Swap hands each image the other's block and description: each then frees the block it holds, once
// (the sanitizer would catch a double free or a leak), and an empty image swaps too.
TEST(MipmapImageTest, SwapExchangesBlocksAndDescriptions) {
    CMipmapImage a;
    CMipmapImage b;
    ASSERT_TRUE(a.Create(8, 4, Format(PixelFormatId::R5G6B5), 40, 1));
    ASSERT_TRUE(b.Create(16, 16, Format(PixelFormatId::R8G8B8), 0, 3));
    std::memset(a.pixels, 0x11, 2 * 40 * 4);
    std::uint8_t* aPixels = a.pixels;
    std::uint8_t* bPixels = b.pixels;
    const std::size_t bBlock = b.BlockSize();
    a.Swap(b);
    EXPECT_EQ(a.pixels, bPixels);
    EXPECT_EQ(a.width, 16u);
    EXPECT_EQ(a.levelCount, 3u);
    EXPECT_EQ(a.format.GetId(), PixelFormatId::R8G8B8);
    EXPECT_EQ(a.BlockSize(), bBlock);
    EXPECT_EQ(b.pixels, aPixels);
    EXPECT_EQ(b.pitch, 40);
    EXPECT_EQ(b.format.GetId(), PixelFormatId::R5G6B5);
    EXPECT_EQ(b.Row(3)[2 * 39], 0x11);
    CMipmapImage empty;
    empty.Swap(b);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.BlockSize(), 0u);
    EXPECT_EQ(empty.pixels, aPixels);
    b.Swap(b);
    EXPECT_EQ(b.pixels, nullptr);
}

TEST(OwnedImageTest, CreateAllocatesAndFreeReleases) {
    COwnedImage image;
    ASSERT_TRUE(image.Create(10, 3, Format(PixelFormatId::X8R8G8B8), 12));
    EXPECT_EQ(image.flags, 0x40000000u);
    EXPECT_EQ(image.pitch, 12);
    std::uint8_t* pixels = image.pixels;
    image.Lock(0);
    image.Unlock();
    EXPECT_EQ(image.pixels, pixels);
    std::memset(image.pixels, 0, 12 * 4 * 3);
    image.Free();
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.flags, 0u);
    EXPECT_FALSE(image.Create(10, 3, Format(PixelFormatId::X8R8G8B8), 5));
    EXPECT_FALSE(image.Create(10, 3, Format(PixelFormatId::X8R8G8B8), -10));
}

} // namespace
