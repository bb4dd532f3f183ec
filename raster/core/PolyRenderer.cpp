/*
 * Rasterizes the fan of vertices held in gRasterState, the portable way. SetupPolygonC adjusts the
 * vertices in place and hands each triangle to DrawTriangle, which sorts it by Y, has SetupEdgeC
 * build up to three edges on the stack and publishes them through the state's edge pointers.
 * EdgeRoutine, which is WalkEdgesC for portable rows, then derives the per-pixel gradients and
 * steps row by row, calling SpanRoutine for rows that have pixels. The stages share that global
 * state, so Mode, the buffers, the clip and the routine slots must be set before setup is entered.
 */
#include "raster/core/PolyRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "engine/image/Image.h"
#include "engine/math/Vector3.h"
#include "host/FloatToInt.h"
#include "raster/core/RasterArithmetic.h"

namespace {

constexpr double kZScale = 2147483648.0; // 2^31: 1/z of 1.0 as a 32-bit Z value
constexpr double kIntensityScale = 32767.0;

bool HasPerspective(std::uint32_t mode) {
    return (mode & RenderModePerspective) == RenderModePerspective;
}

// A vertex colour in 0..1; NaN counts as 0.
float ClampColor(float c) {
    // The test is negated because an ordered comparison with NaN is false; c <= 0.0f would let a
    // NaN through.
    if (!(c > 0.0f))
        return 0.0f;
    return c > 1.0f ? 1.0f : c;
}

// Shifts to pixel centres, scales the texture coordinates and the depth, clamps the colours.
void AdjustVertex(RasterVertex& v, const RasterState& s, bool viaVector) {
    const float x = static_cast<float>(static_cast<double>(v.X) + 0.5);
    const float y = static_cast<float>(static_cast<double>(v.Y) + 0.5);
    if (viaVector) {
        CVector3 p;
        p.Set(x, y, v.InvZ);
        v.X = p.x;
        v.Y = p.y;
        v.InvZ = p.z;
    } else {
        v.X = x;
        v.Y = y;
    }
    v.U = static_cast<float>(static_cast<double>(v.U) * s.TexScaleU);
    v.V = static_cast<float>(static_cast<double>(v.V) * s.TexScaleV);
    // Across the screen u/z and 1/z are linear, u is not, so the perspective path stores u/z and
    // leaves InvZ unscaled. With U = 0.5, TexScaleU = 64 and InvZ = 0.25, U becomes 32 and then 8.
    // The linear path keeps U and scales InvZ instead.
    if (HasPerspective(s.Mode)) {
        v.U = static_cast<float>(static_cast<double>(v.U) * v.InvZ);
        v.V = static_cast<float>(static_cast<double>(v.V) * v.InvZ);
    } else {
        v.InvZ = static_cast<float>(static_cast<double>(v.InvZ) * kZScale);
    }
    // Color2 is the channel the edges carry in this mode and the only one clamped: 1.5 becomes
    // 1.0, then 32767. The RGB branch leaves its colours in 0..1.
    if (s.Mode & RenderModeGouraudMono) {
        v.Color2 = ClampColor(v.Color2);
        v.Color0 = static_cast<float>(static_cast<double>(v.Color0) * kIntensityScale);
        v.Color1 = static_cast<float>(static_cast<double>(v.Color1) * kIntensityScale);
        v.Color2 = static_cast<float>(static_cast<double>(v.Color2) * kIntensityScale);
        v.Color3 = static_cast<float>(static_cast<double>(v.Color3) * kIntensityScale);
    } else if (s.Mode & RenderModeGouraudRgb) {
        v.Color0 = ClampColor(v.Color0);
        v.Color1 = ClampColor(v.Color1);
        v.Color2 = ClampColor(v.Color2);
        v.Color3 = ClampColor(v.Color3);
    }
}

bool IsEmpty(const RasterEdge& e) {
    return e.XStep == kRasterEmptyEdge;
}

// The row of a Y, truncated toward zero after clamping to just outside the clip rows: rows beyond
// the clip are all alike to the setup, and the conversion stays in range.
std::int32_t ClipRow(float y, const RasterState& s) {
    // Double arithmetic keeps the - 1 and + 1 from overflowing at the ends of the int range. With
    // clip rows 0 to 480, Y values of -50.3 and -7 both give -1, so SetupEdgeC sees equal rows and
    // drops the edge between them.
    const double lo = std::max(static_cast<double>(s.ClipTop) - 1.0, -2147483648.0);
    const double hi = std::min(static_cast<double>(s.ClipBottom) + 1.0, 2147483647.0);
    return TruncClamped(y, lo, hi, lo);
}

// Sorts the triangle (o, p, n) by Y into top, middle and bottom; of two vertices on the top (or
// bottom) Y the one with the smaller X becomes the top (or bottom).
void SortByY(const RasterVertex* o, const RasterVertex* p, const RasterVertex* n, const RasterVertex*& t,
             const RasterVertex*& m, const RasterVertex*& b) {
    if (o->Y > p->Y) {
        if (p->Y > n->Y) {
            t = n, m = p, b = o;
        } else if (n->Y > o->Y) {
            t = p, m = o, b = n;
        } else {
            t = p, m = n, b = o;
        }
    } else {
        if (p->Y < n->Y) {
            t = o, m = p, b = n;
        } else if (n->Y < o->Y) {
            t = n, m = o, b = p;
        } else {
            t = o, m = n, b = p;
        }
    }
    // For an exactly flat top or bottom this puts the long edge, top to bottom, on the left side.
    if (m->Y == t->Y && m->X < t->X)
        std::swap(t, m);
    if (m->Y == b->Y && m->X < b->X)
        std::swap(m, b);
}

// Builds the edges of one triangle and walks it.
void DrawTriangle(const RasterVertex* o, const RasterVertex* p, const RasterVertex* n) {
    RasterState& s = gRasterState;
    const RasterVertex* t = nullptr;
    const RasterVertex* m = nullptr;
    const RasterVertex* b = nullptr;
    SortByY(o, p, n, t, m, b);

    RasterEdge e1{};
    RasterEdge e2{};
    RasterEdge e3{};
    // The long edge comes first: if it covers no row, neither does the triangle. It gets all
    // attributes because it may become the left edge.
    CPolyRenderer::SetupEdgeC(*t, *b, e1, false);
    if (IsEmpty(e1))
        return;
    CPolyRenderer::SetupEdgeC(*t, *m, e2, false);
    if (IsEmpty(e2)) {
        // Flat top, or the upper part lies above the clip: one part between e1 and e3.
        CPolyRenderer::SetupEdgeC(*m, *b, e3, false);
        if (IsEmpty(e3))
            return;
        // Both edges start on the same row here and meet at the bottom vertex, so their X on that
        // first row tells the sides apart. They also end together, which leaves no lower part.
        if (e1.X >= e3.X) {
            s.RightEdge = &e1;
            s.LeftEdge = &e3;
        } else {
            s.LeftEdge = &e1;
            s.RightEdge = &e3;
        }
        s.NextLeftEdge = nullptr;
        s.NextRightEdge = nullptr;
    } else {
        // Both upper edges leave the top vertex, so the one with the larger X step runs on the
        // right.
        if (e1.XStep >= e2.XStep) {
            s.RightEdge = &e1;
            s.LeftEdge = &e2;
        } else {
            s.LeftEdge = &e1;
            s.RightEdge = &e2;
        }
        // The lower edge continues a right upper edge and then needs no attributes. Deciding this
        // from the choice just made (not from the vertices' X) keeps an edge without attributes
        // off the left even when the two upper slopes compare equal.
        const bool xOnly = s.RightEdge == &e2;
        CPolyRenderer::SetupEdgeC(*m, *b, e3, xOnly);
        if (IsEmpty(e3)) {
            s.NextLeftEdge = nullptr;
            s.NextRightEdge = nullptr;
        } else if (s.LeftEdge->YEnd > s.RightEdge->YEnd) {
            // The edge that ends later is the long one. It serves the lower part too, with the X
            // and attributes it has been stepped to, while e3 replaces the shorter edge.
            s.NextLeftEdge = s.LeftEdge;
            s.NextRightEdge = &e3;
        } else {
            s.NextRightEdge = s.RightEdge;
            s.NextLeftEdge = &e3;
        }
    }
    if (s.EdgeRoutine != nullptr)
        s.EdgeRoutine();
    // The edges die with this frame.
    s.LeftEdge = s.RightEdge = s.NextLeftEdge = s.NextRightEdge = s.SpanEdge = nullptr;
}

// Per-pixel gradient of an attribute from the per-row steps of the two upper edges.
float Gradient(double g, float rightStep, float leftStep) {
    // Per row the span widens by the difference of the X steps while the attribute difference
    // across it grows by the difference of the attribute steps; their ratio is the change per
    // pixel. X steps of 2 and -2 give g = 0.25, and U steps of 3 and 1 then give 0.5.
    return static_cast<float>(g * (static_cast<double>(rightStep) - leftStep));
}

// The row loop of the portable walker.
void WalkRows(std::int64_t rows, RasterEdge* left, RasterEdge* right) {
    RasterState& s = gRasterState;
    const std::uint32_t mode = s.Mode;
    const std::int32_t clipLeftColumn = FloatToInt32(s.ClipLeft);
    const double clipLo = s.ClipLeft;
    const double clipHi = s.ClipRight;
    for (std::int64_t i = 0; i < rows; ++i) {
        // The span is half open: a left X of 10.7 and a right X of 13.2 draw pixels 10, 11 and 12.
        // The last arguments are the opposite clip sides, so if either call yields its last
        // argument, the start is not below the end and the row is skipped.
        s.SpanStartX = std::max(clipLeftColumn, TruncClamped(left->X, clipLo, clipHi, clipHi));
        s.SpanEndX = std::min(TruncClamped(right->X, clipLo, clipHi, clipLo), s.ClipRight);
        if (s.SpanStartX < s.SpanEndX && s.SpanRoutine != nullptr)
            s.SpanRoutine();
        s.ColorRow = OffsetBytes(s.ColorRow, s.ColorPitch);
        // Skipped rows are stepped as well, since later rows build on these values. Attributes
        // advance on the left edge alone; the right edge only bounds the span.
        right->X = static_cast<float>(static_cast<double>(right->X) + right->XStep);
        left->X = static_cast<float>(static_cast<double>(left->X) + left->XStep);
        if (mode & (RenderModeInvZ | RenderModeZBuffer))
            s.ZRow = OffsetBytes(s.ZRow, s.ZPitch);
        if (mode & RenderModeInvZ)
            left->InvZ = static_cast<float>(static_cast<double>(left->InvZ) + left->InvZStep);
        if (mode & RenderModeTexture) {
            left->U = static_cast<float>(static_cast<double>(left->U) + left->UStep);
            left->V = static_cast<float>(static_cast<double>(left->V) + left->VStep);
        }
        if (mode & RenderModeGouraudMono) {
            left->Color2 = static_cast<float>(static_cast<double>(left->Color2) + left->Color2Step);
        } else if (mode & RenderModeGouraudRgb) {
            left->Color0 = static_cast<float>(static_cast<double>(left->Color0) + left->Color0Step);
            left->Color1 = static_cast<float>(static_cast<double>(left->Color1) + left->Color1Step);
            left->Color2 = static_cast<float>(static_cast<double>(left->Color2) + left->Color2Step);
        }
        if (mode & RenderModeShadowRow) {
            s.ShadowRow.U = static_cast<float>(static_cast<double>(s.ShadowRow.U) + s.ShadowStepY.U);
            s.ShadowRow.V = static_cast<float>(static_cast<double>(s.ShadowRow.V) + s.ShadowStepY.V);
            s.ShadowRow.W = static_cast<float>(static_cast<double>(s.ShadowRow.W) + s.ShadowStepY.W);
        }
    }
}

} // namespace

