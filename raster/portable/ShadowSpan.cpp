// The portable shadow span: each pixel's depth, got back from the Z buffer, takes the pixel into
// the light's view; where the shadow map holds an occluder nearer to the light by more than the
// bias, the pixel becomes FlatColor.
#include <cstdint>

#include "engine/image/PixelAccess.h"
#include "host/FloatToInt.h"
#include "raster/RasterState.h"
#include "raster/portable/PortableSpans.h"

namespace {

constexpr double kInvZScale = 1.0 / 2147483648.0; // a Z entry of 2^31 is 1/z = 1.0
constexpr double kMapDepthScale = 32767.0;

} // namespace

void ShadowFlatC() {
    const RasterState& s = gRasterState;
    const std::uint8_t* map = s.TextureBase;
    if (map == nullptr)
        return;
    std::uint8_t* row = s.ColorRow;
    const std::uint8_t* zRow = s.ZRow;
    const RasterShadowVector& step = s.ShadowStepX;
    const RasterShadowVector& offset = s.ShadowOffset;

    const double x0 = s.SpanStartX;
    double pw = x0 * step.W + s.ShadowRow.W;
    double pu = x0 * step.U + s.ShadowRow.U;
    double pv = x0 * step.V + s.ShadowRow.V;
    for (std::int32_t x = s.SpanStartX; x < s.SpanEndX; ++x, pw += step.W, pu += step.U, pv += step.V) {
        const std::uint32_t t = ReadPixel<4>(zRow + static_cast<std::int64_t>(x) * 4);
        const double d = 1.0 / (t * kInvZScale);
        const double ds = static_cast<float>(d);
        const float w = static_cast<float>(d * pw + offset.W);
        const float u = static_cast<float>(ds * pu + offset.U);
        // A failed comparison, NaN included, leaves the pixel.
        if (!(static_cast<double>(s.ShadowMinU) * w < u && u < static_cast<double>(s.ShadowMaxU) * w))
            continue;
        const float v = static_cast<float>(ds * pv + offset.V);
        if (!(static_cast<double>(s.ShadowMinV) * w < v && v < static_cast<double>(s.ShadowMaxV) * w))
            continue;
        const double r = 1.0 / w;
        const std::int32_t mapRow = FloatToInt32(v * r + s.ShadowMapOrigin[1]);
        const std::int32_t mapColumn = FloatToInt32(u * r + s.ShadowMapOrigin[0]);
        // Rounding can take a coordinate one past the map: such pixels are not tested.
        if (mapRow < 0 || mapRow >= s.ShadowMapHeight || mapColumn < 0 || mapColumn >= s.ShadowMapWidth)
            continue;
        const std::uint32_t m =
            ReadPixel<2>(map + (static_cast<std::int64_t>(mapRow) * s.TexturePitch + mapColumn) * 2);
        if (m != 0 && static_cast<std::int32_t>(TruncLow32(m - kMapDepthScale * r)) > s.ShadowDepthBias)
            WritePixel<2>(row + static_cast<std::int64_t>(x) * 2, s.FlatColor);
    }
}
