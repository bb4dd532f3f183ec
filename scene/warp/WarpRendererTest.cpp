/*
 * Checks that the renderer's setters leave the right values in gRasterState and that SelectVariant
 * installs the right routines for each processor kind and surface layout. The raster state is
 * global, so the fixture resets it around each test, and loops over case tables reset it again per
 * case. Many tests first plant odd values in the state, so that a field left alone can be told
 * from one written with a plausible result. The chooser table drives two tests: one runs its rows
 * through a real renderer, the other checks that the rows cover all names and spans.
 */
#include "scene/warp/WarpRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/DebugLog.h"
#include "engine/platform/Processor.h"
#include "host/DebugOutput.h"
#include "scene/warp/WarpVariants.h"
#include "scene/warp/testing/WarpTestSupport.h"

namespace {

constexpr std::uint32_t kFpu = kCpuFpu;
// Includes the FPU bit, so a word built on it would fall back to P5, not C, if the MMX test were
// missed.
constexpr std::uint32_t kMmx = kCpuFpu | kCpuMmx;
constexpr std::uint32_t kCmov = kCpuConditionalMove;

// The reset before a test guards against state left by others; the one after it drops pointers to
// images that lived on the test's stack.
class WarpRendererTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRasterState(); }
    void TearDown() override { ResetRasterState(); }
};

// Runs each word through the static decision and through the two-argument setter, so the two can't
// drift apart. Passing amdLeaf explicitly keeps the result independent of the machine's own
// vendor.
TEST_F(WarpRendererTest, KindFollowsTheFeatureWordAndItsLeaf) {
    struct Case {
        std::uint32_t word;
        bool amdLeaf;
        WarpCpuKind kind;
    };
    const Case cases[] = {
        {0, false, WarpCpuKind::C},
        {kFpu, false, WarpCpuKind::P5},
        {kFpu | kCpu3DNow, false, WarpCpuKind::P5}, // bit 31 of the standard leaf is not 3DNow!
        {kMmx, false, WarpCpuKind::MMX},
        {kMmx | kCmov, false, WarpCpuKind::PII},
        {kMmx | kCmov | kCpuSse | kCpuSse2, false, WarpCpuKind::PIV},
        {kMmx | kCmov | kCpuSse2 | kCpu3DNow, false, WarpCpuKind::PIV},
        {kMmx | kCpu3DNow, true, WarpCpuKind::K63D},
        {kFpu | kCmov | kCpu3DNow, true, WarpCpuKind::K7}, // 3DNow! and cmov without MMX
        {kMmx | kCmov | kCpu3DNow, true, WarpCpuKind::K7},
        {kMmx | kCmov, true, WarpCpuKind::PII}, // an AMD word without 3DNow!
        {kFpu, true, WarpCpuKind::P5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CWarpRenderer::CpuKindFromFeatures(c.word, c.amdLeaf), c.kind)
            << std::hex << c.word << " amd " << c.amdLeaf;
        // The starting kind is C, so in the other rows a setter that did nothing would be noticed.
        CWarpRenderer renderer(WarpCpuKind::C);
        renderer.SetCpuKind(c.word, c.amdLeaf);
        EXPECT_EQ(renderer.CpuKind(), c.kind);
    }
}

// Sets or clears one environment variable for a scope.
class CEnvironmentScope {
public:
    // The old value has to be read before the variable is changed, and it is copied into a string
    // because setenv or unsetenv may invalidate the pointer getenv returned.
    CEnvironmentScope(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores the variable even when a failed assertion leaves the scope early, so a forced kind
    // can't leak into later tests.
    ~CEnvironmentScope() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass the constant
    // kWarpCpuVariable.
    const char* m_name;
    // Empty means the variable did not exist, which the destructor restores by unsetting it; a
    // variable that was set to empty text is held as an empty string instead.
    std::optional<std::string> m_old;
};

// The lower-case entries "mmx" and "k7" check that the lookup ignores case.
TEST_F(WarpRendererTest, EnvironmentForcesTheKind) {
    const struct {
        const char* text;
        WarpCpuKind kind;
    } names[] = {{"C", WarpCpuKind::C},     {"P5", WarpCpuKind::P5},     {"mmx", WarpCpuKind::MMX},
                 {"PII", WarpCpuKind::PII}, {"K63D", WarpCpuKind::K63D}, {"k7", WarpCpuKind::K7},
                 {"PIV", WarpCpuKind::PIV}};
    for (const auto& n : names) {
        // The scope has to be alive when the temporary renderer is built, because the variable is
        // read only in the constructor.
        CEnvironmentScope env(kWarpCpuVariable, n.text);
        EXPECT_EQ(CWarpRenderer().CpuKind(), n.kind) << n.text;
    }
}

// Covers both ways to reach the processor query: an unknown name, which is logged, and an unset
// variable. The overridden feature word makes the expected kind the same on any machine.
TEST_F(WarpRendererTest, UnknownForcedKindIsLoggedAndTheProcessorDecides) {
    std::vector<std::string> lines;
    // The sink refers to the local vector, so it must be removed before the function returns.
    HostSetDebugOutputSink([&](const std::string& text) { lines.push_back(text); });
    DebugLogOpen(nullptr, false, true);
    // With no feature bits the decision falls to C. A renderer that took "Z80" for some known kind
    // other than C would show here.
    OverrideProcessorFeatures(0);
    {
        CEnvironmentScope env(kWarpCpuVariable, "Z80");
        EXPECT_EQ(CWarpRenderer().CpuKind(), WarpCpuKind::C);
    }
    {
        CEnvironmentScope env(kWarpCpuVariable, nullptr);
        // The word changes to FPU only, so P5 proves that the features are asked for again by each
        // new renderer. The vendor doesn't matter, as the 3DNow! bit is not set.
        OverrideProcessorFeatures(kFpu);
        EXPECT_EQ(CWarpRenderer().CpuKind(), WarpCpuKind::P5);
    }
    // Logging and sink are switched off before the assertions, since a failing ASSERT returns at
    // once and would skip the clean-up.
    DebugLogOpen(nullptr, false, false);
    HostSetDebugOutputSink({});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              "Erreur ( CWarpRenderer \\ CWarpRenderer ) : BELVARENNE_WARP_CPU inconnu : Z80\n");
}

