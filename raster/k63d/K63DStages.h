// The stages of the K6-3D spans, as the shared span bodies (raster/mmx/Span16Body.h,
// Span24_32Body.h) take them.
//
// The first column comes with the call (PassedX), never from FirstX, which these spans leave alone.
// The first pixel's values are formed from t = float(x0 + 1) - X in single precision, each product
// and sum a float, and truncated with saturation at 0x7FFFFFFF and 0x80000000 (raster/PackedFloat.h).
// The edge values and steps a K6-3D walker hands over are results of the packed operations, so the
// spans use their in-range forms, which limit only the results.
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

#include <cstddef>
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
    return InRangeAdd(value, InRangeMul(step, t));
}

inline std::uint32_t Fixed6(float v) {
    return static_cast<std::uint32_t>(PackedToInt(v)) << 6;
}

// The steps of one run of the FastPerspective scheme from the float ends a and b over 32 pixels:
// the truncated difference divided by 32 with an arithmetic shift (a floor division).
inline std::uint32_t IntervalStep(float a, float b) {
    return static_cast<std::uint32_t>(PackedToInt(InRangeSub(b, a)) >> 5) << 6;
}

// The runs of a FastPerspective span one after the other: its intervals of 32, then the rest.
class PerspectiveRunSource {
public:
    PerspectiveRunSource(const RasterState& rs, const RasterEdge& edge, float t, std::int32_t n)
        : m_rs(rs), m_w(Start(edge.InvZ, rs.ZStepX, t)), m_s(Start(edge.U, rs.UStepX, t)),
          m_t(Start(edge.V, rs.VStepX, t)), m_intervals(n >= kSpanBlockPixels ? n >> 5 : 0),
          m_rest(n >= kSpanBlockPixels ? n & (kSpanBlockPixels - 1) : n) {
        const float q = InRangeReciprocal(m_w);
        m_ua = InRangeMul(m_s, q);
        m_va = InRangeMul(m_t, q);
    }

    // The next run; false after the last.
    bool Next(CoordinateRun& r) {
        r = CoordinateRun{Fixed6(m_ua), Fixed6(m_va), 0, 0, kSpanBlockPixels};
        if (m_intervals > 0) {
            --m_intervals;
            m_w = InRangeAdd(m_w, m_rs.ZStepX32);
            m_s = InRangeAdd(m_s, m_rs.UStepX32);
            m_t = InRangeAdd(m_t, m_rs.VStepX32);
            const float q = InRangeReciprocal(m_w);
            const float ub = InRangeMul(m_s, q);
            const float vb = InRangeMul(m_t, q);
            r.DU = IntervalStep(m_ua, ub);
            r.DV = IntervalStep(m_va, vb);
            m_ua = ub;
            m_va = vb;
            return true;
        }
        if (m_rest == 0)
            return false;
        r.Count = m_rest;
        if (m_rest >= 2) {
            // The rest ends on its last pixel: k = r - 1 steps from CountTable and ReciprocalTable,
            // truncated toward zero.
            const auto last = static_cast<std::size_t>(m_rest - 1);
            const float count = SpanState::CountTable[last];
            const float reciprocal = SpanState::ReciprocalTable[last];
            const float q = InRangeReciprocal(Start(m_w, m_rs.ZStepX, count));
            const float ue = InRangeMul(Start(m_s, m_rs.UStepX, count), q);
            const float ve = InRangeMul(Start(m_t, m_rs.VStepX, count), q);
            r.DU = Fixed6(InRangeMul(InRangeSub(ue, m_ua), reciprocal));
            r.DV = Fixed6(InRangeMul(InRangeSub(ve, m_va), reciprocal));
        }
        m_rest = 0;
        return true;
    }

private:
    const RasterState& m_rs;
    float m_w; // W, S, T of the current run's first pixel
    float m_s;
    float m_t;
    float m_ua = 0.0f; // S / W and T / W there
    float m_va = 0.0f;
    std::int32_t m_intervals;
    std::int32_t m_rest;
};

struct K63DStages {
    using Offset = float;

    static bool Enter(const SpanState& s, SpanEntry& e) {
        e.First = s.PassedX;
        e.Count = s.EndX - s.PassedX;
        e.Edge = s.SpanEdge;
        return e.Count > 0 && e.Edge != nullptr;
    }
    static float OffsetOf(std::int32_t xs, const RasterEdge& edge) {
        return InRangeSub(PackedFromInt(xs + 1), edge.X);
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
        if constexpr (Perspective) {
            PerspectiveRunSource source(rs, edge, t, n);
            CoordinateRun r{};
            while (source.Next(r))
                run(r);
        } else {
            LinearRuns(s, rs, edge, t, n, run, chunk);
        }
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
};

} // namespace k63d_stages
