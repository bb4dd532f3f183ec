// The P5 family: its polygon setup and edge walkers, which the PII family shares (the two differ
// only in how a row's first column is taken), and SpanP5, the one-pixel span for 16-bit texels with
// the portable routines' 8-bit texel fractions.
#include <cmath>
#include <cstring>
#include <utility>

#include "host/FloatToInt.h"
#include "raster/RasterState.h"
#include "raster/SpanState.h"
#include "scene/warp/WarpPentium.h"
#include "scene/warp/WarpPentiumInternal.h"
#include "scene/warp/WarpRenderer.h"
#include "scene/warp/WarpTriangle.h"

namespace {

// The pixel centre shift and the texel scale times w, as the portable setup does it.
void PrepareVertex(WarpVertex& v) {
    const RasterState& s = gRasterState;
    v.X += 0.5f;
    v.Y += 0.5f;
    v.U = v.U * s.TexScaleU;
    v.U = v.U * v.InvZ;
    v.V = v.V * s.TexScaleV;
    v.V = v.V * v.InvZ;
}

// The edge from upper to lower (lower.Y > upper.Y), with its values at the centre of `row`.
void MakeEdge(const WarpVertex& upper, const WarpVertex& lower, std::int32_t row, std::int32_t endRow,
              WarpEdge& edge) {
    const double k = 1.0 / (static_cast<double>(lower.Y) - upper.Y);
    const double pre = (static_cast<double>(row) + 1.0) - upper.Y;
    const double dxdy = (static_cast<double>(lower.X) - upper.X) * k;
    const double dwdy = (static_cast<double>(lower.InvZ) - upper.InvZ) * k;
    const double dudy = (static_cast<double>(lower.U) - upper.U) * k;
    const double dvdy = (static_cast<double>(lower.V) - upper.V) * k;
    edge.YStart = row;
    edge.YEnd = endRow;
    edge.XStep = static_cast<float>(dxdy);
    edge.X = static_cast<float>(upper.X + pre * dxdy);
    edge.InvZStep = static_cast<float>(dwdy);
    edge.InvZ = static_cast<float>(upper.InvZ + pre * dwdy);
    edge.UStep = static_cast<float>(dudy);
    edge.U = static_cast<float>(upper.U + pre * dudy);
    edge.VStep = static_cast<float>(dvdy);
    edge.V = static_cast<float>(upper.V + pre * dvdy);
}

void DrawTriangle(const WarpVertex& a, const WarpVertex& b, const WarpVertex& c) {
    if (!IsFiniteWarpVertex(a) || !IsFiniteWarpVertex(b) || !IsFiniteWarpVertex(c))
        return;
    const auto [top, middle, bottom] = OrderWarpTriangle(a, b, c);

    const RasterState& s = gRasterState;
    const std::int32_t topRow = FloatToInt32(top->Y);
    const std::int32_t middleRow = FloatToInt32(middle->Y);
    const std::int32_t bottomRow = FloatToInt32(bottom->Y);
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
    if (split > first) {
        MakeEdge(*top, *middle, first, split, upperEdge);
        const bool longOnLeft = longEdge.XStep < upperEdge.XStep;
        ss.Left = longOnLeft ? &longEdge : &upperEdge;
        ss.Right = longOnLeft ? &upperEdge : &longEdge;
        ss.MiddleRow = split;
        ss.NextReplacesLeft = !longOnLeft;
        ss.NextEdge = nullptr;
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
        ss.NextEdge = nullptr;
    }
    if (s.EdgeRoutine)
        s.EdgeRoutine();
}

std::int32_t FirstColumn(WarpStartRule rule, float leftX) {
    const RasterState& s = gRasterState;
    if (rule == WarpStartRule::P5) {
        const std::int32_t x = FloatToInt32(leftX);
        return x > s.ClipLeftInt ? x : s.ClipLeftInt;
    }
    // A left edge that is not a number compares as the clip column.
    const std::int32_t x = FloatToInt32(leftX > s.ClipLeft ? leftX : s.ClipLeft);
    // A column too large for 32 bits converts to the least integer: never left of the clip.
    return x < s.ClipLeftInt ? s.ClipLeftInt : x;
}

void CallSpan(std::int32_t first, std::int32_t end, const WarpEdge& left) {
    SpanState& ss = gSpanState;
    ss.FirstX = first;
    ss.EndX = end;
    ss.SpanEdge = &left;
    if (RasterRoutine span = gRasterState.SpanRoutine)
        span();
}

// One row's span cut by the row's block mask: one span call per run of allowed blocks. Block b
// (2^blockShift columns) is allowed when bit 63 - b of the mask is set; blocks past 63 never are.
// A span of fewer than 32 blocks is examined as one window, a longer one in the two halves of the
// mask. A run starts at the span's start or at its block's first column (the start plus the block
// offset, masked with blockColumnMask); it ends at the first column of the block after it, or,
// when it reaches the end of a 32-block window, blockRunLimit columns after the window's first
// column; never past the span's end.
void MaskedSpans(std::int32_t row, std::int32_t first, std::int32_t end, const WarpEdge& left) {
    const RasterState& s = gRasterState;
    if (!s.blockMaskRows) {
        CallSpan(first, end, left);
        return;
    }
    const std::uint64_t mask = s.blockMaskRows[row];
    const int shift = s.blockShift & 31;
    const std::int64_t b0 = first >> shift;
    const std::int64_t b1 = end >> shift;
    const auto allowed = [&](std::int64_t b) { return b >= 0 && b < 64 && ((mask >> (63 - b)) & 1u) != 0; };
    const auto blockColumn = [&](std::int64_t b) -> std::int64_t {
        if (b <= b0)
            return first;
        const std::int64_t column = std::int64_t{first} + ((b - b0) << shift);
        return column & static_cast<std::int64_t>(static_cast<std::int32_t>(s.blockColumnMask));
    };

    struct Window {
        std::int64_t from, to; // blocks, inclusive
    };
    Window windows[2];
    int windowCount = 0;
    if (b1 - b0 + 1 < 32) {
        windows[windowCount++] = {b0, b1};
    } else {
        for (const Window half : {Window{0, 31}, Window{32, 63}}) {
            const std::int64_t from = half.from > b0 ? half.from : b0;
            const std::int64_t to = half.to < b1 ? half.to : b1;
            if (from <= to)
                windows[windowCount++] = {from, to};
        }
    }
    for (int w = 0; w < windowCount; ++w) {
        const Window window = windows[w];
        bool any = false, all = true;
        for (std::int64_t b = window.from; b <= window.to; ++b) {
            const bool on = allowed(b);
            any = any || on;
            all = all && on;
        }
        if (!any)
            continue;
        if (all && windowCount == 1) {
            CallSpan(first, end, left);
            continue;
        }
        for (std::int64_t b = window.from; b <= window.to;) {
            if (!allowed(b)) {
                ++b;
                continue;
            }
            std::int64_t last = b;
            while (last < window.to && allowed(last + 1))
                ++last;
            std::int64_t runStart = blockColumn(b);
            std::int64_t runEnd = blockColumn(last + 1);
            if (last == window.to && window.to - window.from == 31) {
                const std::int64_t windowColumn = window.from == b0
                                                      ? blockColumn(b0 + 1) - (std::int64_t{1} << shift)
                                                      : blockColumn(window.from);
                runEnd = windowColumn + s.blockRunLimit;
            }
            if (last == window.to && window.to == b1)
                runEnd = end;
            if (runStart < first)
                runStart = first;
            if (runEnd > end)
                runEnd = end;
            if (runStart < runEnd)
                CallSpan(static_cast<std::int32_t>(runStart), static_cast<std::int32_t>(runEnd), left);
            b = last + 1;
        }
    }
}

// Rows [row, end) between two edges.
void WalkRows(WarpStartRule rule, bool masked, std::int32_t row, std::int32_t end, WarpEdge& left,
              WarpEdge& right) {
    const RasterState& s = gRasterState;
    SpanState& ss = gSpanState;
    for (; row < end; ++row) {
        const std::int32_t first = FirstColumn(rule, left.X);
        const std::int32_t r = FloatToInt32(right.X);
        const std::int32_t last = r < s.ClipRight ? r : s.ClipRight;
        if (first < last) {
            if (masked)
                MaskedSpans(row, first, last, left);
            else
                CallSpan(first, last, left);
        }
        ss.PixelRow = WarpOffset(ss.PixelRow, s.ColorPitch);
        ss.DepthRow = WarpOffset(ss.DepthRow, s.ZPitch);
        right.X += right.XStep;
        left.X += left.XStep;
        left.InvZ += left.InvZStep;
        left.U += left.UStep;
        left.V += left.VStep;
    }
}

} // namespace