// Separates two words that are easily confused: the shared Mode starts with all bits set, while
// the renderer's own mode word starts at zero because nothing is bound.
TEST_F(WarpRendererTest, NewRendererHasEmptySlotsAndAllModeBits) {
    // Two slots are filled beforehand, so finding them null shows that the constructor cleared
    // them and not just the fixture.
    gRasterState.SetupRoutine = &CWarpRenderer::DrawPolygonC;
    gRasterState.SpanRoutine = &CWarpRenderer::SpanC16;
    CWarpRenderer renderer(WarpCpuKind::PII);
    EXPECT_EQ(gRasterState.SetupRoutine, nullptr);
    EXPECT_EQ(gRasterState.EdgeRoutine, nullptr);
    EXPECT_EQ(gRasterState.SpanRoutine, nullptr);
    EXPECT_EQ(gRasterState.variantName, nullptr);
    EXPECT_EQ(gRasterState.Mode, 0xFFFFFFFFu);
    EXPECT_EQ(renderer.ModeWord(), 0u);
    EXPECT_FALSE(renderer.MaskedZ());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(renderer.Clip()[i], 0);
}

// The four numbers differ, so a mix-up in the unusual order of top, bottom, right, left would be
// caught. Bottom 99 and right 199 become 100 and 200 in the shared state, while top 10 and left 20
// stay as given.
TEST_F(WarpRendererTest, SetClipFillsEveryCopyAndClearsMaskedZ) {
    CWarpRenderer renderer(WarpCpuKind::PII);
    // Set before SetClip on purpose: the clip call is expected to turn it off again.
    renderer.SetMaskedZ(true);
    const std::int32_t rect[4] = {10, 99, 199, 20};
    renderer.SetClip(rect);
    const RasterState& s = gRasterState;
    EXPECT_FALSE(renderer.MaskedZ());
    EXPECT_EQ(renderer.Clip()[0], 10);
    EXPECT_EQ(renderer.Clip()[3], 20);
    EXPECT_EQ(s.ClipTop, 10);
    EXPECT_EQ(s.ClipBottom, 100);
    EXPECT_EQ(s.ClipLeftInt, 20);
    EXPECT_EQ(s.ClipLeft, 20.0f);
    EXPECT_EQ(s.ClipRight, 200);
    EXPECT_EQ(s.ClipXPair[0], 200.0f);
    EXPECT_EQ(s.ClipXPair[1], -20.0f);
}

// Follows each target format through the mode bit, the target code and the filter fields. For
// R5G5B5 the green mask 0x03E0 is doubled to 0x03E003E0 and the red shift is 5 + 5 = 10, against
// 11 for R5G6B5.
TEST_F(WarpRendererTest, SetTargetKeepsFilterFieldsAndTargetCode) {
    struct Case {
        PixelFormatId format;
        std::uint8_t code;
        std::uint32_t masks[2];
        std::uint64_t redShift;
    };
    // Stands for a red shift that SetTarget must not write; only 16-bit targets set that field.
    constexpr std::uint64_t kUnchanged = 77;
    const Case cases[] = {
        {PixelFormatId::R5G6B5, kWarpTarget565, {0x001F001F, 0x07E007E0}, 11},
        {PixelFormatId::R5G5B5, kWarpTarget16, {0x001F001F, 0x03E003E0}, 10},
        {PixelFormatId::R8G8B8, kWarpTarget24, {0x00FF00FF, 0x00FF00FF}, kUnchanged},
        {PixelFormatId::X8R8G8B8, kWarpTarget32, {0x00FF00FF, 0x00FF00FF}, kUnchanged},
        {PixelFormatId::Palette8, kWarpTarget8, {1, 2}, kUnchanged},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        // The values 1 and 2 are what the 8-bit row expects to find again, since that format
        // leaves both filter masks alone.
        gRasterState.filterMasks[0] = 1;
        gRasterState.filterMasks[1] = 2;
        gRasterState.filterRedShift = kUnchanged;
        CWarpRenderer renderer(WarpCpuKind::K7);
        CWarpTestImage target(4, 4, c.format);
        renderer.SetTarget(&target);
        const RasterState& s = gRasterState;
        EXPECT_EQ(s.TargetImage, &target);
        EXPECT_EQ(renderer.ModeWord() & kWarpModeTarget, kWarpModeTarget);
        EXPECT_EQ(renderer.TargetCode(), c.code);
        // 64 is the value of K7 in the low byte, with the target code above it; for R5G6B5 that is
        // 0x40 | 4 << 8 = 0x440.
        EXPECT_EQ(renderer.TargetFlags(), 64u | std::uint32_t{c.code} << 8);
        EXPECT_EQ(s.filterMasks[0], c.masks[0]) << static_cast<int>(c.format);
        EXPECT_EQ(s.filterMasks[1], c.masks[1]);
        EXPECT_EQ(s.filterRedShift, c.redShift);
        renderer.SetTarget(nullptr);
        EXPECT_EQ(renderer.ModeWord() & kWarpModeTarget, 0u);
        EXPECT_EQ(s.TargetImage, nullptr);
    }
}

