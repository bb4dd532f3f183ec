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

#include "engine/image/MipmapImage.h"
#include "raster/RasterState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"

namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;
constexpr std::uint32_t kTextureSize = 256;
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
void BindTarget(CMipmapImage& target) {
    RasterState& s = gRasterState;
    s.TargetImage = &target;
    s.ColorBase = target.pixels;
    s.ColorPitch = target.pitch * static_cast<std::int32_t>(target.format.BytesPerPixel());
    s.ClipTop = 0;
    s.ClipBottom = static_cast<std::int32_t>(target.height);
    s.ClipLeft = 0.0f;
    s.ClipLeftInt = 0;
    s.ClipRight = static_cast<std::int32_t>(target.width);
    s.ClipXPair[0] = static_cast<float>(target.width);
    s.ClipXPair[1] = 0.0f;
}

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

// The mesh: a grid of 40 x 40-pixel cells over the whole screen, each two triangles, on a floor
// receding toward the top of the screen. For a plane, 1/z and the coordinates times 1/z are affine
// in the screen, so every vertex is of one and the same perspective mapping.
struct MeshVertex {
    float x, y, w, u, v; // u and v in texels
};

std::vector<MeshVertex> MeshVertices() {
    constexpr int kCell = 40;
    std::vector<MeshVertex> triangles;
    auto vertex = [](float x, float y) {
        const float w = 0.2f + 0.8f * y / kHeight;
        const float uw = (x - kWidth / 2.0f) * 0.004f * 64.0f + 100.0f * w;
        const float vw = 0.35f * 64.0f + 3.0f * w;
        return MeshVertex{x, y, w, uw / w, vw / w};
    };
    for (int cy = 0; cy < static_cast<int>(kHeight) / kCell; ++cy) {
        for (int cx = 0; cx < static_cast<int>(kWidth) / kCell; ++cx) {
            const float x0 = static_cast<float>(cx * kCell);
            const float y0 = static_cast<float>(cy * kCell);
            const MeshVertex a = vertex(x0, y0);
            const MeshVertex b = vertex(x0 + kCell, y0);
            const MeshVertex c = vertex(x0 + kCell, y0 + kCell);
            const MeshVertex d = vertex(x0, y0 + kCell);
            triangles.insert(triangles.end(), {a, b, c, a, c, d});
        }
    }
    return triangles;
}

// The mesh through the portable row Texture1516FastPerspective1516C, one triangle a drawing.
class CPortableMesh {
public:
    CPortableMesh() : m_row(Row("Texture1516FastPerspective1516C")), m_mesh(MeshVertices()) {
        m_target.Create(kWidth, kHeight, CPixelFormat().FromId(PixelFormatId::R5G6B5), 0, 1);
        MakeTexture(m_texture, PixelFormatId::R5G6B5);
    }
    bool Draw() {
        gRasterState = RasterState{};
        BindTarget(m_target);
        if (!SetRasterTexture(m_texture))
            return false;
        for (std::size_t i = 0; i + 2 < m_mesh.size(); i += 3) {
            RasterVertex triangle[3] = {};
            for (int k = 0; k < 3; ++k) {
                const MeshVertex& m = m_mesh[i + k];
                triangle[k] = RasterVertex{m.x, m.y, m.w, m.u / kTextureSize, m.v / kTextureSize, 0, 0, 0, 0};
            }
            if (!CPolyRenderer::DrawPolygon(m_row, triangle))
                return false;
        }
        return true;
    }
    const std::uint8_t* Pixels() const { return m_target.pixels; }

private:
    const PolyRendererRecord* m_row;
    std::vector<MeshVertex> m_mesh;
    CMipmapImage m_target;
    CMipmapImage m_texture;
};

// The same triangles filled the plain way.
class CNaiveMesh {
public:
    CNaiveMesh() : m_mesh(MeshVertices()), m_pixels(static_cast<std::size_t>(kWidth) * kHeight) {
        CMipmapImage texture;
        MakeTexture(texture, PixelFormatId::R5G6B5);
        m_texels.resize(kTextureSize * kTextureSize);
        std::memcpy(m_texels.data(), texture.pixels, m_texels.size() * 2);
    }
    void Draw() {
        for (std::size_t i = 0; i + 2 < m_mesh.size(); i += 3)
            Triangle(m_mesh[i], m_mesh[i + 1], m_mesh[i + 2]);
    }
    const std::uint16_t* Pixels() const { return m_pixels.data(); }

private:
    void Triangle(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0.0f)
            return;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 =
            std::min(static_cast<int>(kWidth) - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 =
            std::min(static_cast<int>(kHeight) - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        const float inverseArea = 1.0f / area;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) + 0.5f;
                const float py = static_cast<float>(y) + 0.5f;
                const float e0 = ((c.x - b.x) * (py - b.y) - (c.y - b.y) * (px - b.x)) * inverseArea;
                const float e1 = ((a.x - c.x) * (py - c.y) - (a.y - c.y) * (px - c.x)) * inverseArea;
                const float e2 = 1.0f - e0 - e1;
                if (e0 < 0.0f || e1 < 0.0f || e2 < 0.0f)
                    continue;
                const float w = e0 * a.w + e1 * b.w + e2 * c.w;
                const float uw = e0 * a.u * a.w + e1 * b.u * b.w + e2 * c.u * c.w;
                const float vw = e0 * a.v * a.w + e1 * b.v * b.w + e2 * c.v * c.w;
                const float z = 1.0f / w;
                const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(uw * z)));
                const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(vw * z)));
                m_pixels[static_cast<std::size_t>(y) * kWidth + x] =
                    m_texels[(v & (kTextureSize - 1)) * kTextureSize + (u & (kTextureSize - 1))];
            }
        }
    }

    std::vector<MeshVertex> m_mesh;
    std::vector<std::uint16_t> m_pixels;
    std::vector<std::uint16_t> m_texels;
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

// Both fills in turn within each iteration; "ratio" is the naive fill's time over the portable
// rows' (goal: at least 3).
void BM_MeshPortableOverNaive(benchmark::State& state) {
    CPortableMesh portable;
    CNaiveMesh naive;
    using Clock = std::chrono::steady_clock;
    Clock::duration portableTime{};
    Clock::duration naiveTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!portable.Draw())
            state.SkipWithError("the row refused the mesh");
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        naive.Draw();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        portableTime += t1 - t0;
        naiveTime += t2 - t1;
        benchmark::DoNotOptimize(portable.Pixels());
        benchmark::DoNotOptimize(naive.Pixels());
    }
    state.counters["ratio"] = std::chrono::duration<double>(naiveTime).count() /
                              std::max(std::chrono::duration<double>(portableTime).count(), 1e-12);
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