void WarpMaskedSpans(std::int32_t row, std::int32_t first, std::int32_t end, const WarpEdge& left) {
    MaskedSpans(row, first, end, left);
}

void WarpPentiumSetup() {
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

void WarpPentiumWalk(WarpStartRule rule, bool masked) {
    RasterState& s = gRasterState;
    SpanState& ss = gSpanState;
    WarpEdge* left = ss.Left;
    WarpEdge* right = ss.Right;

    // The gradients of the whole triangle, from its first pair of edges. Parallel edges (a triangle
    // without area) give none rather than a division by zero.
    const double slopes = static_cast<double>(right->XStep) - left->XStep;
    if (slopes != 0.0 && std::isfinite(slopes)) {
        const double k = 1.0 / slopes;
        s.ZStepX = static_cast<float>((static_cast<double>(right->InvZStep) - left->InvZStep) * k);
        s.UStepX = static_cast<float>((static_cast<double>(right->UStep) - left->UStep) * k);
        s.VStepX = static_cast<float>((static_cast<double>(right->VStep) - left->VStep) * k);
    } else {
        s.ZStepX = 0.0f;
        s.UStepX = 0.0f;
        s.VStepX = 0.0f;
    }
    s.ZStepX32 = 32.0f * s.ZStepX;
    s.UStepX32 = 32.0f * s.UStepX;
    s.VStepX32 = 32.0f * s.VStepX;

    const std::int32_t first = ss.FirstRow;
    ss.PixelRow = WarpOffset(s.ColorBase, std::int64_t{first} * s.ColorPitch);
    ss.DepthRow = WarpOffset(s.ZBase, std::int64_t{first} * s.ZPitch);
    WalkRows(rule, masked, first, ss.MiddleRow, *left, *right);
    if (WarpEdge* next = ss.NextEdge) {
        if (ss.NextReplacesLeft)
            left = next;
        else
            right = next;
        WalkRows(rule, masked, ss.MiddleRow, ss.EndRow, *left, *right);
    }
}

void DrawPolygonP5() {
    WarpPentiumSetup();
}

void EdgeWalkP5() {
    WarpPentiumWalk(WarpStartRule::P5, false);
}

void EdgeWalkMaskedP5() {
    WarpPentiumWalk(WarpStartRule::P5, true);
}

// Texel coordinates with 8 fraction bits, as the portable spans keep them; the texel index of every
// pixel is its column plus its row times the pitch, each clamped inside the texture.
void SpanP5() {
    const RasterState& s = gRasterState;
    const SpanState& ss = gSpanState;
    const std::uint8_t* texels = s.TextureBase;
    const std::int32_t lastColumn = s.textureWidth - 1;
    const std::int32_t lastRow = s.textureHeight - 1;
    if (!texels || lastColumn < 0 || lastRow < 0)
        return;
    const std::int64_t pitch = s.TexturePitch;
    std::uint8_t* row = ss.PixelRow;
    const auto draw = [&](std::int32_t x, std::int32_t count, std::int32_t u, std::int32_t v, std::int32_t du,
                          std::int32_t dv) {
        for (std::int32_t i = 0; i < count; ++i, ++x) {
            std::int32_t column = u >> 8;
            std::int32_t line = v >> 8;
            column = column < 0 ? 0 : (column > lastColumn ? lastColumn : column);
            line = line < 0 ? 0 : (line > lastRow ? lastRow : line);
            std::memcpy(row + std::int64_t{x} * 2, texels + (line * pitch + column) * 2, 2);
            u = static_cast<std::int32_t>(static_cast<std::uint32_t>(u) + static_cast<std::uint32_t>(du));
            v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(dv));
        }
    };
    for (std::int32_t x = ss.FirstX; x < ss.EndX;) {
        const std::int32_t n = ss.EndX - x < kSpanMaxPixels ? ss.EndX - x : kSpanMaxPixels;
        const WarpSpanPlan plan = PlanWarpSpan(x, n, nullptr);
        const std::int32_t(*runs)[2] = gSpanState.RunBuffer;
        for (std::int32_t k = 0; k < plan.runs; ++k) {
            const std::int32_t du = static_cast<std::int32_t>(static_cast<std::uint32_t>(runs[k + 1][0]) -
                                                              static_cast<std::uint32_t>(runs[k][0])) >>
                                    5;
            const std::int32_t dv = static_cast<std::int32_t>(static_cast<std::uint32_t>(runs[k + 1][1]) -
                                                              static_cast<std::uint32_t>(runs[k][1])) >>
                                    5;
            draw(x, kSpanRunLength, runs[k][0], runs[k][1], du, dv);
            x += kSpanRunLength;
        }
        draw(x, plan.rest, runs[plan.runs][0], runs[plan.runs][1], plan.restStepU, plan.restStepV);
        x += plan.rest;
    }
}