// The Z buffer is represented by two bits, 0x6, which have to come and go together for the
// chooser's exact comparison to work.
TEST_F(WarpRendererTest, SetZBufferSetsAndClearsBothBits) {
    CWarpRenderer renderer(WarpCpuKind::C);
    CWarpTestImage z(4, 4, PixelFormatId::D16);
    renderer.SetZBuffer(&z);
    EXPECT_EQ(renderer.ModeWord(), kWarpModeZBuffer);
    EXPECT_EQ(renderer.ZBuffer(), &z);
    renderer.SetZBuffer(nullptr);
    EXPECT_EQ(renderer.ModeWord(), 0u);
}

// The same 512 x 128 face is bound for each kind. The portable kinds scale by 2^8, so the width
// gives 131072; the others scale by 2^21, giving 2^30 for the width and 2^28 for the height, with
// a word shift of 6.
TEST_F(WarpRendererTest, TextureFieldsPerKind) {
    struct Case {
        WarpCpuKind kind;
        float scaleU, scaleV;
        std::uint64_t wordShift;
    };
    constexpr std::uint64_t kUnchanged = 99;
    const Case cases[] = {
        {WarpCpuKind::C, 512 * 256.0f, 128 * 256.0f, kUnchanged},
        {WarpCpuKind::P5, 512 * 256.0f, 128 * 256.0f, kUnchanged},
        {WarpCpuKind::MMX, 512 * 2097152.0f, 128 * 2097152.0f, 6},
        {WarpCpuKind::PII, 512 * 2097152.0f, 128 * 2097152.0f, 6},
        {WarpCpuKind::K63D, 512 * 2097152.0f, 128 * 2097152.0f, 6},
        {WarpCpuKind::K7, 512 * 2097152.0f, 128 * 2097152.0f, 6},
        {WarpCpuKind::PIV, 512 * 2097152.0f, 128 * 2097152.0f, 6},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        // Planted so that the C and P5 rows can show that portable coordinates leave the word
        // shift untouched.
        gRasterState.textureWordShift = kUnchanged;
        CWarpRenderer renderer(c.kind);
        CWarpTestImage face(512, 128, PixelFormatId::R5G6B5);
        renderer.SetTexture(&face);
        const RasterState& s = gRasterState;
        EXPECT_EQ(s.TextureBase, face.pixels);
        EXPECT_EQ(s.TexScaleU, c.scaleU) << static_cast<int>(c.kind);
        EXPECT_EQ(s.TexScaleV, c.scaleV);
        EXPECT_EQ(s.textureWordShift, c.wordShift);
        EXPECT_EQ(s.TexturePitch, face.pitch);
        // Built the same way as in the renderer: the low 16 bits of the pitch over a constant 1.
        // Both entries of the pair array hold the same word.
        const std::uint32_t pair = static_cast<std::uint32_t>(face.pitch) << 16 | 1;
        EXPECT_EQ(s.texturePitchPair[0], pair);
        EXPECT_EQ(s.texturePitchPair[1], pair);
        // The last of 128 rows is row 127, counted in texels because the image pitch is.
        EXPECT_EQ(s.textureLastRow, 127 * face.pitch);
        EXPECT_EQ(s.textureWidth, 512);
        EXPECT_EQ(s.textureHeight, 128);
        // A 16-bit face sets the texture bit without the 32-bit one, and the empty target adds
        // nothing to the word.
        EXPECT_EQ(renderer.ModeWord(), kWarpModeTexture);
    }
}

// A size that is no power of two shows how the word kinds round up: 300 uses 2^(31 - 9) = 4194304
// and 100 uses 2^(31 - 7) = 16777216. The shift 16 - 9 = 7 comes from the width alone. The
// portable kinds keep the plain factor 256.
TEST_F(WarpRendererTest, DepthTextureFieldsPerKind) {
    struct Case {
        WarpCpuKind kind;
        float scaleU, scaleV;
        std::uint64_t wordShift;
    };
    constexpr std::uint64_t kUnchanged = 99;
    // 300 x 100 texels: the next powers of two are 512 (2^9) and 128 (2^7).
    const Case cases[] = {
        {WarpCpuKind::C, 300 * 256.0f, 100 * 256.0f, kUnchanged},
        {WarpCpuKind::P5, 300 * 256.0f, 100 * 256.0f, kUnchanged},
        {WarpCpuKind::MMX, 300 * 4194304.0f, 100 * 16777216.0f, 7},
        {WarpCpuKind::PIV, 300 * 4194304.0f, 100 * 16777216.0f, 7},
        {WarpCpuKind::K63D, 300 * 4194304.0f, 100 * 16777216.0f, 7},
    };
    for (const Case& c : cases) {
        ResetRasterState();
        gRasterState.textureWordShift = kUnchanged;
        // Only a colour texture has its last row recorded, so this value has to survive the
        // binding of a depth texture.
        gRasterState.textureLastRow = -5;
        CWarpRenderer renderer(c.kind);
        CWarpTestImage depth(300, 100, PixelFormatId::D32);
        renderer.SetTexture2(&depth);
        const RasterState& s = gRasterState;
        EXPECT_EQ(s.depthTexturePixels, depth.pixels);
        // The depth pixels go to a pointer of their own, so the colour base stays null after the
        // reset.
        EXPECT_EQ(s.TextureBase, nullptr);
        EXPECT_EQ(s.TexScaleU, c.scaleU) << static_cast<int>(c.kind);
        EXPECT_EQ(s.TexScaleV, c.scaleV);
        EXPECT_EQ(s.textureWordShift, c.wordShift);
        EXPECT_EQ(s.textureLastRow, -5);
        EXPECT_EQ(s.TexturePitch, depth.pitch);
        EXPECT_EQ(renderer.ModeWord(), kWarpModeDepth32);
    }
}

