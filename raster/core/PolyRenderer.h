// The general polygon rasterizer: convex polygons (triangle fans) from the render state's vertex
// buffer into a locked 15/16-, 24- or 32-bit target, one table row at a time.
//
// A drawing sets Mode and the three slots to a row of PolyRendererTable, writes the vertices and
// enters the row's setup. The portable setup and walker here drive every portable row; the spans
// are in raster/portable. Pixel centres: pixel (x, y) stands for the point (x + 0.5, y + 0.5); a
// row is drawn when its centre lies strictly below the top vertex and not below the bottom one,
// a pixel when its centre lies strictly right of the left edge and not right of the right edge.
#pragma once

#include <cstdint>
#include <span>

#include "engine/platform/Processor.h"
#include "raster/RasterState.h"
#include "raster/core/PolyRendererTable.h"

class CPolyRenderer {
public:
    // Setup of the portable rows: adjusts the vertices in place and calls EdgeRoutine once per
    // drawable triangle of the fan. A polygon with a vertex whose X or Y is not finite draws
    // nothing.
    static void SetupPolygonC();
    // Fills `out` for the edge between a and b, clipped to the clip rows, or marks it empty
    // (XStep kRasterEmptyEdge). With xOnly only the rows, X and XStep are filled.
    static void SetupEdgeC(const RasterVertex& a, const RasterVertex& b, RasterEdge& out, bool xOnly);
    // Edge walker of the portable rows: the triangle's gradients, then SpanRoutine per non-empty row.
    static void WalkEdgesC();
    // Rows yStart .. yEnd - 1 between the two edges.
    static void WalkSpansC(std::int32_t yStart, std::int32_t yEnd, RasterEdge* left, RasterEdge* right);

    // Setup of the row "wireframe": the fan's triangles as lines into TargetImage.
    static void WireframeC();

    // Stands in every slot of a routine not built yet: draws nothing.
    static void UnbuiltRoutine();

    // The first row, in table order, that serves the processor kind (1 and 2 portable, 4 MMX, 8,
    // 64 and 128 Pentium II, also Pentium III when the feature word has SSE, 16 K6-3D), the target
    // code (2 for 15-bit, 4 for 16-bit 5-6-5, 8 for 24-bit, 16 for 32-bit pixels, 0x20 for the
    // shadow rows) and the mode. Bit RenderModeBlockPerspective is ignored on both sides. Null
    // when no row does.
    static const PolyRendererRecord* FindRow(std::uint32_t kind, std::uint32_t targetCode, std::uint32_t mode,
                                             std::uint32_t features = ProcessorFeatures());

    // Draws the polygon with the row after checking what the routines leave to their caller: 3 to
    // 64 vertices; a target of the row's depth whose pixels ColorBase and ColorPitch address; a
    // clip rectangle inside the target (and inside the Z image for rows with a Z buffer); a Z
    // image of the row's entry size; for textured rows the texture SetRasterTexture recorded, of the
    // row's texel size, with masks that keep every index inside it; the recorded shadow map for
    // shadow rows. False, with nothing drawn and the state unchanged, when a check fails;
    // otherwise sets Mode and the slots, fills the vertex buffer and enters the setup.
    static bool DrawPolygon(const PolyRendererRecord* row, std::span<const RasterVertex> vertices);
};

// Records a 16-bit shadow map for the shadow rows: TextureBase and TexturePitch address it, and
// ShadowMap, its size and pitch are kept so that the shadow span never reads outside it. The pitch
// is in elements. It also derives the addressing of the processor-specific shadow spans
// (ShadowMapPitchShift and the column and row masks), which exists only for power-of-two width,
// height and pitch; other maps get masks that reject every element. False, with the recorded map
// cleared and TextureBase left alone, for a null map, a size below 1 or a pitch below the width.
bool SetRasterShadowMap(const std::uint16_t* map, std::int32_t width, std::int32_t height,
                        std::int32_t pitch);
