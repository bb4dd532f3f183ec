// The stages of the K6-3D spans, as the shared span bodies (raster/mmx/Span16Body.h,
// Span24_32Body.h) take them.
//
// The first column comes with the call (PassedX), never from FirstX, which these spans leave alone.
// The first pixel's values are formed from t = float(x0 + 1) - X in single precision, each product
// and sum a float, and truncated with saturation at 0x7FFFFFFF and 0x80000000 (raster/PackedFloat.h).
//
// FastPerspective rows step by their own scheme: the exact (u, v) at the first pixel; runs of 32
// whose steps are the floor of the truncated float difference of their ends divided by 32, each
// next run starting at the exact value of the previous one's end; then a rest of n AND 31 pixels
// that steps by trunc((end - start) x 1/(r - 1)) from CountTable and ReciprocalTable, so that it
// ends on its last pixel. No buffer: a span of any length.
//
// The intensity of the second pixel: in FastPerspective rows the signed 16-bit saturated sum of the
// first pixel's word and IntensityStep; in the Linear rows of 24/32-bit targets the low 16 bits of
// the 32-bit sum, or 0xFFFF when the first intensity is negative; in the other rows as their twins.
#pragma once

#include <cstdint>

#include "raster/PackedFloat.h"
#include "raster/SpanState.h"
#include "raster/mmx/SpanStages.h"

namespace k63d_stages {

using span_stages::CoordinateRun;
using span_stages::IntensityWords;
using span_stages::SpanEntry;

// A + step x t in single precision.
inline float Start(float value, float step, float t) {
    return PackedAdd(value, PackedMul(step, t));
}

inline std::uint32_t Fixed6(float v) {
    return static_cast<std::uint32_t>(PackedToInt(v)) << 6;
}

// The steps of one run of the FastPerspective scheme from the float ends a and b over 32 pixels:
// the truncated difference divided by 32 with an arithmetic shift (a floor division).
inline std::uint32_t IntervalStep(float a, float b) {
    return static_cast<std::uint32_t>(PackedToInt(PackedSub(b, a)) >> 5) << 6;
}

struct K63DStages {
    using Offset = float;

    static bool Enter(const SpanState& s, SpanEntry& e) {
        e.First = s.PassedX;
        e.Count = s.EndX - s.PassedX;
        e.Edge = s.SpanEdge;
        return e.Count > 0 && e.Edge != nullptr;
    }
    static float OffsetOf(std::int32_t xs, const RasterEdge& edge) {
        return PackedSub(PackedFromInt(xs + 1), edge.X);
    }

    template <bool Perspective, bool Wide>
    static IntensityWords Intensity(SpanState& s, const RasterState& rs, const RasterEdge& edge, float t) {
        const std::int32_t i = PackedToInt(Start(edge.Color2, rs.IntensityStepX, t));
        s.SpanIntensity0 = i;
        const auto first = static_cast<std::int16_t>(static_cast<std::uint32_t>(i) & 0xFFFFu);
        std::int16_t second;
        if constexpr (Perspective)
            second = IntensityWords::AddSaturated(first, static_cast<std::int16_t>(s.IntensityStep));
        else if (Wide && i < 0)
            second = static_cast<std::int16_t>(0xFFFF);
        else
            second = static_cast<std::int16_t>(
                (static_cast<std::uint32_t>(i) + static_cast<std::uint32_t>(s.IntensityStep)) & 0xFFFFu);
        return {first, second, s.IntensityStep2[0]};
    }

    // Linear rows: InvZ and ZStepX are in 2^31 units already. FastPerspective rows: W x 2^31 by the
    // exponent add, so 0 gives 0 and a W of 1.0 or more 0x7FFFFFFF.
    template <bool Perspective>
    static std::uint32_t FirstZ(const RasterState& rs, const RasterEdge& edge, float t) {
        const float w = Start(edge.InvZ, rs.ZStepX, t);
        return static_cast<std::uint32_t>(PackedToInt(Perspective ? PackedTimesTwoTo31(w) : w));
    }

    template <bool Perspective, class RunFn>
    static void Runs(SpanState& s, const RasterState& rs, const RasterEdge& edge, float t, std::int32_t n,
                     RunFn&& run, std::int32_t chunk) {
        if constexpr (Perspective)
            PerspectiveRuns(rs, edge, t, n, run);
        else
            LinearRuns(s, rs, edge, t, n, run, chunk);
    }

    static void Leave(SpanState&, const SpanEntry&) {}

    template <class RunFn>
    static void LinearRuns(SpanState& s, const RasterState& rs, const RasterEdge& edge, float t,
                           std::int32_t n, RunFn&& run, std::int32_t chunk) {
        s.SpanU0 = PackedToInt(Start(edge.U, rs.UStepX, t));
        s.SpanV0 = PackedToInt(Start(edge.V, rs.VStepX, t));
        const auto du = static_cast<std::uint32_t>(s.UVStep[0]);
        const auto dv = static_cast<std::uint32_t>(s.UVStep[1]);
        std::uint32_t u = static_cast<std::uint32_t>(s.SpanU0) << 6;
        std::uint32_t v = static_cast<std::uint32_t>(s.SpanV0) << 6;
        for (std::int32_t done = 0; done < n; done += chunk) {
            const std::int32_t count = n - done < chunk ? n - done : chunk;
            run(CoordinateRun{u, v, du, dv, count});
            u += du * static_cast<std::uint32_t>(count);
            v += dv * static_cast<std::uint32_t>(count);
        }
    }

    template <class RunFn>
    static void PerspectiveRuns(const RasterState& rs, const RasterEdge& edge, float t, std::int32_t n,
                                RunFn&& run) {
        constexpr std::int32_t kInterval = kSpanBlockPixels;
        PackedFloat w = PackedSplat(Start(edge.InvZ, rs.ZStepX, t));
        PackedFloat st{Start(edge.U, rs.UStepX, t), Start(edge.V, rs.VStepX, t)};
        PackedFloat a = PackedMul(st, PackedSplat(PackedReciprocal(w.lo)));
        const PackedFloat step32{rs.UStepX32, rs.VStepX32};
        std::int32_t rest = n;
        if (n >= kInterval) {
            for (std::int32_t k = n >> 5; k > 0; --k) {
                w = PackedAdd(w, PackedSplat(rs.ZStepX32));
                st = PackedAdd(st, step32);
                const PackedFloat b = PackedMul(st, PackedSplat(PackedReciprocal(w.lo)));
                run(CoordinateRun{Fixed6(a.lo), Fixed6(a.hi), IntervalStep(a.lo, b.lo),
                                  IntervalStep(a.hi, b.hi), kInterval});
                a = b;
            }
            rest = n & (kInterval - 1);
        }
        if (rest == 0)
            return;
        if (rest == 1) {
            run(CoordinateRun{Fixed6(a.lo), Fixed6(a.hi), 0, 0, 1});
            return;
        }
        const auto last = static_cast<std::size_t>(rest - 1);
        const float k = SpanState::CountTable[last];
        const float reciprocal = SpanState::ReciprocalTable[last];
        const float we = Start(w.lo, rs.ZStepX, k);
        const PackedFloat se{Start(st.lo, rs.UStepX, k), Start(st.hi, rs.VStepX, k)};
        const PackedFloat e = PackedMul(se, PackedSplat(PackedReciprocal(we)));
        const PackedFloat d = PackedMul(PackedSub(e, a), PackedSplat(reciprocal));
        run(CoordinateRun{Fixed6(a.lo), Fixed6(a.hi), Fixed6(d.lo), Fixed6(d.hi), rest});
    }
};

} // namespace k63d_stages