// Rebinding without unbinding first must not leave bits of the previous format behind, or the mode
// word would match none of the chooser's three layouts.
TEST_F(WarpRendererTest, TextureSettersClearBitsThatNoLongerApply) {
    CWarpRenderer renderer(WarpCpuKind::PII);
    CWarpTestImage texture32(8, 8, PixelFormatId::X8R8G8B8);
    CWarpTestImage texture16(8, 8, PixelFormatId::R5G6B5);
    CWarpTestImage depth32(8, 8, PixelFormatId::D32);
    CWarpTestImage depth16(8, 8, PixelFormatId::D16);

    renderer.SetTexture(&texture32);
    EXPECT_EQ(renderer.ModeWord(), kWarpModeTexture | kWarpModeTexture32);
    renderer.SetTexture(&texture16);
    EXPECT_EQ(renderer.ModeWord(), kWarpModeTexture);
    // Binds 32-bit texels again so that the unbinding that follows has both texture bits to clear.
    renderer.SetTexture(&texture32);
    renderer.SetTexture(nullptr);
    EXPECT_EQ(renderer.ModeWord(), 0u);

    renderer.SetTexture2(&depth32);
    EXPECT_EQ(renderer.ModeWord(), kWarpModeDepth32);
    // Going straight from 32-bit to 16-bit depth swaps 0x2000 for 0x10; the two depth bits are not
    // meant to be set together.
    renderer.SetTexture2(&depth16);
    EXPECT_EQ(renderer.ModeWord(), kWarpModeDepth16);
    renderer.SetTexture2(nullptr);
    EXPECT_EQ(renderer.ModeWord(), 0u);
}

// Shows that Begin turns pixel pitches into byte strides and keeps their sign: 3 bytes times -14
// pixels is -42 for the target, and 4 bytes times 26 pixels is 104 for the Z buffer.
TEST_F(WarpRendererTest, BeginTakesAddressesAndByteStrides) {
    CWarpRenderer renderer(WarpCpuKind::C);
    CWarpTestImage target(10, 6, PixelFormatId::R8G8B8, 2, true);
    CWarpTestImage z(10, 6, PixelFormatId::D32);
    renderer.SetTarget(&target);
    renderer.SetZBuffer(&z);
    // Comes after both setters because Begin copies addresses from whatever is bound at that
    // moment.
    renderer.BeginDraw();
    const RasterState& s = gRasterState;
    EXPECT_TRUE(renderer.Begun());
    EXPECT_EQ(s.ColorBase, target.pixels);
    EXPECT_EQ(s.ColorPitch, -3 * 14);
    EXPECT_EQ(s.ZBase, z.pixels);
    EXPECT_EQ(s.ZPitch, 4 * 26);
    EXPECT_EQ(s.ZImage, &z);
    renderer.EndDraw();
    EXPECT_FALSE(renderer.Begun());
    // Refreshing the buffers is the same call as Begin, so it also marks the renderer as begun,
    // and the test ends it again.
    renderer.UpdateBuffers();
    EXPECT_TRUE(renderer.Begun());
    renderer.End();
}

// What the chooser is expected to install: a family, a span and a name, or nothing.
struct Expected {
    WarpFamily family;
    WarpSpan span;
    // True only if the variant has a masked walker and the case asks for it; asking alone is not
    // enough.
    bool masked;
    const char* name;
};

enum class Layout { Mode16, ModeZ, Mode32 };

// One row holds the inputs of a choice and its outcome. The kind is given as a feature word with
// its leaf, not as an enumerator, so the path from processor bits to routine is tested as a whole.
struct ChooserCase {
    std::uint32_t word;
    bool amdLeaf;
    Layout layout;
    bool bilinear, copyDepth, target32, z32, maskedZ;
    // An empty value means that the combination is unsupported and that only the setup slot may
    // change.
    std::optional<Expected> expected;
};

