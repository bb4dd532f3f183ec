#include "raster/mmx/FrontEnd.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "host/FloatToInt.h"
#include "raster/PackedFloat.h"
#include "raster/SpanState.h"
#include "raster/core/RasterArithmetic.h"

namespace {

constexpr double kHalf = 0.5;
constexpr double kIntensityScale = 32767.0;
constexpr double kZScale = 2147483648.0; // 2^31
constexpr double kBlock = 32.0;
// 31 added to the exponent field of a float: x 2^31 for normal values, 0 becomes 2^-96.
constexpr std::uint32_t kExponentPlus31 = 0x0F800000u;

// A double stored into a float field: under the guard it rounds toward zero.
float Single(double v) {
    return static_cast<float>(v);
}

float TimesTwoTo31(float v) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) + kExponentPlus31);
}

// a < b on the bit patterns, as the MMX setups compare floats: a non-negative pattern compares as a
// signed integer, a negative one is below every non-negative one, and two negative ones compare as
// unsigned integers the other way round.
bool MxLess(float a, float b) {
    const std::uint32_t ia = std::bit_cast<std::uint32_t>(a);
    const std::uint32_t ib = std::bit_cast<std::uint32_t>(b);
    if (static_cast<std::int32_t>(ia) >= 0)
        return static_cast<std::int32_t>(ia) < static_cast<std::int32_t>(ib);
    if (static_cast<std::int32_t>(ib) >= 0)
        return true;
    return ia > ib;
}

template <FrontFamily Family>
bool Less(float a, float b) {
    if constexpr (Family == FrontFamily::Mmx)
        return MxLess(a, b);
    else
        return a < b;
}

constexpr bool IsK63D(FrontFamily family) {
    return family == FrontFamily::K63D;
}

// The first row of a prepared Y, trunc(Y), saturated to the 32-bit range: the true row of every
// vertex the range can hold, so that the rows, not a clamp to the clip, decide a triangle's case.
// A huge Y can neither wrap to a row on the other side nor become 0x80000000; a NaN Y (whose
// polygon draws nothing) gives the smallest row.
std::int32_t RowOf(float y) {
    constexpr double lo = -2147483648.0;
    constexpr double hi = 2147483647.0;
    return TruncClamped(y, lo, hi, lo);
}

// A vertex intensity in 0..1 before its scaling: above 1 is 1, below 0 and NaN are 0.
float ClampedIntensity(float c) {
    if (!(c > 0.0f))
        return 0.0f;
    return c > 1.0f ? 1.0f : c;
}

// The K6-3D preparation: every product and sum a single-precision result of the packed operations.
template <FrontKind Kind>
std::int32_t PrepareK63D(RasterVertex& v, const RasterState& s) {
    constexpr FrontTraits t = TraitsOf(Kind);
    const PackedFloat xy = PackedAdd(PackedFloat{v.X, v.Y}, PackedSplat(0.5f));
    v.X = xy.lo;
    v.Y = xy.hi;
    if constexpr (t.Texture) {
        PackedFloat uv = PackedMul(PackedFloat{v.U, v.V}, PackedFloat{s.TexScaleU, s.TexScaleV});
        if constexpr (t.Perspective)
            uv = PackedMul(uv, PackedSplat(v.InvZ));
        v.U = uv.lo;
        v.V = uv.hi;
    }
    if constexpr (t.Gouraud)
        v.Color2 = PackedMul(ClampedIntensity(v.Color2), static_cast<float>(kIntensityScale));
    if constexpr (t.ScaleInvZ)
        v.InvZ = PackedTimesTwoTo31(v.InvZ);
    return RowOf(v.Y);
}

