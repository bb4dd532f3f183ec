// The rasterizer's MMX and Pentium II polygon setups and edge walkers beside the portable ones: a
// mesh of textured triangles over an 800 x 600 screen, each drawn with a span that only counts
// its pixels, so the figures are those of the setups and walkers (triangles per second, and the
// spans handed over). The front ends run under their scoped round-toward-zero mode, which the
// portable pair does not take.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "raster/RasterState.h"
#include "raster/SpanState.h"
#include "raster/core/PolyRenderer.h"
#include "raster/mmx/FrontEnd.h"

namespace {

// Each run binds a setup, a walker and a counting span into the global raster state, then feeds
// the mesh through it one triangle at a time. Only the setup is called from here; the walker and
// the span are reached through the routine pointers in that state. The spans add their widths to
// one global counter, which becomes the pixels-per-frame figure.
constexpr std::int32_t kWidth = 800;
constexpr std::int32_t kHeight = 600;
constexpr int kCells = 24; // a 24 x 24 grid of quads, two triangles each

// The count runs over all iterations of a run. At about 480,000 pixels a frame, 32 signed bits
// would overflow after some 4,470 frames.
std::int64_t g_pixels = 0;

// The end column is exclusive, so the difference is the pixel count. The MMX and Pentium II
// walkers leave their span bounds in the span state, the portable one in the raster state, hence
// two counters.
void CountingSpanFront() {
    g_pixels += gSpanState.EndX - gSpanState.FirstX;
}

void CountingSpanPortable() {
    g_pixels += gRasterState.SpanEndX - gRasterState.SpanStartX;
}

std::vector<RasterVertex> Mesh() {
    std::vector<RasterVertex> triangles;
    const float cellW = static_cast<float>(kWidth) / kCells;
    const float cellH = static_cast<float>(kHeight) / kCells;
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            // Small offsets move corners off the regular grid: for i = j = 0 and di = 1, x is
            // 33.33 + 0.37 = 33.70. They depend on the cell too, so adjoining quads need not meet
            // exactly, and the last column can reach 800.74, beyond the right clip.
            auto vertex = [&](int di, int dj) {
                const float x = (i + di) * cellW + 0.37f * ((i + j + di) % 3);
                const float y = (j + dj) * cellH + 0.21f * ((i * 7 + dj) % 4);
                const float w = 1.0f / (1.0f + 0.01f * static_cast<float>(j + dj));
                return RasterVertex{x, y, w, 0.1f * (i + di), 0.1f * (j + dj), 0.0f, 0.0f, 0.5f, 0.0f};
            };
            // Both triangles use the same a and c, so the quad's diagonal has no gap.
            const RasterVertex a = vertex(0, 0), b = vertex(1, 0), c = vertex(1, 1), d = vertex(0, 1);
            triangles.insert(triangles.end(), {a, b, c, a, c, d});
        }
    }
    return triangles;
}

// The state keeps raw pointers into both buffers, so the caller must keep them alive and unresized
// while it draws.
void Bind(std::uint32_t mode, RasterRoutine setup, RasterRoutine walker, RasterRoutine span,
          std::vector<std::uint8_t>& target, std::vector<std::uint8_t>& z) {
    RasterState& s = gRasterState;
    // Starting from a fresh state keeps the previous benchmark's values out of this one.
    s = RasterState{};
    s.Mode = mode;
    s.SetupRoutine = setup;
    s.EdgeRoutine = walker;
    s.SpanRoutine = span;
    s.ColorBase = target.data();
    s.ColorPitch = kWidth * 2;
    s.ZBase = z.data();
    s.ZPitch = kWidth * 4;
    s.ClipTop = 0;
    s.ClipBottom = kHeight;
    s.ClipLeft = 0.0f;
    s.ClipLeftInt = 0;
    s.ClipRight = kWidth;
    s.TexScaleU = 65536.0f;
    s.TexScaleV = 65536.0f;
}

void BM_Walk(benchmark::State& state, std::uint32_t mode, RasterRoutine setup, RasterRoutine walker,
             RasterRoutine span) {
    std::vector<std::uint8_t> target(static_cast<std::size_t>(kWidth) * kHeight * 2);
    std::vector<std::uint8_t> z(static_cast<std::size_t>(kWidth) * kHeight * 4);
    const std::vector<RasterVertex> mesh = Mesh();
    Bind(mode, setup, walker, span, target, z);
    RasterState& s = gRasterState;
    // The library may call this function several times with different iteration counts, so the
    // total must restart to match the iterations it is divided by.
    g_pixels = 0;
    for (auto _ : state) {
        for (std::size_t t = 0; t + 3 <= mesh.size(); t += 3) {
            // All three vertices are rewritten for each triangle; this copy is part of the timed
            // work for every front end alike.
            s.Vertices[0] = mesh[t];
            s.Vertices[1] = mesh[t + 1];
            s.Vertices[2] = mesh[t + 2];
            s.VertexEnd = s.Vertices + 3;
            s.SetupRoutine();
        }
        benchmark::DoNotOptimize(g_pixels);
    }
    const auto triangles = static_cast<std::int64_t>(mesh.size() / 3);
    // 24 * 24 * 2 = 1152 triangles an iteration.
    state.SetItemsProcessed(state.iterations() * triangles);
    state.counters["pixels/frame"] = static_cast<double>(g_pixels) / static_cast<double>(state.iterations());
}

constexpr std::uint32_t kZPerspectiveGouraud = 0x0030810E;
constexpr std::uint32_t kLinear = 0x00008008;

// The counting span must match the walker: with the other one, the count would come from a state
// this walker does not fill.
BENCHMARK_CAPTURE(BM_Walk, PortableZPerspectiveGouraud, kZPerspectiveGouraud, &CPolyRenderer::SetupPolygonC,
                  &CPolyRenderer::WalkEdgesC, &CountingSpanPortable);
BENCHMARK_CAPTURE(BM_Walk, PIIZPerspectiveGouraud, kZPerspectiveGouraud, SetupPIIZPerspectiveGouraud,
                  EdgePIIZPerspectiveGouraud, &CountingSpanFront);
BENCHMARK_CAPTURE(BM_Walk, MXZi32FastPerspectiveGouraudmono, kZPerspectiveGouraud,
                  SetupZi32FastPerspectiveGouraudmonoMX, EdgeZi32FastPerspectiveGouraudmonoMX,
                  &CountingSpanFront);
BENCHMARK_CAPTURE(BM_Walk, PortableLinear, kLinear, &CPolyRenderer::SetupPolygonC, &CPolyRenderer::WalkEdgesC,
                  &CountingSpanPortable);
BENCHMARK_CAPTURE(BM_Walk, PIILinear, kLinear, SetupPIILinear, EdgePIILinear, &CountingSpanFront);
BENCHMARK_CAPTURE(BM_Walk, MXLinear, kLinear, SetupLinearMX, EdgeLinearMX, &CountingSpanFront);

} // namespace