// Surfaces for each layout, bound in the panorama's order.
class CChooserSurfaces {
public:
    // Call this after the kind is set, since the texture scales depend on it, and before
    // SetMaskedZ, since the clip call clears that flag. The renderer keeps pointers to the images,
    // so this object must live as long as they are used.
    void Bind(CWarpRenderer& renderer, Layout layout, bool target32, bool z32) {
        const std::int32_t clip[4] = {0, 7, 7, 0};
        renderer.SetClip(clip);
        switch (layout) {
        // Target bit 0x20 and texture bit 0x8 make the word 0x28. The null calls matter when a
        // renderer is reused, as a leftover surface would spoil the match.
        case Layout::Mode16:
            renderer.SetTarget(&m_target16);
            renderer.SetZBuffer(nullptr);
            renderer.SetTexture(&m_texture16);
            renderer.SetTexture2(nullptr);
            break;
        // Two Z bits and the 32-bit depth bit make 0x2006. The target has to be absent, or its
        // 0x20 would be added.
        case Layout::ModeZ:
            renderer.SetTarget(nullptr);
            renderer.SetZBuffer(z32 ? &m_z32 : &m_z16);
            renderer.SetTexture(nullptr);
            renderer.SetTexture2(&m_depth);
            break;
        // Texture bits 0x4008 and the target bit make 0x4028 for both targets; the 24-bit and
        // 32-bit ones are told apart by the target's format, not by the mode word.
        case Layout::Mode32:
            renderer.SetTarget(target32 ? &m_target32 : &m_target24);
            renderer.SetZBuffer(nullptr);
            renderer.SetTexture(&m_texture32);
            renderer.SetTexture2(nullptr);
            break;
        }
    }

private:
    CWarpTestImage m_target16{8, 8, PixelFormatId::R5G6B5};
    CWarpTestImage m_target24{8, 8, PixelFormatId::R8G8B8};
    CWarpTestImage m_target32{8, 8, PixelFormatId::X8R8G8B8};
    CWarpTestImage m_z16{8, 8, PixelFormatId::D16};
    CWarpTestImage m_z32{8, 8, PixelFormatId::D32};
    CWarpTestImage m_texture16{8, 8, PixelFormatId::R5G6B5};
    CWarpTestImage m_texture32{8, 8, PixelFormatId::X8R8G8B8};
    // 32-bit in both Z cases: a 16-bit depth texture would set 0x10 instead of 0x2000 and select
    // nothing, so only the Z buffer's depth varies.
    CWarpTestImage m_depth{8, 8, PixelFormatId::D32};
};

constexpr std::uint32_t kWordC = 0;
constexpr std::uint32_t kWordP5 = kFpu;
constexpr std::uint32_t kWordMMX = kMmx;
// Conditional move is what lifts an MMX word to PII; adding SSE2 on top of that makes the PIV
// word.
constexpr std::uint32_t kWordPII = kMmx | kCmov;
constexpr std::uint32_t kWordPIV = kMmx | kCmov | kCpuSse | kCpuSse2;
// Gives K63D only together with amdLeaf set, and the same holds for the K7 word, so their rows
// pass true in the second column.
constexpr std::uint32_t kWordK63D = kMmx | kCpu3DNow;
constexpr std::uint32_t kWordK7 = kMmx | kCmov | kCpu3DNow;

constexpr auto P = WarpFamily::Portable;
constexpr auto F5 = WarpFamily::P5;
constexpr auto F2 = WarpFamily::PII;
constexpr auto F6 = WarpFamily::K63D;
using S = WarpSpan;
using L = Layout;