template <FrontKind Kind, FrontFamily Family>
std::int32_t Prepare(RasterVertex& v, const RasterState& s) {
    if constexpr (IsK63D(Family))
        return PrepareK63D<Kind>(v, s);
    constexpr FrontTraits t = TraitsOf(Kind);
    v.X = Single(static_cast<double>(v.X) + kHalf);
    v.Y = Single(static_cast<double>(v.Y) + kHalf);
    if constexpr (t.Texture) {
        if constexpr (t.Perspective) {
            v.U = Single(static_cast<double>(v.U) * s.TexScaleU * v.InvZ);
            v.V = Single(static_cast<double>(v.V) * s.TexScaleV * v.InvZ);
        } else {
            v.U = Single(static_cast<double>(v.U) * s.TexScaleU);
            v.V = Single(static_cast<double>(v.V) * s.TexScaleV);
        }
    }
    if constexpr (t.Gouraud)
        v.Color2 = Single(static_cast<double>(ClampedIntensity(v.Color2)) * kIntensityScale);
    if constexpr (t.ScaleInvZ)
        v.InvZ = TimesTwoTo31(v.InvZ);
    return RowOf(v.Y);
}

// The edge from upper vertex p to lower vertex q over rows [first, end), its values at the centre
// of row `first` (both Y carry the + 0.5). With xOnly only the rows, X and XStep.
template <FrontKind Kind, FrontFamily Family>
void BuildEdge(RasterEdge& e, const RasterVertex& p, const RasterVertex& q, std::int32_t first,
               std::int32_t end, bool xOnly) {
    constexpr FrontTraits t = TraitsOf(Kind);
    e.YStart = first;
    e.YEnd = end;
    if constexpr (IsK63D(Family)) {
        // One reciprocal per edge, no division; single precision throughout.
        const float r = PackedReciprocal(PackedSub(q.Y, p.Y));
        const float prestep = PackedSub(PackedFromInt(first + 1), p.Y);
        auto packed = [&](float pa, float qa, float& value, float& step) {
            step = PackedMul(PackedSub(qa, pa), r);
            value = PackedAdd(pa, PackedMul(step, prestep));
        };
        packed(p.X, q.X, e.X, e.XStep);
        if (xOnly)
            return;
        if constexpr (t.InvZ)
            packed(p.InvZ, q.InvZ, e.InvZ, e.InvZStep);
        if constexpr (t.Texture) {
            packed(p.U, q.U, e.U, e.UStep);
            packed(p.V, q.V, e.V, e.VStep);
        }
        if constexpr (t.Gouraud)
            packed(p.Color2, q.Color2, e.Color2, e.Color2Step);
        return;
    }
    const double d = 1.0 / (static_cast<double>(q.Y) - p.Y);
    const double prestep = (static_cast<double>(first) + 1.0) - p.Y;
    auto attribute = [&](float pa, float qa, float& value, float& step) {
        const double slope = (static_cast<double>(qa) - pa) * d;
        step = Single(slope);
        value = Single(pa + slope * prestep);
    };
    attribute(p.X, q.X, e.X, e.XStep);
    if (xOnly)
        return;
    if constexpr (t.InvZ)
        attribute(p.InvZ, q.InvZ, e.InvZ, e.InvZStep);
    if constexpr (t.Texture) {
        attribute(p.U, q.U, e.U, e.UStep);
        attribute(p.V, q.V, e.V, e.VStep);
    }
    if constexpr (t.Gouraud)
        attribute(p.Color2, q.Color2, e.Color2, e.Color2Step);
}

// One row down: the left edge's values, each stored back in single precision.
template <FrontKind Kind, FrontFamily Family>
void StepLeft(RasterEdge& e) {
    constexpr FrontTraits t = TraitsOf(Kind);
    if constexpr (IsK63D(Family)) {
        // The edge's values and steps are results of the packed operations, inside the range.
        if constexpr (t.Texture) {
            e.V = InRangeAdd(e.V, e.VStep);
            e.U = InRangeAdd(e.U, e.UStep);
        }
        if constexpr (t.InvZ)
            e.InvZ = InRangeAdd(e.InvZ, e.InvZStep);
        if constexpr (t.Gouraud)
            e.Color2 = InRangeAdd(e.Color2, e.Color2Step);
        e.X = InRangeAdd(e.X, e.XStep);
        return;
    }
    if constexpr (t.Texture) {
        e.V = Single(static_cast<double>(e.V) + e.VStep);
        e.U = Single(static_cast<double>(e.U) + e.UStep);
    }
    if constexpr (t.InvZ)
        e.InvZ = Single(static_cast<double>(e.InvZ) + e.InvZStep);
    if constexpr (t.Gouraud)
        e.Color2 = Single(static_cast<double>(e.Color2) + e.Color2Step);
    e.X = Single(static_cast<double>(e.X) + e.XStep);
}

