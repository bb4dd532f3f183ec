/*
 * Supplies the pieces a warp test joins together: guarded images to draw into, a way to bind and
 * draw polygons through gRasterState, a recorder for the span slot, and a reference computed in
 * doubles to compare pixels with. A test binds target and texture first, since drawing goes
 * through whatever setup routine the global state then holds. The recorder is reached through
 * gRecorder, so nested ones must end in reverse order. CubeView makes polygons that can be both
 * drawn and given to CWarpReference.
 */
#include "scene/warp/testing/WarpTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

CWarpSpanRecorder* gRecorder = nullptr;

// The quotient is signed, so bottom-up images work too: with a pitch of -512, a row 1024 bytes
// below the base in memory gives -1024 / -512 = 2. A zero pitch gives -1 instead of a division by
// zero.
std::int32_t RowOf(const std::uint8_t* row, const std::uint8_t* base, std::int32_t pitch) {
    if (pitch == 0)
        return -1;
    const std::int64_t bytes = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(row) -
                                                         reinterpret_cast<std::uintptr_t>(base));
    return static_cast<std::int32_t>(bytes / pitch);
}

} // namespace

CWarpTestImage::CWarpTestImage(std::uint32_t imageWidth, std::uint32_t imageHeight, PixelFormatId id,
                               std::uint32_t border, bool bottomUp)
    : m_border(border), m_stride(imageWidth + 2 * border), m_rows(imageHeight + 2 * border) {
    CPixelFormat pixelFormat;
    pixelFormat.FromId(id);
    if (pixelFormat.BytesPerPixel() == 0)
        throw std::invalid_argument("CWarpTestImage needs a format of whole bytes");
    // The pitch passed here counts pixels of the whole block, borders included, so stepping one
    // row down skips both side borders.
    CImage::Set(imageWidth, imageHeight, pixelFormat, static_cast<std::int32_t>(m_stride), 0, 1);
    m_block.assign(static_cast<std::size_t>(m_stride) * m_rows * BytesPerPixel(), kSentinel);
    const std::size_t bpp = BytesPerPixel();
    if (bottomUp) {
        pitch = -static_cast<std::int32_t>(m_stride);
        // The top image row is the last one before the lower border in memory. With 4 rows and a
        // border of 8 the block has 20 rows, and the top is block row 20 - 8 - 1 = 11; the
        // negative pitch then walks down to row 8.
        pixels = m_block.data() + ((static_cast<std::size_t>(m_rows - border - 1)) * m_stride + border) * bpp;
    } else {
        pixels = m_block.data() + (static_cast<std::size_t>(border) * m_stride + border) * bpp;
    }
    // Must follow the setting of pixels and pitch, which SetPixel addresses through. It clears the
    // image proper and leaves the sentinel in the border alone.
    FillWith(0);
}

std::uint8_t* CWarpTestImage::PixelAddress(std::int32_t x, std::int32_t y) const {
    // x is widened to a signed type before the multiplication, so a negative x steps left in
    // memory instead of wrapping.
    return Row(y) + static_cast<std::int64_t>(x) * BytesPerPixel();
}

std::uint32_t CWarpTestImage::GetPixel(std::int32_t x, std::int32_t y) const {
    std::uint32_t value = 0;
    std::memcpy(&value, PixelAddress(x, y), BytesPerPixel());
    return value;
}

void CWarpTestImage::SetPixel(std::int32_t x, std::int32_t y, std::uint32_t value) {
    std::memcpy(PixelAddress(x, y), &value, BytesPerPixel());
}

void CWarpTestImage::FillWith(std::uint32_t value) {
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            SetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), value);
}

// Walks the block in memory order, not image order. The border is equally wide on all sides, so
// the same test serves top-down and bottom-up images. A stray write of the sentinel value itself
// goes unnoticed.
bool CWarpTestImage::BorderIntact() const {
    const std::size_t bpp = BytesPerPixel();
    for (std::uint32_t y = 0; y < m_rows; ++y) {
        const bool imageRow = y >= m_border && y < m_border + height;
        for (std::uint32_t x = 0; x < m_stride; ++x) {
            if (imageRow && x >= m_border && x < m_border + width)
                continue;
            const std::uint8_t* p = m_block.data() + (static_cast<std::size_t>(y) * m_stride + x) * bpp;
            for (std::size_t i = 0; i < bpp; ++i)
                if (p[i] != kSentinel)
                    return false;
        }
    }
    return true;
}

