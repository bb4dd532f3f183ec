/*
 * Builds the fixtures for the rasterizer's tests and an answer to check them against. A test
 * resets the global render state, binds images to it, then draws a fan with DrawPortable or runs a
 * single row with CallSpan; the reset has to come first because it drops the bindings too. With
 * RecordingSpan as the span routine, the walker's output collects in one shared list, which
 * HitsOfRecordedSpans turns into counts per pixel. ReferenceFanCoverage computes comparable counts
 * from the geometry alone, without reading the render state.
 */
#include "raster/testing/RasterTestSupport.h"

#include <algorithm>
#include <cmath>

#include "engine/image/PixelAccess.h"
#include "host/FloatToInt.h"
#include "raster/RasterState.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"

CRasterTestImage::CRasterTestImage(std::uint32_t w, std::uint32_t h, PixelFormatId id, std::uint32_t border,
                                   std::uint32_t fill)
    : m_border(border) {
    const CPixelFormat fmt = CPixelFormat().FromId(id);
    const std::uint32_t pitchPixels = w + 2 * border;
    // The pitch is handed over in pixels and includes both side borders; the binding functions
    // below turn it into bytes for the render state.
    Set(w, h, fmt, static_cast<std::int32_t>(pitchPixels), 0, 1);
    const std::size_t bytes = fmt.BytesPerPixel();
    m_storage.assign(static_cast<std::size_t>(pitchPixels) * (h + 2 * border) * bytes, kCanary);
    // Skips the upper border rows, then the left border. With w = 8, border = 4 and 4 bytes per
    // pixel the pitch is 16 pixels, so the first pixel lies at byte (4 * 16 + 4) * 4 = 272.
    pixels = m_storage.data() + (static_cast<std::size_t>(border) * pitchPixels + border) * bytes;
    FillPixels(fill);
}

CRasterTestImage::CRasterTestImage(const CRasterTestImage& other)
    : CImage(other), m_border(other.m_border), m_storage(other.m_storage) {
    // Moves the pixel pointer to the same offset within this object's own storage; otherwise it
    // could not be relied on to lead there, and a write to the copy could land in the source
    // image.
    pixels = m_storage.data() + (other.pixels - other.m_storage.data());
}

std::uint32_t CRasterTestImage::Get(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = Row(y) + x * format.BytesPerPixel();
    switch (format.BytesPerPixel()) {
    case 1:
        return ReadPixel<1>(p);
    case 2:
        return ReadPixel<2>(p);
    case 3:
        return ReadPixel<3>(p);
    default:
        return ReadPixel<4>(p);
    }
}

void CRasterTestImage::Put(std::int64_t x, std::int64_t y, std::uint32_t value) {
    std::uint8_t* p = Row(y) + x * format.BytesPerPixel();
    switch (format.BytesPerPixel()) {
    case 1:
        WritePixel<1>(p, value);
        break;
    case 2:
        WritePixel<2>(p, value);
        break;
    case 3:
        WritePixel<3>(p, value);
        break;
    default:
        WritePixel<4>(p, value);
        break;
    }
}

void CRasterTestImage::FillPixels(std::uint32_t value) {
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            Put(x, y, value);
    }
}

// Turns each byte index back into a row and column of the bordered image. In the 8 pixel wide
// example with 64 bytes per row, byte 272 is row 4, column 16 / 4 = 4, the first pixel that may
// change.
bool CRasterTestImage::CanariesIntact() const {
    const std::size_t bytes = format.BytesPerPixel();
    const std::size_t rowBytes = static_cast<std::size_t>(pitch) * bytes;
    for (std::size_t i = 0; i < m_storage.size(); ++i) {
        const std::size_t row = i / rowBytes;
        const std::size_t column = (i % rowBytes) / bytes;
        const bool inside =
            row >= m_border && row < m_border + height && column >= m_border && column < m_border + width;
        if (!inside && m_storage[i] != kCanary)
            return false;
    }
    return true;
}

void ResetRasterState() {
    // Only gRasterState and the recorded spans are cleared; integer steps left in gSpanState by
    // SetSpanGradients survive.
    gRasterState = RasterState{};
    RecordedSpans().clear();
}

void BindRasterTarget(CRasterTestImage& target) {
    RasterState& s = gRasterState;
    s.TargetImage = &target;
    s.ColorBase = target.pixels;
    s.ColorPitch = target.pitch * static_cast<std::int32_t>(target.format.BytesPerPixel());
    // Binding replaces the clip, so a narrower one must be set after this call.
    SetRasterClip(0, static_cast<std::int32_t>(target.height), 0, static_cast<std::int32_t>(target.width));
}

void BindRasterZBuffer(CRasterTestImage& zBuffer) {
    RasterState& s = gRasterState;
    s.ZImage = &zBuffer;
    s.ZBase = zBuffer.pixels;
    s.ZPitch = zBuffer.pitch * static_cast<std::int32_t>(zBuffer.format.BytesPerPixel());
}