template <FrontFamily Family>
void StepRight(RasterEdge& e) {
    if constexpr (IsK63D(Family))
        e.X = InRangeAdd(e.X, e.XStep);
    else
        e.X = Single(static_cast<double>(e.X) + e.XStep);
}

// The K6-3D shadow walker's light-space values of the next row.
void StepShadowRowK63D(RasterState& rs) {
    rs.ShadowRow.W = PackedAdd(rs.ShadowRow.W, rs.ShadowStepY.W);
    rs.ShadowRow.U = PackedAdd(rs.ShadowRow.U, rs.ShadowStepY.U);
    rs.ShadowRow.V = PackedAdd(rs.ShadowRow.V, rs.ShadowStepY.V);
}

// Builds the edges of the triangle (c, p, n) = (vertex 0, previous, new) with rows rc, rp, rn and
// walks it. Rows decide the case; the edges use the float positions.
template <FrontKind Kind, FrontFamily Family>
void DrawTriangle(const RasterVertex& c, const RasterVertex& p, const RasterVertex& n) {
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    const std::int32_t rc = s.VertexRow[0];
    const std::int32_t rp = s.VertexRow[1];
    const std::int32_t rn = s.VertexRow[2];
    if (rc == rp && rp == rn)
        return;

    const RasterVertex* v[3] = {&c, &p, &n};
    const std::int32_t r[3] = {rc, rp, rn};
    // Indices of the smallest and largest row; the pair on one row keeps the fan order.
    int top = 0;
    int bottom = 0;
    for (int i = 1; i < 3; ++i) {
        if (r[i] < r[top])
            top = i;
        if (r[i] > r[bottom])
            bottom = i;
    }
    const std::int32_t rowTop = r[top];
    const std::int32_t rowBottom = r[bottom];
    if (rowTop >= rs.ClipBottom || rowBottom <= rs.ClipTop)
        return;
    const std::int32_t first = std::max(rowTop, rs.ClipTop);
    const std::int32_t end = std::min(rowBottom, rs.ClipBottom);

    RasterEdge& a = s.EdgeA();
    RasterEdge& b = s.EdgeB();
    RasterEdge& e3 = s.EdgeC();
    s.PendingEdge = nullptr;
    s.NextEdge = nullptr;

    const int third = 3 - top - bottom;
    if (top != bottom && r[third] != rowTop && r[third] != rowBottom) {
        // Three rows: top T, middle M, bottom B.
        const RasterVertex& vt = *v[top];
        const RasterVertex& vm = *v[third];
        const RasterVertex& vb = *v[bottom];
        const std::int32_t middle = std::min(r[third], rs.ClipBottom);
        if (middle > rs.ClipTop) {
            BuildEdge<Kind, Family>(a, vt, vb, first, end, false);
            BuildEdge<Kind, Family>(b, vt, vm, first, middle, false);
            // The edge that leans further right is the right one; equal slopes (no area) take the
            // family's order.
            bool shortRight;
            if constexpr (IsK63D(Family))
                shortRight = !PatternGreater(a.XStep, b.XStep);
            else if constexpr (Family == FrontFamily::Mmx)
                shortRight = !MxLess(b.XStep, a.XStep);
            else
                shortRight = b.XStep > a.XStep;
            s.Left = shortRight ? &a : &b;
            s.Right = shortRight ? &b : &a;
            s.PartEndRow = b.YEnd;
            if (middle < rs.ClipBottom) {
                if (shortRight) {
                    BuildEdge<Kind, Family>(e3, vm, vb, middle, end, true);
                    s.PendingEdge = &a;
                    s.NextEdge = &e3;
                } else {
                    BuildEdge<Kind, Family>(e3, vm, vb, middle, end, false);
                    s.PendingEdge = &e3;
                    s.NextEdge = &a;
                }
            }
        } else {
            // The upper part lies above the clip: one part between the long and the lower edge.
            BuildEdge<Kind, Family>(a, vt, vb, rs.ClipTop, end, false);
            BuildEdge<Kind, Family>(b, vm, vb, rs.ClipTop, end, false);
            bool shortLeft;
            if constexpr (IsK63D(Family))
                shortLeft = PatternGreater(a.X, b.X); // the positions at the first row
            else if constexpr (Family == FrontFamily::Mmx)
                shortLeft = MxLess(b.X, a.X);
            else
                shortLeft = b.XStep > a.XStep;
            s.Left = shortLeft ? &b : &a;
            s.Right = shortLeft ? &a : &b;
            s.PartEndRow = a.YEnd;
        }
    } else if (r[third] == rowTop) {
        // Flat top: two top vertices in fan order, one bottom vertex.
        const int t1 = std::min(top, third);
        const int t2 = std::max(top, third);
        BuildEdge<Kind, Family>(a, *v[t1], *v[bottom], first, end, false);
        BuildEdge<Kind, Family>(b, *v[t2], *v[bottom], first, end, false);
        // The edge further left at the first row is the left one; on a tie the one from the
        // vertex first in fan order.
        bool secondLeft;
        if constexpr (IsK63D(Family))
            secondLeft = PatternGreater(a.X, b.X);
        else
            secondLeft = Less<Family>(b.X, a.X);
        s.Left = secondLeft ? &b : &a;
        s.Right = secondLeft ? &a : &b;
        s.PartEndRow = end;
    } else {
        // Flat bottom: one top vertex, two bottom vertices in fan order.
        const int b1 = std::min(bottom, third);
        const int b2 = std::max(bottom, third);
        BuildEdge<Kind, Family>(a, *v[top], *v[b1], first, end, false);
        BuildEdge<Kind, Family>(b, *v[top], *v[b2], first, end, false);
        // Both edges leave the top vertex: the one that leans further right is the right one on
        // every row. (The bottom vertices' X can say otherwise in a sliver whose bottom vertices lie
        // at different heights of their row.) Equal steps (no area) take the family's order, decided
        // on the bottom vertices' X.
        bool firstRight;
        if (a.XStep != b.XStep) {
            if constexpr (IsK63D(Family))
                firstRight = PatternGreater(a.XStep, b.XStep);
            else if constexpr (Family == FrontFamily::Mmx)
                firstRight = MxLess(b.XStep, a.XStep);
            else
                firstRight = a.XStep > b.XStep;
        } else if constexpr (IsK63D(Family)) {
            firstRight = PatternGreater(v[b1]->X, v[b2]->X);
        } else if constexpr (Family == FrontFamily::Mmx) {
            firstRight = MxLess(v[b2]->X, v[b1]->X);
        } else {
            if (v[b1]->X != v[b2]->X)
                firstRight = v[b1]->X > v[b2]->X;
            else
                firstRight = !(b1 == 0 && b2 == 1); // the edge to the previous vertex, else to vertex 0
        }
        s.Left = firstRight ? &b : &a;
        s.Right = firstRight ? &a : &b;
        s.PartEndRow = end;
    }

    constexpr FrontTraits t = TraitsOf(Kind);
    const std::int64_t row = s.Left->YStart;
    if constexpr (t.Pixels)
        s.PixelRow = OffsetBytes(rs.ColorBase, row * rs.ColorPitch);
    if constexpr (t.Depth)
        s.DepthRow = OffsetBytes(rs.ZBase, row * rs.ZPitch);
    if (rs.EdgeRoutine != nullptr)
        rs.EdgeRoutine();
}

