/*
 * Tests the conversion between engine pixel formats and DirectDraw descriptions, then the
 * registry: version probe, driver list, driver selection and display check. The conversion tests
 * are plain tables and need no display. The registry tests run inside a display scope whose
 * capabilities are changed before a driver is selected, because the selection reads the modes.
 * Leaks are caught by comparing the number of live DirectDraw objects before and after a call.
 */
#include "engine/display/DirectXRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/Direct3D.h"
#include "engine/display/DirectDraw.h"
#include "engine/display/DirectDrawPixelFormat.h"
#include "engine/display/Exception.h"
#include "engine/display/testing/DisplayTestSupport.h"

namespace {

CPixelFormat FormatOf(PixelFormatId id) {
    CPixelFormat format;
    format.FromId(id);
    return format;
}

// Fills the description by position. DirectDraw overlays several meanings on the same fields, so
// for a depth-stencil format r is the stencil bit count, g the depth mask and b the stencil mask.
DDPIXELFORMAT Ddpf(DWORD flags, DWORD bits, DWORD r = 0, DWORD g = 0, DWORD b = 0, DWORD a = 0) {
    DDPIXELFORMAT ddpf{};
    ddpf.dwSize = sizeof(DDPIXELFORMAT);
    ddpf.dwFlags = flags;
    ddpf.dwRGBBitCount = bits;
    ddpf.dwRBitMask = r;
    ddpf.dwGBitMask = g;
    ddpf.dwBBitMask = b;
    ddpf.dwRGBAlphaBitMask = a;
    return ddpf;
}

TEST(DirectDrawPixelFormatTest, EngineFormatsBecomeDirectDrawDescriptions) {
    struct Case {
        const char* what;
        CPixelFormat format;
        DDPIXELFORMAT expected;
    };
    CPixelFormat depth;
    // Stored in 32 bits, but the expected depth is 24, the number of bits set in the mask
    // 0xFFFFFF00.
    depth.Set(32, PixelFormatDepth, 0, 0, 0, 0, 0xFFFFFF00);
    CPixelFormat fourCC;
    // The code passes through unchanged, with no bit count and no masks.
    fourCC.Set(0, PixelFormatFourCC, 0x31545844, 0, 0, 0, 0);
    DDPIXELFORMAT fourCCExpected = Ddpf(DDPF_FOURCC, 0);
    fourCCExpected.dwFourCC = 0x31545844;
    // Stencil bits in the red mask, depth bits in the alpha mask: both land in their own slots.
    DDPIXELFORMAT d24s8 = Ddpf(DDPF_ZBUFFER | DDPF_STENCILBUFFER, 24, 8, 0x00FFFFFF, 0xFF000000);
    const Case cases[] = {
        {"r5g6b5", FormatOf(PixelFormatId::R5G6B5), Ddpf(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F)},
        {"a1r5g5b5", FormatOf(PixelFormatId::A1R5G5B5),
         Ddpf(DDPF_RGB | DDPF_ALPHAPIXELS, 16, 0x7C00, 0x03E0, 0x001F, 0x8000)},
        {"depth 0xFFFFFF00", depth, Ddpf(DDPF_ZBUFFER, 24, 0, 0xFFFFFF00)},
        {"palette8", FormatOf(PixelFormatId::Palette8), Ddpf(DDPF_RGB | DDPF_PALETTEINDEXED8, 8)},
        {"palette4", FormatOf(PixelFormatId::Palette4), Ddpf(DDPF_RGB | DDPF_PALETTEINDEXED4, 4)},
        {"l8", FormatOf(PixelFormatId::L8), Ddpf(DDPF_LUMINANCE, 8, 0xFF)},
        {"fourCC", fourCC, fourCCExpected},
        {"s8d24", FormatOf(PixelFormatId::S8D24), d24s8},
    };
    // Fields are compared one by one, so a failure names both the row and the field.
    for (const Case& c : cases) {
        DDPIXELFORMAT got = PixelFormatToDDPF(c.format);
        EXPECT_EQ(got.dwSize, 32u) << c.what;
        EXPECT_EQ(got.dwFlags, c.expected.dwFlags) << c.what;
        EXPECT_EQ(got.dwFourCC, c.expected.dwFourCC) << c.what;
        EXPECT_EQ(got.dwRGBBitCount, c.expected.dwRGBBitCount) << c.what;
        EXPECT_EQ(got.dwRBitMask, c.expected.dwRBitMask) << c.what;
        EXPECT_EQ(got.dwGBitMask, c.expected.dwGBitMask) << c.what;
        EXPECT_EQ(got.dwBBitMask, c.expected.dwBBitMask) << c.what;
        EXPECT_EQ(got.dwRGBAlphaBitMask, c.expected.dwRGBAlphaBitMask) << c.what;
    }
}

TEST(DirectDrawPixelFormatTest, DirectDrawDescriptionsBecomeEngineFormats) {
    struct Case {
        const char* what;
        DDPIXELFORMAT ddpf;
        CPixelFormat expected;
    };
    CPixelFormat palette8;
    // All masks are zero: the matching row passes 1, 2, 3 and 4 as masks and they must be dropped.
    palette8.Set(8, PixelFormatPalette, 0, 0, 0, 0, 0);
    CPixelFormat zPixels;
    // The description gives no depth mask, yet the expected one is 0xFFFF, covering all 16 bits.
    zPixels.Set(16, PixelFormatRgb | PixelFormatDepth, 0, 0xF800, 0x07E0, 0x001F, 0xFFFF);
    CPixelFormat bump;
    // The luminance mask 0xFF arrives in the red slot and is expected in the blue one.
    bump.Set(16, PixelFormatBumpDuDv | PixelFormatLuminance, 0, 0, 0, 0xFF, 0);
    DDPIXELFORMAT bumpLuminance = Ddpf(DDPF_BUMPLUMINANCE | DDPF_LUMINANCE, 16, 0xFF);
    CPixelFormat stencil;
    // The reverse of the mapping above: the stencil mask 0xFF000000 goes to the red slot and the
    // depth mask 0x00FFFFFF to the alpha slot, while the stencil bit count of 8 is not kept.
    stencil.Set(32, PixelFormatStencil | PixelFormatDepth, 0, 0xFF000000, 0, 0, 0x00FFFFFF);
    const Case cases[] = {
        {"r5g6b5", Ddpf(DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F), FormatOf(PixelFormatId::R5G6B5)},
        {"x8r8g8b8", Ddpf(DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF), FormatOf(PixelFormatId::X8R8G8B8)},
        {"a8r8g8b8", Ddpf(DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
         FormatOf(PixelFormatId::A8R8G8B8)},
        // A palette format keeps no masks, whatever else the description carries.
        {"palette8 with masks", Ddpf(DDPF_PALETTEINDEXED8 | DDPF_RGB | DDPF_ALPHAPIXELS, 8, 1, 2, 3, 4),
         palette8},
        {"z pixels", Ddpf(DDPF_RGB | DDPF_ZPIXELS, 16, 0xF800, 0x07E0, 0x001F), zPixels},
        {"bump luminance", bumpLuminance, bump},
        {"d24s8", Ddpf(DDPF_ZBUFFER | DDPF_STENCILBUFFER, 32, 8, 0x00FFFFFF, 0xFF000000), stencil},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(DDPFToPixelFormat(c.ddpf).Equals(c.expected)) << c.what;
}

// Only the identifier is compared, which the conversion has to find again from the flags, bit
// count and masks.
TEST(DirectDrawPixelFormatTest, DisplayFormatsSurviveTheRoundTrip) {
    for (PixelFormatId id : {PixelFormatId::R5G5B5, PixelFormatId::R5G6B5, PixelFormatId::B5G6R5,
                             PixelFormatId::X8R8G8B8, PixelFormatId::A8R8G8B8, PixelFormatId::Palette8})
        EXPECT_EQ(DDPFToPixelFormat(PixelFormatToDDPF(FormatOf(id))).GetId(), id) << static_cast<int>(id);
}

class DirectXRegistryTest : public ::testing::Test {
protected:
    // Declared first because the reference below is initialised from it.
    CDisplayTestScope scope;
    CHeadlessDisplay& display = *scope.Headless();
};

TEST_F(DirectXRegistryTest, TheStandInReportsDirectX7) {
    std::uint32_t version = 0;
    std::uint32_t platform = 0;
    // Compared with the count beforehand, not with zero, so the check concerns only what the probe
    // itself took.
    int before = HostLiveDirectDrawObjects();
    GetDirectXVersion(version, platform);
    EXPECT_EQ(version, kDirectX7);
    EXPECT_EQ(HostLiveDirectDrawObjects(), before) << "the probe releases what it took";
}

TEST_F(DirectXRegistryTest, ThePrimaryDriverIsListedOnceWithoutGuid) {
    auto first = CDirectDraw::EnumerateDrivers();
    ASSERT_NE(first, CDirectDraw::DriversEnd());
    EXPECT_EQ(first->name, "display");
    EXPECT_EQ(first->description, "Primary Display Driver");
    EXPECT_FALSE(first->guid.has_value());
    EXPECT_EQ(first->hardwareCaps.dwSize, 380u);
    EXPECT_EQ(first->emulationCaps.dwSize, 380u);
    EXPECT_TRUE(first->hardwareCaps.dwCaps2 & DDCAPS2_CANRENDERWINDOWED);
    EXPECT_EQ(std::next(first), CDirectDraw::DriversEnd());
    // Enumerated once: a second call gives the same list.
    EXPECT_EQ(CDirectDraw::EnumerateDrivers(), first);
    EXPECT_EQ(std::distance(CDirectDraw::EnumerateDrivers(), CDirectDraw::DriversEnd()), 1);
}

TEST_F(DirectXRegistryTest, SelectingTheDriverListsItsModesAndDirect3DWithoutDevices) {
    // Two of the modes differ only in refresh rate, and both are expected as rows of their own.
    display.MutableCapabilities().modes = {HostMode565(640, 480, 60), HostMode565(640, 480, 75),
                                           HostMode555(800, 600)};
    // A reference into the registry's list, so the selected driver can be compared by address.
    const DriverRecord& driver = *CDirectDraw::EnumerateDrivers();
    CDirectDraw::Driver(driver);
    EXPECT_EQ(CDirectDraw::GetDriver(), &driver);
    ASSERT_NE(CDirectDraw::GetInterface(), nullptr);
    ASSERT_NE(CDirect3D::GetInterface(), nullptr);
    EXPECT_TRUE(CDirect3D::GetDevices().empty());
    EXPECT_EQ(CDirect3D::GetDevice(), nullptr);

    std::vector<std::string> modes;
    for (const DisplayModeRecord& mode : CDirectDraw::GetDisplayModes())
        modes.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height) + " " +
                        std::to_string(static_cast<int>(mode.format.GetId())));
    // The trailing number is the format's identifier: 138 for the two 5-6-5 modes and 136 for the
    // 5-5-5 mode.
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480 138", "640x480 138", "800x600 136"}));

    // Selecting again releases the first DirectDraw object before making the next.
    int live = HostLiveDirectDrawObjects();
    // The second selection must replace, not add: the object count stays equal and there are still
    // three modes, not six.
    CDirectDraw::Driver(driver);
    EXPECT_EQ(HostLiveDirectDrawObjects(), live);
    EXPECT_EQ(CDirectDraw::GetDisplayModes().size(), 3u);

    DirectXReleaseAll();
    EXPECT_EQ(CDirectDraw::GetInterface(), nullptr);
    EXPECT_EQ(CDirect3D::GetInterface(), nullptr);
    EXPECT_EQ(HostLiveDirectDrawObjects(), 0);
}

TEST_F(DirectXRegistryTest, CheckDisplayLogsEachFifteenAndSixteenBitModeOfTheScreenSize) {
    display.MutableCapabilities().modes = {HostMode565(800, 600, 60),
                                           HostMode565(800, 600, 85),
                                           HostMode555(800, 600),
                                           HostMode565(640, 480),
                                           // Blue in the high bits.
                                           {800, 600, 16, 0x001F, 0x07E0, 0xF800, 60},
                                           {800, 600, 16, 0x001F, 0x03E0, 0x7C00, 60},
                                           {800, 600, 32, 0xFF0000, 0xFF00, 0xFF, 60}};
    // Capturing starts before the check, which writes its lines while it runs.
    CLogCapture log;
    ASSERT_TRUE(CheckDisplay("display"));
    // Five of the seven modes are logged, two lines each and in list order. The 640 x 480 mode has
    // the wrong size and the 32-bit mode has no format line; the 60 and 85 Hz modes both appear.
    EXPECT_EQ(log.LinesStartingWith({"Resolution", "Pixel"}),
              (std::vector<std::string>{"Resolution : 800 600", "Pixel format rgb565", "Resolution : 800 600",
                                        "Pixel format rgb565", "Resolution : 800 600", "Pixel format rgb555",
                                        "Resolution : 800 600", "Pixel format bgr565", "Resolution : 800 600",
                                        "Pixel format bgr555"}));
    EXPECT_NE(CDirectDraw::GetInterface(), nullptr);

    // The game's smaller layout looks for its own size.
    SetCheckDisplayScreenSize(640, 480);
    // A fresh capture, so the ten lines of the first check are not counted. Only one mode is 640 x
    // 480, which leaves a single pair.
    CLogCapture small;
    ASSERT_TRUE(CheckDisplay("display"));
    EXPECT_EQ(small.LinesStartingWith({"Resolution", "Pixel"}),
              (std::vector<std::string>{"Resolution : 640 480", "Pixel format rgb565"}));
}

TEST_F(DirectXRegistryTest, CheckDisplayRefusesAnUnknownDriver) {
    EXPECT_FALSE(CheckDisplay("secondary"));
    // The name is looked up before anything is selected, so a refusal leaves neither a driver nor
    // a DirectDraw object behind.
    EXPECT_EQ(CDirectDraw::GetDriver(), nullptr);
    EXPECT_EQ(CDirectDraw::GetInterface(), nullptr);
}

TEST_F(DirectXRegistryTest, CheckDisplayWantsDirectX7BeforeLookingAtDrivers) {
    // The highest value the probe can give below DirectX 7; passing it to the reset stores it, so
    // no probe runs.
    DirectXRegistryReset(0x601);
    EXPECT_FALSE(CheckDisplay("display"));
    // Shows the order of the steps: the version is refused before the drivers are even listed.
    EXPECT_FALSE(DirectXRegistry().driversEnumerated);
    EXPECT_EQ(CDirectDraw::GetInterface(), nullptr);
}

} // namespace