void SetRasterClip(std::int32_t top, std::int32_t bottom, std::int32_t left, std::int32_t right) {
    RasterState& s = gRasterState;
    s.ClipTop = top;
    s.ClipBottom = bottom;
    s.ClipLeft = static_cast<float>(left);
    s.ClipLeftInt = left;
    s.ClipRight = right;
    s.ClipXPair[0] = static_cast<float>(right);
    // The left limit is stored negated, which makes both entries upper bounds, one for x and one
    // for -x: columns 10 to 19 give {20, -10}.
    s.ClipXPair[1] = -static_cast<float>(left);
}

RasterVertex MakeVertex(float x, float y, float invZ, float u, float v, float color2) {
    RasterVertex vertex{};
    vertex.X = x;
    vertex.Y = y;
    vertex.InvZ = invZ;
    vertex.U = u;
    vertex.V = v;
    vertex.Color2 = color2;
    return vertex;
}

void DrawPortable(std::uint32_t mode, std::span<const RasterVertex> vertices, RasterRoutine span) {
    RasterState& s = gRasterState;
    s.Mode = mode;
    s.SetupRoutine = &CPolyRenderer::SetupPolygonC;
    s.EdgeRoutine = &CPolyRenderer::WalkEdgesC;
    s.SpanRoutine = span;
    // Vertices beyond the capacity of the state's array are dropped, and VertexEnd points just
    // past the last one copied.
    const std::size_t n = std::min<std::size_t>(vertices.size(), kRasterMaxVertices);
    std::copy_n(vertices.begin(), n, s.Vertices);
    s.VertexEnd = s.Vertices + n;
    s.SetupRoutine();
}

void CallSpan(RasterRoutine span, std::int32_t row, std::int32_t x0, std::int32_t x1, RasterEdge& edge) {
    RasterState& s = gRasterState;
    // A missing base gives a null row instead of an offset from null. The product is formed in 64
    // bits so that a large row times the pitch cannot overflow.
    s.ColorRow =
        s.ColorBase != nullptr ? s.ColorBase + static_cast<std::int64_t>(row) * s.ColorPitch : nullptr;
    s.ZRow = s.ZBase != nullptr ? s.ZBase + static_cast<std::int64_t>(row) * s.ZPitch : nullptr;
    s.SpanEdge = &edge;
    s.SpanStartX = x0;
    s.SpanEndX = x1;
    span();
}

std::vector<RecordedSpan>& RecordedSpans() {
    static std::vector<RecordedSpan> spans;
    return spans;
}

void RecordingSpan() {
    const RasterState& s = gRasterState;
    RecordedSpan r{};
    // Subtracting as integers stays defined even if the two pointers do not belong to one array,
    // and the signed result keeps rows above the base negative. An offset of 192 with a pitch of
    // 64 is row 3.
    const auto offset = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(s.ColorRow) -
                                                  reinterpret_cast<std::uintptr_t>(s.ColorBase));
    r.row = s.ColorPitch != 0 ? offset / s.ColorPitch : 0;
    r.x0 = s.SpanStartX;
    r.x1 = s.SpanEndX;
    if (s.SpanEdge != nullptr)
        r.edge = *s.SpanEdge;
    r.shadowRow = s.ShadowRow;
    r.zRow = s.ZRow;
    RecordedSpans().push_back(r);
}

HitGrid HitsOfRecordedSpans(std::int32_t width, std::int32_t height) {
    HitGrid grid;
    grid.width = width;
    grid.height = height;
    grid.hits.assign(static_cast<std::size_t>(width) * height, 0);
    for (const RecordedSpan& span : RecordedSpans()) {
        // Pixels are tested one by one, so `outside` counts pixels, not spans: x0 = 0, x1 = 12 on
        // a grid 10 wide adds 2. An empty span adds nothing.
        for (std::int32_t x = span.x0; x < span.x1; ++x) {
            if (span.row < 0 || span.row >= height || x < 0 || x >= width)
                ++grid.outside;
            else
                ++grid.hits[static_cast<std::size_t>(span.row) * width + x];
        }
    }
    return grid;
}

