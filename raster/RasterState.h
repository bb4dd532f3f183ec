// The one render state shared by the warp renderer of the panorama and the polygon rasterizer:
// inputs of a drawing, the vertex buffer, the three routine slots, the edges of the current
// triangle, its per-pixel gradients and the limits of the current row.
//
// The routines take no arguments: a polygon setup, an edge walker and a span filler find
// everything here and call the next stage through the slots. The record has one instance,
// gRasterState, zero at start (constant-initialised, so usable from any static initialiser). One
// thread draws one polygon at a time; nothing here is locked.
//
// Three sets of names meet in this record: the ones used here, the warp renderer's (lower case),
// and the older names of the processor-specific front ends. The table says which is which, so
// that code written after any of them reads the same field:
//
// | field here            | warp renderer                 | processor-specific front ends |
// |-----------------------|-------------------------------|-------------------------------|
// | Mode                  | activeMode                    | -                             |
// | SetupRoutine          | polygonSetup                  | polygonRoutine                |
// | EdgeRoutine           | edgeWalker                    | edgeRoutine                   |
// | SpanRoutine           | spanFiller                    | spanRoutine                   |
// | TargetImage           | target                        | -                             |
// | ColorBase, ColorPitch | targetPixels, targetStride    | colorBase, colorStride        |
// | ZBase, ZPitch         | zPixels, zStride              | zBase, zStride                |
// | ColorRow, ZRow        | targetRow, zRow               | -                             |
// | ClipTop               | clipTop                       | clipTop                       |
// | ClipBottom            | clipBottomEnd                 | clipBottomEnd                 |
// | ClipLeft (float)      | clipLeftF                     | -                             |
// | ClipLeftInt           | clipLeft (the integer)        | clipLeft                      |
// | ClipRight             | clipRightEnd                  | clipRightEnd                  |
// | ClipXPair[0], [1]     | clipRightEndF, clipLeftNegF   | -                             |
// | Vertices              | vertices                      | RasterVertexBuffer            |
// | VertexEnd             | vertexEnd                     | RasterVertexEnd               |
// | LeftEdge, RightEdge   | leftEdge, rightEdge           | -                             |
// | NextLeftEdge, ...Right| nextLeftEdge, nextRightEdge   | -                             |
// | SpanEdge              | currentEdge                   | -                             |
// | SpanStartX, SpanEndX  | spanStart, spanEnd            | -                             |
// | UStepX, VStepX        | dudx, dvdx                    | dudx, dvdx                    |
// | ZStepX                | dwdx                          | dwdx                          |
// | UStepX32, VStepX32    | du32, dv32                    | dudx32, dvdx32                |
// | ZStepX32              | dw32                          | dwdx32                        |
// | ZStepXFixed           | dwdxFixed (always dwdx * 2^31)| -                             |
// | IntensityStepX        | -                             | didx                          |
// | TextureBase           | texturePixels                 | texels                        |
// | TexturePitch          | texturePitch                  | -                             |
// | TexScaleU, TexScaleV  | textureScaleU, textureScaleV  | texScaleU, texScaleV          |
// | UMask, VMask          | -                             | texMaskU, texMaskV            |
// | TexelShift            | -                             | texIndexShift                 |
// | ColorKey              | -                             | colorKey                      |
// | ChannelMasks          | - (its own filterMasks)       | channelMask                   |
// | ChannelFill           | -                             | channelFill                   |
// | VarFactorsGreen, ...  | -                             | varFactorsGreen, ...RedBlue   |
//
// The front ends' scratch record (edge records, row addresses, integer steps, constants) is the
// processor-specific span state, not this record.
// Their edge record is RasterEdge: firstY, endY, x, w, dxdy, dwdy, u, v, dudy, dvdy are YStart ..
// VStep, colour[0..3] are Color2, Color1, Color0, Color3 (colour[0] the intensity) and dcolour[0..3]
// the four steps in the same order. Their channelMask is the channel masks of the processor-specific
// spans, kept with the other fields only those spans read.
//
// Vertex fields: X, Y, InvZ, U, V, Color0..Color3 are the warp renderer's x, y, w, u, v, c0..c3
// and the front ends' x, y, w, u, v, colour0..colour3. The warp renderer's edge is the first ten
// fields of RasterEdge: firstRow = YStart, endRow = YEnd, x = X, w = InvZ, dxdy = XStep,
// dwdy = InvZStep, u = U, v = V, dudy = UStep, dvdy = VStep.
//
// Fields used by the warp renderer alone keep the warp renderer's names (variantName, filterMasks,
// ...). Its bilinear filter masks and red shift are fields of their own, not the rasterizer's
// channel masks, whose layout the rasterizer's spans need.
#pragma once

