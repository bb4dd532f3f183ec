// The portable warp routines: the reference polygon setup, edge walker and span fillers. They run
// on every processor and define the picture the processor-specific routines reproduce.
//
// Coordinates: the setup adds 0.5 to every vertex, so that pixel (c, r) is sampled at (c + 1, r + 1)
// and an edge position p covers the pixels from trunc(p) on. Texel coordinates s and t carry 8
// fraction bits. Every float-to-integer conversion truncates, through FloatToInt32 where the value
// can be out of range; integer stepping wraps as 32-bit registers do.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "host/FloatToInt.h"
#include "raster/RasterState.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/WarpTriangle.h"

namespace {

constexpr int kRunLength = 32;
constexpr int kRunShift = 5;
constexpr double kFixed31 = 2147483648.0;

// Pointer plus a byte offset, done on the address so that an unbound (null) buffer's row address can
// be formed and stepped like a bound one's; only a span that writes it dereferences it.
std::uint8_t* Offset(std::uint8_t* p, std::int64_t bytes) {
    return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(p) +
                                           static_cast<std::uintptr_t>(bytes));
}

std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

bool IsEmpty(const WarpEdge& edge) {
    return edge.XStep == kRasterEmptyEdge;
}

void PrepareVertex(WarpVertex& v) {
    const RasterState& s = gRasterState;
    v.X += 0.5f;
    v.Y += 0.5f;
    v.U = v.U * s.TexScaleU;
    v.U = v.U * v.InvZ;
    v.V = v.V * s.TexScaleV;
    v.V = v.V * v.InvZ;
}

void DrawTriangle(const WarpVertex& a, const WarpVertex& b, const WarpVertex& c) {
    if (!IsFiniteWarpVertex(a) || !IsFiniteWarpVertex(b) || !IsFiniteWarpVertex(c))
        return;
    const auto [top, middle, bottom] = OrderWarpTriangle(a, b, c);

    // The edge records live for this triangle only; the state's pointers to them dangle afterwards.
    // They start zeroed: an edge set up without attributes never holds stale values.
    WarpEdge e1{}, e2{}, e3{};
    CWarpRenderer::SetupEdge(*top, *bottom, e1, false);
    if (IsEmpty(e1))
        return;
    CWarpRenderer::SetupEdge(*top, *middle, e2, false);

    RasterState& s = gRasterState;
    if (IsEmpty(e2)) {
        CWarpRenderer::SetupEdge(*middle, *bottom, e3, false);
        // Only a one-row clip empties the third edge here: nothing of the triangle is drawable.
        if (IsEmpty(e3))
            return;
        const bool e1Left = e1.X < e3.X;
        s.LeftEdge = e1Left ? &e1 : &e3;
        s.RightEdge = e1Left ? &e3 : &e1;
        s.NextLeftEdge = nullptr;
        s.NextRightEdge = nullptr;
    } else {
        const bool e1Left = e1.XStep < e2.XStep;
        s.LeftEdge = e1Left ? &e1 : &e2;
        s.RightEdge = e1Left ? &e2 : &e1;
        // A middle vertex right of both others makes the lower edge a right edge: position only.
        const bool skip = middle->X > top->X && middle->X > bottom->X;
        CWarpRenderer::SetupEdge(*middle, *bottom, e3, skip);
        if (IsEmpty(e3)) {
            s.NextLeftEdge = nullptr;
            s.NextRightEdge = nullptr;
        } else if (s.LeftEdge->YEnd > s.RightEdge->YEnd) {
            s.NextLeftEdge = s.LeftEdge;
            s.NextRightEdge = &e3;
        } else {
            s.NextLeftEdge = &e3;
            s.NextRightEdge = s.RightEdge;
        }
    }
    if (s.EdgeRoutine)
        s.EdgeRoutine();
}

// Rows [row, end) between two edges; returns the row it stopped at.
std::int32_t WalkRows(std::int32_t row, std::int32_t end, WarpEdge& left, WarpEdge& right) {
    RasterState& s = gRasterState;
    const bool stepZ = (s.Mode & 0x6u) != 0;
    const std::int32_t clipLeft = FloatToInt32(s.ClipLeft);
    for (; row < end; ++row) {
        const std::int32_t l = FloatToInt32(left.X);
        const std::int32_t r = FloatToInt32(right.X);
        s.SpanStartX = l > clipLeft ? l : clipLeft;
        s.SpanEndX = r < s.ClipRight ? r : s.ClipRight;
        if (s.SpanStartX < s.SpanEndX && s.SpanRoutine)
            s.SpanRoutine();
        s.ColorRow = Offset(s.ColorRow, s.ColorPitch);
        right.X += right.XStep;
        left.X += left.XStep;
        if (stepZ)
            s.ZRow = Offset(s.ZRow, s.ZPitch);
        left.InvZ += left.InvZStep;
        left.U += left.UStep;
        left.V += left.VStep;
    }
    return row;
}