namespace {

// Adds the triangle's coverage to the reference.
void CoverTriangle(const RefPoint& a, const RefPoint& b, const RefPoint& c, ReferenceCoverage& out,
                   std::int32_t top, std::int32_t bottom, std::int32_t left, std::int32_t right,
                   double tolerance) {
    const RefPoint* corners[3] = {&a, &b, &c};
    const double yTop = std::min({a.y, b.y, c.y});
    const double yBottom = std::max({a.y, b.y, c.y});
    for (std::int32_t y = top; y < bottom; ++y) {
        const double yc = y + 0.5;
        // A centre level with the top vertex is out, one level with the bottom is in. A triangle
        // from y = 1.5 to 3.5 therefore covers rows 2 and 3, not row 1.
        if (!(yTop < yc && yc <= yBottom))
            continue;
        // The triangle's extent on the line through the row's centres.
        double xl = INFINITY;
        double xr = -INFINITY;
        for (int i = 0; i < 3; ++i) {
            const RefPoint& p = *corners[i];
            const RefPoint& q = *corners[(i + 1) % 3];
            // A horizontal edge would divide by zero below; it matters only when it lies exactly
            // on the line of centres, and then both its ends count.
            if (p.y == q.y) {
                if (p.y == yc) {
                    xl = std::min({xl, p.x, q.x});
                    xr = std::max({xr, p.x, q.x});
                }
                continue;
            }
            if (yc < std::min(p.y, q.y) || yc > std::max(p.y, q.y))
                continue;
            // For the edge (0, 0) to (4, 2) and yc = 0.5 this gives 0 + 0.5 * 4 / 2 = 1.
            const double x = p.x + (yc - p.y) * (q.x - p.x) / (q.y - p.y);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
        // Still infinite and reversed when no edge met the line.
        if (!(xl <= xr))
            continue;
        for (std::int32_t x = left; x < right; ++x) {
            const double xc = x + 0.5;
            const std::size_t i = static_cast<std::size_t>(y) * out.width + x;
            // Marked whether or not the pixel is hit, and also along the inner diagonals of the
            // fan, since each triangle marks its own borders.
            if (std::abs(xc - xl) < tolerance || std::abs(xc - xr) < tolerance)
                out.nearBorder[i] = true;
            // The open left and closed right side give a centre on a shared border to one
            // triangle: at 2.5, pixel 2 belongs to the one ending there.
            if (xl < xc && xc <= xr)
                ++out.hits[i];
        }
    }
}

} // namespace

ReferenceCoverage ReferenceFanCoverage(std::span<const RefPoint> polygon, std::int32_t width,
                                       std::int32_t height, std::int32_t top, std::int32_t bottom,
                                       std::int32_t left, std::int32_t right, double tolerance) {
    ReferenceCoverage out;
    out.width = width;
    out.height = height;
    out.hits.assign(static_cast<std::size_t>(width) * height, 0);
    out.nearBorder.assign(static_cast<std::size_t>(width) * height, false);
    // Keeps the indices into the grid in range when the clip reaches beyond it.
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, height);
    right = std::min(right, width);
    for (std::size_t i = 2; i < polygon.size(); ++i)
        CoverTriangle(polygon[0], polygon[i - 1], polygon[i], out, top, bottom, left, right, tolerance);
    return out;
}

void SetSpanGradients(double du, double dv, double dz, double di, bool perspective) {
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    rs.UStepX = static_cast<float>(du);
    rs.VStepX = static_cast<float>(dv);
    rs.ZStepX = static_cast<float>(dz);
    rs.IntensityStepX = static_cast<float>(di);
    rs.UStepX32 = static_cast<float>(32.0 * du);
    rs.VStepX32 = static_cast<float>(32.0 * dv);
    rs.ZStepX32 = static_cast<float>(32.0 * dz);
    // The shift is done unsigned so that high bits drop off without overflow. A step of 3 becomes
    // 192, and the two-pixel step 384.
    const auto su = static_cast<std::uint32_t>(FloatToInt32(du)) << 6;
    const auto sv = static_cast<std::uint32_t>(FloatToInt32(dv)) << 6;
    s.UVStep[0] = static_cast<std::int32_t>(su);
    s.UVStep[1] = static_cast<std::int32_t>(sv);
    s.UStep2[0] = s.UStep2[1] = static_cast<std::int32_t>(2 * su);
    s.VStep2[0] = s.VStep2[1] = static_cast<std::int32_t>(2 * sv);
    s.IntensityStep = FloatToInt32(di) & 0xFFFF;
    // Doubles modulo 2^16, which keeps the sign: di = -2 is held as 65534, doubled to 131068, and
    // cut to 16 bits that is -4.
    const auto twice = static_cast<std::int16_t>(static_cast<std::uint16_t>(2 * s.IntensityStep));
    for (std::int16_t& w : s.IntensityStep2)
        w = twice;
    s.ZStep = perspective ? FloatToInt32(dz * 2147483648.0) : FloatToInt32(dz);
    // These start from the floats stored above, not from the double arguments, so they include the
    // rounding to float.
    rs.UStepXFixed = static_cast<std::int32_t>(TruncLow32(rs.UStepX) << 6);
    rs.VStepXFixed = static_cast<std::int32_t>(TruncLow32(rs.VStepX) << 6);
    rs.IntensityStepXFixed = static_cast<std::int32_t>(TruncLow32(rs.IntensityStepX));
    rs.ZStepXFixed =
        perspective ? TruncLow32(static_cast<double>(rs.ZStepX) * 2147483648.0) : TruncLow32(rs.ZStepX);
}