// The rows also record fallbacks. P5 uses portable routines except for 16-bit textures, and MMX
// has nothing for 32-bit texels. K63D ignores the bilinear flag, while K7 borrows PII routines for
// it. The copy flag changes the span only with a 32-bit Z buffer: PII with a 16-bit one still gets
// MMXZ16. Portable rows that ask for masking expect the plain walker. PIV has its own span for
// 16-bit Z and shares the PII ones elsewhere.
const ChooserCase kChooserCases[] = {
    // word, amd, layout, F, A, T32, Z32, K -> family, span, masked walker, name
    {kWordC, false, L::Mode16, false, false, false, false, false, Expected{P, S::C16, false, "warpC"}},
    {kWordC, false, L::Mode16, true, false, false, false, false, Expected{P, S::C16BF, false, "warpC"}},
    {kWordC, false, L::ModeZ, false, false, false, true, true, Expected{P, S::CZ32, false, "warpZC"}},
    {kWordC, false, L::ModeZ, false, false, false, false, false, Expected{P, S::CZ16, false, "warpZC"}},
    {kWordC, false, L::Mode32, true, false, true, false, false, Expected{P, S::C32BF, false, "warp32BFC"}},
    {kWordC, false, L::Mode32, true, false, false, false, false, Expected{P, S::C24BF, false, "warp24BFC"}},
    {kWordC, false, L::Mode32, false, false, true, false, false, Expected{P, S::C32, false, "warp32C"}},
    {kWordC, false, L::Mode32, false, false, false, false, false, Expected{P, S::C24, false, "warp24C"}},

    {kWordP5, false, L::Mode16, false, false, false, false, false, Expected{F5, S::P5, false, "warpP5"}},
    {kWordP5, false, L::Mode16, true, false, false, false, false, Expected{F5, S::P5, false, "warpP5"}},
    {kWordP5, false, L::ModeZ, false, false, false, true, true, Expected{P, S::CZ32, false, "warpZC"}},
    {kWordP5, false, L::Mode32, true, false, true, false, false, Expected{P, S::C32BF, false, "warp32BFC"}},
    {kWordP5, false, L::Mode32, false, false, false, false, false, Expected{P, S::C24, false, "warp24C"}},

    {kWordMMX, false, L::Mode16, false, false, false, false, false, Expected{F5, S::MMX16, false, "warpMMX"}},
    {kWordMMX, false, L::Mode16, true, false, false, false, false, Expected{F5, S::MMX16, false, "warpMMX"}},
    {kWordMMX, false, L::ModeZ, false, false, false, true, false, Expected{F5, S::MMXZ32, false, "warpZMMX"}},
    {kWordMMX, false, L::ModeZ, false, false, false, false, true, Expected{F5, S::MMXZ16, true, "warpZMMX"}},
    {kWordMMX, false, L::Mode32, false, false, true, false, false, std::nullopt},
    {kWordMMX, false, L::Mode32, true, false, false, false, false, std::nullopt},

    {kWordPII, false, L::Mode16, true, false, false, false, false,
     Expected{F2, S::MMX16BF, false, "warp16BFPII"}},
    {kWordPII, false, L::Mode16, false, false, false, false, false,
     Expected{F2, S::MMX16, false, "warp16PII"}},
    {kWordPII, false, L::ModeZ, false, true, false, true, true,
     Expected{F2, S::MMXZ32Copy, true, "warpZPII"}},
    {kWordPII, false, L::ModeZ, false, false, false, true, false, Expected{F2, S::MMXZ32, false, "warpZPII"}},
    {kWordPII, false, L::ModeZ, false, true, false, false, false, Expected{F2, S::MMXZ16, false, "warpZPII"}},
    {kWordPII, false, L::Mode32, true, false, true, false, false,
     Expected{F2, S::PII32BF, false, "warp32BFPII"}},
    {kWordPII, false, L::Mode32, true, false, false, false, false,
     Expected{F2, S::PII24BF, false, "warp24BFPII"}},
    {kWordPII, false, L::Mode32, false, false, true, false, false,
     Expected{F2, S::PII32, false, "warp32PII"}},
    {kWordPII, false, L::Mode32, false, false, false, false, false,
     Expected{F2, S::PII24, false, "warp24PII"}},

    {kWordK63D, true, L::Mode16, true, false, false, false, false,
     Expected{F6, S::K63D16, false, "warpK63D"}},
    {kWordK63D, true, L::ModeZ, false, false, false, true, true, Expected{F6, S::K63DZ32, true, "warpZK63D"}},
    {kWordK63D, true, L::ModeZ, false, false, false, false, false,
     Expected{F6, S::K63DZ16, false, "warpZK63D"}},
    {kWordK63D, true, L::Mode32, true, false, true, false, false,
     Expected{F6, S::K63D32, false, "warp32K63D"}},
    {kWordK63D, true, L::Mode32, false, false, false, false, false,
     Expected{F6, S::K63D24, false, "warp24K63D"}},

    {kWordK7, true, L::Mode16, false, false, false, false, false, Expected{F6, S::K63D16, false, "warpK63D"}},
    {kWordK7, true, L::Mode16, true, false, false, false, false,
     Expected{F2, S::MMX16BF, false, "warpBFPII(OnK7)"}},
    {kWordK7, true, L::ModeZ, true, false, false, true, true, Expected{F6, S::K63DZ32, true, "warpZK63D"}},
    {kWordK7, true, L::Mode32, true, false, true, false, false,
     Expected{F2, S::PII32BF, false, "warp32BFPII"}},
    {kWordK7, true, L::Mode32, true, false, false, false, false,
     Expected{F2, S::PII24BF, false, "warp24BFPII"}},
    {kWordK7, true, L::Mode32, false, false, true, false, false,
     Expected{F6, S::K63D32, false, "warp32K63D"}},
    {kWordK7, true, L::Mode32, false, false, false, false, false,
     Expected{F6, S::K63D24, false, "warp24K63D"}},

    {kWordPIV, false, L::Mode16, true, false, false, false, false,
     Expected{F2, S::MMX16BF, false, "warpBFPII"}},
    {kWordPIV, false, L::Mode16, false, false, false, false, false, Expected{F2, S::MMX16, false, "warpPII"}},
    {kWordPIV, false, L::ModeZ, false, false, false, false, true, Expected{F2, S::PIVZ16, true, "warpZPIV"}},
    {kWordPIV, false, L::ModeZ, false, false, false, true, false, Expected{F2, S::MMXZ32, false, "warpZPII"}},
    {kWordPIV, false, L::ModeZ, false, true, false, true, false,
     Expected{F2, S::MMXZ32Copy, false, "warpZPII"}},
    {kWordPIV, false, L::Mode32, true, false, true, false, false,
     Expected{F2, S::PII32BF, false, "warp32BFPII"}},
    {kWordPIV, false, L::Mode32, false, false, false, false, false,
     Expected{F2, S::PII24, false, "warp24PII"}},
};

