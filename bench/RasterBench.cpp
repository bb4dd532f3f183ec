// The rasterizer's portable textured spans: spans per second of the Linear and FastPerspective
// members for 16- and 32-bit texels, and the fill rate of a mesh of perspective-textured
// triangles over an 800 x 600 screen through the portable rows, against a naive fill of the same
// triangles (per pixel of each bounding box: edge functions, u and v by one division, a texel
// fetch) measured in the same run.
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
#include "raster/RasterState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"

namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;
constexpr std::uint32_t kTextureSize = 256;
static_assert(kWidth == kMeshWidth && kHeight == kMeshHeight && kTextureSize == kMeshTextureSize);
constexpr std::int32_t kSpanLength = 256;

const PolyRendererRecord* Row(const char* name) {
    for (const PolyRendererRecord& row : PolyRendererTable) {
        if (std::strcmp(row.Name, name) == 0)
            return &row;
    }
    return nullptr;
}

// A 256 x 256 texture of the given texel format, filled with a pattern.
void MakeTexture(CMipmapImage& texture, PixelFormatId id) {
    texture.Create(kTextureSize, kTextureSize, CPixelFormat().FromId(id), 0, 1);
    const std::uint32_t bytes = texture.format.BytesPerPixel();
    for (std::uint32_t i = 0; i < kTextureSize * kTextureSize; ++i) {
        const std::uint32_t value = (i * 2654435761u) ^ (i >> 3);
        std::memcpy(texture.pixels + static_cast<std::size_t>(i) * bytes, &value, bytes);
    }
}

// Binds an 800 x 600 target and clips to all of it.
// One span member over runs of 256 pixels, the rows of the target in turn: gradients of a
// receding floor (0.7 texel a pixel across, W falling by a tenth along the run).
void BM_Span(benchmark::State& state, const char* member, PixelFormatId texelFormat, PixelFormatId screen) {
    const PolyRendererRecord* row = Row(member);
    CMipmapImage target;
    target.Create(kWidth, kHeight, CPixelFormat().FromId(screen), 0, 1);
    CMipmapImage texture;
    MakeTexture(texture, texelFormat);
    gRasterState = RasterState{};
    BindTarget(target);
    SetRasterPixelLayout(RasterPixelLayout::Rgb565);
    if (row == nullptr || !SetRasterTexture(texture)) {
        state.SkipWithError("no such member or texture");
        return;
    }
    RasterState& s = gRasterState;
    const bool perspective = (row->Mode & RenderModePerspective) == RenderModePerspective;
    const float texel = s.TexScaleU / kTextureSize;
    RasterEdge edge{};
    edge.X = 20.5f;
    if (perspective) {
        edge.InvZ = 0.8f;
        edge.U = 0.8f * 3.2f * texel;
        edge.V = 0.8f * 17.9f * texel * kTextureSize;
        s.ZStepX = -0.08f / kSpanLength;
        s.UStepX = 0.7f * texel;
        s.VStepX = 0.2f * texel * kTextureSize;
    } else {
        edge.U = 3.2f * texel;
        edge.V = 17.9f * texel * kTextureSize;
        s.UStepX = 0.7f * texel;
        s.VStepX = 0.2f * texel * kTextureSize;
        s.UStepXFixed = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.UStepX) << 6);
        s.VStepXFixed = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.VStepX) << 6);
    }
    s.ZStepX32 = 32 * s.ZStepX;
    s.UStepX32 = 32 * s.UStepX;
    s.VStepX32 = 32 * s.VStepX;
    s.SpanEdge = &edge;
    s.SpanStartX = 20;
    s.SpanEndX = 20 + kSpanLength;
    std::uint32_t y = 0;
    for (auto _ : state) {
        s.ColorRow = s.ColorBase + static_cast<std::size_t>(y) * static_cast<std::uint32_t>(s.ColorPitch);
        row->Span();
        y = y + 1 == kHeight ? 0 : y + 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSpanLength,
                                                  benchmark::Counter::kIsRate);
}

// The mesh through the portable row Texture1516FastPerspective1516C.
class CPortableMesh : public CRowMesh {
public:
    CPortableMesh()
        : CRowMesh(Row("Texture1516FastPerspective1516C"), PixelFormatId::R5G6B5,
                   [](CMipmapImage& texture) { MakeTexture(texture, PixelFormatId::R5G6B5); }) {}
};

// The same triangles filled the plain way, from the same texture.
std::vector<std::uint16_t> NaiveMeshTexels() {
    CMipmapImage texture;
    MakeTexture(texture, PixelFormatId::R5G6B5);
    std::vector<std::uint16_t> texels(kTextureSize * kTextureSize);
    std::memcpy(texels.data(), texture.pixels, texels.size() * 2);
    return texels;
}

class CNaiveMesh : public CNaivePerspectiveMesh<std::uint16_t> {
public:
    CNaiveMesh() : CNaivePerspectiveMesh(NaiveMeshTexels()) {}
};

constexpr double kScreenPixels = static_cast<double>(kWidth) * kHeight;

void BM_MeshPortable(benchmark::State& state) {
    CPortableMesh mesh;
    for (auto _ : state) {
        if (!mesh.Draw())
            state.SkipWithError("the row refused the mesh");
        benchmark::DoNotOptimize(mesh.Pixels());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(state.iterations()) * kScreenPixels,
                                                  benchmark::Counter::kIsRate);
}

void BM_MeshNaive(benchmark::State& state) {
    CNaiveMesh mesh;
    for (auto _ : state) {
        mesh.Draw();
        benchmark::DoNotOptimize(mesh.Pixels());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = benchmark::Counter(static_cast<double>(state.iterations()) * kScreenPixels,
                                                  benchmark::Counter::kIsRate);
}

void BM_MeshPortableOverNaive(benchmark::State& state) {
    CPortableMesh portable;
    CNaiveMesh naive;
    MeasureMeshAgainstNaive(state, portable, naive, "portable");
}

} // namespace

BENCHMARK_CAPTURE(BM_Span, Texture1516Linear, "Texture1516Linear1516C", PixelFormatId::R5G6B5,
                  PixelFormatId::R5G6B5);
BENCHMARK_CAPTURE(BM_Span, Texture1516FastPerspective, "Texture1516FastPerspective1516C",
                  PixelFormatId::R5G6B5, PixelFormatId::R5G6B5);
BENCHMARK_CAPTURE(BM_Span, Texture32Linear, "Texture32Linear32C", PixelFormatId::X8R8G8B8,
                  PixelFormatId::X8R8G8B8);
BENCHMARK_CAPTURE(BM_Span, Texture32FastPerspective, "Texture32FastPerspective32C", PixelFormatId::X8R8G8B8,
                  PixelFormatId::X8R8G8B8);
BENCHMARK(BM_MeshPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshNaive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshPortableOverNaive)->Unit(benchmark::kMillisecond);
