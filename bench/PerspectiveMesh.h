// The rasterizer benchmarks' mesh: a grid of 40 x 40-pixel cells over an 800 x 600 screen, each two
// triangles, on a floor receding toward the top of the screen, and the same triangles filled the
// plain way (a bounding box, edge functions and a division a pixel) as the reference fill.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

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
