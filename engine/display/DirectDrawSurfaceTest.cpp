/*
 * Runs CDirectDrawSurface and its palette against the headless host display. The fixture selects a
 * driver before each test, because creating a surface needs the DirectDraw interface that comes
 * with it. The tests then create or wrap a surface, act on it, and check the result through the
 * raw DirectDraw interfaces, the pixels under a lock, or the code and text of the exception.
 * Pixels are read through a lock taken for that one read, so a test that holds its own lock gives
 * it up before using that helper.
 */
#include "engine/display/DirectDrawSurface.h"

#include <gtest/gtest.h>

#include "engine/display/DirectDraw.h"
#include "engine/display/DirectDrawPalette.h"
#include "engine/display/Exception.h"
#include "engine/display/testing/DisplayTestSupport.h"

namespace {

// Full red in 5-6-5 is 31 in the top five bits: 31 << 11 = 0xF800. Full blue is 31 in the low
// five.
constexpr std::uint16_t kRed565 = 0xF800;
constexpr std::uint16_t kBlue565 = 0x001F;

CPixelFormat FormatOf(PixelFormatId id) {
    CPixelFormat format;
    format.FromId(id);
    return format;
}

class DirectDrawSurfaceTest : public ::testing::Test {
protected:
    // Takes the first driver listed, so the host must offer at least one.
    void SetUp() override { CDirectDraw::Driver(*CDirectDraw::EnumerateDrivers()); }

    // The 16-bit pixel at (x, y), read under a lock of its own.
    static std::uint16_t PixelAt(CDirectDrawSurface& surface, int x, int y) {
        // Held until the return, so the pixel is copied out before the surface is unlocked.
        CImageLock lock(surface, false);
        // The cast makes x count two-byte pixels, so this suits 16-bit formats only.
        return reinterpret_cast<const std::uint16_t*>(surface.Row(y))[x];
    }

    // As a member it is built before SetUp runs and destroyed after the surfaces local to a test.
    CDisplayTestScope scope;
};

TEST_F(DirectDrawSurfaceTest, InitializeMakesAnOwnedSurfaceWithItsPitchInPixels) {
    // Taken before anything is created, so the same count after Release shows that nothing the
    // surface made is still alive.
    int before = HostLiveDirectDrawObjects();
    CDirectDrawSurface surface;
    surface.Initialize(64, 32, FormatOf(PixelFormatId::R5G6B5), SurfaceSystemMemory);
    ASSERT_NE(surface.GetSurface(), nullptr);
    EXPECT_EQ(surface.width, 64u);
    EXPECT_EQ(surface.height, 32u);
    EXPECT_EQ(surface.format.GetId(), PixelFormatId::R5G6B5);
    // The creation flags are kept and the ownership bit is added; a wrapped surface has no such
    // bit.
    EXPECT_EQ(surface.flags, static_cast<std::uint32_t>(SurfaceSystemMemory) | ImageOwnsStorage);
    // The headless display pads every row by 32 bytes: the pitch counts them, in pixels.
    EXPECT_EQ(surface.pitch, (64 * 2 + 32) / 2);
    DDSCAPS2 caps{};
    surface.GetSurface()->GetCaps(&caps);
    EXPECT_TRUE(caps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    EXPECT_TRUE(caps.dwCaps & DDSCAPS_OFFSCREENPLAIN);

    surface.Release();
    EXPECT_EQ(surface.GetSurface(), nullptr);
    EXPECT_EQ(surface.pitch, 0);
    EXPECT_EQ(HostLiveDirectDrawObjects(), before);
}

TEST_F(DirectDrawSurfaceTest, MemoryFlagsChooseWhereTheSurfaceLives) {
    struct Case {
        unsigned flags;
        DWORD caps;
    };
    // No flag at all means system memory, and when both video flags are given the local one wins.
    const Case cases[] = {
        {0, DDSCAPS_SYSTEMMEMORY},
        {SurfaceSystemMemory, DDSCAPS_SYSTEMMEMORY},
        {SurfaceLocalVideoMemory, DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM},
        {SurfaceNonLocalVideoMemory, DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM},
        {SurfaceLocalVideoMemory | SurfaceNonLocalVideoMemory, DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM}};
    for (const Case& c : cases) {
        CDirectDrawSurface surface;
        surface.Initialize(8, 8, FormatOf(PixelFormatId::R5G6B5), c.flags);
        DDSCAPS2 caps{};
        surface.GetSurface()->GetCaps(&caps);
        // The mask drops unrelated bits such as DDSCAPS_OFFSCREENPLAIN, so a surface that reports
        // two placements at once fails too.
        EXPECT_EQ(caps.dwCaps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM |
                                 DDSCAPS_NONLOCALVIDMEM),
                  c.caps)
            << c.flags;
    }
}

TEST_F(DirectDrawSurfaceTest, WithoutDirectDrawThereIsNoSurface) {
    // Drops the interface SetUp obtained. Initialize then returns quietly with no surface, and the
    // first call that needs one is what throws.
    DirectXReleaseAll();
    CDirectDrawSurface surface;
    surface.Initialize(8, 8, FormatOf(PixelFormatId::R5G6B5), 0);
    EXPECT_EQ(surface.GetSurface(), nullptr);
    EXPECT_EQ(surface.pitch, 0);
    EXPECT_THROW(surface.GetDC(), Vendral::CDirectDrawException);
}

TEST_F(DirectDrawSurfaceTest, ClearFillsByTheBlitterOrInSoftwareWhileLocked) {
    CDirectDrawSurface surface;
    surface.Initialize(16, 16, FormatOf(PixelFormatId::R5G6B5), 0);
    CDirectDrawSurface::Clear(surface, CColor(0xFF0000));
    // The last pixel of the last row, so a fill that stops short is noticed.
    EXPECT_EQ(PixelAt(surface, 15, 15), kRed565);

    // Locked, the blitter would refuse (the surface is busy): the fill is done in software.
    surface.LockFlags(ImageLockWrite, 0);
    ASSERT_NE(surface.pixels, nullptr);
    CDirectDrawSurface::Clear(surface, CColor(0x0000FF));
    // Drawn over the blue fill. The corners are inclusive, so this covers 2 by 2 pixels: (1, 1)
    // turns red and (2, 2) stays blue, as checked after the unlock.
    CDirectDrawSurface::ClearRect(surface, CImageRect().Set(0, 0, 1, 1), CColor(0xFF0000));
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(surface.Row(0))[0], kRed565);
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(surface.Row(15))[15], kBlue565);
    // LockFlags put its request bits into the flags, so they are masked by hand before the
    // matching Unlock.
    surface.flags &= ImageUnlockKeep;
    surface.Unlock();
    EXPECT_EQ(PixelAt(surface, 1, 1), kRed565);
    EXPECT_EQ(PixelAt(surface, 2, 2), kBlue565);
}

