// What the rasterizer's tests share: memory images with a canary border, binding them into the
// render state, a span that records what the walker hands over, and an independent reference of
// the pixel-centre rule.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/image/Image.h"
#include "engine/image/PixelFormat.h"
#include "raster/RasterState.h"

// A memory image whose pixels are surrounded by `border` canary pixels on every side (inside the
// pitch on the left and right, whole rows above and below). Lock and Unlock do nothing.
class CRasterTestImage : public CImage {
public:
    static constexpr std::uint8_t kCanary = 0xA5;

    CRasterTestImage(std::uint32_t w, std::uint32_t h, PixelFormatId id, std::uint32_t border = 4,
                     std::uint32_t fill = 0);

    // Copies keep their own storage.
    CRasterTestImage(const CRasterTestImage& other);
    CRasterTestImage& operator=(const CRasterTestImage&) = delete;

    void Lock(int) override {}
    void Unlock() override {}

    std::uint32_t Get(std::int64_t x, std::int64_t y) const;
    void Put(std::int64_t x, std::int64_t y, std::uint32_t value);
    void FillPixels(std::uint32_t value);
    // True when no byte outside the w x h pixels has changed.
    bool CanariesIntact() const;

private:
    std::uint32_t m_border;
    std::vector<std::uint8_t> m_storage;
};

// The render state back to zero.
void ResetRasterState();
// TargetImage, ColorBase and ColorPitch from the image, and the clip to the whole image.
void BindRasterTarget(CRasterTestImage& target);
// ZImage, ZBase and ZPitch from the image.
void BindRasterZBuffer(CRasterTestImage& zBuffer);
// Clip rows top .. bottom - 1 and columns left .. right - 1, in every form the state keeps.
void SetRasterClip(std::int32_t top, std::int32_t bottom, std::int32_t left, std::int32_t right);

RasterVertex MakeVertex(float x, float y, float invZ = 1.0f, float u = 0.0f, float v = 0.0f,
                        float color2 = 0.0f);

// Draws with the portable setup and walker and the given span, bypassing the table and its checks.
void DrawPortable(std::uint32_t mode, std::span<const RasterVertex> vertices, RasterRoutine span);

// Calls the span for pixels x0 .. x1 - 1 of the given row of the bound target and Z buffer, with
// `edge` as SpanEdge; the gradients are whatever the state holds.
void CallSpan(RasterRoutine span, std::int32_t row, std::int32_t x0, std::int32_t x1, RasterEdge& edge);

// What the walker handed to one span call.
struct RecordedSpan {
    std::int64_t row; // from ColorRow, ColorBase and ColorPitch
    std::int32_t x0;
    std::int32_t x1;
    RasterEdge edge; // a copy of SpanEdge
    RasterShadowVector shadowRow;
    std::uint8_t* zRow;
};
// A span routine that appends to RecordedSpans().
void RecordingSpan();
std::vector<RecordedSpan>& RecordedSpans();
// How often each pixel of a width x height grid was covered by the recorded spans; spans outside
// the grid count in `outside`.
struct HitGrid {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<int> hits;
    int outside = 0;
    int At(std::int32_t x, std::int32_t y) const { return hits[static_cast<std::size_t>(y) * width + x]; }
};
HitGrid HitsOfRecordedSpans(std::int32_t width, std::int32_t height);

// The reference: the pixel-centre rule evaluated per pixel in double precision, independent of the
// rasterizer's edges and stepping. A pixel (x, y) of the clip is covered by a triangle when its
// centre (x + 0.5, y + 0.5) lies strictly below the top vertex and not below the bottom one, and
// strictly right of the triangle's left border and not right of its right border on that line.
struct RefPoint {
    double x;
    double y;
};
struct ReferenceCoverage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<int> hits;        // triangles of the fan covering the pixel
    std::vector<bool> nearBorder; // the centre lies within the tolerance of a border crossing
    int At(std::int32_t x, std::int32_t y) const { return hits[static_cast<std::size_t>(y) * width + x]; }
    bool Near(std::int32_t x, std::int32_t y) const {
        return nearBorder[static_cast<std::size_t>(y) * width + x];
    }
};
// The fan (p0, p1, p2), (p0, p2, p3), ... over a width x height grid, clipped to rows
// top .. bottom - 1 and columns left .. right - 1.
ReferenceCoverage ReferenceFanCoverage(std::span<const RefPoint> polygon, std::int32_t width,
                                       std::int32_t height, std::int32_t top, std::int32_t bottom,
                                       std::int32_t left, std::int32_t right, double tolerance = 1e-3);

// Per-pixel gradients in the render state, and the integer steps in the span state as the
// processor-specific walkers pack them (perspective: Z steps scaled by 2^31).
void SetSpanGradients(double du, double dv, double dz, double di, bool perspective);
