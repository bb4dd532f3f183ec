/*
 * Turns the bound surfaces, the clip rectangle and the processor kind into the shared gRasterState
 * that the argument-free drawing routines read. The setters note what is bound in the mode word
 * and compute derived values, such as filter masks and texture scales, at binding time.
 * SelectVariant matches that word with the kind and installs the setup, edge and span routines.
 * Begin copies pixel addresses and byte strides, so it has to follow the binding of target and Z
 * buffer. The kind has to be settled before a texture is bound, because the coordinate scales
 * depend on it.
 */
#include "scene/warp/WarpRenderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>

#include "engine/image/Image.h"
#include "engine/image/PixelFormat.h"
#include "engine/platform/DebugLog.h"
#include "engine/platform/Processor.h"
#include "scene/warp/WarpVariants.h"

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// Texel coordinates of the portable routines carry 8 fraction bits; those of the other kinds sit
// in 16-bit words with 6 fraction bits.
constexpr float kPortableScale = 256.0f;
constexpr float kWordScale = 2097152.0f; // 2^21
constexpr std::uint64_t kWordShift = 6;

constexpr std::uint32_t kBlue565 = 0x001F;
constexpr std::uint32_t kGreen565 = 0x07E0;
constexpr std::uint32_t kRed565 = 0xF800;
constexpr std::uint32_t kFilterMask32 = 0x00FF00FF;

struct KindName {
    const char* name;
    WarpCpuKind kind;
};
constexpr KindName kKindNames[] = {
    {"C", WarpCpuKind::C},     {"P5", WarpCpuKind::P5},     {"MMX", WarpCpuKind::MMX},
    {"PII", WarpCpuKind::PII}, {"K63D", WarpCpuKind::K63D}, {"K7", WarpCpuKind::K7},
    {"PIV", WarpCpuKind::PIV},
};

bool UsesPortableCoordinates(WarpCpuKind kind) {
    return kind == WarpCpuKind::C || kind == WarpCpuKind::P5;
}

// Bits per pixel rounded down to whole bytes.
std::uint32_t WholeByteBits(const CImage& image) {
    return image.format.bitsPerPixel & ~7u;
}

// The least c with 2^c >= n (0 for n <= 1).
int CeilLog2(std::uint32_t n) {
    // For 300 the loop passes 2^8 = 256 and stops at 2^9 = 512, giving 9. The cap of 32 is also
    // the right answer for anything above 2^31.
    int c = 0;
    while (c < 32 && (std::uint64_t{1} << c) < n)
        ++c;
    return c;
}

// A 16-bit layout counts as 5-6-5 only if all three masks match. A depth not listed gives 0, the
// same code as no target.
std::uint8_t TargetCodeOf(const CPixelFormat& format) {
    switch (format.bitsPerPixel) {
    case 8:
        return kWarpTarget8;
    case 16:
        if (format.redMask == kRed565 && format.greenMask == kGreen565 && format.blueMask == kBlue565)
            return kWarpTarget565;
        return kWarpTarget16;
    case 24:
        return kWarpTarget24;
    case 32:
        return kWarpTarget32;
    default:
        return 0;
    }
}

std::uint32_t SetBits(std::uint32_t word, std::uint32_t bits, bool on) {
    return on ? word | bits : word & ~bits;
}

} // namespace

CWarpRenderer::CWarpRenderer() {
    Reset();
    const char* forced = std::getenv(kWarpCpuVariable);
    WarpCpuKind kind;
    // A recognised name returns before the processor is queried; an unset or empty variable falls
    // through without a log line.
    if (forced && *forced && CpuKindFromName(forced, kind)) {
        m_cpuKind = kind;
        return;
    }
    if (forced && *forced) {
        std::string line = "Erreur ( CWarpRenderer \\ CWarpRenderer ) : ";
        line += kWarpCpuVariable;
        line += " inconnu : ";
        line.append(forced, strnlen(forced, 64));
        DebugLogWrite(line.c_str());
    }
    SetCpuKind(ProcessorFeatures());
}

CWarpRenderer::CWarpRenderer(WarpCpuKind kind) {
    Reset();
    m_cpuKind = kind;
}