// A texture as the spans read it: every column and row is clamped inside it, so that rounding at
// the polygon's edges and the filter's neighbours of the last column and row never read outside.
// The pitch is the full field: the upper half of texturePitchPair holds the same value for every
// pitch below 32768 texels, and no wider texture is misaddressed.
struct Texels {
    const std::uint8_t* base;
    std::int64_t pitch; // texels
    std::int32_t lastColumn;
    std::int32_t lastRow;

    static Texels Colour() {
        const RasterState& s = gRasterState;
        return {s.TextureBase, s.TexturePitch, s.textureWidth - 1, s.textureHeight - 1};
    }
    static Texels Depth() {
        const RasterState& s = gRasterState;
        return {s.depthTexturePixels, s.TexturePitch, s.textureWidth - 1, s.textureHeight - 1};
    }
    std::int32_t Column(std::int32_t x) const { return x < 0 ? 0 : (x > lastColumn ? lastColumn : x); }
    std::int32_t Row(std::int32_t y) const { return y < 0 ? 0 : (y > lastRow ? lastRow : y); }
    template <class T>
    T At(std::int32_t x, std::int32_t y) const {
        T texel;
        std::memcpy(&texel, base + (Row(y) * pitch + Column(x)) * std::int64_t{sizeof(T)}, sizeof(T));
        return texel;
    }
};

template <class T>
void Store(std::uint8_t* row, std::int32_t x, T value) {
    std::memcpy(row + std::int64_t{x} * std::int64_t{sizeof(T)}, &value, sizeof(T));
}

void Store24(std::uint8_t* row, std::int32_t x, std::uint32_t texel) {
    std::uint8_t* p = row + std::int64_t{x} * 3;
    p[0] = static_cast<std::uint8_t>(texel);
    p[1] = static_cast<std::uint8_t>(texel >> 8);
    p[2] = static_cast<std::uint8_t>(texel >> 16);
}

// The four texels around (s, t) and their weights, which add up to 65536.
struct Bilinear {
    std::int32_t x0, x1, y0, y1;
    std::uint32_t w00, w10, w01, w11;

    Bilinear(std::int32_t s, std::int32_t t) {
        const std::int32_t x = s >> 8;
        const std::int32_t y = t >> 8;
        const std::uint32_t fs = static_cast<std::uint32_t>(s) & 255u;
        const std::uint32_t ft = static_cast<std::uint32_t>(t) & 255u;
        x0 = x;
        x1 = WrapAdd(x, 1);
        y0 = y;
        y1 = WrapAdd(y, 1);
        w00 = (256 - fs) * (256 - ft);
        w10 = fs * (256 - ft);
        w01 = (256 - fs) * ft;
        w11 = fs * ft;
    }
    // Weighted sum of one channel, rounded down.
    std::uint32_t Mix(std::uint32_t c00, std::uint32_t c10, std::uint32_t c01, std::uint32_t c11) const {
        return (c00 * w00 + c10 * w10 + c01 * w01 + c11 * w11) >> 16;
    }
};

// The target's 15- or 16-bit layout, as the target setter stores it: blue and green by their masks,
// red as everything above them.
struct Channels16 {
    std::uint32_t blueMask;
    std::uint32_t greenMask;
    std::uint32_t redShift;

    static Channels16 OfTarget() {
        const RasterState& s = gRasterState;
        return {s.filterMasks[0] & 0xFFFFu, s.filterMasks[1] & 0xFFFFu,
                s.filterRedShift < 16 ? static_cast<std::uint32_t>(s.filterRedShift) : 16u};
    }
};