// Takes each row through kind, binding and selection in the order a real caller needs, then
// compares the slots with the family and span tables.
TEST_F(WarpRendererTest, ChooserInstallsEachVariant) {
    int index = 0;
    for (const ChooserCase& c : kChooserCases) {
        SCOPED_TRACE("case " + std::to_string(index++));
        ResetRasterState();
        CWarpRenderer renderer(WarpCpuKind::C);
        renderer.SetCpuKind(c.word, c.amdLeaf);
        CChooserSurfaces surfaces;
        surfaces.Bind(renderer, c.layout, c.target32, c.z32);
        // Has to follow Bind, whose clip call would switch the flag off again.
        renderer.SetMaskedZ(c.maskedZ);
        // A previous good choice, so that an empty entry shows what it keeps.
        const RasterRoutine edge = &CWarpRenderer::EdgeWalkC;
        const RasterRoutine span = &CWarpRenderer::SpanCZ16;
        RasterState& s = gRasterState;
        s.SetupRoutine = &CWarpRenderer::DrawPolygonC;
        s.EdgeRoutine = edge;
        s.SpanRoutine = span;
        s.variantName = "previous";
        s.Mode = 12345;

        // The extra bits 0x8000000A belong to neither flag and must not influence the choice.
        renderer.SelectVariant(0x8000000A | (c.bilinear ? kWarpFlagBilinear : 0) |
                               (c.copyDepth ? kWarpFlagCopyDepth : 0));
        // For unsupported rows the planted edge, span, name and Mode must all survive; only the
        // setup slot is emptied. The continue avoids reading the empty expectation below.
        if (!c.expected) {
            EXPECT_EQ(s.SetupRoutine, nullptr);
            EXPECT_EQ(s.EdgeRoutine, edge);
            EXPECT_EQ(s.SpanRoutine, span);
            EXPECT_STREQ(s.variantName, "previous");
            EXPECT_EQ(s.Mode, 12345u);
            continue;
        }
        const WarpFamilyRoutines& family = WarpFamilyTable(c.expected->family);
        EXPECT_EQ(s.SetupRoutine, family.setup);
        EXPECT_EQ(s.EdgeRoutine, c.expected->masked ? family.maskedEdgeWalker : family.edgeWalker);
        EXPECT_EQ(s.SpanRoutine, WarpSpanTable(c.expected->span).span);
        ASSERT_NE(s.variantName, nullptr);
        EXPECT_STREQ(s.variantName, c.expected->name);
        // The full mode word is published, replacing the planted 12345.
        EXPECT_EQ(s.Mode, renderer.ModeWord());
        // The pure decision agrees, masked walker included.
        std::optional<WarpChoice> choice =
            ChooseWarpVariant(renderer.CpuKind(), renderer.ModeWord() & kWarpChooserMask, c.bilinear,
                              c.copyDepth, c.target32, c.z32);
        // Stops the test here if there is no choice, because the lines below dereference it.
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->family, c.expected->family);
        EXPECT_EQ(choice->span, c.expected->span);
        // The decision itself only says whether masking is possible; the renderer's flag is
        // combined with it here just as SelectVariant does.
        EXPECT_EQ(choice->maskable && c.maskedZ, c.expected->masked);
    }
}

// Guards the coverage of the case table, not the renderer: a new span without a row, or a row
// removed, makes this fail.
TEST_F(WarpRendererTest, EveryNameAndSpanOfTheTableIsReached) {
    std::vector<std::string> names;
    // Starts with every span unseen; the size relies on Count following the last real span.
    std::vector<bool> spans(static_cast<std::size_t>(WarpSpan::Count));
    for (const ChooserCase& c : kChooserCases) {
        if (!c.expected)
            continue;
        // The collected names are strings, so the search compares text and a name shared by
        // several rows counts once.
        if (std::find(names.begin(), names.end(), c.expected->name) == names.end())
            names.push_back(c.expected->name);
        spans[static_cast<std::size_t>(c.expected->span)] = true;
    }
    EXPECT_EQ(names.size(), 24u);
    for (std::size_t i = 0; i < spans.size(); ++i)
        EXPECT_TRUE(spans[i]) << WarpSpanTable(static_cast<WarpSpan>(i)).name;
}

// Walks one renderer through a good, a bad and again a good selection, to show that a failed
// choice does no lasting damage.
TEST_F(WarpRendererTest, UnsupportedModeEmptiesOnlySetupAndAGoodOneRestoresAll) {
    CWarpRenderer renderer(WarpCpuKind::PIV);
    CWarpTestImage target(8, 8, PixelFormatId::R5G6B5);
    CWarpTestImage face(8, 8, PixelFormatId::R5G6B5);
    CWarpTestImage z(8, 8, PixelFormatId::D16);
    WarpBindFullTarget(renderer, &target, &face);
    const RasterState& s = gRasterState;
    EXPECT_EQ(s.SetupRoutine, nullptr); // nothing before the first choice

    renderer.SelectVariant(0);
    // Kept for comparison after the failed choice, which must leave exactly these two routines
    // installed.
    const RasterRoutine edge = s.EdgeRoutine;
    const RasterRoutine span = s.SpanRoutine;
    ASSERT_NE(s.SetupRoutine, nullptr);
    EXPECT_STREQ(s.variantName, "warpPII");

    renderer.SetZBuffer(&z); // M = 0x2E selects nothing
    renderer.SelectVariant(kWarpFlagBilinear);
    EXPECT_EQ(s.SetupRoutine, nullptr);
    EXPECT_EQ(s.EdgeRoutine, edge);
    EXPECT_EQ(s.SpanRoutine, span);
    EXPECT_STREQ(s.variantName, "warpPII");

    // Removing the Z buffer brings the word back from 0x2E to 0x28. Selecting with the bilinear
    // flag this time gives a different span and name, so the check can't pass on values left from
    // the first choice.
    renderer.SetZBuffer(nullptr);
    renderer.SelectVariant(kWarpFlagBilinear);
    EXPECT_EQ(s.SetupRoutine, WarpFamilyTable(WarpFamily::PII).setup);
    EXPECT_EQ(s.EdgeRoutine, WarpFamilyTable(WarpFamily::PII).edgeWalker);
    EXPECT_EQ(s.SpanRoutine, WarpSpanTable(WarpSpan::MMX16BF).span);
    EXPECT_STREQ(s.variantName, "warpBFPII");
}