std::uint32_t Truncated(double v) {
    return static_cast<std::uint32_t>(FloatToInt32(v));
}

std::uint32_t TruncatedK63D(float v) {
    return static_cast<std::uint32_t>(PackedToInt(v));
}

// The K6-3D gradients of a triangle: one reciprocal of the difference of the x steps, no division,
// single precision. Equal steps give the largest float and saturated gradients (the rows of such a
// triangle are a few pixels at most; the texel masks keep every read inside the texture).
template <FrontKind Kind>
void GradientsK63D(const RasterEdge& left, const RasterEdge& right) {
    constexpr FrontTraits t = TraitsOf(Kind);
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    const float k = PackedReciprocal(PackedSub(right.XStep, left.XStep));
    auto gradient = [k](float rightStep, float leftStep) {
        return PackedMul(PackedSub(rightStep, leftStep), k);
    };
    const float block = static_cast<float>(kBlock);
    if constexpr (t.Texture) {
        const PackedFloat g{gradient(right.UStep, left.UStep), gradient(right.VStep, left.VStep)};
        rs.UStepX = g.lo;
        rs.VStepX = g.hi;
        if constexpr (t.Perspective) {
            const PackedFloat g32 = PackedMul(g, PackedSplat(block));
            rs.UStepX32 = g32.lo;
            rs.VStepX32 = g32.hi;
        }
        if constexpr (t.Linear) {
            const std::uint32_t su = TruncatedK63D(g.lo) << 6;
            const std::uint32_t sv = TruncatedK63D(g.hi) << 6;
            s.UVStep[0] = static_cast<std::int32_t>(su);
            s.UVStep[1] = static_cast<std::int32_t>(sv);
            s.UStep2[0] = s.UStep2[1] = static_cast<std::int32_t>(2 * su);
            s.VStep2[0] = s.VStep2[1] = static_cast<std::int32_t>(2 * sv);
        }
    }
    if constexpr (t.InvZ) {
        const float gz = gradient(right.InvZStep, left.InvZStep);
        rs.ZStepX = gz;
        if constexpr (t.Perspective)
            rs.ZStepX32 = PackedMul(gz, block);
        if constexpr (t.Depth)
            s.ZStep = static_cast<std::int32_t>(t.Perspective ? TruncatedK63D(PackedTimesTwoTo31(gz))
                                                              : TruncatedK63D(gz));
    }
    if constexpr (t.Gouraud) {
        const float gi = gradient(right.Color2Step, left.Color2Step);
        rs.IntensityStepX = gi;
        const std::uint32_t step = TruncatedK63D(gi) & 0xFFFFu;
        s.IntensityStep = static_cast<std::int32_t>(step);
        const auto twice = static_cast<std::int16_t>(static_cast<std::uint16_t>(2 * step));
        std::fill(std::begin(s.IntensityStep2), std::end(s.IntensityStep2), twice);
    }
}

