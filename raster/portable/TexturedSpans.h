// The portable textured spans: 48 members for 16-bit texels and 48 for 8-bit colour-table texels
// on 15/16-bit targets, 32 for 32-bit texels on 24- and 32-bit targets. All are one template,
// specialised by the row's target and mode words, so that each member carries exactly the steps of
// its mode and its pixel loop tests no mode bit.
//
// Each fills the pixels SpanStartX .. SpanEndX - 1 of the row at ColorRow that pass its tests,
// with the start values of SpanEdge and the gradients the portable walker set. Per pixel, in this
// order: the Z test (Zi32 members: a Z below the entry skips the pixel), the texel fetch, the key
// test (Opacity members, on the texel as fetched), shading (members with the Gouraudmono bit),
// the combination with the screen (transparency members), the write, and in the opaque Zi32
// members the Z write. Coordinates, Z and intensity step after every pixel, drawn or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/image/PixelAccess.h"
#include "raster/RasterState.h"
#include "raster/core/PolyRendererTable.h"
#include "raster/core/SpanPixelOps.h"

// How a member combines its source with the screen.
enum class SpanCombine { Copy, Add, SrcSubDest, DestSubSrc, VarAdd, VarSrcSubDest, VarDestSubSrc, VarBlend };

constexpr SpanCombine CombineOfMode(std::uint32_t mode) {
    const bool var = (mode & RenderModeVar) != 0;
    switch (mode & (RenderModeAdd | RenderModeSrcSubDest | RenderModeDestSubSrc)) {
    case RenderModeAdd:
        return var ? SpanCombine::VarAdd : SpanCombine::Add;
    case RenderModeSrcSubDest:
        return var ? SpanCombine::VarSrcSubDest : SpanCombine::SrcSubDest;
    case RenderModeDestSubSrc:
        return var ? SpanCombine::VarDestSubSrc : SpanCombine::DestSubSrc;
    default:
        return var ? SpanCombine::VarBlend : SpanCombine::Copy;
    }
}

// What a member does, from its row's target and mode words.
template <std::uint32_t Target, std::uint32_t Mode>
struct TexturedSpanKind {
    static constexpr std::uint32_t kTexelBits = (Mode & RenderModeTexel8)    ? 8
                                                : (Mode & RenderModeTexel32) ? 32
                                                                             : 16;
    static constexpr std::uint32_t kPixelBytes = (Target & RendererTarget32)   ? 4
                                                 : (Target & RendererTarget24) ? 3
                                                                               : 2;
    static constexpr bool kDepth = (Mode & RenderModeZ32) != 0;
    static constexpr bool kPerspective = (Mode & RenderModePerspective) == RenderModePerspective;
    static constexpr bool kKey = (Mode & RenderModeOpacity) != 0;
    static constexpr bool kShade = (Mode & RenderModeGouraudMono) != 0;
    static constexpr SpanCombine kCombine = CombineOfMode(Mode);
    // Only the members that copy their (shaded) texel write Z.
    static constexpr bool kWritesDepth = kDepth && kCombine == SpanCombine::Copy;

    static_assert((Mode & RenderModeTexture) != 0, "a textured mode");
    static_assert(kTexelBits == 32 ? kPixelBytes >= 3 && kCombine == SpanCombine::Copy : kPixelBytes == 2,
                  "32-bit texels go to 24- and 32-bit targets, the others to 15/16-bit targets");
};

// One texel of the given size, element `index` of the texture.
template <std::uint32_t Bits>
inline std::uint32_t LoadTexel(const std::uint8_t* texels, std::uint32_t index) {
    if constexpr (Bits == 8) {
        return texels[index];
    } else if constexpr (Bits == 16) {
        std::uint16_t texel;
        std::memcpy(&texel, texels + static_cast<std::size_t>(index) * 2, 2);
        return texel;
    } else {
        std::uint32_t texel;
        std::memcpy(&texel, texels + static_cast<std::size_t>(index) * 4, 4);
        return texel;
    }
}

// The inputs a member reads once per run.
struct TexturedSpanInputs {
    const std::uint8_t* Texels;
    std::uint32_t UMask;
    std::uint32_t VMask;
    std::uint32_t Shift;
    std::uint32_t Key;
    const std::uint16_t (*Palette)[256];
    PixelFields16 Fields;
    VarFactors Factors;
};

// The source of a pixel: the texel, looked up in the colour table for 8-bit texels, and shaded
// where the mode says (8-bit texels by the choice of the table row).
template <class Kind>
inline std::uint32_t SpanSource(std::uint32_t texel, std::uint32_t intensity, const TexturedSpanInputs& in) {
    if constexpr (Kind::kTexelBits == 8) {
        return in.Palette[Kind::kShade ? ShadeTableRow(intensity) : 0][texel];
    } else if constexpr (Kind::kTexelBits == 16) {
        return Kind::kShade ? Shade16(texel, ShadeLevel(intensity), in.Fields) : texel;
    } else {
        return Kind::kShade ? Shade32(texel, ShadeLevel(intensity)) : texel;
    }
}