#include <cfloat>
#include <cstdint>

class CImage;

// A polygon setup, edge walker or span filler: no arguments, no result; everything is in the state.
using RasterRoutine = void (*)();

// Capacity of the vertex buffer.
constexpr int kRasterMaxVertices = 64;

// XStep of an empty edge.
constexpr float kRasterEmptyEdge = FLT_MAX;

// One vertex of the buffer, as the caller writes it (the setups rewrite it in place).
struct RasterVertex {
    float X;    // screen column, not rounded
    float Y;    // screen row, rows growing downward
    float InvZ; // 1/z, larger = nearer
    float U;    // texture coordinate across, 0..1
    float V;    // texture coordinate down, 0..1
    float Color0;
    float Color1;
    float Color2; // also the mono Gouraud intensity
    float Color3;
};

// One edge of a triangle, built by a setup and stepped row by row by an edge walker. Only the left
// edge's attributes are stepped; a right edge needs YStart, YEnd, X and XStep.
struct RasterEdge {
    std::int32_t YStart; // first row, clipped to ClipTop
    std::int32_t YEnd;   // row after the last, clipped to ClipBottom
    float X;             // column on the current row
    float InvZ;
    float XStep; // kRasterEmptyEdge marks an empty edge
    float InvZStep;
    float U;
    float V;
    float UStep;
    float VStep;
    float Color2;
    float Color1;
    float Color0;
    float Color3;
    float Color2Step;
    float Color1Step;
    float Color0Step;
    float Color3Step;
};

// Shadow functions in the order W, one element no portable routine reads, U, V.
struct RasterShadowVector {
    float W;
    float Spare;
    float U;
    float V;
};

struct RasterState {
    // Dispatch and mode.
    std::uint32_t Mode; // the running variant's mode word (render mode flags)
    RasterRoutine SetupRoutine;
    RasterRoutine EdgeRoutine;
    RasterRoutine SpanRoutine;
    const char* variantName; // warp renderer: name of the chosen variant, for diagnostics

    // Target and Z buffer.
    CImage* TargetImage;
    std::uint8_t* ColorBase;
    std::int32_t ColorPitch; // bytes from one row to the next; negative for bottom-up images
    std::uint8_t* ColorRow;  // current row, set per row by the edge walkers
    std::uint8_t* ZBase;
    std::int32_t ZPitch;
    std::uint8_t* ZRow;

    // Clip rectangle: first row and column inclusive, end row and column exclusive.
    std::int32_t ClipTop;
    std::int32_t ClipBottom;
    float ClipLeft; // a whole number
    std::int32_t ClipRight;
    std::int32_t ClipLeftInt; // ClipLeft as an integer
    float ClipXPair[2];       // {ClipRight as a float, -ClipLeft}

    // Vertex buffer: vertex 0 is the centre of the fan.
    RasterVertex Vertices[kRasterMaxVertices];
    RasterVertex* VertexEnd; // one past the last vertex, at most Vertices + 64

    // Edges of the current triangle and the current row.
    RasterEdge* LeftEdge;
    RasterEdge* RightEdge;
    RasterEdge* NextLeftEdge; // lower part; null with NextRightEdge when there is one part
    RasterEdge* NextRightEdge;
    RasterEdge* SpanEdge; // left edge of the current row: the spans' start values
    std::int32_t SpanStartX;
    std::int32_t SpanEndX; // exclusive

    // Per-pixel gradients of the current triangle. Neighbouring pairs stay adjacent and in order.
    float ZStepX;
    float ZStepX32;
    std::uint32_t ZStepXFixed;
    float UStepX;
    float VStepX;
    float UStepX32;
    float VStepX32;
    std::int32_t UStepXFixed;
    std::int32_t VStepXFixed;
    float IntensityStepX;
    std::int32_t IntensityStepXFixed;
    float Color1StepX;
    float Color0StepX;