template <FrontKind Kind, FrontFamily Family>
void DrawFan() {
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    const std::size_t count = RasterVertexCount(rs);
    if (count < 3)
        return;
    RasterVertex* vertices = rs.Vertices;
    // A polygon with a vertex off the plane (NaN or infinite X or Y) has no area to fill: it is
    // prepared like any other and draws nothing, as in the portable rows.
    bool finite = true;
    for (std::size_t i = 0; i < count; ++i)
        finite = finite && std::isfinite(vertices[i].X) && std::isfinite(vertices[i].Y);
    s.VertexRow[0] = Prepare<Kind, Family>(vertices[0], rs);
    std::int32_t previousRow = Prepare<Kind, Family>(vertices[1], rs);
    for (std::size_t i = 2; i < count; ++i) {
        s.VertexRow[1] = previousRow;
        s.VertexRow[2] = Prepare<Kind, Family>(vertices[i], rs);
        previousRow = s.VertexRow[2];
        if (finite)
            DrawTriangle<Kind, Family>(vertices[0], vertices[i - 1], vertices[i]);
    }
}

template <FrontKind Kind, FrontFamily Family>
void FrontGradients(const RasterEdge& leftEdge, const RasterEdge& rightEdge) {
    constexpr FrontTraits t = TraitsOf(Kind);
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    const RasterEdge* left = &leftEdge;
    const RasterEdge* right = &rightEdge;
    // One reciprocal per triangle; edges of equal slope (no area) give zero gradients.
    const double divisor = static_cast<double>(right->XStep) - left->XStep;
    double k = 0.0;
    if (divisor != 0.0 && std::isfinite(divisor)) {
        k = 1.0 / divisor;
        if (!std::isfinite(k))
            k = 0.0;
    }
    auto gradient = [k](float rightStep, float leftStep) {
        return (static_cast<double>(rightStep) - leftStep) * k;
    };
    if constexpr (t.Texture) {
        const double gu = gradient(right->UStep, left->UStep);
        const double gv = gradient(right->VStep, left->VStep);
        rs.UStepX = Single(gu);
        rs.VStepX = Single(gv);
        if constexpr (t.Perspective) {
            rs.UStepX32 = Single(kBlock * gu);
            rs.VStepX32 = Single(kBlock * gv);
        }
        if constexpr (t.Linear) {
            const std::uint32_t su = Truncated(gu) << 6;
            const std::uint32_t sv = Truncated(gv) << 6;
            s.UVStep[0] = static_cast<std::int32_t>(su);
            s.UVStep[1] = static_cast<std::int32_t>(sv);
            s.UStep2[0] = s.UStep2[1] = static_cast<std::int32_t>(2 * su);
            s.VStep2[0] = s.VStep2[1] = static_cast<std::int32_t>(2 * sv);
        }
    }
    if constexpr (t.InvZ) {
        const double gz = gradient(right->InvZStep, left->InvZStep);
        rs.ZStepX = Single(gz);
        if constexpr (t.Perspective)
            rs.ZStepX32 = Single(kBlock * gz);
        if constexpr (t.Depth) {
            const std::uint32_t step = t.Perspective ? Truncated(gz * kZScale) : Truncated(gz);
            s.ZStep = static_cast<std::int32_t>(step);
            if constexpr (Family == FrontFamily::Mmx)
                s.ZStepSwapped = static_cast<std::int32_t>(std::rotl(step, 16));
        }
    }
    if constexpr (t.Gouraud) {
        const double gi = gradient(right->Color2Step, left->Color2Step);
        rs.IntensityStepX = Single(gi);
        const std::uint32_t step = Truncated(gi) & 0xFFFFu;
        s.IntensityStep = static_cast<std::int32_t>(step);
        const auto twice = static_cast<std::int16_t>(static_cast<std::uint16_t>(2 * step));
        std::fill(std::begin(s.IntensityStep2), std::end(s.IntensityStep2), twice);
    }
}