// Each channel filtered apart, so that no channel's low bits run into the next one.
std::uint32_t Filter16(const Texels& tex, const Channels16& c, std::int32_t s, std::int32_t t) {
    const Bilinear b(s, t);
    const std::uint32_t p00 = tex.At<std::uint16_t>(b.x0, b.y0);
    const std::uint32_t p10 = tex.At<std::uint16_t>(b.x1, b.y0);
    const std::uint32_t p01 = tex.At<std::uint16_t>(b.x0, b.y1);
    const std::uint32_t p11 = tex.At<std::uint16_t>(b.x1, b.y1);
    const auto masked = [&](std::uint32_t mask) {
        return b.Mix(p00 & mask, p10 & mask, p01 & mask, p11 & mask) & mask;
    };
    const std::uint32_t red =
        c.redShift < 16
            ? b.Mix(p00 >> c.redShift, p10 >> c.redShift, p01 >> c.redShift, p11 >> c.redShift) << c.redShift
            : 0u;
    return masked(c.blueMask) | masked(c.greenMask) | red;
}

// Bytes 0, 1 and 2 filtered; byte 3 is 0.
std::uint32_t Filter32(const Texels& tex, std::int32_t s, std::int32_t t) {
    const Bilinear b(s, t);
    const std::uint32_t p00 = tex.At<std::uint32_t>(b.x0, b.y0);
    const std::uint32_t p10 = tex.At<std::uint32_t>(b.x1, b.y0);
    const std::uint32_t p01 = tex.At<std::uint32_t>(b.x0, b.y1);
    const std::uint32_t p11 = tex.At<std::uint32_t>(b.x1, b.y1);
    std::uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8)
        result |= b.Mix(p00 >> shift & 255, p10 >> shift & 255, p01 >> shift & 255, p11 >> shift & 255)
                  << shift;
    return result;
}

// The depth factor at an exact sample: trunc(1 / (cu u + cv v + cc)) of the unrounded texel
// coordinates.
std::int32_t DepthFactor(float cu, float cv, float cc, float u, float v) {
    return FloatToInt32(1.0f / (cu * u + cv * v + cc));
}

// The perspective walk shared by all eight spans: an exact sample at the start, then one per run of
// 32 pixels and one at the end of the rest, with integer steps in between. Within runs the steps
// round toward minus infinity (arithmetic shift), in the rest toward zero. Depth spans also step
// the depth factor E the same way (cu, cv, cc are their coefficients).
template <bool kDepth, class Pixel>
void WalkSpan(Pixel pixel, float cu = 0.0f, float cv = 0.0f, float cc = 0.0f) {
    const RasterState& s = gRasterState;
    const WarpEdge& left = *s.SpanEdge;
    const std::int32_t x0 = s.SpanStartX;
    const float d = static_cast<float>(x0 + 1) - left.X;
    float u = left.U + d * s.UStepX;
    float v = left.V + d * s.VStepX;
    float w = left.InvZ + d * s.ZStepX;

    const float q = 1.0f / w;
    std::int32_t sc = FloatToInt32(u * q);
    std::int32_t tc = FloatToInt32(v * q);
    std::int32_t e = kDepth ? DepthFactor(cu, cv, cc, u * q, v * q) : 0;

    const std::int64_t n = std::int64_t{s.SpanEndX} - x0;
    const std::int64_t runs = n / kRunLength;
    const int rest = static_cast<int>(n % kRunLength);
    std::int32_t x = x0;
    for (std::int64_t run = 0; run < runs; ++run) {
        u += s.UStepX32;
        v += s.VStepX32;
        w += s.ZStepX32;
        const float uEnd = u / w;
        const float vEnd = v / w;
        const std::int32_t sEnd = FloatToInt32(uEnd);
        const std::int32_t tEnd = FloatToInt32(vEnd);
        const std::int32_t ds = WrapSub(sEnd, sc) >> kRunShift;
        const std::int32_t dt = WrapSub(tEnd, tc) >> kRunShift;
        std::int32_t eEnd = 0, de = 0;
        if constexpr (kDepth) {
            eEnd = DepthFactor(cu, cv, cc, uEnd, vEnd);
            de = WrapSub(eEnd, e) >> kRunShift;
        }
        for (int i = 0; i < kRunLength; ++i, ++x) {
            pixel(x, sc, tc, e);
            sc = WrapAdd(sc, ds);
            tc = WrapAdd(tc, dt);
            if constexpr (kDepth)
                e = WrapAdd(e, de);
        }
        sc = sEnd;
        tc = tEnd;
        e = eEnd;
    }
    if (rest == 0)
        return;
    const float r = static_cast<float>(rest);
    const float qEnd = 1.0f / (w + r * s.ZStepX);
    const float uEnd = (u + r * s.UStepX) * qEnd;
    const float vEnd = (v + r * s.VStepX) * qEnd;
    const double perPixel = static_cast<double>(1.0f / r);
    const std::int32_t ds = FloatToInt32(static_cast<double>(WrapSub(FloatToInt32(uEnd), sc)) * perPixel);
    const std::int32_t dt = FloatToInt32(static_cast<double>(WrapSub(FloatToInt32(vEnd), tc)) * perPixel);
    std::int32_t de = 0;
    if constexpr (kDepth)
        de = FloatToInt32(static_cast<double>(WrapSub(DepthFactor(cu, cv, cc, uEnd, vEnd), e)) * perPixel);
    for (int i = 0; i < rest; ++i, ++x) {
        pixel(x, sc, tc, e);
        sc = WrapAdd(sc, ds);
        tc = WrapAdd(tc, dt);
        if constexpr (kDepth)
            e = WrapAdd(e, de);
    }
}

} // namespace