// The source combined with the destination pixel (15/16-bit targets only combine).
template <class Kind>
inline std::uint32_t SpanCombined(std::uint32_t source, const std::uint8_t* pixel,
                                  const TexturedSpanInputs& in) {
    if constexpr (Kind::kCombine == SpanCombine::Copy) {
        return source;
    } else {
        const std::uint32_t d = ReadPixel<2>(pixel);
        if constexpr (Kind::kCombine == SpanCombine::Add)
            return Add16(source, d, in.Fields);
        else if constexpr (Kind::kCombine == SpanCombine::SrcSubDest)
            return SrcSubDest16(source, d, in.Fields);
        else if constexpr (Kind::kCombine == SpanCombine::DestSubSrc)
            return DestSubSrc16(source, d, in.Fields);
        else if constexpr (Kind::kCombine == SpanCombine::VarAdd)
            return Var16<VarCombine::Add>(source, d, in.Fields, in.Factors);
        else if constexpr (Kind::kCombine == SpanCombine::VarSrcSubDest)
            return Var16<VarCombine::SrcSubDest>(source, d, in.Fields, in.Factors);
        else if constexpr (Kind::kCombine == SpanCombine::VarDestSubSrc)
            return Var16<VarCombine::DestSubSrc>(source, d, in.Fields, in.Factors);
        else
            return VarBlend16(source, d, in.Fields, in.Factors);
    }
}

// Writes exactly the pixel's bytes: 2, 3 (channel bits 0-7, 8-15, 16-23 in that order) or 4.
template <class Kind>
inline void StorePixel(std::uint8_t* pixel, std::uint32_t colour) {
    if constexpr (Kind::kPixelBytes == 3) {
        pixel[0] = static_cast<std::uint8_t>(colour);
        pixel[1] = static_cast<std::uint8_t>(colour >> 8);
        pixel[2] = static_cast<std::uint8_t>(colour >> 16);
    } else {
        WritePixel<Kind::kPixelBytes>(pixel, colour);
    }
}

// One pixel through the member's pipeline.
template <class Kind>
inline void DrawTexturedPixel(std::uint32_t u, std::uint32_t v, std::uint8_t* pixel, std::uint8_t* zEntry,
                              std::uint32_t z, std::uint32_t intensity, const TexturedSpanInputs& in) {
    if constexpr (Kind::kDepth) {
        if (!DepthPasses(z, ReadPixel<4>(zEntry)))
            return;
    }
    const std::uint32_t texel =
        LoadTexel<Kind::kTexelBits>(in.Texels, TexelIndex(u, v, in.UMask, in.VMask, in.Shift));
    if constexpr (Kind::kKey) {
        if (KeyMatches(texel, in.Key))
            return;
    }
    StorePixel<Kind>(pixel, SpanCombined<Kind>(SpanSource<Kind>(texel, intensity, in), pixel, in));
    if constexpr (Kind::kWritesDepth)
        WritePixel<4>(zEntry, z);
}

template <std::uint32_t Target, std::uint32_t Mode>
void TexturedSpanC() {
    using Kind = TexturedSpanKind<Target, Mode>;
    const RasterState& s = gRasterState;
    const std::int64_t n = static_cast<std::int64_t>(s.SpanEndX) - s.SpanStartX;
    if (n <= 0 || s.SpanEdge == nullptr)
        return;
    const RasterEdge& e = *s.SpanEdge;
    const double t = SpanStartOffset(s);

    TexturedSpanInputs in{};
    in.Texels = s.TextureBase;
    in.UMask = s.UMask;
    in.VMask = s.VMask;
    in.Shift = s.TexelShift & 31;
    in.Key = s.ColorKey;
    in.Palette = s.Palette;
    in.Fields = LoadPixelFields16(s);
    in.Factors = LoadVarFactors(s);

    std::uint8_t* pixel = s.ColorRow + static_cast<std::int64_t>(s.SpanStartX) * Kind::kPixelBytes;
    std::uint8_t* zEntry = nullptr;
    std::uint32_t z = 0;
    std::uint32_t zStep = 0;
    if constexpr (Kind::kDepth) {
        zEntry = s.ZRow + static_cast<std::int64_t>(s.SpanStartX) * 4;
        // Linear rows carry InvZ already scaled by 2^31; perspective rows scale W here.
        z = Kind::kPerspective ? TruncLow32(PerspectiveStartW(s, t) * 2147483648.0)
                               : TruncLow32(e.InvZ + t * s.ZStepX);
        zStep = s.ZStepXFixed;
    }
    std::uint32_t intensity = 0;
    std::uint32_t intensityStep = 0;
    if constexpr (Kind::kShade) {
        const double ti = Kind::kPerspective ? SingleOffset(t) : t;
        intensity = TruncLow32(e.Color2 + ti * s.IntensityStepX);
        intensityStep = static_cast<std::uint32_t>(s.IntensityStepXFixed);
    }

    auto draw = [&](std::uint32_t u, std::uint32_t v) {
        DrawTexturedPixel<Kind>(u, v, pixel, zEntry, z, intensity, in);
        pixel += Kind::kPixelBytes;
        if constexpr (Kind::kDepth) {
            zEntry += 4;
            z += zStep;
        }
        if constexpr (Kind::kShade)
            intensity += intensityStep;
    };
    if constexpr (Kind::kPerspective)
        StepFastPerspective(s, t, n, draw);
    else
        StepLinear(s, t, n, draw);
}
