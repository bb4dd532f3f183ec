// The Pentium II spans for 24- and 32-bit targets with 32-bit texels: spans per second of the
// Pentium II row against the portable row of the same mode, Linear and FastPerspective, shaded,
// keyed and Z-buffered; and the fill rate of a mesh of perspective-textured triangles over an
// 800 x 600 32-bit screen through the Pentium II row against a naive fill of the same triangles
// (per pixel of each bounding box: edge functions, u and v by one division, a texel fetch) measured
// in the same run. "ratio" counters are the portable (or naive) time over the Pentium II rows' time,
// both measured in turn within each iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/FloorMesh.h"
#include "engine/image/MipmapImage.h"
#include "host/FloatToInt.h"
#include "raster/RasterState.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"

namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;
constexpr std::uint32_t kTextureSize = 256;
static_assert(kWidth == kMeshWidth && kHeight == kMeshHeight && kTextureSize == kMeshTextureSize);
constexpr std::int32_t kSpanLength = 256;
constexpr std::uint32_t kPentiumIIKind = 8;
constexpr std::uint32_t kK63DKind = 16;
constexpr std::uint32_t kTarget24 = 0x08;
constexpr std::uint32_t kTarget32 = 0x10;

using Clock = std::chrono::steady_clock;

const PolyRendererRecord* PortableRow(std::uint32_t target, std::uint32_t mode) {
    return CPolyRenderer::FindRow(1, target, mode);
}
const PolyRendererRecord* PentiumIIRow(std::uint32_t target, std::uint32_t mode) {
    return CPolyRenderer::FindRow(kPentiumIIKind, target, mode);
}

std::uint32_t Pattern(std::uint32_t i) {
    return (i * 2654435761u) ^ (i >> 3);
}

// A 32-bit texture, a 24- or 32-bit target with its Z buffer (all entries 0: every pixel passes)
// and the gradients of a receding floor (0.7 texel a pixel across, W falling by a tenth along the
// run), in the render state for the portable spans and in the span state for the Pentium II ones,
// as their walkers leave them.
class CSpanRig {
public:
    explicit CSpanRig(std::uint32_t target) {
        const PixelFormatId id = target == kTarget24 ? PixelFormatId::R8G8B8 : PixelFormatId::X8R8G8B8;
        m_target.Create(kWidth, kHeight, CPixelFormat().FromId(id), 0, 1);
        m_depths.assign(static_cast<std::size_t>(kWidth) * kHeight, 0);
        m_texture.Create(kTextureSize, kTextureSize, CPixelFormat().FromId(PixelFormatId::X8R8G8B8), 0, 1);
        for (std::uint32_t i = 0; i < kTextureSize * kTextureSize; ++i) {
            const std::uint32_t value = Pattern(i);
            std::memcpy(m_texture.pixels + static_cast<std::size_t>(i) * 4, &value, 4);
        }
        gRasterState = RasterState{};
        gSpanState = SpanState{};
        BindTarget(m_target);
        SetRasterPixelLayout(RasterPixelLayout::Rgb888);
        m_ok = SetRasterTexture(m_texture);
        SetRasterColorKey(Pattern(5));
    }
    bool Ok() const { return m_ok; }