    // Texture.
    const std::uint8_t* TextureBase;
    std::int32_t TexturePitch; // texels from one row to the next
    float TexScaleU;
    float TexScaleV;
    std::uint32_t UMask;
    std::uint32_t VMask;
    std::uint32_t TexelShift;
    const std::uint16_t (*Palette)[256]; // 35 rows of 256 screen pixels
    std::uint32_t ColorKey;

    // Pixel format, colour and blending.
    std::uint32_t RedMask;
    std::uint32_t GreenMask;
    std::uint32_t RedMaskInverted;
    std::uint32_t GreenMaskInverted;
    std::uint16_t FlatColor;
    std::uint16_t VarFactorRed;
    std::uint16_t VarFactorGreen;
    std::uint16_t VarFactorBlue;

    // Shadow.
    RasterShadowVector ShadowStepX;
    RasterShadowVector ShadowStepY;
    RasterShadowVector ShadowBase;
    RasterShadowVector ShadowRow;
    RasterShadowVector ShadowOffset;
    float ShadowMinU;
    float ShadowMaxU;
    float ShadowMinV;
    float ShadowMaxV;
    float ShadowMapOrigin[2]; // {U, V}
    std::int32_t ShadowDepthBias;

    // Warp renderer only: bilinear filter of its processor-specific spans.
    std::uint32_t filterMasks[2];
    std::uint64_t filterRedShift;

    // Warp renderer only: texture fields of its spans.
    const std::uint8_t* depthTexturePixels;
    std::uint32_t texturePitchPair[2]; // each (pitch << 16) | 1; the pitch is the signed upper half
    std::uint64_t textureWordShift;
    std::int32_t textureLastRow; // (height - 1) x pitch, in texels
    std::int32_t textureWidth;   // of the texture bound last: every read is clamped inside it
    std::int32_t textureHeight;

    // Warp renderer only: depth coefficients of its Z spans.
    float zCoefU;
    float zCoefV;
    float zCoefC;
    float z16CoefU;
    float z16CoefV;
    float z16CoefC;
    std::int32_t z16Offset;

    // Warp renderer only: block mask of its masked Z edge walkers.
    const std::uint64_t* blockMaskRows; // one 64-bit mask per row
    std::int32_t blockShift;
    std::uint32_t blockColumnMask;
    std::int32_t blockRunLimit;

    // Rasterizer, processor-specific spans only: the pixel layout as two 16-bit words a pixel,
    // {red|blue mask, green mask} twice for 15/16-bit targets (0xF81F, 0x07E0 for 5-6-5; 0x7C1F,
    // 0x03E0 for 5-5-5) and 0x00FF in all four words for 24/32-bit ones; ChannelFill holds the
    // complements of the mask words. VarFactorsGreen is {0, green, 0, green}, VarFactorsRedBlue
    // {blue, red, blue, red}. The setters of raster/core/RasterSetters.h store them.
    std::uint16_t ChannelMasks[4];
    std::uint16_t ChannelFill[4];
    std::uint16_t VarFactorsGreen[4];
    std::uint16_t VarFactorsRedBlue[4];
    // Shadow-map addressing of the processor-specific shadow spans: log2 of a map row in bytes (low
    // 5 bits), and the bits that put a column or a row outside the map.
    std::uint32_t ShadowMapPitchShift;
    std::uint32_t ShadowMapColumnMask;
    std::uint32_t ShadowMapRowMask;

    // Rasterizer: what its checked entry compares the clip with, set with ZBase and ZPitch by
    // whoever binds the Z buffer. Null when no Z buffer is bound.
    CImage* ZImage;

    // Rasterizer: the shadow map of the shadow rows as its setter recorded it (the map is read at
    // TextureBase with TexturePitch; the shadow span skips elements outside width x height).
    const std::uint16_t* ShadowMap;
    std::int32_t ShadowMapWidth;
    std::int32_t ShadowMapHeight;
    std::int32_t ShadowMapPitch; // elements from one row to the next

    // Rasterizer: the texture as its setter recorded it, which the checked entry compares
    // TextureBase, the masks and Palette with. RasterTexelBits is 8, 16 or 32, and 0 when no texture
    // is recorded.
    const std::uint8_t* RasterTexels;
    std::uint32_t RasterTexelBits;
    std::int32_t RasterTextureWidth;
    std::int32_t RasterTextureHeight;
};

extern RasterState gRasterState;