void CPolyRenderer::SetupPolygonC() {
    RasterState& s = gRasterState;
    const std::size_t count = RasterVertexCount(s);
    // One bad vertex stops the whole fan, so all of them are tested before any triangle is drawn.
    bool finite = true;
    for (std::size_t i = 0; i < count; ++i)
        finite = finite && std::isfinite(s.Vertices[i].X) && std::isfinite(s.Vertices[i].Y);

    AdjustVertex(s.Vertices[0], s, true);
    AdjustVertex(s.Vertices[1], s, true);
    if (count < 3)
        return;
    // Each vertex is adjusted once, just before its first use; a second pass would shift and scale
    // it again. Five vertices give the triangles (0, 1, 2), (0, 2, 3) and (0, 3, 4).
    for (std::size_t i = 2; i < count; ++i) {
        AdjustVertex(s.Vertices[i], s, false);
        if (finite)
            DrawTriangle(&s.Vertices[0], &s.Vertices[i - 1], &s.Vertices[i]);
    }
}

void CPolyRenderer::SetupEdgeC(const RasterVertex& first, const RasterVertex& second, RasterEdge& out,
                               bool xOnly) {
    const RasterState& s = gRasterState;
    const RasterVertex* a = &first;
    const RasterVertex* b = &second;
    std::int32_t ys = ClipRow(a->Y, s);
    std::int32_t ye = ClipRow(b->Y, s);
    if (ys == ye) {
        out.XStep = kRasterEmptyEdge;
        return;
    }
    if (b->Y < a->Y) {
        std::swap(a, b);
        std::swap(ys, ye);
    }
    // Exactly the clip rows: an edge starting on the last one keeps it, one ending on it gains none.
    if (ys >= s.ClipBottom || ye <= s.ClipTop) {
        out.XStep = kRasterEmptyEdge;
        return;
    }
    // The rows differ, so the Y values do too and the divisor is above zero after the swap.
    const float k = static_cast<float>(1.0 / (static_cast<double>(b->Y) - a->Y));
    const double step = (static_cast<double>(b->X) - a->X) * k;
    // Only the row range is clipped; slope and start still come from the unclipped vertices, so X
    // is right on the first visible row. From (4, 2.25) to (12, 6.25) the step is 2, the rows are
    // 2 to 5, f is 0.75 and X starts at 5.5.
    ye = std::min(ye, s.ClipBottom);
    ys = std::max(ys, s.ClipTop);
    // From the upper vertex to the centre of row ys (the vertex carries the + 0.5 already).
    const float f = static_cast<float>((static_cast<double>(ys) + 1.0) - a->Y);
    out.YStart = ys;
    out.YEnd = ye;
    out.X = static_cast<float>(a->X + f * step);
    out.XStep = static_cast<float>(step);
    if (xOnly)
        return;

    auto attribute = [&](float qa, float qb, float& value, float& valueStep) {
        const double q = (static_cast<double>(qb) - qa) * k;
        valueStep = static_cast<float>(q);
        value = static_cast<float>(qa + f * q);
    };
    const std::uint32_t mode = s.Mode;
    if (mode & RenderModeInvZ)
        attribute(a->InvZ, b->InvZ, out.InvZ, out.InvZStep);
    if (mode & RenderModeTexture) {
        attribute(a->U, b->U, out.U, out.UStep);
        attribute(a->V, b->V, out.V, out.VStep);
    }
    if (mode & RenderModeGouraudMono) {
        attribute(a->Color2, b->Color2, out.Color2, out.Color2Step);
    } else if (mode & RenderModeGouraudRgb) {
        attribute(a->Color0, b->Color0, out.Color0, out.Color0Step);
        attribute(a->Color1, b->Color1, out.Color1, out.Color1Step);
        attribute(a->Color2, b->Color2, out.Color2, out.Color2Step);
        attribute(a->Color3, b->Color3, out.Color3, out.Color3Step);
    }
}

