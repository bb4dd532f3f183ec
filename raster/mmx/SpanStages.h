// The stages the MMX and Pentium II textured spans share, whatever their target depth: the first
// pixel's values, the stepping of the texture coordinates (Linear, or FastPerspective with exact
// values at every 32nd pixel and at both ends of the last run), the 16-bit intensity words and the
// depth of the 32-bit Z buffer.
//
// Everything runs under the round-toward-zero mode the polygon setup took (CRoundTowardZero):
// doubles stand in for the 53-bit precision, stores to float round toward zero and conversions
// truncate, 0x80000000 for values out of range.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/FloatToInt.h"
#include "raster/SpanState.h"

namespace span_stages {

// The first pixel takes the edge's values at its centre: the edges are in the setup's +0.5 frame.
inline double FirstPixelOffset(std::int32_t xs, const RasterEdge& edge) {
    return (static_cast<double>(xs) + 1.0) - static_cast<double>(edge.X);
}

inline std::uint32_t Trunc(double value) {
    return static_cast<std::uint32_t>(FloatToInt32(value));
}

// One run of pixels whose coordinates step evenly: pixel j has (U + j x DU, V + j x DV).
struct CoordinateRun {
    std::uint32_t U;
    std::uint32_t V;
    std::uint32_t DU;
    std::uint32_t DV;
    std::int32_t Count;
};

// Linear rows: SpanU0 and SpanV0 from the edge, then the constant steps of UVStep; the runs are
// cut at every `chunk` pixels only so that the callee can work a run at a time.
template <class RunFn>
inline void LinearRuns(SpanState& s, const RasterState& rs, const RasterEdge& edge, double t, std::int32_t n,
                       RunFn&& run, std::int32_t chunk = kSpanBlockPixels) {
    s.SpanU0 = FloatToInt32(edge.U + rs.UStepX * t);
    s.SpanV0 = FloatToInt32(edge.V + rs.VStepX * t);
    const auto du = static_cast<std::uint32_t>(s.UVStep[0]);
    const auto dv = static_cast<std::uint32_t>(s.UVStep[1]);
    std::uint32_t u = static_cast<std::uint32_t>(s.SpanU0) << 6;
    std::uint32_t v = static_cast<std::uint32_t>(s.SpanV0) << 6;
    for (std::int32_t done = 0; done < n; done += chunk) {
        const std::int32_t count = std::min<std::int32_t>(chunk, n - done);
        run(CoordinateRun{u, v, du, dv, count});
        u += du * static_cast<std::uint32_t>(count);
        v += dv * static_cast<std::uint32_t>(count);
    }
}

// The blocks of a FastPerspective span of n pixels: B whole blocks of 32 and a last run of 1 to 32.
struct BlockSplit {
    std::int32_t Blocks;
    std::int32_t Rest;
};
inline BlockSplit SplitBlocks(std::int32_t n) {
    if (n <= kSpanBlockPixels)
        return {0, n};
    BlockSplit b{n >> 5, n & 31};
    if (b.Rest == 0) {
        --b.Blocks;
        b.Rest = kSpanBlockPixels;
    }
    return b;
}

// FastPerspective rows: the edge holds u x InvZ and v x InvZ. The exact integer (u, v) at the start
// of every block and of the last run go to BlockEnds (B + 1 pairs, at most 128); a block steps by
// the difference of its floored ends, the last run from its first pixel to its last through
// CountTable and ReciprocalTable, truncating toward zero. False, with nothing drawn, for a span
// longer than BlockEnds holds.
template <class RunFn>
inline bool PerspectiveRuns(SpanState& s, const RasterState& rs, const RasterEdge& edge, double t,
                            std::int32_t n, RunFn&& run) {
    if (n < 1 || n > kSpanMaxPerspectiveColumns)
        return false;
    double w = edge.InvZ + rs.ZStepX * t;
    double uw = edge.U + rs.UStepX * t;
    double vw = edge.V + rs.VStepX * t;
    double q = 1.0 / w;
    double u = q * uw;
    double v = q * vw;
    s.BlockEnds[0][0] = FloatToInt32(u);
    s.BlockEnds[0][1] = FloatToInt32(v);
    const BlockSplit split = SplitBlocks(n);
    for (std::int32_t k = 1; k <= split.Blocks; ++k) {
        w += rs.ZStepX32;
        vw += rs.VStepX32;
        uw += rs.UStepX32;
        q = 1.0 / w;
        u = q * uw;
        v = q * vw;
        s.BlockEnds[k][0] = FloatToInt32(u);
        s.BlockEnds[k][1] = FloatToInt32(v);
    }
    const double su = static_cast<float>(u);
    const double sv = static_cast<float>(v);

    for (std::int32_t k = 0; k < split.Blocks; ++k) {
        const auto u0 = static_cast<std::uint32_t>(s.BlockEnds[k][0]);
        const auto v0 = static_cast<std::uint32_t>(s.BlockEnds[k][1]);
        const auto u1 = static_cast<std::uint32_t>(s.BlockEnds[k + 1][0]);
        const auto v1 = static_cast<std::uint32_t>(s.BlockEnds[k + 1][1]);
        run(CoordinateRun{u0 << 6, v0 << 6, ((u1 >> 5) - (u0 >> 5)) << 6, ((v1 >> 5) - (v0 >> 5)) << 6,
                          kSpanBlockPixels});
    }

    const auto last = static_cast<std::size_t>(split.Rest - 1);
    const double e = SpanState::CountTable[last];
    const double we = w + rs.ZStepX * e;
    const double ue = uw + rs.UStepX * e;
    const double ve = vw + rs.VStepX * e;
    const double qe = 1.0 / we;
    const double reciprocal = SpanState::ReciprocalTable[last];
    const std::uint32_t du = Trunc((ue * qe - su) * reciprocal);
    const std::uint32_t dv = Trunc((ve * qe - sv) * reciprocal);
    const auto ub = static_cast<std::uint32_t>(s.BlockEnds[split.Blocks][0]);
    const auto vb = static_cast<std::uint32_t>(s.BlockEnds[split.Blocks][1]);
    run(CoordinateRun{ub << 6, vb << 6, du << 6, dv << 6, split.Rest});
    return true;
}

// The 16-bit intensity words of the pixel pairs: pair j shades its first pixel with A and its
// second with B; after every pair both add the two-pixel step with signed 16-bit saturation.
struct IntensityWords {
    std::int16_t A = 0;
    std::int16_t B = 0;
    std::int16_t Step2 = 0;

