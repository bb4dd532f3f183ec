// The rasterizer benchmarks' mesh: a grid of 40 x 40-pixel cells over an 800 x 600 screen, each two
// triangles, on a floor receding toward the top of the screen, and the same triangles filled the
// plain way (a bounding box, edge functions and a division a pixel) as the reference fill.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/image/MipmapImage.h"
#include "raster/RasterState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/core/RasterSetters.h"

constexpr std::uint32_t kMeshWidth = 800;
constexpr std::uint32_t kMeshHeight = 600;
constexpr std::uint32_t kMeshTextureSize = 256;

// For a plane, 1/z and the coordinates times 1/z are affine in the screen, so every vertex is of one
// and the same perspective mapping.
struct MeshVertex {
    float x, y, w, u, v; // u and v in texels
};

inline std::vector<MeshVertex> MeshVertices() {
    constexpr int kCell = 40;
    std::vector<MeshVertex> triangles;
    auto vertex = [](float x, float y) {
        const float w = 0.2f + 0.8f * y / kMeshHeight;
        const float uw = (x - kMeshWidth / 2.0f) * 0.004f * 64.0f + 100.0f * w;
        const float vw = 0.35f * 64.0f + 3.0f * w;
        return MeshVertex{x, y, w, uw / w, vw / w};
    };
    for (int cy = 0; cy < static_cast<int>(kMeshHeight) / kCell; ++cy) {
        for (int cx = 0; cx < static_cast<int>(kMeshWidth) / kCell; ++cx) {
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

// The mesh filled the plain way from a kMeshTextureSize² texture of `Pixel`s.
template <typename Pixel>
class CNaivePerspectiveMesh {
public:
    explicit CNaivePerspectiveMesh(std::vector<Pixel> texels)
        : m_mesh(MeshVertices()), m_pixels(static_cast<std::size_t>(kMeshWidth) * kMeshHeight),
          m_texels(std::move(texels)) {
        m_texels.resize(static_cast<std::size_t>(kMeshTextureSize) * kMeshTextureSize);
    }
    void Draw() {
        for (std::size_t i = 0; i + 2 < m_mesh.size(); i += 3)
            Triangle(m_mesh[i], m_mesh[i + 1], m_mesh[i + 2]);
    }
    const Pixel* Pixels() const { return m_pixels.data(); }

private:
    void Triangle(const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (area == 0.0f)
            return;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(static_cast<int>(kMeshWidth) - 1,
                                static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(static_cast<int>(kMeshHeight) - 1,
                                static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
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
                m_pixels[static_cast<std::size_t>(y) * kMeshWidth + x] =
                    m_texels[(v & (kMeshTextureSize - 1)) * kMeshTextureSize + (u & (kMeshTextureSize - 1))];
            }
        }
    }

    std::vector<MeshVertex> m_mesh;
    std::vector<Pixel> m_pixels;
    std::vector<Pixel> m_texels;
};

// The whole image as the render state's target and clip.
inline void BindTarget(CMipmapImage& target) {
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

// The mesh through a rasterizer row into a kMeshWidth x kMeshHeight target of `format`, textured
// with the texture `makeTexture` makes (kMeshTextureSize texels a side), one triangle a drawing.
class CRowMesh {
public:
    CRowMesh(const PolyRendererRecord* row, PixelFormatId format, void (*makeTexture)(CMipmapImage&))
        : m_row(row), m_mesh(MeshVertices()) {
        m_target.Create(kMeshWidth, kMeshHeight, CPixelFormat().FromId(format), 0, 1);
        makeTexture(m_texture);
    }
    bool Draw() {
        if (m_row == nullptr)
            return false;
        gRasterState = RasterState{};
        BindTarget(m_target);
        if (!SetRasterTexture(m_texture))
            return false;
        for (std::size_t i = 0; i + 2 < m_mesh.size(); i += 3) {
            RasterVertex triangle[3] = {};
            for (int k = 0; k < 3; ++k) {
                const MeshVertex& m = m_mesh[i + k];
                triangle[k] =
                    RasterVertex{m.x, m.y, m.w, m.u / kMeshTextureSize, m.v / kMeshTextureSize, 0, 0, 0, 0};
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

// Both fills in turn within each iteration: "<name>_pixels_per_s", "naive_pixels_per_s", and
// "ratio", the naive fill's time over the row's (goal: at least 3).
template <typename Pixel>
void MeasureMeshAgainstNaive(benchmark::State& state, CRowMesh& mesh, CNaivePerspectiveMesh<Pixel>& naive,
                             const char* name) {
    using Clock = std::chrono::steady_clock;
    Clock::duration rowTime{};
    Clock::duration naiveTime{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!mesh.Draw()) {
            state.SkipWithError("the row refused the mesh");
            return;
        }
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        naive.Draw();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        rowTime += t1 - t0;
        naiveTime += t2 - t1;
        benchmark::DoNotOptimize(mesh.Pixels());
        benchmark::DoNotOptimize(naive.Pixels());
    }
    const double row_s = std::max(std::chrono::duration<double>(rowTime).count(), 1e-12);
    const double naive_s = std::max(std::chrono::duration<double>(naiveTime).count(), 1e-12);
    const double pixels = static_cast<double>(state.iterations()) * kMeshWidth * kMeshHeight;
    state.counters[std::string(name) + "_pixels_per_s"] = pixels / row_s;
    state.counters["naive_pixels_per_s"] = pixels / naive_s;
    state.counters["ratio"] = naive_s / row_s;
}