void CWarpRenderer::DrawPolygonC() {
    RasterState& s = gRasterState;
    WarpVertex* vertices = s.Vertices;
    PrepareVertex(vertices[0]);
    PrepareVertex(vertices[1]);
    // Compared as addresses: an end that is not inside the buffer draws nothing.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(vertices);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(s.VertexEnd);
    if (end <= first + 2 * sizeof(WarpVertex) || end > first + kRasterMaxVertices * sizeof(WarpVertex))
        return;
    const std::size_t count = (end - first) / sizeof(WarpVertex);
    for (std::size_t k = 2; k < count; ++k) {
        PrepareVertex(vertices[k]);
        DrawTriangle(vertices[0], vertices[k - 1], vertices[k]);
    }
}

void CWarpRenderer::SetupEdge(const WarpVertex& a, const WarpVertex& b, WarpEdge& edge, bool skipAttributes) {
    const RasterState& s = gRasterState;
    if (FloatToInt32(a.Y) == FloatToInt32(b.Y)) {
        edge.XStep = kRasterEmptyEdge;
        return;
    }
    const WarpVertex& upper = b.Y < a.Y ? b : a;
    const WarpVertex& lower = b.Y < a.Y ? a : b;
    const std::int64_t lastRow = std::int64_t{s.ClipBottom} - 1;
    const std::int32_t r0 = FloatToInt32(upper.Y);
    // An edge that begins on the last clip row is empty; one that ends on it covers it.
    if (r0 >= lastRow) {
        edge.XStep = kRasterEmptyEdge;
        return;
    }
    std::int32_t r1 = FloatToInt32(lower.Y);
    if (r1 <= s.ClipTop) {
        edge.XStep = kRasterEmptyEdge;
        return;
    }
    if (r1 >= lastRow)
        r1 = s.ClipBottom;
    edge.YStart = r0 > s.ClipTop ? r0 : s.ClipTop;
    edge.YEnd = r1;
    const float k = 1.0f / (lower.Y - upper.Y);
    // From the upper vertex to the first row's sample point.
    const float pre = static_cast<float>(edge.YStart + 1) - upper.Y;
    edge.XStep = (lower.X - upper.X) * k;
    edge.X = upper.X + pre * edge.XStep;
    if (skipAttributes)
        return;
    edge.InvZStep = (lower.InvZ - upper.InvZ) * k;
    edge.InvZ = upper.InvZ + pre * edge.InvZStep;
    edge.UStep = (lower.U - upper.U) * k;
    edge.U = upper.U + pre * edge.UStep;
    edge.VStep = (lower.V - upper.V) * k;
    edge.V = upper.V + pre * edge.VStep;
}