std::unique_ptr<CWarpTestImage> MakeCoordinateTexture(std::uint32_t rows, std::uint32_t bitsPerPixel) {
    // Row 255, column 255 gives 255 * 256 + 255 = 65535, the largest value 16 bits can hold.
    if (bitsPerPixel == 16 && rows > 256)
        throw std::invalid_argument("a 16-bit coordinate texture has at most 256 rows");
    const PixelFormatId id = bitsPerPixel == 16 ? PixelFormatId::R5G6B5 : PixelFormatId::X8R8G8B8;
    auto texture = std::make_unique<CWarpTestImage>(kCoordinateTextureWidth, rows, id);
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::int32_t x = 0; x < kCoordinateTextureWidth; ++x)
            texture->SetPixel(x, static_cast<std::int32_t>(y), y * 256u + static_cast<std::uint32_t>(x));
    return texture;
}

void ResetRasterState() {
    gRasterState = RasterState{};
}

void WarpBindFullTarget(CWarpRenderer& renderer, CImage* target, CImage* texture) {
    if (target) {
        // The order is top, bottom, right, left, all inclusive: a 640 by 480 target gives {0, 479,
        // 639, 0}. Without a target the renderer's clip is left as it was.
        const std::int32_t clip[4] = {0, static_cast<std::int32_t>(target->height) - 1,
                                      static_cast<std::int32_t>(target->width) - 1, 0};
        renderer.SetClip(clip);
    }
    renderer.SetTarget(target);
    renderer.SetZBuffer(nullptr);
    renderer.Begin(0);
    renderer.SetTexture(texture);
    renderer.SetTexture2(nullptr);
}

void WarpDrawPolygon(std::span<const WarpVertex> polygon) {
    RasterState& s = gRasterState;
    // Vertices beyond the buffer's capacity are dropped. The buffer and VertexEnd are updated even
    // when there are too few vertices to draw.
    const std::size_t count = std::min<std::size_t>(polygon.size(), kRasterMaxVertices);
    std::copy_n(polygon.begin(), count, s.Vertices);
    s.VertexEnd = s.Vertices + count;
    if (count > 2 && s.SetupRoutine)
        s.SetupRoutine();
}

WarpVertex ProjectWarpVertex(double x, double y, double z, float u, float v, double focal, double centreX,
                             double centreY) {
    // Fields not set below stay zero. z must not be zero; CubeView ensures this by cutting at z =
    // 2 first.
    WarpVertex vertex{};
    vertex.X = static_cast<float>(centreX + focal * x / z);
    vertex.Y = static_cast<float>(centreY + focal * y / z);
    vertex.InvZ = static_cast<float>(1.0 / z);
    vertex.U = u;
    vertex.V = v;
    return vertex;
}

CWarpSpanRecorder::CWarpSpanRecorder(bool forward)
    : m_previous(gRasterState.SpanRoutine), m_forward(forward), m_outer(gRecorder) {
    gRecorder = this;
    gRasterState.SpanRoutine = &Record;
}

CWarpSpanRecorder::~CWarpSpanRecorder() {
    gRasterState.SpanRoutine = m_previous;
    gRecorder = m_outer;
}

void CWarpSpanRecorder::Record() {
    const RasterState& s = gRasterState;
    WarpSpanCall call{};
    call.row =
        s.TargetImage ? RowOf(s.ColorRow, s.ColorBase, s.ColorPitch) : RowOf(s.ZRow, s.ZBase, s.ZPitch);
    call.start = s.SpanStartX;
    call.end = s.SpanEndX;
    call.zRow = s.ZRow;
    if (s.SpanEdge)
        call.edge = *s.SpanEdge;
    call.dudx = s.UStepX;
    call.dvdx = s.VStepX;
    call.dwdx = s.ZStepX;
    gRecorder->calls.push_back(call);
    if (gRecorder->m_forward && gRecorder->m_previous)
        gRecorder->m_previous();
}

CWarpReference::CWarpReference(std::span<const WarpVertex> polygon, std::uint32_t textureWidth,
                               std::uint32_t textureHeight, const std::int32_t clip[4])
    : m_polygon(polygon.begin(), polygon.end()), m_width(textureWidth), m_height(textureHeight) {
    std::memcpy(m_clip, clip, sizeof(m_clip));
}