template <FrontKind Kind, FrontFamily Family>
void WalkRows(RasterEdge* left, RasterEdge* right) {
    constexpr FrontTraits t = TraitsOf(Kind);
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    // Both ends clamped to the clip before they are truncated; NaN gives an empty span.
    const double clipLo = rs.ClipLeft;
    const double clipHi = rs.ClipRight;
    const bool clipSound = clipLo <= clipHi;
    s.RowsLeft = s.PartEndRow - left->YStart;
    for (;;) {
        while (s.RowsLeft > 0) {
            if constexpr (IsK63D(Family)) {
                // {right X, -left X} limited by one packed minimum against {ClipRight, -ClipLeft};
                // the first column travels with the call, FirstX is left alone.
                const PackedFloat ends = PackedMin(PackedFloat{right->X, -PackedSaturate(left->X)},
                                                   PackedFloat{rs.ClipXPair[0], rs.ClipXPair[1]});
                const std::int32_t xe = PackedToInt(ends.lo);
                const std::int32_t xs = PackedToInt(-ends.hi);
                if (xs < xe && rs.SpanRoutine != nullptr) {
                    s.PassedX = xs;
                    s.EndX = xe;
                    s.SpanEdge = left;
                    rs.SpanRoutine();
                }
            } else {
                const std::int32_t xs = TruncClamped(left->X, clipLo, clipHi, clipHi);
                const std::int32_t xe = TruncClamped(right->X, clipLo, clipHi, clipLo);
                s.FirstX = xs;
                if (clipSound && xs < xe && rs.SpanRoutine != nullptr) {
                    s.EndX = xe;
                    s.SpanEdge = left;
                    rs.SpanRoutine();
                }
            }
            if constexpr (t.Pixels)
                s.PixelRow = OffsetBytes(s.PixelRow, rs.ColorPitch);
            if constexpr (t.Depth)
                s.DepthRow = OffsetBytes(s.DepthRow, rs.ZPitch);
            if (--s.RowsLeft == 0)
                break;
            StepRight<Family>(*right);
            if constexpr (IsK63D(Family) && Kind == FrontKind::Shadow)
                StepShadowRowK63D(rs);
            StepLeft<Kind, Family>(*left);
        }
        // End of a part: the right edge reaches the row after it.
        StepRight<Family>(*right);
        if constexpr (IsK63D(Family) && Kind == FrontKind::Shadow)
            StepShadowRowK63D(rs);
        RasterEdge* pending = s.PendingEdge;
        if (pending == nullptr || s.NextEdge == nullptr)
            break;
        if (pending == left)
            StepLeft<Kind, Family>(*left);
        else
            left = pending;
        right = s.NextEdge;
        s.PendingEdge = nullptr;
        s.RowsLeft = right->YEnd - s.PartEndRow;
        s.PartEndRow = right->YEnd;
    }
    s.Left = left;
    s.Right = right;
}

} // namespace

