// The warp renderer: the software texture mapper that draws the cube panorama's faces with
// perspective correction. CWarpRenderer holds the bound surfaces, the clip rectangle, the mode word
// and the processor kind; its setters fill the shared render state (raster/RasterState.h) and its
// chooser puts one of 24 named variants into the state's three routine slots.
//
// A polygon is drawn without a method: the caller writes the vertices into gRasterState.Vertices,
// sets VertexEnd and calls SetupRoutine when at least three vertices are present and the slot is
// not empty. The setup calls the edge walker once per triangle, the walker the span filler once per
// non-empty row; none takes arguments.
#pragma once

#include <cstdint>

#include "raster/RasterState.h"

class CImage;

// The warp renderer's names for the shared vertex and edge records.
using WarpVertex = RasterVertex;
using WarpEdge = RasterEdge;

// Processor kinds; the values are bits of the rasterizer's target flags where it has them.
enum class WarpCpuKind : std::uint8_t {
    C = 1, // no floating-point unit reported
    P5 = 2,
    MMX = 4,
    PII = 8,
    K63D = 16,
    K7 = 64,
    PIV = 128,
};

// Bits of the mode word.
constexpr std::uint32_t kWarpModeZBuffer = 0x6;
constexpr std::uint32_t kWarpModeTexture = 0x8;
constexpr std::uint32_t kWarpModeDepth16 = 0x10;
constexpr std::uint32_t kWarpModeTarget = 0x20;
constexpr std::uint32_t kWarpModeDepth32 = 0x2000;
constexpr std::uint32_t kWarpModeTexture32 = 0x4000;
// The bits the chooser looks at, and the three words that select anything.
constexpr std::uint32_t kWarpChooserMask = 0xE03E;
constexpr std::uint32_t kWarpMode16 = 0x28;   // 16-bit texture into a 15- or 16-bit target
constexpr std::uint32_t kWarpModeZ = 0x2006;  // Z buffer from a depth texture, no target
constexpr std::uint32_t kWarpMode32 = 0x4028; // 32-bit texels into a 24- or 32-bit target

// Bits of SelectVariant's argument.
constexpr std::uint32_t kWarpFlagBilinear = 0x20000;
constexpr std::uint32_t kWarpFlagCopyDepth = 0x20000000;

// Target codes kept by SetTarget (the second byte of TargetFlags()).
constexpr std::uint8_t kWarpTarget8 = 1;
constexpr std::uint8_t kWarpTarget16 = 2; // 16-bit, any layout but 5-6-5
constexpr std::uint8_t kWarpTarget565 = 4;
constexpr std::uint8_t kWarpTarget24 = 8;
constexpr std::uint8_t kWarpTarget32 = 16;

// The environment variable that forces the processor kind (C, P5, MMX, PII, K63D, K7 or PIV).
constexpr const char* kWarpCpuVariable = "BELVARENNE_WARP_CPU";

class CWarpRenderer {
public:
    // Clip zero, nothing bound, slots empty, Mode all ones; the kind from the environment variable
    // when it names one, else from the processor's feature word.
    CWarpRenderer();
    // The kind given (tests, and callers that know better).
    explicit CWarpRenderer(WarpCpuKind kind);
    CWarpRenderer(const CWarpRenderer&) = delete;
    CWarpRenderer& operator=(const CWarpRenderer&) = delete;

    // The kind of a feature word; amdLeaf says the word came from AMD's extended feature leaf,
    // the only one in which bit 31 means 3DNow!.
    static WarpCpuKind CpuKindFromFeatures(std::uint32_t featureFlags, bool amdLeaf);
    // The kind a name of the environment variable gives; false for any other text.
    static bool CpuKindFromName(const char* name, WarpCpuKind& kind);

    // Sets the kind from a feature word; the one-argument form asks the processor's vendor.
    void SetCpuKind(std::uint32_t featureFlags);
    void SetCpuKind(std::uint32_t featureFlags, bool amdLeaf);

    // rect: top row, bottom row, right column, left column, all inclusive. Clears maskedZ.
    void SetClip(const std::int32_t rect[4]);
    void SetTarget(CImage* surface);
    void SetZBuffer(CImage* surface);
    // The colour texture (a face); null unbinds it.
    void SetTexture(CImage* surface);
    // The depth texture of the Z variants; null unbinds it.
    void SetTexture2(CImage* surface);

    // Takes the current pixel addresses of the target and the Z buffer: call with them locked.
    void Begin(std::int32_t ignored = 0);
    void End();
    void BeginDraw() { Begin(0); }
    void EndDraw() { End(); }
    void UpdateBuffers() { Begin(0); }

    // Fills the three slots, the name and Mode for the bound surfaces and the flags (bilinear
    // filtering, copy of 32-bit depth texels). An unsupported combination empties only the setup
    // slot.
    void SelectVariant(std::uint32_t flags);

    // Inputs no caller of the game sets: the masked Z edge walkers, their block mask, and the depth
    // coefficients of the Z spans.
    void SetMaskedZ(bool masked) { m_maskedZ = masked; }
    void SetBlockMask(const std::uint64_t* rows, std::int32_t shift, std::uint32_t columnMask,
                      std::int32_t runLimit);
    void SetDepthCoefficients(float u, float v, float c);
    void SetDepth16Coefficients(float u, float v, float c, std::int32_t offset);

    WarpCpuKind CpuKind() const { return m_cpuKind; }
    std::uint32_t ModeWord() const { return m_mode; }
    bool MaskedZ() const { return m_maskedZ; }
    bool Begun() const { return m_begun; }
    const std::int32_t* Clip() const { return m_clip; }
    CImage* ZBuffer() const { return m_zBuffer; }
    CImage* Texture() const { return m_texture; }
    CImage* Texture2() const { return m_texture2; }
    std::uint8_t TargetCode() const { return m_targetCode; }
    // Processor kind in the low byte, target code in the second: the rasterizer's target flags.
    std::uint32_t TargetFlags() const {
        return static_cast<std::uint32_t>(m_cpuKind) | static_cast<std::uint32_t>(m_targetCode) << 8;
    }

    // The portable routines.
    static void DrawPolygonC();
    static void SetupEdge(const WarpVertex& a, const WarpVertex& b, WarpEdge& edge, bool skipAttributes);
    static void EdgeWalkC();
    static void SpanC16();
    static void SpanC16BF();
    static void SpanC24();
    static void SpanC32();
    static void SpanC24BF();
    static void SpanC32BF();
    static void SpanCZ16();
    static void SpanCZ32();

private:
    enum class TextureFields : std::uint8_t { None, Colour, Depth };

    void Reset();
    void FillTextureFields(const CImage& surface, bool depth);

    bool m_begun = false;
    CImage* m_zBuffer = nullptr;
    CImage* m_texture = nullptr;
    CImage* m_texture2 = nullptr;
    std::int32_t m_clip[4] = {};
    bool m_maskedZ = false;
    std::uint32_t m_mode = 0;
    WarpCpuKind m_cpuKind = WarpCpuKind::C;
    std::uint8_t m_targetCode = 0;
    // Which texture the shared texture fields describe.
    TextureFields m_textureFields = TextureFields::None;
};

// The game's one renderer, built on first use.
CWarpRenderer& GetWarpRenderer();
