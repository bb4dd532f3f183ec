// Test harness of the warp renderer's routines, portable and processor-specific alike: memory images
// with a guard border, a coordinate texture whose texels name themselves, a span recorder, and an
// exact per-pixel reference of what a polygon covers and samples.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/image/Image.h"
#include "engine/image/PixelFormat.h"
#include "raster/RasterState.h"
#include "scene/warp/WarpRenderer.h"

// A memory image surrounded by a guard border of `border` pixels on every side, all set to a
// sentinel byte at construction. Lock and Unlock do nothing: the pixels are always addressable.
// A bottom-up image has a negative pitch, its top row last in memory.
class CWarpTestImage : public CImage {
public:
    static constexpr std::uint8_t kSentinel = 0xA5;

    CWarpTestImage(std::uint32_t width, std::uint32_t height, PixelFormatId format, std::uint32_t border = 8,
                   bool bottomUp = false);
    ~CWarpTestImage() override = default;
    CWarpTestImage(const CWarpTestImage&) = delete;
    CWarpTestImage& operator=(const CWarpTestImage&) = delete;

    void Lock(int) override {}
    void Unlock() override {}

    std::uint32_t BytesPerPixel() const { return format.BytesPerPixel(); }
    // The pixel at (x, y) of the image proper, of 1 to 4 bytes, little-endian.
    std::uint32_t GetPixel(std::int32_t x, std::int32_t y) const;
    void SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value);
    // Every pixel of the image proper.
    void FillWith(std::uint32_t value);
    // Whether every byte outside the image proper still holds the sentinel.
    bool BorderIntact() const;

private:
    std::uint8_t* PixelAddress(std::int32_t x, std::int32_t y) const;

    std::uint32_t m_border;
    std::uint32_t m_stride; // pixels per row of the whole block
    std::uint32_t m_rows;
    std::vector<std::uint8_t> m_block;
};

// A coordinate texture: 256 texels wide, texel (column, row) = row * 256 + column, so that each
// drawn pixel tells the texel it sampled. 16-bit (at most 256 rows) or 32-bit.
std::unique_ptr<CWarpTestImage> MakeCoordinateTexture(std::uint32_t height, std::uint32_t bitsPerPixel);
constexpr std::int32_t kCoordinateTextureWidth = 256;
inline std::int32_t CoordinateColumn(std::uint32_t texel) {
    return static_cast<std::int32_t>(texel & 255u);
}
inline std::int32_t CoordinateRow(std::uint32_t texel) {
    return static_cast<std::int32_t>(texel >> 8);
}

// Clears the whole render state to its state at program start.
void ResetRasterState();

// Binds the clip (the whole target), the target (or none), no Z buffer, the texture and no depth
// texture in the panorama's order, and begins.
void WarpBindFullTarget(CWarpRenderer& renderer, CImage* target, CImage* texture);

// Writes the polygon into the vertex buffer and draws it as the panorama does: through the setup
// slot, when it holds at least three vertices and the slot is set.
void WarpDrawPolygon(std::span<const WarpVertex> polygon);

// A point of camera space (x right, y down, z forward) projected to a vertex with the given
// texture coordinates: screen = centre + focal * (x, y) / z, w = 1 / z.
WarpVertex ProjectWarpVertex(double x, double y, double z, float u, float v, double focal, double centreX,
                             double centreY);

// One call of the span slot, as the recorder saw it.
struct WarpSpanCall {
    std::int32_t row;   // target row from ColorRow (from ZRow when no target row is set)
    std::int32_t start; // SpanStartX
    std::int32_t end;   // SpanEndX
    std::uint8_t* zRow; // ZRow as it was
    WarpEdge edge;      // the span edge's values for the row
    float dudx, dvdx, dwdx;
};

// Records every call of the span slot, and passes it on to the span that was in the slot when
// forwarding is on. Installs itself for its lifetime (after SelectVariant, which fills the slot).
class CWarpSpanRecorder {
public:
    explicit CWarpSpanRecorder(bool forward = false);
    ~CWarpSpanRecorder();
    CWarpSpanRecorder(const CWarpSpanRecorder&) = delete;
    CWarpSpanRecorder& operator=(const CWarpSpanRecorder&) = delete;

    std::vector<WarpSpanCall> calls;

private:
    static void Record();

    RasterRoutine m_previous;
    bool m_forward;
    CWarpSpanRecorder* m_outer;
};

// What the pixel-centre rule gives for one pixel: the polygon covers it, and the exact texel
// coordinates of its centre (texture width and height units, perspective-correct).
struct WarpReferenceSample {
    double column;
    double row;
};

// The exact reference of a convex polygon drawn as a fan from vertex 0: pixel (c, r) is covered when
// its centre (c + 0.5, r + 0.5) lies strictly below the top of one of its triangles and not below its
// bottom, strictly right of its left side and not right of its right side, inside the clip
// rectangle (inclusive rows and columns). The warp renderer's own rule for the last clip row is not
// part of it.
class CWarpReference {
public:
    // The vertices as the caller writes them (before any setup), the texture's size in texels and the
    // clip rectangle {top, bottom, right, left}, inclusive.
    CWarpReference(std::span<const WarpVertex> polygon, std::uint32_t textureWidth,
                   std::uint32_t textureHeight, const std::int32_t clip[4]);

    std::optional<WarpReferenceSample> Sample(std::int32_t column, std::int32_t row) const;

private:
    std::vector<WarpVertex> m_polygon;
    double m_width;
    double m_height;
    std::int32_t m_clip[4];
};

// The six faces of a cube of half-size 10 around the eye, turned by yaw, pitch and roll, each face
// cut at z = 2 before projection, as the cube mesh cuts them. Texture coordinates 0 to 1 per face.
std::vector<std::vector<WarpVertex>> CubeView(double yaw, double pitch, double roll, double focal, double cx,
                                              double cy);