void CWarpRenderer::Reset() {
    RasterState& s = gRasterState;
    s.SetupRoutine = nullptr;
    s.EdgeRoutine = nullptr;
    s.SpanRoutine = nullptr;
    s.variantName = nullptr;
    // The setters can't build a mode word of all ones, so this value shows that no variant has
    // been selected yet.
    s.Mode = kAllOnes;
}

// 3DNow! from AMD's leaf is tested first and outranks MMX and SSE2. In the MMX branch conditional
// move must be present before SSE2 counts: MMX with SSE2 but no conditional move is still MMX.
WarpCpuKind CWarpRenderer::CpuKindFromFeatures(std::uint32_t featureFlags, bool amdLeaf) {
    const bool conditionalMove = (featureFlags & kCpuConditionalMove) != 0;
    if (amdLeaf && (featureFlags & kCpu3DNow))
        return conditionalMove ? WarpCpuKind::K7 : WarpCpuKind::K63D;
    if (featureFlags & kCpuMmx) {
        if (!conditionalMove)
            return WarpCpuKind::MMX;
        return (featureFlags & kCpuSse2) ? WarpCpuKind::PIV : WarpCpuKind::PII;
    }
    return (featureFlags & kCpuFpu) ? WarpCpuKind::P5 : WarpCpuKind::C;
}