    void Prepare(bool perspective, bool depth) {
        RasterState& s = gRasterState;
        SpanState& ss = gSpanState;
        const float texel = s.TexScaleU / kTextureSize;
        m_edge = RasterEdge{};
        m_edge.X = 20.5f;
        m_edge.Color2 = 20000.0f;
        const double gu = 0.7 * texel;
        const double gv = 0.2 * texel * kTextureSize;
        if (perspective) {
            m_edge.InvZ = 0.8f;
            m_edge.U = 0.8f * 3.2f * texel;
            m_edge.V = 0.8f * 17.9f * texel * kTextureSize;
            s.ZStepX = -0.08f / kSpanLength;
        } else {
            m_edge.U = 3.2f * texel;
            m_edge.V = 17.9f * texel * kTextureSize;
            m_edge.InvZ = depth ? 1.0e9f : 0.0f;
            s.ZStepX = depth ? 1000.0f : 0.0f;
        }
        s.UStepX = static_cast<float>(gu);
        s.VStepX = static_cast<float>(gv);
        s.IntensityStepX = 20.0f;
        s.ZStepX32 = 32 * s.ZStepX;
        s.UStepX32 = 32 * s.UStepX;
        s.VStepX32 = 32 * s.VStepX;
        s.UStepXFixed = static_cast<std::int32_t>(TruncLow32(s.UStepX) << 6);
        s.VStepXFixed = static_cast<std::int32_t>(TruncLow32(s.VStepX) << 6);
        s.IntensityStepXFixed = 20;
        s.ZStepXFixed =
            perspective ? TruncLow32(static_cast<double>(s.ZStepX) * 2147483648.0) : TruncLow32(s.ZStepX);
        s.SpanEdge = &m_edge;
        s.SpanStartX = 20;
        s.SpanEndX = 20 + kSpanLength;
        const auto su = static_cast<std::uint32_t>(FloatToInt32(s.UStepX)) << 6;
        const auto sv = static_cast<std::uint32_t>(FloatToInt32(s.VStepX)) << 6;
        ss.UVStep[0] = static_cast<std::int32_t>(su);
        ss.UVStep[1] = static_cast<std::int32_t>(sv);
        ss.UStep2[0] = ss.UStep2[1] = static_cast<std::int32_t>(2 * su);
        ss.VStep2[0] = ss.VStep2[1] = static_cast<std::int32_t>(2 * sv);
        ss.IntensityStep = 20;
        std::fill(std::begin(ss.IntensityStep2), std::end(ss.IntensityStep2), std::int16_t{40});
        ss.ZStep = static_cast<std::int32_t>(s.ZStepXFixed);
        ss.SpanEdge = &m_edge;
    }

    // One span of the portable row at row y, and one of the Pentium II row.
    void Portable(RasterRoutine span, std::uint32_t y) {
        gRasterState.ColorRow = RowAt(y);
        gRasterState.ZRow = DepthAt(y);
        span();
    }
    void Processor(RasterRoutine span, std::uint32_t y) {
        SpanState& ss = gSpanState;
        ss.FirstX = 20;
        ss.PassedX = 20; // the K6-3D spans take the first column here
        ss.EndX = 20 + kSpanLength;
        ss.PixelRow = RowAt(y);
        ss.DepthRow = DepthAt(y);
        span();
    }
    // The Z buffer back to 0, so that the next spans pass again.
    void ClearDepths() { std::fill(m_depths.begin(), m_depths.end(), 0u); }

private:
    std::uint8_t* RowAt(std::uint32_t y) {
        return m_target.pixels +
               static_cast<std::size_t>(y) * static_cast<std::uint32_t>(gRasterState.ColorPitch);
    }
    std::uint8_t* DepthAt(std::uint32_t y) {
        return reinterpret_cast<std::uint8_t*>(m_depths.data() + static_cast<std::size_t>(y) * kWidth);
    }

    CMipmapImage m_target;
    CMipmapImage m_texture;
    std::vector<std::uint32_t> m_depths;
    RasterEdge m_edge{};
    bool m_ok = false;
};

// Spans of the Pentium II row and of the portable row of one mode and target, in turn; "ratio" is
// the portable time over the Pentium II time.
void MeasureSpans(benchmark::State& state, const PolyRendererRecord* pii, const char* name,
                  std::uint32_t target, std::uint32_t mode) {
    const PolyRendererRecord* portable = PortableRow(target, mode);
    CSpanRig rig(target);
    if (pii == nullptr || portable == nullptr || !rig.Ok()) {
        state.SkipWithError("no such row or texture");
        return;
    }
    const bool depth = (mode & RenderModeZ32) != 0;
    rig.Prepare((mode & RenderModeFastPerspective) != 0, depth);
    const CRoundTowardZero guard;
    constexpr int kBatch = 64;
    Clock::duration piiTime{};
    Clock::duration portableTime{};
    std::uint32_t y = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            rig.Processor(pii->Span, (y + static_cast<std::uint32_t>(i)) % kHeight);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            rig.Portable(portable->Span, (y + static_cast<std::uint32_t>(i)) % kHeight);
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        piiTime += t1 - t0;
        portableTime += t2 - t1;
        y = (y + kBatch) % kHeight;
        if (depth && y < kBatch) {
            state.PauseTiming();
            rig.ClearDepths();
            state.ResumeTiming();
        }
    }
    const double pii_s = std::max(std::chrono::duration<double>(piiTime).count(), 1e-12);
    const double portable_s = std::max(std::chrono::duration<double>(portableTime).count(), 1e-12);
    const double spans = static_cast<double>(state.iterations()) * kBatch;
    state.counters[std::string(name) + "_spans_per_s"] = spans / pii_s;
    state.counters["portable_spans_per_s"] = spans / portable_s;
    state.counters["ratio"] = portable_s / pii_s;
}