TEST_F(DirectDrawSurfaceTest, ClearRectFillsTheInclusiveRectangleClippedToTheSurface) {
    CDirectDrawSurface surface;
    surface.Initialize(32, 32, FormatOf(PixelFormatId::R5G6B5), 0);
    // Columns and rows 0 to 9 are filled, ten of each. The zeros expected at 10 rely on a new
    // surface starting out zeroed on this display.
    CDirectDrawSurface::ClearRect(surface, CImageRect().Set(0, 0, 9, 9), CColor(0xFF0000));
    EXPECT_EQ(PixelAt(surface, 0, 0), kRed565);
    EXPECT_EQ(PixelAt(surface, 9, 9), kRed565);
    EXPECT_EQ(PixelAt(surface, 10, 9), 0);
    EXPECT_EQ(PixelAt(surface, 9, 10), 0);

    // Partly outside: the part on the surface is filled; wholly outside: nothing.
    EXPECT_NO_THROW(
        CDirectDrawSurface::ClearRect(surface, CImageRect().Set(28, -5, 40, 3), CColor(0x0000FF)));
    // The rectangle (28, -5)-(40, 3) is clipped to (28, 0)-(31, 3), so row 0 is blue in the last
    // column and row 4 is untouched.
    EXPECT_EQ(PixelAt(surface, 31, 0), kBlue565);
    EXPECT_EQ(PixelAt(surface, 31, 4), 0);
    EXPECT_NO_THROW(
        CDirectDrawSurface::ClearRect(surface, CImageRect().Set(40, 40, 50, 50), CColor(0x0000FF)));
}

TEST_F(DirectDrawSurfaceTest, ALostSurfaceFailsToLockWithItsContext) {
    CDirectDrawSurface surface;
    // Video memory is what DirectDraw can take away; flags of 0 would have put the surface in
    // system memory.
    surface.Initialize(8, 8, FormatOf(PixelFormatId::R5G6B5), SurfaceLocalVideoMemory);
    HostDirectDrawLoseSurfaces();
    try {
        surface.LockFlags(ImageLockRead, 0);
        FAIL() << "no exception";
    } catch (const Vendral::CDirectDrawException& e) {
        EXPECT_EQ(e.m_code, DDERR_SURFACELOST);
        // The context names Lock although LockFlags was called, because LockFlags does its locking
        // through Lock.
        EXPECT_STREQ(e.what(), "Direct Draw (DDERR_SURFACELOST) : CDirectDrawSurface::Lock\n");
    }
    // The failed lock left the surface unlocked, so this fill goes to the blitter, which reports
    // the loss as well.
    EXPECT_THROW(CDirectDrawSurface::Clear(surface, CColor(0)), Vendral::CDirectDrawException);
}