std::optional<WarpReferenceSample> CWarpReference::Sample(std::int32_t column, std::int32_t row) const {
    if (row < m_clip[0] || row > m_clip[1] || column < m_clip[3] || column > m_clip[2])
        return std::nullopt;
    const double cx = column + 0.5;
    const double cy = row + 0.5;
    // Five vertices give the triangles (0,1,2), (0,2,3) and (0,3,4). The first that covers the
    // pixel centre supplies the sample.
    for (std::size_t k = 2; k < m_polygon.size(); ++k) {
        const WarpVertex* t[3] = {&m_polygon[0], &m_polygon[k - 1], &m_polygon[k]};
        double top = t[0]->Y, bottom = t[0]->Y;
        for (const WarpVertex* v : t) {
            top = std::min<double>(top, v->Y);
            bottom = std::max<double>(bottom, v->Y);
        }
        // Half-open, so a horizontal edge shared by two triangles gives its row to just one of
        // them: with the edge at y = 1.5, row 1 belongs to the triangle above it.
        if (!(top < cy && cy <= bottom))
            continue;
        // The triangle's extent on the row through the pixel centre.
        double left = 0, right = 0;
        bool any = false;
        for (int e = 0; e < 3; ++e) {
            const WarpVertex& a = *t[e];
            const WarpVertex& b = *t[(e + 1) % 3];
            // A horizontal edge would divide by zero below. Nothing is lost, as its end points
            // also end the other two edges.
            if (a.Y == b.Y)
                continue;
            if (cy < std::min<double>(a.Y, b.Y) || cy > std::max<double>(a.Y, b.Y))
                continue;
            const double x =
                a.X + (cy - a.Y) * (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y);
            left = any ? std::min(left, x) : x;
            right = any ? std::max(right, x) : x;
            any = true;
        }
        if (!any || !(left < cx && cx <= right))
            continue;

        // Screen-space barycentric weights, then the perspective-correct texture coordinates.
        const double x0 = t[0]->X, y0 = t[0]->Y, x1 = t[1]->X, y1 = t[1]->Y, x2 = t[2]->X, y2 = t[2]->Y;
        // Twice the signed area. The numerators of the weights carry the same sign, so either
        // winding works.
        const double area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (area == 0)
            continue;
        const double l1 = ((cx - x0) * (y2 - y0) - (x2 - x0) * (cy - y0)) / area;
        const double l2 = ((x1 - x0) * (cy - y0) - (cx - x0) * (y1 - y0)) / area;
        const double l0 = 1.0 - l1 - l2;
        // U and V are not linear on the screen, but U * InvZ and InvZ are. Halfway between U = 0
        // with InvZ = 1 and U = 1 with InvZ = 0.5, w is 0.75 and u is 0.25 / 0.75, a third rather
        // than a half.
        const double w = l0 * t[0]->InvZ + l1 * t[1]->InvZ + l2 * t[2]->InvZ;
        const double u =
            (l0 * t[0]->U * t[0]->InvZ + l1 * t[1]->U * t[1]->InvZ + l2 * t[2]->U * t[2]->InvZ) / w;
        const double v =
            (l0 * t[0]->V * t[0]->InvZ + l1 * t[1]->V * t[1]->InvZ + l2 * t[2]->V * t[2]->InvZ) / w;
        return WarpReferenceSample{u * m_width, v * m_height};
    }
    return std::nullopt;
}

std::vector<std::vector<WarpVertex>> CubeView(double yaw, double pitch, double roll, double focal, double cx,
                                              double cy) {
    static constexpr double kCorners[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}},
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},
    };
    static constexpr double kUvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Point {
        double x, y, z, u, v;
    };
    std::vector<std::vector<WarpVertex>> faces;
    for (const auto& face : kCorners) {
        std::vector<Point> points;
        for (int k = 0; k < 4; ++k) {
            const double x = face[k][0] * 10, y = face[k][1] * 10, z = face[k][2] * 10;
            // The turns are applied in the order yaw, pitch, roll, each using the results of the
            // one before; another order would give another view.
            const double x1 = std::cos(yaw) * x - std::sin(yaw) * z;
            const double z1 = std::sin(yaw) * x + std::cos(yaw) * z;
            const double y2 = std::cos(pitch) * y - std::sin(pitch) * z1;
            const double z2 = std::sin(pitch) * y + std::cos(pitch) * z1;
            const double x3 = std::cos(roll) * x1 - std::sin(roll) * y2;
            const double y3 = std::sin(roll) * x1 + std::cos(roll) * y2;
            points.push_back({x3, y3, z2, kUvs[k][0], kUvs[k][1]});
        }
        std::vector<Point> cut;
        // Clips the face against the plane z = 2, edge by edge: a corner in front is kept, and an
        // edge that crosses the plane adds the crossing point. The corners keep their order around
        // the face.
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Point& a = points[k];
            const Point& b = points[(k + 1) % points.size()];
            if (a.z >= 2)
                cut.push_back(a);
            if ((a.z >= 2) != (b.z >= 2)) {
                // An edge from z = 10 to z = -10 crosses at (2 - 10) / -20 = 0.4 of its length.
                // The ends lie on different sides, so the divisor is never zero.
                const double t = (2 - a.z) / (b.z - a.z);
                cut.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 2, a.u + t * (b.u - a.u),
                               a.v + t * (b.v - a.v)});
            }
        }
        // A face wholly behind the plane is left out, so the result may hold fewer than six
        // polygons and its indices need not match the face numbers.
        if (cut.size() < 3)
            continue;
        std::vector<WarpVertex> polygon;
        for (const Point& p : cut)
            polygon.push_back(ProjectWarpVertex(p.x, p.y, p.z, static_cast<float>(p.u),
                                                static_cast<float>(p.v), focal, cx, cy));
        faces.push_back(polygon);
    }
    return faces;
}