// Case is ignored, and kind is written only on a match, so a caller may pass it uninitialised but
// must check the result.
bool CWarpRenderer::CpuKindFromName(const char* name, WarpCpuKind& kind) {
    if (!name)
        return false;
    for (const KindName& k : kKindNames) {
        if (strcasecmp(name, k.name) == 0) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

void CWarpRenderer::SetCpuKind(std::uint32_t featureFlags) {
    SetCpuKind(featureFlags, CpuGetVendor() == kCpuVendorAmd);
}

// Stores the kind and nothing else: the scales of a texture already bound keep the earlier kind's
// format.
void CWarpRenderer::SetCpuKind(std::uint32_t featureFlags, bool amdLeaf) {
    m_cpuKind = CpuKindFromFeatures(featureFlags, amdLeaf);
}

// m_clip keeps the inclusive rectangle while the shared state gets exclusive right and bottom
// edges: {10, 99, 199, 20} gives ClipBottom 100, ClipRight 200 and the pair 200, -20. SetMaskedZ
// has to come after this call to have an effect.
void CWarpRenderer::SetClip(const std::int32_t rect[4]) {
    const std::int32_t top = rect[0], bottom = rect[1], right = rect[2], left = rect[3];
    std::memcpy(m_clip, rect, sizeof(m_clip));
    m_maskedZ = false;
    RasterState& s = gRasterState;
    s.ClipTop = top;
    // One past the inclusive bounds, wrapping as the 32-bit sums do.
    s.ClipBottom = static_cast<std::int32_t>(static_cast<std::uint32_t>(bottom) + 1u);
    s.ClipLeftInt = left;
    s.ClipLeft = static_cast<float>(left);
    s.ClipRight = static_cast<std::int32_t>(static_cast<std::uint32_t>(right) + 1u);
    s.ClipXPair[0] = static_cast<float>(s.ClipRight);
    s.ClipXPair[1] = -static_cast<float>(left);
}

void CWarpRenderer::SetTarget(CImage* surface) {
    RasterState& s = gRasterState;
    s.TargetImage = surface;
    if (!surface) {
        m_mode &= ~kWarpModeTarget;
        m_targetCode = 0;
        return;
    }
    m_mode |= kWarpModeTarget;
    m_targetCode = TargetCodeOf(surface->format);
    switch (surface->format.bitsPerPixel) {
    case 16: {
        // Cutting each mask to 16 bits keeps the two copies in one word from overlapping. The red
        // shift is the width of green plus blue, 6 + 5 = 11 for 5-6-5, which relies on red lying
        // directly above them.
        const std::uint32_t blue = surface->format.blueMask & 0xFFFFu;
        const std::uint32_t green = surface->format.greenMask & 0xFFFFu;
        s.filterMasks[0] = blue | blue << 16;
        s.filterMasks[1] = green | green << 16;
        s.filterRedShift = MaskBitCount(surface->format.greenMask) + MaskBitCount(surface->format.blueMask);
        break;
    }
    case 24:
    case 32:
        s.filterMasks[0] = kFilterMask32;
        s.filterMasks[1] = kFilterMask32;
        break;
    default:
        break;
    }
}

void CWarpRenderer::SetZBuffer(CImage* surface) {
    m_zBuffer = surface;
    m_mode = SetBits(m_mode, kWarpModeZBuffer, surface != nullptr);
}

// Unbinding leaves the shared texture fields describing the old surface; SelectVariant refills
// them if the chosen variant reads the other texture.
void CWarpRenderer::SetTexture(CImage* surface) {
    m_texture = surface;
    if (!surface) {
        m_mode &= ~(kWarpModeTexture | kWarpModeTexture32);
        return;
    }
    m_mode |= kWarpModeTexture;
    m_mode = SetBits(m_mode, kWarpModeTexture32, WholeByteBits(*surface) > 16);
    FillTextureFields(*surface, false);
}

void CWarpRenderer::SetTexture2(CImage* surface) {
    m_texture2 = surface;
    if (!surface) {
        m_mode &= ~(kWarpModeDepth16 | kWarpModeDepth32);
        return;
    }
    const bool depth16 = WholeByteBits(*surface) == 16;
    m_mode = SetBits(m_mode, kWarpModeDepth16, depth16);
    m_mode = SetBits(m_mode, kWarpModeDepth32, !depth16);
    FillTextureFields(*surface, true);
}

// Colour and depth textures have separate pixel pointers but share pitch, size and scale fields,
// so the last call wins and m_textureFields remembers whose values they are.
void CWarpRenderer::FillTextureFields(const CImage& surface, bool depth) {
    RasterState& s = gRasterState;
    const std::uint32_t width = surface.width;
    const std::uint32_t height = surface.height;
    const std::int32_t pitch = surface.pitch;
    if (depth) {
        s.depthTexturePixels = surface.pixels;
    } else {
        s.TextureBase = surface.pixels;
        // Offset of the last row in texels, negative when the pitch is. The 64-bit product is
        // narrowed only at the end.
        s.textureLastRow = static_cast<std::int32_t>((static_cast<std::int64_t>(height) - 1) * pitch);
    }
    s.TexturePitch = pitch;
    // With the pitch above a 1, multiplying a (column, row) word pair by it and adding the
    // products gives column + row * pitch.
    const std::uint32_t pair = static_cast<std::uint32_t>(pitch) << 16 | 1u;
    s.texturePitchPair[0] = pair;
    s.texturePitchPair[1] = pair;
    s.textureWidth = static_cast<std::int32_t>(width);
    s.textureHeight = static_cast<std::int32_t>(height);

    const float portableU = static_cast<float>(width) * kPortableScale;
    const float portableV = static_cast<float>(height) * kPortableScale;
    if (UsesPortableCoordinates(m_cpuKind)) {
        s.TexScaleU = portableU;
        s.TexScaleV = portableV;
    } else if (!depth) {
        s.TexScaleU = static_cast<float>(width) * kWordScale;
        s.TexScaleV = static_cast<float>(height) * kWordScale;
        s.textureWordShift = kWordShift;
    } else {
        // The coordinate word holds the fraction of the texture in 16 bits and repeats with it.
        const int logW = CeilLog2(width);
        const int logH = CeilLog2(height);
        // A width of 300 has logW 9, so the scale is 300 * 2^22 and the shift 16 - 9 = 7; a width
        // of exactly 512 would scale to 2^31. The shift follows the width alone.
        s.TexScaleU = static_cast<float>(width) * std::ldexp(1.0f, 31 - logW);
        s.TexScaleV = static_cast<float>(height) * std::ldexp(1.0f, 31 - logH);
        s.textureWordShift = static_cast<std::uint64_t>(static_cast<std::int64_t>(16 - logW));
    }
    m_textureFields = depth ? TextureFields::Depth : TextureFields::Colour;
}

// Image pitches count pixels and may be negative, so they are multiplied by the bytes per pixel: 3
// * -14 gives -42. Without a target or Z buffer the earlier addresses stay in place.
void CWarpRenderer::Begin(std::int32_t) {
    m_begun = true;
    RasterState& s = gRasterState;
    if (CImage* target = s.TargetImage) {
        s.ColorPitch = static_cast<std::int32_t>(target->format.bitsPerPixel / 8) * target->pitch;
        s.ColorBase = target->pixels;
    }
    if (m_zBuffer) {
        s.ZPitch = static_cast<std::int32_t>(m_zBuffer->format.bitsPerPixel / 8) * m_zBuffer->pitch;
        s.ZBase = m_zBuffer->pixels;
        // The rasterizer's checked entry bounds Z rows by this image.
        s.ZImage = m_zBuffer;
    }
}

void CWarpRenderer::End() {
    m_begun = false;
}

// The whole masked word has to match, so one extra surface is enough to select nothing: a Z buffer
// bound beside a 16-bit texture and target turns 0x28 into 0x2E. The early return keeps the other
// slots, the name and Mode, which is why callers test SetupRoutine.
void CWarpRenderer::SelectVariant(std::uint32_t flags) {
    RasterState& s = gRasterState;
    const std::uint32_t mode = m_mode & kWarpChooserMask;
    const bool target32 = s.TargetImage && s.TargetImage->format.bitsPerPixel == 32;
    const bool zBuffer32 = m_zBuffer && m_zBuffer->format.bitsPerPixel == 32;
    std::optional<WarpChoice> choice =
        ChooseWarpVariant(m_cpuKind, mode, (flags & kWarpFlagBilinear) != 0,
                          (flags & kWarpFlagCopyDepth) != 0, target32, zBuffer32);
    if (!choice) {
        s.SetupRoutine = nullptr;
        return;
    }
    // The texture fields are shared by both textures; make them describe the one the variant reads
    // whatever the order of binding, so that no span reads one texture with the other's size.
    if (mode == kWarpModeZ) {
        if (m_textureFields != TextureFields::Depth && m_texture2)
            FillTextureFields(*m_texture2, true);
    } else if (m_textureFields != TextureFields::Colour && m_texture) {
        FillTextureFields(*m_texture, false);
    }

    const WarpFamilyRoutines& family = WarpFamilyTable(choice->family);
    s.SetupRoutine = family.setup;
    s.EdgeRoutine = choice->maskable && m_maskedZ ? family.maskedEdgeWalker : family.edgeWalker;
    s.SpanRoutine = WarpSpanTable(choice->span).span;
    // Compared by text, and before the old name is overwritten. Two variants sharing a name can
    // replace each other without a log line.
    const bool renamed = !s.variantName || std::strcmp(s.variantName, choice->name) != 0;
    s.variantName = choice->name;
    s.Mode = m_mode;
    if (renamed) {
        std::string line = "Information ( CWarpRenderer \\ SelectVariant ) : ";
        line += choice->name;
        DebugLogWrite(line.c_str());
    }
}

void CWarpRenderer::SetBlockMask(const std::uint64_t* rows, std::int32_t shift, std::uint32_t columnMask,
                                 std::int32_t runLimit) {
    RasterState& s = gRasterState;
    // The pointer is stored, not the rows, so the caller must keep the array alive while masked
    // walkers may run.
    s.blockMaskRows = rows;
    s.blockShift = shift;
    s.blockColumnMask = columnMask;
    s.blockRunLimit = runLimit;
}

void CWarpRenderer::SetDepthCoefficients(float u, float v, float c) {
    RasterState& s = gRasterState;
    s.zCoefU = u;
    s.zCoefV = v;
    s.zCoefC = c;
}

void CWarpRenderer::SetDepth16Coefficients(float u, float v, float c, std::int32_t offset) {
    RasterState& s = gRasterState;
    s.z16CoefU = u;
    s.z16CoefV = v;
    s.z16CoefC = c;
    s.z16Offset = offset;
}

// The first call runs the default constructor, which reads the environment and empties the shared
// routine slots.
CWarpRenderer& GetWarpRenderer() {
    static CWarpRenderer renderer;
    return renderer;
}