TEST_F(DirectDrawSurfaceTest, GetDCFailureThrowsAndReleaseDCHandsTheContextBack) {
    CDirectDrawSurface surface;
    surface.Initialize(8, 8, FormatOf(PixelFormatId::R5G6B5), 0);
    HDC dc = surface.GetDC();
    ASSERT_NE(dc, nullptr);
    // A second context while the first is out.
    try {
        surface.GetDC();
        FAIL() << "no exception";
    } catch (const Vendral::CDirectDrawException& e) {
        EXPECT_EQ(e.m_code, DDERR_DCALREADYCREATED);
        EXPECT_STREQ(e.what(), "Direct Draw (DDERR_DCALREADYCREATED) : CDirectDrawSurface::GetDC\n");
    }
    EXPECT_EQ(surface.ReleaseDC(dc), 0);
    // The context has already gone back, so a second return is an error and not a silent success.
    EXPECT_THROW(surface.ReleaseDC(dc), Vendral::CDirectDrawException);

    // A 32-bit surface can be created here, but the host gives no device context for it.
    CDirectDrawSurface deep;
    deep.Initialize(8, 8, FormatOf(PixelFormatId::X8R8G8B8), 0);
    EXPECT_THROW(deep.GetDC(), Vendral::CDirectDrawException);
}

TEST_F(DirectDrawSurfaceTest, ReleaseUnlocksALockedSurfaceAndLeavesAWrappedOneAlone) {
    IDirectDraw4* directDraw = CDirectDraw::GetInterface();
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    // No pixel format is given, so the surface takes that of the display, which is why R5G6B5 is
    // expected below.
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 20;
    desc.dwHeight = 10;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    IDirectDrawSurface4* raw = nullptr;
    ASSERT_EQ(directDraw->CreateSurface(&desc, &raw, nullptr), DD_OK);
    {
        CDirectDrawSurface wrapper;
        wrapper.InitializeFrom(raw);
        EXPECT_EQ(wrapper.width, 20u);
        EXPECT_EQ(wrapper.height, 10u);
        EXPECT_EQ(wrapper.flags, 0u);
        EXPECT_EQ(wrapper.format.GetId(), PixelFormatId::R5G6B5);
        // Left locked on purpose: the wrapper's destructor runs at the closing brace and has to
        // unlock it.
        wrapper.LockFlags(ImageLockWrite, 0);
    }
    // Unlocked by the wrapper's release, and still alive: the wrapper did not own it.
    DDSURFACEDESC2 locked{};
    locked.dwSize = sizeof(locked);
    // Succeeds only if the wrapper gave up its lock and did not release the surface.
    EXPECT_EQ(raw->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr), DD_OK);
    raw->Unlock(nullptr);
    raw->Release();
}

TEST_F(DirectDrawSurfaceTest, PaletteSurfacesGetAPaletteThatUnlockFills) {
    CDirectDrawSurface surface;
    surface.Initialize(8, 8, FormatOf(PixelFormatId::Palette8), 0);
    EXPECT_EQ(surface.format.GetId(), PixelFormatId::Palette8);
    CDirectDrawPalette& palette = surface.GetPalette();
    ASSERT_NE(palette.GetInterface(), nullptr);
    EXPECT_EQ(palette.width, 256u);
    EXPECT_EQ(palette.height, 1u);
    EXPECT_EQ(palette.format.GetId(), PixelFormatId::X8B8G8R8);
    IDirectDrawPalette* attached = nullptr;
    // GetPalette adds a reference to what it returns, hence the Release after the comparison.
    ASSERT_EQ(surface.GetSurface()->GetPalette(&attached), DD_OK);
    EXPECT_EQ(attached, palette.GetInterface());
    attached->Release();

    palette.Lock(0);
    // In memory the value is the bytes 11 22 33 00, which matches the red, green, blue order of a
    // PALETTEENTRY.
    reinterpret_cast<std::uint32_t*>(palette.pixels)[3] = 0x00332211;
    palette.Unlock();
    PALETTEENTRY entry{};
    ASSERT_EQ(palette.GetInterface()->GetEntries(0, 3, 1, &entry), DD_OK);
    EXPECT_EQ(entry.peRed, 0x11);
    EXPECT_EQ(entry.peGreen, 0x22);
    EXPECT_EQ(entry.peBlue, 0x33);
}

TEST_F(DirectDrawSurfaceTest, PaletteSizesOtherThanTwoFourSixteenOr256AreRefused) {
    CDirectDrawPalette palette;
    // One object is used throughout, so each Initialize also has to replace the palette of the
    // round before.
    for (unsigned count : {2u, 4u, 16u, 256u}) {
        palette.Initialize(count);
        EXPECT_NE(palette.GetInterface(), nullptr) << count;
        EXPECT_EQ(palette.width, count);
    }
    palette.Initialize(0);
    EXPECT_EQ(palette.GetInterface(), nullptr);
    try {
        palette.Initialize(8);
        FAIL() << "no exception";
    } catch (const Vendral::CDirectDrawException& e) {
        // The exception carries the refused size itself as its code, not a DirectDraw error.
        EXPECT_EQ(e.m_code, 8);
        EXPECT_STREQ(e.what(), "");
    }
}

} // namespace
