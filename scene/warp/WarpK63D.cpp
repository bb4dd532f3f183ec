// The K6-3D family of the warp renderer: setup, walkers and spans in packed single-precision
// arithmetic with 16-bit coordinate words.
#include "scene/warp/WarpK63D.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "raster/PackedFloat.h"
#include "raster/RasterState.h"
#include "raster/SpanState.h"
#include "scene/warp/WarpPentiumInternal.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/WarpTriangle.h"

namespace {

constexpr PackedFloat kHalfPair{0.5f, 0.5f};
constexpr float kRunPixels = 32.0f;

// (x, y) + (0.5, 0.5); (u, v) times the texture scales, then times w.
void PrepareVertex(WarpVertex& v) {
    const RasterState& s = gRasterState;
    const PackedFloat xy = PackedAdd(PackedFloat{v.X, v.Y}, kHalfPair);
    PackedFloat uv = PackedMul(PackedFloat{v.U, v.V}, PackedFloat{s.TexScaleU, s.TexScaleV});
    uv = PackedMul(uv, PackedSplat(v.InvZ));
    v.X = xy.lo;
    v.Y = xy.hi;
    v.U = uv.lo;
    v.V = uv.hi;
}

// The edge from upper to lower (lower.Y > upper.Y), with its values at the centre of `row`.
void MakeEdge(const WarpVertex& upper, const WarpVertex& lower, std::int32_t row, std::int32_t endRow,
              WarpEdge& edge) {
    const PackedFloat k = PackedSplat(PackedReciprocal(PackedSub(lower.Y, upper.Y)));
    const PackedFloat pre = PackedSplat(PackedSub(PackedFromInt(row + 1), upper.Y));
    const PackedFloat xw{upper.X, upper.InvZ};
    const PackedFloat uv{upper.U, upper.V};
    const PackedFloat xwStep = PackedMul(PackedSub(PackedFloat{lower.X, lower.InvZ}, xw), k);
    const PackedFloat uvStep = PackedMul(PackedSub(PackedFloat{lower.U, lower.V}, uv), k);
    const PackedFloat xwRow = PackedAdd(xw, PackedMul(pre, xwStep));
    const PackedFloat uvRow = PackedAdd(uv, PackedMul(pre, uvStep));
    edge.YStart = row;
    edge.YEnd = endRow;
    edge.X = xwRow.lo;
    edge.InvZ = xwRow.hi;
    edge.XStep = xwStep.lo;
    edge.InvZStep = xwStep.hi;
    edge.U = uvRow.lo;
    edge.V = uvRow.hi;
    edge.UStep = uvStep.lo;
    edge.VStep = uvStep.hi;
}

// One triangle of the fan: rows from its truncated y values cut to the clip, the long edge and the
// short ones, and the walker.
void DrawTriangle(const WarpVertex& a, const WarpVertex& b, const WarpVertex& c) {
    const auto [top, middle, bottom] = OrderWarpTriangle(a, b, c);

    const RasterState& s = gRasterState;
    const std::int32_t topRow = PackedToInt(top->Y);
    const std::int32_t middleRow = PackedToInt(middle->Y);
    const std::int32_t bottomRow = PackedToInt(bottom->Y);
    if (topRow >= s.ClipBottom || bottomRow <= s.ClipTop)
        return;
    const std::int32_t first = topRow > s.ClipTop ? topRow : s.ClipTop;
    const std::int32_t end = bottomRow < s.ClipBottom ? bottomRow : s.ClipBottom;
    if (first >= end)
        return;
    // The upper part is [first, split), the lower one [split, end).
    std::int32_t split = middleRow < s.ClipBottom ? middleRow : s.ClipBottom;
    if (split < first)
        split = first;
    if (split > end)
        split = end;

    SpanState& ss = gSpanState;
    WarpEdge& longEdge = ss.Edges[0];
    WarpEdge& upperEdge = ss.Edges[1];
    WarpEdge& lowerEdge = ss.Edges[2];
    MakeEdge(*top, *bottom, first, end, longEdge);
    ss.FirstRow = first;
    ss.EndRow = end;
    ss.NextEdge = nullptr;
    if (split > first) {
        MakeEdge(*top, *middle, first, split, upperEdge);
        const bool longOnLeft = longEdge.XStep < upperEdge.XStep;
        ss.Left = longOnLeft ? &longEdge : &upperEdge;
        ss.Right = longOnLeft ? &upperEdge : &longEdge;
        ss.MiddleRow = split;
        ss.NextReplacesLeft = !longOnLeft;
        if (split < end) {
            MakeEdge(*middle, *bottom, split, end, lowerEdge);
            ss.NextEdge = &lowerEdge;
        }
    } else {
        // Only a lower part: the long edge and the lower one, ordered by their first columns.
        MakeEdge(*middle, *bottom, first, end, lowerEdge);
        const bool longOnLeft = longEdge.X < lowerEdge.X;
        ss.Left = longOnLeft ? &longEdge : &lowerEdge;
        ss.Right = longOnLeft ? &lowerEdge : &longEdge;
        ss.MiddleRow = end;
        ss.NextReplacesLeft = false;
    }
    if (s.EdgeRoutine)
        s.EdgeRoutine();
}

void CallSpan(std::int32_t first, std::int32_t end, const WarpEdge& left) {
    SpanState& ss = gSpanState;
    ss.FirstX = first;
    ss.EndX = end;
    ss.SpanEdge = &left;
    if (RasterRoutine span = gRasterState.SpanRoutine)
        span();
}

// Rows [row, end) between two edges.
void WalkRows(bool masked, std::int32_t row, std::int32_t end, WarpEdge& left, WarpEdge& right) {
    const RasterState& s = gRasterState;
    SpanState& ss = gSpanState;
    const PackedFloat clip{s.ClipXPair[0], s.ClipXPair[1]};
    for (; row < end; ++row) {
        // min(right x, right clip) and min(-left x, -left clip) in one minimum.
        const PackedFloat ends = PackedMin(PackedFloat{right.X, -PackedSaturate(left.X)}, clip);
        const std::int32_t last = PackedToInt(ends.lo);
        const std::int32_t first = PackedToInt(-ends.hi);
        if (first < last) {
            if (masked)
                WarpMaskedSpans(row, first, last, left);
            else
                CallSpan(first, last, left);
        }
        ss.PixelRow = WarpOffset(ss.PixelRow, s.ColorPitch);
        ss.DepthRow = WarpOffset(ss.DepthRow, s.ZPitch);
        right.X = PackedAdd(right.X, right.XStep);
        const PackedFloat xw =
            PackedAdd(PackedFloat{left.X, left.InvZ}, PackedFloat{left.XStep, left.InvZStep});
        const PackedFloat uv = PackedAdd(PackedFloat{left.U, left.V}, PackedFloat{left.UStep, left.VStep});
        left.X = xw.lo;
        left.InvZ = xw.hi;
        left.U = uv.lo;
        left.V = uv.hi;
    }
}

void Walk(bool masked) {
    RasterState& s = gRasterState;
    SpanState& ss = gSpanState;
    WarpEdge* left = ss.Left;
    WarpEdge* right = ss.Right;

    // The gradients of the whole triangle, from its first pair of edges. Edges of one slope (a
    // triangle without area, or a sliver whose slopes round to one float) give none, before any
    // reciprocal is taken.
    const float slopes = PackedSub(right->XStep, left->XStep);
    if (slopes != 0.0f) {
        const PackedFloat q = PackedSplat(PackedReciprocal(slopes));
        const PackedFloat uv = PackedMul(
            PackedSub(PackedFloat{right->UStep, right->VStep}, PackedFloat{left->UStep, left->VStep}), q);
        s.UStepX = uv.lo;
        s.VStepX = uv.hi;
        s.ZStepX = PackedMul(PackedSub(right->InvZStep, left->InvZStep), q.lo);
    } else {
        s.UStepX = 0.0f;
        s.VStepX = 0.0f;
        s.ZStepX = 0.0f;
    }
    const PackedFloat uv32 = PackedMul(PackedFloat{s.UStepX, s.VStepX}, PackedSplat(kRunPixels));
    s.UStepX32 = uv32.lo;
    s.VStepX32 = uv32.hi;
    s.ZStepX32 = PackedMul(s.ZStepX, kRunPixels);

    const std::int32_t first = ss.FirstRow;
    ss.PixelRow = WarpOffset(s.ColorBase, std::int64_t{first} * s.ColorPitch);
    ss.DepthRow = WarpOffset(s.ZBase, std::int64_t{first} * s.ZPitch);
    WalkRows(masked, first, ss.MiddleRow, *left, *right);
    if (WarpEdge* next = ss.NextEdge) {
        if (ss.NextReplacesLeft)
            left = next;
        else
            right = next;
        WalkRows(masked, ss.MiddleRow, ss.EndRow, *left, *right);
    }
}

// ---------------------------------------------------------------------------------------------------
// Spans.

// Fraction bits of a colour word, and of a depth word's column and row in a 512-texel texture.
constexpr int kColourWordShift = 6;
constexpr int kDepthWordShift = 7;
// Bits dropped from a coordinate to make its word.
constexpr int kWordShift = 15;

std::uint16_t Word(std::int32_t coordinate) {
    return static_cast<std::uint16_t>(coordinate >> kWordShift);
}

// The word step of a 32-pixel run whose coordinate moves by `difference`: doubled in 32 bits, shifted
// down by 5 (arithmetic), the upper 16 bits.
std::uint16_t RunWordStep(std::int32_t difference) {
    const auto doubled = static_cast<std::int32_t>(static_cast<std::uint32_t>(difference) << 1);
    return static_cast<std::uint16_t>((doubled >> 5) >> 16);
}

template <class T>
T Load(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T>
void Store(std::uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

// One stretch of a span: its first pixel's words and depth factor, and their per-pixel steps.
struct Stretch {
    std::uint16_t s, t, ds, dt;
    std::int32_t e, de;
};

std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Draws `count` pixels of a stretch two at a time (the second pixel's words one step ahead, both
// advancing by two steps), an odd last pixel alone.
template <class Kernel>
void DrawStretch(const Kernel& kernel, std::int64_t x, std::int32_t count, const Stretch& r) {
    std::uint8_t* out = kernel.row + x * Kernel::kPixelBytes;
    std::uint16_t s0 = r.s, t0 = r.t;
    auto s1 = static_cast<std::uint16_t>(r.s + r.ds), t1 = static_cast<std::uint16_t>(r.t + r.dt);
    const auto ds2 = static_cast<std::uint16_t>(r.ds * 2), dt2 = static_cast<std::uint16_t>(r.dt * 2);
    std::int32_t e0 = r.e, e1 = WrapAdd(r.e, r.de);
    const std::int32_t de2 = WrapAdd(r.de, r.de);
    std::int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        kernel.Pixel(out + std::int64_t{i} * Kernel::kPixelBytes, s0, t0, e0);
        kernel.Pixel(out + std::int64_t{i + 1} * Kernel::kPixelBytes, s1, t1, e1);
        s0 = static_cast<std::uint16_t>(s0 + ds2);
        t0 = static_cast<std::uint16_t>(t0 + dt2);
        s1 = static_cast<std::uint16_t>(s1 + ds2);
        t1 = static_cast<std::uint16_t>(t1 + dt2);
        e0 = WrapAdd(e0, de2);
        e1 = WrapAdd(e1, de2);
    }
    if (i < count)
        kernel.Pixel(out + std::int64_t{i} * Kernel::kPixelBytes, s0, t0, e0);
}

// The colour texture as the words address it. A word's offset from the texel (W/2, H/2), as a signed
// 16-bit number, puts the texture in the middle of the 1024 texels the word can name; clamping that
// offset sends a word that wrapped below 0 to the first column and one beyond the last column to the
// last, the nearer edge on the circle of 1024 texels.
template <int kTexelBytes, int kTargetBytes>
struct ColourKernel {
    static constexpr int kPixelBytes = kTargetBytes;
    static constexpr bool kDepth = false;

    std::uint8_t* row;
    const std::uint8_t* origin; // texel (W/2, H/2)
    std::int64_t pitch;         // texels
    std::uint16_t centreS, centreT;
    std::int32_t loS, hiS, loT, hiT; // offsets of the first and last column and row

    bool Bind() {
        const RasterState& s = gRasterState;
        const std::int32_t w = s.textureWidth;
        const std::int32_t h = s.textureHeight;
        if (!s.TextureBase || w < 1 || h < 1 || w > 65535 || h > 65535)
            return false;
        row = gSpanState.PixelRow;
        pitch = s.TexturePitch;
        origin = s.TextureBase + (std::int64_t{w / 2} + std::int64_t{h / 2} * pitch) * kTexelBytes;
        centreS = static_cast<std::uint16_t>((w / 2) << kColourWordShift);
        centreT = static_cast<std::uint16_t>((h / 2) << kColourWordShift);
        loS = -(w / 2);
        hiS = w - 1 - w / 2;
        loT = -(h / 2);
        hiT = h - 1 - h / 2;
        return true;
    }
    WarpDepthCoefficients Coefficients() const { return {}; }

    static std::int32_t Offset(std::uint16_t word, std::uint16_t centre, std::int32_t lo, std::int32_t hi) {
        const std::int32_t x =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(word - centre)) >> kColourWordShift;
        return x < lo ? lo : (x > hi ? hi : x);
    }
    void Pixel(std::uint8_t* out, std::uint16_t s, std::uint16_t t, std::int32_t) const {
        const std::int64_t index = Offset(s, centreS, loS, hiS) + Offset(t, centreT, loT, hiT) * pitch;
        const std::uint8_t* texel = origin + index * kTexelBytes;
        if constexpr (kTargetBytes == 3) {
            const std::uint32_t value = Load<std::uint32_t>(texel);
            out[0] = static_cast<std::uint8_t>(value);
            out[1] = static_cast<std::uint8_t>(value >> 8);
            out[2] = static_cast<std::uint8_t>(value >> 16);
        } else {
            std::memcpy(out, texel, kTargetBytes);
        }
    }
};

enum class DepthOutput : std::uint8_t { Z16, Z32 };

// The depth spans: the texel's column and row are the word >> 7, clamped to the texture's last ones;
// the low half of the 32-bit texel, unsigned, times the depth factor E is a 32-bit Z, or, shifted
// down by 16 (arithmetic) and added to z16Offset, a 16-bit Z.
template <DepthOutput kOutput>
struct DepthKernel {
    static constexpr int kPixelBytes = kOutput == DepthOutput::Z16 ? 2 : 4;
    static constexpr bool kDepth = true;

    std::uint8_t* row;
    const std::uint8_t* base;
    std::int64_t pitch;
    std::int32_t lastS, lastT;
    std::uint32_t offset;

    bool Bind() {
        const RasterState& s = gRasterState;
        if (!s.depthTexturePixels || s.textureWidth < 1 || s.textureHeight < 1)
            return false;
        row = gSpanState.DepthRow;
        base = s.depthTexturePixels;
        pitch = s.TexturePitch;
        lastS = s.textureWidth - 1;
        lastT = s.textureHeight - 1;
        offset = static_cast<std::uint32_t>(s.z16Offset);
        return true;
    }
    WarpDepthCoefficients Coefficients() const {
        const RasterState& s = gRasterState;
        if constexpr (kOutput == DepthOutput::Z16)
            return {s.z16CoefU, s.z16CoefV, s.z16CoefC};
        else
            return {s.zCoefU, s.zCoefV, s.zCoefC};
    }
    void Pixel(std::uint8_t* out, std::uint16_t s, std::uint16_t t, std::int32_t e) const {
        std::int32_t x = s >> kDepthWordShift;
        std::int32_t y = t >> kDepthWordShift;
        x = x > lastS ? lastS : x;
        y = y > lastT ? lastT : y;
        const std::uint32_t texel = Load<std::uint32_t>(base + (x + y * pitch) * 4);
        const std::uint32_t product = static_cast<std::uint32_t>(e) * (texel & 0xFFFFu);
        if constexpr (kOutput == DepthOutput::Z32)
            Store(out, product);
        else
            Store(out, static_cast<std::uint16_t>(
                           offset + static_cast<std::uint32_t>(static_cast<std::int32_t>(product) >> 16)));
    }
};

// The depth factor at float texel coordinates f: 1 / (cu U/W + cv V/W + cc), as a float.
float DepthFactor(const WarpDepthCoefficients& c, PackedFloat f) {
    const float sum = PackedAccumulate(PackedMul(f, PackedFloat{c.u, c.v}), PackedFloat{}).lo;
    return PackedReciprocal(PackedAdd(sum, c.c));
}

// The span from FirstX to EndX of the current row: full runs of 32 pixels, each end point computed
// before the run is drawn, then the rest, which ends on its last pixel.
template <class Kernel>
void DrawSpan() {
    Kernel kernel;
    if (!kernel.Bind())
        return;
    const RasterState& s = gRasterState;
    const SpanState& ss = gSpanState;
    const RasterEdge& left = *ss.SpanEdge;
    const std::int32_t x0 = ss.FirstX;
    if (x0 >= ss.EndX)
        return;
    const WarpDepthCoefficients coefficients = kernel.Coefficients();

    // The first pixel's sample, (start column + 1) in the half-pixel-shifted frame.
    const float d = PackedSub(PackedFromInt(x0 + 1), left.X);
    float w = PackedAdd(left.InvZ, PackedMul(d, s.ZStepX));
    PackedFloat uv =
        PackedAdd(PackedFloat{left.U, left.V}, PackedMul(PackedSplat(d), PackedFloat{s.UStepX, s.VStepX}));
    PackedFloat f = PackedMul(uv, PackedSplat(PackedReciprocal(w)));
    float e = Kernel::kDepth ? DepthFactor(coefficients, f) : 0.0f;

    const PackedFloat uv32{s.UStepX32, s.VStepX32};
    const std::int64_t n = std::int64_t{ss.EndX} - x0;
    const std::int64_t runs = n / 32;
    const std::int32_t rest = static_cast<std::int32_t>(n % 32);
    std::int64_t x = x0;
    for (std::int64_t k = 0; k < runs; ++k, x += 32) {
        w = PackedAdd(w, s.ZStepX32);
        uv = PackedAdd(uv, uv32);
        const PackedFloat g = PackedMul(uv, PackedSplat(PackedReciprocal(w)));
        const PackedInt start = PackedToInt(f);
        const PackedInt difference = PackedToInt(PackedSub(g, f));
        Stretch r{
            Word(start.lo), Word(start.hi), RunWordStep(difference.lo), RunWordStep(difference.hi), 0, 0};
        if constexpr (Kernel::kDepth) {
            const float eEnd = DepthFactor(coefficients, g);
            r.e = PackedToInt(e);
            r.de = PackedToInt(PackedSub(eEnd, e)) >> 5;
            e = eEnd;
        }
        DrawStretch(kernel, x, 32, r);
        f = g;
    }
    if (rest == 0)
        return;

    // The rest's end point lies r - 1 pixels on; one pixel has no step (its reciprocal entry is 0).
    const auto last = static_cast<std::size_t>(rest - 1);
    const float count = SpanState::CountTable[last];
    const float reciprocal = SpanState::ReciprocalTable[last];
    const float wEnd = PackedAdd(w, PackedMul(count, s.ZStepX));
    const PackedFloat uvEnd = PackedAdd(uv, PackedMul(PackedSplat(count), PackedFloat{s.UStepX, s.VStepX}));
    const PackedFloat g = PackedMul(uvEnd, PackedSplat(PackedReciprocal(wEnd)));
    const PackedInt start = PackedToInt(f);
    const PackedInt step = PackedToInt(PackedMul(PackedSub(g, f), PackedSplat(reciprocal)));
    Stretch r{Word(start.lo), Word(start.hi), Word(step.lo), Word(step.hi), 0, 0};
    if constexpr (Kernel::kDepth) {
        r.e = PackedToInt(e);
        r.de = PackedToInt(PackedMul(PackedSub(DepthFactor(coefficients, g), e), reciprocal));
    }
    DrawStretch(kernel, x, rest, r);
}

} // namespace

void DrawPolygonK63D() {
    RasterState& s = gRasterState;
    WarpVertex* vertices = s.Vertices;
    // Compared as addresses: an end that is not inside the buffer draws nothing.
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(vertices);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(s.VertexEnd);
    const bool inside =
        end > begin + 2 * sizeof(WarpVertex) && end <= begin + kRasterMaxVertices * sizeof(WarpVertex);
    // The arithmetic saturates, so a vertex that is not finite must be known before it is prepared.
    bool finite[kRasterMaxVertices];
    finite[0] = IsFiniteWarpVertex(vertices[0]);
    finite[1] = IsFiniteWarpVertex(vertices[1]);
    PrepareVertex(vertices[0]);
    PrepareVertex(vertices[1]);
    if (!inside)
        return;
    const std::size_t count = (end - begin) / sizeof(WarpVertex);
    for (std::size_t k = 2; k < count; ++k) {
        finite[k] = IsFiniteWarpVertex(vertices[k]);
        PrepareVertex(vertices[k]);
        if (finite[0] && finite[k - 1] && finite[k])
            DrawTriangle(vertices[0], vertices[k - 1], vertices[k]);
    }
}

void EdgeWalkK63D() {
    Walk(false);
}

void EdgeWalkMaskedK63D() {
    Walk(true);
}

void SpanK63D16() {
    DrawSpan<ColourKernel<2, 2>>();
}
void SpanK63D24() {
    DrawSpan<ColourKernel<4, 3>>();
}
void SpanK63D32() {
    DrawSpan<ColourKernel<4, 4>>();
}
void SpanK63DZ16() {
    DrawSpan<DepthKernel<DepthOutput::Z16>>();
}
void SpanK63DZ32() {
    DrawSpan<DepthKernel<DepthOutput::Z32>>();
}