void CWarpRenderer::EdgeWalkC() {
    RasterState& s = gRasterState;
    WarpEdge& left = *s.LeftEdge;
    WarpEdge& right = *s.RightEdge;
    s.SpanEdge = &left;
    const std::int32_t first = left.YStart;
    s.ColorRow = Offset(s.ColorBase, std::int64_t{first} * s.ColorPitch);
    s.ZRow = Offset(s.ZBase, std::int64_t{first} * s.ZPitch);

    // The gradients of the whole triangle, from its first pair of edges. Parallel edges (a triangle
    // without area) give none rather than a division by zero.
    const float slopes = right.XStep - left.XStep;
    if (slopes != 0.0f && std::isfinite(slopes)) {
        const float k = 1.0f / slopes;
        s.ZStepX = (right.InvZStep - left.InvZStep) * k;
        s.UStepX = (right.UStep - left.UStep) * k;
        s.VStepX = (right.VStep - left.VStep) * k;
    } else {
        s.ZStepX = 0.0f;
        s.UStepX = 0.0f;
        s.VStepX = 0.0f;
    }
    s.ZStepX32 = 32.0f * s.ZStepX;
    s.UStepX32 = 32.0f * s.UStepX;
    s.VStepX32 = 32.0f * s.VStepX;
    s.ZStepXFixed = static_cast<std::uint32_t>(FloatToInt32(static_cast<double>(s.ZStepX) * kFixed31));

    const std::int32_t split = left.YEnd < right.YEnd ? left.YEnd : right.YEnd;
    const std::int32_t row = WalkRows(first, split, left, right);
    if (WarpEdge* nextLeft = s.NextLeftEdge) {
        s.SpanEdge = nextLeft;
        WalkRows(row, nextLeft->YEnd, *nextLeft, *s.NextRightEdge);
    }
}

void CWarpRenderer::SpanC16() {
    std::uint8_t* row = gRasterState.ColorRow;
    const Texels tex = Texels::Colour();
    WalkSpan<false>([&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t) {
        Store<std::uint16_t>(row, x, tex.At<std::uint16_t>(s >> 8, t >> 8));
    });
}

void CWarpRenderer::SpanC32() {
    std::uint8_t* row = gRasterState.ColorRow;
    const Texels tex = Texels::Colour();
    WalkSpan<false>([&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t) {
        Store<std::uint32_t>(row, x, tex.At<std::uint32_t>(s >> 8, t >> 8));
    });
}

void CWarpRenderer::SpanC24() {
    std::uint8_t* row = gRasterState.ColorRow;
    const Texels tex = Texels::Colour();
    WalkSpan<false>([&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t) {
        Store24(row, x, tex.At<std::uint32_t>(s >> 8, t >> 8));
    });
}

void CWarpRenderer::SpanC16BF() {
    std::uint8_t* row = gRasterState.ColorRow;
    const Texels tex = Texels::Colour();
    const Channels16 channels = Channels16::OfTarget();
    WalkSpan<false>([&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t) {
        Store<std::uint16_t>(row, x, static_cast<std::uint16_t>(Filter16(tex, channels, s, t)));
    });
}

void CWarpRenderer::SpanC32BF() {
    std::uint8_t* row = gRasterState.ColorRow;
    const Texels tex = Texels::Colour();
    WalkSpan<false>([&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t) {
        Store<std::uint32_t>(row, x, Filter32(tex, s, t));
    });
}

void CWarpRenderer::SpanC24BF() {
    std::uint8_t* row = gRasterState.ColorRow;
    const Texels tex = Texels::Colour();
    WalkSpan<false>([&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t) {
        Store24(row, x, Filter32(tex, s, t));
    });
}

// The depth spans read the low 16 bits of a 32-bit depth texel, unsigned.
void CWarpRenderer::SpanCZ32() {
    const RasterState& st = gRasterState;
    std::uint8_t* row = st.ZRow;
    const Texels tex = Texels::Depth();
    WalkSpan<true>(
        [&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t e) {
            const std::uint32_t h = tex.At<std::uint32_t>(s >> 8, t >> 8) & 0xFFFFu;
            Store<std::uint32_t>(row, x, static_cast<std::uint32_t>(e) * h);
        },
        st.zCoefU, st.zCoefV, st.zCoefC);
}

void CWarpRenderer::SpanCZ16() {
    const RasterState& st = gRasterState;
    std::uint8_t* row = st.ZRow;
    const Texels tex = Texels::Depth();
    const std::uint32_t offset = static_cast<std::uint32_t>(st.z16Offset);
    WalkSpan<true>(
        [&](std::int32_t x, std::int32_t s, std::int32_t t, std::int32_t e) {
            const std::uint32_t h = tex.At<std::uint32_t>(s >> 8, t >> 8) & 0xFFFFu;
            const std::uint32_t product = static_cast<std::uint32_t>(e) * h;
            Store<std::uint16_t>(row, x, static_cast<std::uint16_t>(offset + (product >> 16)));
        },
        st.z16CoefU, st.z16CoefV, st.z16CoefC);
}