template <FrontKind Kind, FrontFamily Family>
void FrontSetup() {
    if constexpr (IsK63D(Family)) {
        // The K6-3D routines do all their arithmetic in the packed single-precision form and need
        // no floating-point mode.
        DrawFan<Kind, Family>();
    } else {
        const CRoundTowardZero guard;
        DrawFan<Kind, Family>();
    }
}

template <FrontKind Kind, FrontFamily Family>
void FrontWalk() {
    [[maybe_unused]] constexpr FrontTraits t = TraitsOf(Kind);
    RasterState& rs = gRasterState;
    SpanState& s = gSpanState;
    RasterEdge* left = s.Left;
    RasterEdge* right = s.Right;
    if (left == nullptr || right == nullptr)
        return;
    if constexpr (IsK63D(Family)) {
        GradientsK63D<Kind>(*left, *right);
        if constexpr (Kind == FrontKind::Shadow) {
            // The light-space values of the first row; stepped with every further row.
            const float first = PackedFromInt(left->YStart);
            rs.ShadowRow.W = PackedAdd(rs.ShadowBase.W, PackedMul(first, rs.ShadowStepY.W));
            rs.ShadowRow.U = PackedAdd(rs.ShadowBase.U, PackedMul(first, rs.ShadowStepY.U));
            rs.ShadowRow.V = PackedAdd(rs.ShadowBase.V, PackedMul(first, rs.ShadowStepY.V));
        }
    } else {
        FrontGradients<Kind, Family>(*left, *right);
    }
    WalkRows<Kind, Family>(left, right);
}

#define BELV_FRONT_INSTANCES(KIND)                                                                           \
    template void FrontSetup<FrontKind::KIND, FrontFamily::PentiumII>();                                     \
    template void FrontWalk<FrontKind::KIND, FrontFamily::PentiumII>();                                      \
    template void FrontSetup<FrontKind::KIND, FrontFamily::Mmx>();                                           \
    template void FrontWalk<FrontKind::KIND, FrontFamily::Mmx>();                                            \
    template void FrontSetup<FrontKind::KIND, FrontFamily::K63D>();                                          \
    template void FrontWalk<FrontKind::KIND, FrontFamily::K63D>();
BELV_FRONT_INSTANCES(Linear)
BELV_FRONT_INSTANCES(LinearGouraud)
BELV_FRONT_INSTANCES(Perspective)
BELV_FRONT_INSTANCES(PerspectiveGouraud)
BELV_FRONT_INSTANCES(ZLinear)
BELV_FRONT_INSTANCES(ZLinearGouraud)
BELV_FRONT_INSTANCES(ZPerspective)
BELV_FRONT_INSTANCES(ZPerspectiveGouraud)
BELV_FRONT_INSTANCES(ZOnly)
#undef BELV_FRONT_INSTANCES
template void FrontSetup<FrontKind::Shadow, FrontFamily::PentiumII>();
template void FrontSetup<FrontKind::Shadow, FrontFamily::Mmx>();
template void FrontSetup<FrontKind::Shadow, FrontFamily::K63D>();
template void FrontWalk<FrontKind::Shadow, FrontFamily::K63D>();
