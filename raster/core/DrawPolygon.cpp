// The checked entry of the rasterizer and the choice of a table row.
#include <algorithm>
#include <cmath>

#include "engine/image/Image.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterTexture8.h"
#include "raster/mmx/Shadow.h"

namespace {

// Processor classes a kind may run, portable rows only for the kinds without a family of their own.
std::uint32_t ClassesOfKind(std::uint32_t kind, std::uint32_t features) {
    switch (kind) {
    case 1:
    case 2:
        return RendererClassPortable;
    case 4:
        return RendererClassMmx;
    case 8:
    case 64:
    case 128:
        return RendererClassPentiumII |
               ((features & kCpuSse) != 0 ? std::uint32_t{RendererClassPentiumIII} : 0u);
    case 16:
        return RendererClassK63D;
    default:
        return 0;
    }
}

// Bytes of one target pixel a row writes; 0 for the rows that write none.
std::uint32_t RowPixelBytes(const PolyRendererRecord& row) {
    if ((row.Mode & (RenderModeFlat | RenderModeTexture | RenderModeShadow)) == 0)
        return 0;
    switch (row.Target & RendererTargetMask) {
    case RendererTarget24:
        return 3;
    case RendererTarget32:
        return 4;
    default:
        return 2; // 15/16-bit targets and the shadow rows
    }
}

const RasterState& State() {
    return gRasterState;
}

// The clip rectangle is a sound rectangle (possibly empty) inside the image.
bool ClipInside(const CImage& image) {
    const RasterState& s = State();
    const double left = s.ClipLeft;
    return s.ClipTop >= 0 && s.ClipTop <= s.ClipBottom &&
           static_cast<std::int64_t>(s.ClipBottom) <= image.height && left >= 0.0 && left <= s.ClipRight &&
           static_cast<std::int64_t>(s.ClipRight) <= image.width;
}

// The image has the pixel size and is the one `base` and `pitch` address, locked.
bool Addresses(const CImage* image, std::uint32_t bytes, const std::uint8_t* base, std::int32_t pitch) {
    return image != nullptr && image->pixels != nullptr && image->format.bitsPerPixel == bytes * 8 &&
           base == image->pixels &&
           static_cast<std::int64_t>(pitch) == static_cast<std::int64_t>(image->pitch) * bytes &&
           ClipInside(*image);
}

// The texture is the one its setter recorded, of the row's texel size; the masks keep every index
// inside it; an 8-bit texture's colour table lies directly below its texels.
bool TextureFits(const PolyRendererRecord& row) {
    const RasterState& s = State();
    const std::uint32_t bits = (row.Mode & RenderModeTexel8) ? 8 : (row.Mode & RenderModeTexel32) ? 32 : 16;
    if (s.TextureBase == nullptr || s.TextureBase != s.RasterTexels || s.RasterTexelBits != bits)
        return false;
    const std::uint64_t texels =
        static_cast<std::uint64_t>(s.RasterTextureWidth) * static_cast<std::uint64_t>(s.RasterTextureHeight);
    if (((s.UMask | s.VMask) >> (s.TexelShift & 31)) >= texels)
        return false;
    return bits != 8 || reinterpret_cast<std::uintptr_t>(s.Palette) + CRasterTexture8::kTableBytes ==
                            reinterpret_cast<std::uintptr_t>(s.TextureBase);
}

// The perspective spans of the MMX and Pentium II rows keep the exact coordinates of every
// 32-pixel block of a span in SpanState::BlockEnds, which holds no more than 4096 columns.
bool ClipFitsBlockEnds(const PolyRendererRecord& row) {
    constexpr std::uint32_t kBlockEndClasses =
        RendererClassMmx | RendererClassPentiumII | RendererClassPentiumIII;
    if ((row.Target & kBlockEndClasses) == 0 || (row.Mode & RenderModeFastPerspective) == 0)
        return true;
    const RasterState& s = State();
    return static_cast<double>(s.ClipRight) - s.ClipLeft <= kSpanMaxPerspectiveColumns;
}

// The K6-3D walkers limit every row by ClipXPair {right, -left} rather than by ClipLeft and
// ClipRight: it must lie inside the clip checked above (NaN does not).
bool ClipPairInside(const PolyRendererRecord& row) {
    if ((row.Target & RendererClassK63D) == 0)
        return true;
    const RasterState& s = State();
    return static_cast<double>(s.ClipXPair[0]) <= s.ClipRight &&
           -static_cast<double>(s.ClipXPair[1]) >= static_cast<double>(s.ClipLeft);
}

bool RowCanRun(const PolyRendererRecord& row) {
    const RasterState& s = State();
    if (row.Mode & RenderModeWireframe)
        return s.TargetImage != nullptr && s.TargetImage->pixels != nullptr && ClipInside(*s.TargetImage);
    if (row.Setup == nullptr)
        return false;
    if (const std::uint32_t bytes = RowPixelBytes(row);
        bytes != 0 && !Addresses(s.TargetImage, bytes, s.ColorBase, s.ColorPitch))
        return false;
    if (row.Mode & RenderModeZBuffer) {
        const std::uint32_t bytes = (row.Mode & RenderModeZ15) ? 2 : 4;
        if (!Addresses(s.ZImage, bytes, s.ZBase, s.ZPitch))
            return false;
    }
    if ((row.Mode & RenderModeTexture) && !TextureFits(row))
        return false;
    if (!ClipFitsBlockEnds(row) || !ClipPairInside(row))
        return false;
    if (row.Mode & RenderModeShadow) {
        if (s.ShadowMap == nullptr || s.ShadowMapWidth < 1 || s.ShadowMapHeight < 1 ||
            s.TextureBase != reinterpret_cast<const std::uint8_t*>(s.ShadowMap) ||
            s.TexturePitch != s.ShadowMapPitch)
            return false;
        // The processor-specific shadow spans address the map by shift and bound it by masks: only
        // a map of power-of-two sizes has them, and only as its setter derived them.
        if ((row.Target & RendererClassPortable) == 0) {
            ShadowMapAddressing a{};
            if (!ShadowMapAddressingOf(s.ShadowMapWidth, s.ShadowMapHeight, s.ShadowMapPitch, a) ||
                s.ShadowMapPitchShift != a.PitchShift || s.ShadowMapColumnMask != a.ColumnMask ||
                s.ShadowMapRowMask != a.RowMask)
                return false;
        }
    }
    return true;
}

} // namespace