    static IntensityWords Start(SpanState& s, const RasterState& rs, const RasterEdge& edge, double t) {
        s.SpanIntensity0 = FloatToInt32(edge.Color2 + rs.IntensityStepX * t);
        const auto i0 = static_cast<std::uint32_t>(s.SpanIntensity0);
        const std::uint32_t pair = i0 | ((i0 + static_cast<std::uint32_t>(s.IntensityStep)) << 16);
        return {static_cast<std::int16_t>(i0 & 0xFFFFu), static_cast<std::int16_t>(pair >> 16),
                s.IntensityStep2[0]};
    }
    static std::int16_t AddSaturated(std::int16_t a, std::int16_t b) {
        return static_cast<std::int16_t>(std::clamp(a + b, -32768, 32767));
    }
    void NextPair() {
        A = AddSaturated(A, Step2);
        B = AddSaturated(B, Step2);
    }
};

// Z of the first pixel. Linear rows: InvZ and ZStepX are already in 2^31 units. FastPerspective
// rows: W rounded toward zero to single precision, times 2^31 (exact: the exponent raised by 31,
// so 0 stays 0 and a W of 1.0 or more gives 0x80000000).
inline std::uint32_t LinearFirstZ(const RasterState& rs, const RasterEdge& edge, double t) {
    return Trunc(edge.InvZ + rs.ZStepX * t);
}

inline std::uint32_t PerspectiveFirstZ(const RasterState& rs, const RasterEdge& edge, double t) {
    const float w = static_cast<float>(edge.InvZ + rs.ZStepX * t);
    return Trunc(static_cast<double>(w) * 2147483648.0);
}

// What a span is entered with: its first column, its pixel count and the left edge of the row.
struct SpanEntry {
    std::int32_t First = 0;
    std::int32_t Count = 0;
    const RasterEdge* Edge = nullptr;
};

// The stages of the MMX and Pentium II spans, as the span bodies (Span16Body.h, Span24_32Body.h)
// take them: the call from FirstX, EndX and SpanEdge; double-precision start values; the
// FastPerspective blocks of PerspectiveRuns; FirstX left at xs + 1.
struct PentiumIIStages {
    using Offset = double;

    static bool Enter(const SpanState& s, SpanEntry& e) {
        e.First = s.FirstX;
        e.Count = s.EndX - s.FirstX;
        e.Edge = s.SpanEdge;
        return e.Count > 0 && e.Edge != nullptr;
    }
    static double OffsetOf(std::int32_t xs, const RasterEdge& edge) { return FirstPixelOffset(xs, edge); }
    // Wide: a 24/32-bit span (the same words here).
    template <bool Perspective, bool Wide>
    static IntensityWords Intensity(SpanState& s, const RasterState& rs, const RasterEdge& edge, double t) {
        return IntensityWords::Start(s, rs, edge, t);
    }
    template <bool Perspective>
    static std::uint32_t FirstZ(const RasterState& rs, const RasterEdge& edge, double t) {
        return Perspective ? PerspectiveFirstZ(rs, edge, t) : LinearFirstZ(rs, edge, t);
    }
    template <bool Perspective, class RunFn>
    static void Runs(SpanState& s, const RasterState& rs, const RasterEdge& edge, double t, std::int32_t n,
                     RunFn&& run, std::int32_t chunk) {
        if constexpr (Perspective)
            PerspectiveRuns(s, rs, edge, t, n, run);
        else
            LinearRuns(s, rs, edge, t, n, run, chunk);
    }
    static void Leave(SpanState& s, const SpanEntry& e) { s.FirstX = e.First + 1; }
};

} // namespace span_stages