void CPolyRenderer::WalkEdgesC() {
    RasterState& s = gRasterState;
    RasterEdge* left = s.LeftEdge;
    RasterEdge* right = s.RightEdge;
    if (left == nullptr || right == nullptr)
        return;
    const std::uint32_t mode = s.Mode;
    s.SpanEdge = left;
    const std::int32_t y0 = left->YStart;
    s.ColorRow = OffsetBytes(s.ColorBase, static_cast<std::int64_t>(y0) * s.ColorPitch);
    s.ZRow = OffsetBytes(s.ZBase, static_cast<std::int64_t>(y0) * s.ZPitch);

    // One reciprocal per triangle; a zero-area triangle (equal slopes) gets zero gradients.
    const double divisor = static_cast<double>(right->XStep) - left->XStep;
    double g = 0.0;
    if (divisor != 0.0 && std::isfinite(divisor)) {
        g = 1.0 / divisor;
        if (!std::isfinite(g))
            g = 0.0;
    }

    if (mode & RenderModeInvZ) {
        const double gz = g * (static_cast<double>(right->InvZStep) - left->InvZStep);
        s.ZStepX = static_cast<float>(gz);
        s.ZStepX32 = static_cast<float>(32.0 * gz);
        // Perspective vertices kept InvZ unscaled, so the 2^31 factor is applied here; a step of
        // 2^-11 becomes 2^20. On the linear path AdjustVertex has already applied it.
        s.ZStepXFixed =
            HasPerspective(mode) ? TruncLow32(static_cast<double>(s.ZStepX) * kZScale) : TruncLow32(s.ZStepX);
    }
    if (mode & RenderModeTexture) {
        s.UStepX = Gradient(g, right->UStep, left->UStep);
        s.VStepX = Gradient(g, right->VStep, left->VStep);
        if (HasPerspective(mode)) {
            s.UStepX32 = static_cast<float>(32.0 * s.UStepX);
            s.VStepX32 = static_cast<float>(32.0 * s.VStepX);
        } else {
            // The fraction is dropped before the shift: a step of 3.7 becomes 3 and then 192.
            s.UStepXFixed = static_cast<std::int32_t>(TruncLow32(s.UStepX) << 6);
            s.VStepXFixed = static_cast<std::int32_t>(TruncLow32(s.VStepX) << 6);
        }
    }
    if (mode & RenderModeGouraudMono) {
        s.IntensityStepX = Gradient(g, right->Color2Step, left->Color2Step);
        s.IntensityStepXFixed = static_cast<std::int32_t>(TruncLow32(s.IntensityStepX));
    } else if (mode & RenderModeGouraudRgb) {
        s.Color0StepX = Gradient(g, right->Color0Step, left->Color0Step);
        s.Color1StepX = Gradient(g, right->Color1Step, left->Color1Step);
        s.IntensityStepX = Gradient(g, right->Color2Step, left->Color2Step);
    }
    if (mode & RenderModeShadowRow) {
        s.ShadowRow.U = static_cast<float>(y0 * static_cast<double>(s.ShadowStepY.U) + s.ShadowBase.U);
        s.ShadowRow.V = static_cast<float>(y0 * static_cast<double>(s.ShadowStepY.V) + s.ShadowBase.V);
        s.ShadowRow.W = static_cast<float>(y0 * static_cast<double>(s.ShadowStepY.W) + s.ShadowBase.W);
    }

    // The shorter edge ends at the middle vertex's row, or both end together when there is one
    // part.
    const std::int32_t y1 = std::min(left->YEnd, right->YEnd);
    WalkRows(static_cast<std::int64_t>(y1) - y0, left, right);

    RasterEdge* nextLeft = s.NextLeftEdge;
    if (nextLeft != nullptr) {
        // The edge that goes on already stands at row y1, and e3 was set up to start there. The
        // row pointers and the shadow functions have advanced as well, and the gradients hold for
        // the whole triangle, so only the span's edge has to change.
        s.SpanEdge = nextLeft;
        WalkSpansC(y1, nextLeft->YEnd, nextLeft, s.NextRightEdge);
    }
}

// Row pointers, gradients and SpanEdge are taken as they stand, so the caller must have prepared
// them for yStart.
void CPolyRenderer::WalkSpansC(std::int32_t yStart, std::int32_t yEnd, RasterEdge* left, RasterEdge* right) {
    if (yStart >= yEnd || left == nullptr || right == nullptr)
        return;
    WalkRows(static_cast<std::int64_t>(yEnd) - yStart, left, right);
}

void CPolyRenderer::UnbuiltRoutine() {}