const PolyRendererRecord* CPolyRenderer::FindRow(std::uint32_t kind, std::uint32_t targetCode,
                                                 std::uint32_t mode, std::uint32_t features) {
    const std::uint32_t classes = ClassesOfKind(kind, features);
    const std::uint32_t target = (targetCode & 0xFF) << 8;
    const std::uint32_t wanted = mode & ~RenderModeBlockPerspective;
    if (classes == 0 || target == 0)
        return nullptr;
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if ((row.Target & classes) != 0 && (row.Target & target) != 0 &&
            (row.Mode & ~RenderModeBlockPerspective) == wanted)
            return &row;
    }
    return nullptr;
}

bool CPolyRenderer::DrawPolygon(const PolyRendererRecord* row, std::span<const RasterVertex> vertices) {
    if (row == nullptr || vertices.size() < 3 || vertices.size() > kRasterMaxVertices || !RowCanRun(*row))
        return false;
    RasterState& s = gRasterState;
    s.Mode = row->Mode;
    s.SetupRoutine = row->Setup;
    s.EdgeRoutine = row->EdgeWalker;
    s.SpanRoutine = row->Span;
    std::copy(vertices.begin(), vertices.end(), s.Vertices);
    s.VertexEnd = s.Vertices + vertices.size();
    s.SetupRoutine();
    return true;
}

bool SetRasterShadowMap(const std::uint16_t* map, std::int32_t width, std::int32_t height,
                        std::int32_t pitch) {
    RasterState& s = gRasterState;
    if (map == nullptr || width < 1 || height < 1 || pitch < width) {
        s.ShadowMap = nullptr;
        s.ShadowMapWidth = 0;
        s.ShadowMapHeight = 0;
        s.ShadowMapPitch = 0;
        s.ShadowMapPitchShift = 0;
        s.ShadowMapColumnMask = 0xFFFFFFFFu;
        s.ShadowMapRowMask = 0xFFFFFFFFu;
        return false;
    }
    // The shift and masks of the processor-specific spans; a map of other sizes gets masks that
    // reject every element, and the checked entry refuses those rows for it.
    ShadowMapAddressing a{0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (!ShadowMapAddressingOf(width, height, pitch, a))
        a = ShadowMapAddressing{0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    s.ShadowMapPitchShift = a.PitchShift;
    s.ShadowMapColumnMask = a.ColumnMask;
    s.ShadowMapRowMask = a.RowMask;
    s.ShadowMap = map;
    s.ShadowMapWidth = width;
    s.ShadowMapHeight = height;
    s.ShadowMapPitch = pitch;
    s.TextureBase = reinterpret_cast<const std::uint8_t*>(map);
    s.TexturePitch = pitch;
    return true;
}