void BM_SpanPentiumIIOverPortable(benchmark::State& state, std::uint32_t target, std::uint32_t mode) {
    MeasureSpans(state, PentiumIIRow(target, mode), "pii", target, mode);
}

// The K6-3D member against the portable row, the same way.
void BM_SpanK63DOverPortable(benchmark::State& state, std::uint32_t target, std::uint32_t mode) {
    MeasureSpans(state, CPolyRenderer::FindRow(kK63DKind, target, mode), "k63d", target, mode);
}

// The mesh's texture for the Pentium II row: the pattern's texels.
void MakePentiumIIMeshTexture(CMipmapImage& texture) {
    texture.Create(kTextureSize, kTextureSize, CPixelFormat().FromId(PixelFormatId::X8R8G8B8), 0, 1);
    for (std::uint32_t i = 0; i < kTextureSize * kTextureSize; ++i) {
        const std::uint32_t value = Pattern(i);
        std::memcpy(texture.pixels + static_cast<std::size_t>(i) * 4, &value, 4);
    }
}

// The same triangles filled the plain way, from the same texels.
std::vector<std::uint32_t> NaiveMeshTexels() {
    std::vector<std::uint32_t> texels(kTextureSize * kTextureSize);
    for (std::uint32_t i = 0; i < kTextureSize * kTextureSize; ++i)
        texels[i] = Pattern(i);
    return texels;
}

class CNaiveMesh : public CNaivePerspectiveMesh<std::uint32_t> {
public:
    CNaiveMesh() : CNaivePerspectiveMesh(NaiveMeshTexels()) {}
};

// The mesh through the Pentium II row of FastPerspective, beside the naive fill.
void BM_MeshPentiumIIOverNaive(benchmark::State& state) {
    CRowMesh pii(PentiumIIRow(kTarget32, 0x0020400A), PixelFormatId::X8R8G8B8, MakePentiumIIMeshTexture);
    CNaiveMesh naive;
    MeasureMeshAgainstNaive(state, pii, naive, "pii");
}

// The mesh through the K6-3D row of FastPerspective (its own walker, single precision), beside the
// naive fill.
void BM_MeshK63DOverNaive(benchmark::State& state) {
    CRowMesh k63d(CPolyRenderer::FindRow(kK63DKind, kTarget32, 0x0020400A), PixelFormatId::X8R8G8B8,
                  MakePentiumIIMeshTexture);
    CNaiveMesh naive;
    MeasureMeshAgainstNaive(state, k63d, naive, "k63d");
}

} // namespace

BENCHMARK_CAPTURE(BM_SpanPentiumIIOverPortable, Texture32Linear32, kTarget32, 0x00004008u);
BENCHMARK_CAPTURE(BM_SpanPentiumIIOverPortable, Texture32FastPerspective32, kTarget32, 0x0020400Au);
BENCHMARK_CAPTURE(BM_SpanPentiumIIOverPortable, Texture32LinearGouraudmono32, kTarget32, 0x00104008u);
BENCHMARK_CAPTURE(BM_SpanPentiumIIOverPortable, Zi32Texture32FastPerspectiveOpacityGouraudmono32, kTarget32,
                  0x0070410Eu);
BENCHMARK_CAPTURE(BM_SpanPentiumIIOverPortable, Texture32Linear24, kTarget24, 0x00004008u);
BENCHMARK_CAPTURE(BM_SpanPentiumIIOverPortable, Texture32FastPerspective24, kTarget24, 0x0020400Au);
BENCHMARK_CAPTURE(BM_SpanPentiumIIOverPortable, Zi32Texture32LinearGouraudmono24, kTarget24, 0x0010410Eu);
BENCHMARK(BM_MeshPentiumIIOverNaive)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpanK63DOverPortable, Texture32Linear32, kTarget32, 0x00004008u);
BENCHMARK_CAPTURE(BM_SpanK63DOverPortable, Texture32FastPerspective32, kTarget32, 0x0020400Au);
BENCHMARK_CAPTURE(BM_SpanK63DOverPortable, Zi32Texture32FastPerspectiveOpacityGouraudmono32, kTarget32,
                  0x0070410Eu);
BENCHMARK_CAPTURE(BM_SpanK63DOverPortable, Texture32FastPerspective24, kTarget24, 0x0020400Au);
BENCHMARK(BM_MeshK63DOverNaive)->Unit(benchmark::kMillisecond);
