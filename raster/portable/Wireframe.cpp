// The setup of the row "wireframe": the outline of every triangle of the fan, drawn with the image
// library's clipped lines instead of filled.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/image/Image.h"
#include "host/FloatToInt.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterArithmetic.h"

namespace {

// Coordinates beyond this are cut off in floating point before they become integers, far outside
// any image the line can reach.
constexpr double kLineLimit = 1073741824.0; // 2^30

struct LinePoint {
    double x;
    double y;
};

// Cuts the segment to the square of side 2 x kLineLimit around the origin, keeping its direction.
// False when nothing of it lies inside.
bool LimitSegment(LinePoint& a, LinePoint& b) {
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x + kLineLimit, kLineLimit - a.x, a.y + kLineLimit, kLineLimit - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    const LinePoint from = a;
    if (t0 > 0.0)
        a = {from.x + t0 * dx, from.y + t0 * dy};
    if (t1 < 1.0)
        b = {from.x + t1 * dx, from.y + t1 * dy};
    return true;
}

void DrawEdge(CImage& image, const RasterVertex& from, const RasterVertex& to, const CImageRect& clip,
              const CColor& colour) {
    LinePoint a{from.X, from.Y};
    LinePoint b{to.X, to.Y};
    const auto inside = [](const LinePoint& p) {
        return std::abs(p.x) <= kLineLimit && std::abs(p.y) <= kLineLimit;
    };
    if ((!inside(a) || !inside(b)) && !LimitSegment(a, b))
        return;
    CImage::DrawLine(image, FloatToInt32(a.x), FloatToInt32(a.y), FloatToInt32(b.x), FloatToInt32(b.y), clip,
                     &colour);
}

// The last row or column before an exclusive end.
std::int32_t LastInside(std::int32_t end) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(INT32_MIN, static_cast<std::int64_t>(end) - 1));
}

} // namespace

void CPolyRenderer::WireframeC() {
    const RasterState& s = gRasterState;
    if (s.TargetImage == nullptr)
        return;
    const RasterVertex* const begin = &s.Vertices[0];
    const auto count = static_cast<std::ptrdiff_t>(RasterVertexCount(s));
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        if (!std::isfinite(begin[i].X) || !std::isfinite(begin[i].Y))
            return;
    }
    CImageRect clip;
    clip.top = s.ClipTop;
    clip.bottom = LastInside(s.ClipBottom);
    clip.right = LastInside(s.ClipRight);
    clip.left = FloatToInt32(s.ClipLeft);
    const CColor colour(0xFFFFFFFF);
    for (std::ptrdiff_t i = 2; i < count; ++i) {
        const RasterVertex& o = begin[0];
        const RasterVertex& p = begin[i - 1];
        const RasterVertex& n = begin[i];
        DrawEdge(*s.TargetImage, o, p, clip, colour);
        DrawEdge(*s.TargetImage, p, n, clip, colour);
        DrawEdge(*s.TargetImage, n, o, clip, colour);
    }
}