// Changing the flag does not touch an installed routine; the walker changes only when
// SelectVariant runs again, so both halves of the test end with a selection.
TEST_F(WarpRendererTest, ClipAfterMaskedZChoosesTheUnmaskedWalkerAgain) {
    CWarpRenderer renderer(WarpCpuKind::PII);
    CChooserSurfaces surfaces;
    surfaces.Bind(renderer, Layout::ModeZ, false, true);
    renderer.SetMaskedZ(true);
    renderer.SelectVariant(0);
    EXPECT_EQ(gRasterState.EdgeRoutine, WarpFamilyTable(WarpFamily::PII).maskedEdgeWalker);
    const std::int32_t clip[4] = {0, 7, 7, 0};
    // The same rectangle as before is enough: the flag is cleared by the call, not by a change of
    // the clip.
    renderer.SetClip(clip);
    renderer.SelectVariant(0);
    EXPECT_EQ(gRasterState.EdgeRoutine, WarpFamilyTable(WarpFamily::PII).edgeWalker);
}

// Five selections give three log lines, since the first, third and fifth change the name and the
// second and fourth repeat it.
TEST_F(WarpRendererTest, VariantNameIsLoggedWhenItChanges) {
    std::vector<std::string> lines;
    HostSetDebugOutputSink([&](const std::string& text) { lines.push_back(text); });
    DebugLogOpen(nullptr, false, true);
    // The kind is passed in, so the constructor doesn't consult the environment and adds no line
    // of its own.
    CWarpRenderer renderer(WarpCpuKind::PIV);
    CWarpTestImage target(8, 8, PixelFormatId::R5G6B5);
    CWarpTestImage face(8, 8, PixelFormatId::R5G6B5);
    WarpBindFullTarget(renderer, &target, &face);
    for (std::uint32_t flags : {0u, 0u, kWarpFlagBilinear, kWarpFlagBilinear, 0u})
        renderer.SelectVariant(flags);
    // Done before the comparison so that the sink is gone by the time the captured vector is
    // destroyed.
    DebugLogOpen(nullptr, false, false);
    HostSetDebugOutputSink({});
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Information ( CWarpRenderer \\ SelectVariant ) : warpPII\n",
                                        "Information ( CWarpRenderer \\ SelectVariant ) : warpBFPII\n",
                                        "Information ( CWarpRenderer \\ SelectVariant ) : warpPII\n"}));
}

TEST_F(WarpRendererTest, ChosenVariantReadsTheFieldsOfItsOwnTexture) {
    // The colour texture bound after the depth texture and then unbound leaves the shared texture
    // fields describing it; the Z variant must read the depth texture with the depth texture's size.
    CWarpRenderer renderer(WarpCpuKind::C);
    CWarpTestImage z(8, 8, PixelFormatId::D32);
    // 4 texels against the face's 64, so a scale of 1024 can be told from the 16384 that the wrong
    // texture would leave.
    CWarpTestImage depth(4, 4, PixelFormatId::D32);
    CWarpTestImage face(64, 64, PixelFormatId::R5G6B5);
    const std::int32_t clip[4] = {0, 7, 7, 0};
    renderer.SetClip(clip);
    renderer.SetTarget(nullptr);
    renderer.SetZBuffer(&z);
    renderer.SetTexture2(&depth);
    renderer.SetTexture(&face);
    // Clears the texture bits, which makes the word 0x2006 again, but does not restore the depth
    // texture's fields. SelectVariant has to notice that they describe a colour texture and refill
    // them.
    renderer.SetTexture(nullptr);
    renderer.SelectVariant(0);
    const RasterState& s = gRasterState;
    EXPECT_STREQ(s.variantName, "warpZC");
    EXPECT_EQ(s.textureWidth, 4);
    EXPECT_EQ(s.TexturePitch, depth.pitch);
    EXPECT_EQ(s.TexScaleU, 4 * 256.0f);
}

// All coefficients differ, so two assignments swapped by mistake would fail. The signed offset is
// negative to show that its sign is kept.
TEST_F(WarpRendererTest, InputSettersFillTheirFields) {
    CWarpRenderer renderer(WarpCpuKind::PII);
    const std::uint64_t rows[2] = {1, 2};
    renderer.SetBlockMask(rows, 4, 0x3F, 16);
    renderer.SetDepthCoefficients(1.0f, 2.0f, 3.0f);
    renderer.SetDepth16Coefficients(4.0f, 5.0f, 6.0f, -7);
    const RasterState& s = gRasterState;
    // Compares addresses: the state points at the caller's array and holds no copy of the rows.
    EXPECT_EQ(s.blockMaskRows, rows);
    EXPECT_EQ(s.blockShift, 4);
    EXPECT_EQ(s.blockColumnMask, 0x3Fu);
    EXPECT_EQ(s.blockRunLimit, 16);
    EXPECT_EQ(s.zCoefU, 1.0f);
    EXPECT_EQ(s.zCoefV, 2.0f);
    EXPECT_EQ(s.zCoefC, 3.0f);
    EXPECT_EQ(s.z16CoefU, 4.0f);
    EXPECT_EQ(s.z16CoefV, 5.0f);
    EXPECT_EQ(s.z16CoefC, 6.0f);
    EXPECT_EQ(s.z16Offset, -7);
}

// Two calls must give the same address, because surfaces bound through one have to be seen by the
// other.
TEST_F(WarpRendererTest, GameRendererIsOne) {
    EXPECT_EQ(&GetWarpRenderer(), &GetWarpRenderer());
}

} // namespace
