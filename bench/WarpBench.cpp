// One full 800 x 600 frame of the panorama: a single 512 x 512 cube face, seen turned by 10 degrees,
// filling the whole 16-bit target, as the warp renderer draws it on today's processors (kind PIV:
// SpanMMX16 while the view turns, SpanMMX16BF, bilinear, while it stands still), and on the P5
// kind (SpanP5). Beside them, in the same run: a memset of the same 960,000-byte frame, and a naive
// ray-cast of the same view that divides at every pixel and samples the same way (nearest texel, or
// the same 6-bit bilinear filter).
//
// WarpFrameRatios prints the goals as ratios of times measured in one run:
//   turning_vs_raycast   ray-cast time / SpanMMX16 frame time           goal: at least 5
//   turning_vs_memset    SpanMMX16 frame time / memset time             goal: at most 20
//   still_vs_raycast     bilinear ray-cast time / SpanMMX16BF frame     goal: at least 3
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/image/Image.h"
#include "engine/image/PixelFormat.h"
#include "raster/RasterState.h"
#include "scene/warp/WarpRenderer.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFace = 512;
constexpr double kFocal = 600.0;
constexpr double kYaw = 10.0 * 3.14159265358979323846 / 180.0;

// A memory image; locking does nothing.
class CBenchImage : public CImage {
public:
    CBenchImage(int width, int height) : m_pixels(static_cast<std::size_t>(width) * height) {
        CPixelFormat format;
        format.FromId(PixelFormatId::R5G6B5);
        Set(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format, width, 0, 1);
        pixels = reinterpret_cast<std::uint8_t*>(m_pixels.data());
    }
    void Lock(int) override {}
    void Unlock() override {}
    std::uint16_t* Texels() { return m_pixels.data(); }

private:
    std::vector<std::uint16_t> m_pixels;
};

// A face with smooth shading and fine detail, so that neither filtering nor caching has it easy.
void PaintFace(CBenchImage& face) {
    std::mt19937 rng(3);
    std::uint16_t* t = face.Texels();
    for (int y = 0; y < kFace; ++y) {
        for (int x = 0; x < kFace; ++x) {
            const int r = (x / 16 + static_cast<int>(rng() % 4)) & 31;
            const int g = ((x + y) / 8 + static_cast<int>(rng() % 8)) & 63;
            const int b = (y / 16 + ((x / 32 + y / 32) & 1) * 8) & 31;
            t[y * kFace + x] = static_cast<std::uint16_t>(r << 11 | g << 5 | b);
        }
    }
}

// The face z = 1, x and y in [-1, 1], of a cube around the eye, seen by a camera turned by kYaw
// about the vertical axis: a view-space point is (cos x - sin z, y, sin x + cos z).
void WriteFace() {
    RasterState& s = gRasterState;
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int k = 0; k < 4; ++k) {
        const double x = corners[k][0], y = corners[k][1], z = 1.0;
        const double vx = std::cos(kYaw) * x - std::sin(kYaw) * z;
        const double vz = std::sin(kYaw) * x + std::cos(kYaw) * z;
        WarpVertex& v = s.Vertices[k];
        v = WarpVertex{};
        v.X = static_cast<float>(kWidth / 2.0 + kFocal * vx / vz);
        v.Y = static_cast<float>(kHeight / 2.0 + kFocal * y / vz);
        v.InvZ = static_cast<float>(1.0 / vz);
        v.U = static_cast<float>((x + 1) / 2);
        v.V = static_cast<float>((y + 1) / 2);
    }
    s.VertexEnd = s.Vertices + 4;
}

// The target and the face every measurement of a run shares.
struct CScene {
    CScene() : target(kWidth, kHeight), face(kFace, kFace) { PaintFace(face); }
    CBenchImage target;
    CBenchImage face;
};

// One frame as the panorama draws it: the renderer bound and its variant chosen anew, then the face.
struct CFrame {
    CFrame(WarpCpuKind kind, std::uint32_t flags, CScene& scene)
        : renderer(kind), flags(flags), scene(scene) {}
    void Draw() {
        const std::int32_t clip[4] = {0, kHeight - 1, kWidth - 1, 0};
        renderer.SetClip(clip);
        renderer.SetTarget(&scene.target);
        renderer.SetZBuffer(nullptr);
        renderer.Begin(0);
        renderer.SetTexture(&scene.face);
        renderer.SetTexture2(nullptr);
        renderer.SelectVariant(flags);
        WriteFace();
        gRasterState.SetupRoutine();
        renderer.End();
    }

    CWarpRenderer renderer;
    std::uint32_t flags;
    CScene& scene;
};

constexpr std::uint32_t kTurning = 0x8020000A;
constexpr std::uint32_t kStill = 0x8022000A;

// The reference: one ray per pixel centre, intersected with the face plane, sampled as the spans do
// (words of 6 fraction bits, clamped to the face).
template <bool kBilinear>
void RayCast(const std::uint16_t* face, std::uint16_t* frame) {
    const double c = std::cos(kYaw), s = std::sin(kYaw);
    constexpr int kLast = kFace - 1;
    const auto clampTo = [](int v) { return v < 0 ? 0 : (v > kLast ? kLast : v); };
    for (int y = 0; y < kHeight; ++y) {
        const double b = (y + 0.5 - kHeight / 2.0) / kFocal;
        for (int x = 0; x < kWidth; ++x) {
            const double a = (x + 0.5 - kWidth / 2.0) / kFocal;
            // The ray's world direction and where it meets z = 1.
            const double dx = c * a + s, dz = -s * a + c;
            const double t = 1.0 / dz;
            const int su = static_cast<int>(std::floor((dx * t + 1) / 2 * kFace * 64));
            const int sv = static_cast<int>(std::floor((b * t + 1) / 2 * kFace * 64));
            const int cx = su >> 6, cy = sv >> 6;
            if constexpr (!kBilinear) {
                frame[y * kWidth + x] = face[clampTo(cy) * kFace + clampTo(cx)];
            } else {
                const std::uint32_t fs = static_cast<std::uint32_t>(su & 63),
                                    ft = static_cast<std::uint32_t>(sv & 63);
                const int x0 = clampTo(cx), x1 = clampTo(cx + 1), y0 = clampTo(cy), y1 = clampTo(cy + 1);
                const std::uint32_t p[4] = {face[y0 * kFace + x0], face[y0 * kFace + x1],
                                            face[y1 * kFace + x0], face[y1 * kFace + x1]};
                const std::uint32_t w[4] = {(64 - fs) * (64 - ft), fs * (64 - ft), (64 - fs) * ft, fs * ft};
                const auto mix = [&](std::uint32_t mask, int shift) {
                    std::uint32_t sum = 0;
                    for (int i = 0; i < 4; ++i)
                        sum += (p[i] >> shift & mask) * w[i];
                    return (sum >> 12) << shift;
                };
                frame[y * kWidth + x] = static_cast<std::uint16_t>(mix(31, 11) | mix(63, 5) | mix(31, 0));
            }
        }
    }
}

void WarpFrameTurning(benchmark::State& state) {
    CScene scene;
    CFrame frame(WarpCpuKind::PIV, kTurning, scene);
    for (auto _ : state) {
        frame.Draw();
        benchmark::DoNotOptimize(scene.target.Texels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(WarpFrameTurning)->Unit(benchmark::kMicrosecond);

void WarpFrameStill(benchmark::State& state) {
    CScene scene;
    CFrame frame(WarpCpuKind::PIV, kStill, scene);
    for (auto _ : state) {
        frame.Draw();
        benchmark::DoNotOptimize(scene.target.Texels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(WarpFrameStill)->Unit(benchmark::kMicrosecond);

// The P5 kind: the P5 family with SpanP5, one pixel at a time.
void WarpFrameP5(benchmark::State& state) {
    CScene scene;
    CFrame frame(WarpCpuKind::P5, kTurning, scene);
    for (auto _ : state) {
        frame.Draw();
        benchmark::DoNotOptimize(scene.target.Texels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(WarpFrameP5)->Unit(benchmark::kMicrosecond);

// The portable routines on the same frame, for comparison.
void WarpFramePortable(benchmark::State& state) {
    CScene scene;
    CFrame frame(WarpCpuKind::C, kTurning, scene);
    for (auto _ : state) {
        frame.Draw();
        benchmark::DoNotOptimize(scene.target.Texels());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(WarpFramePortable)->Unit(benchmark::kMicrosecond);

void MemsetFrame(benchmark::State& state) {
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
    int value = 0;
    for (auto _ : state) {
        std::memset(frame.data(), ++value & 0xFF, frame.size() * 2);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size() * 2));
}
BENCHMARK(MemsetFrame)->Unit(benchmark::kMicrosecond);

void RayCastFrame(benchmark::State& state) {
    CBenchImage face(kFace, kFace);
    PaintFace(face);
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        if (state.range(0))
            RayCast<true>(face.Texels(), frame.data());
        else
            RayCast<false>(face.Texels(), frame.data());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(RayCastFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Each of the five on the same target and face, in turn, twice in a row; the best of the second
// timings, so that every one is measured with the frame and the face as warm as the others leave
// them.
void WarpFrameRatios(benchmark::State& state) {
    CScene scene;
    CFrame turning(WarpCpuKind::PIV, kTurning, scene);
    CFrame still(WarpCpuKind::PIV, kStill, scene);
    std::uint16_t* frame = scene.target.Texels();
    const std::uint16_t* face = scene.face.Texels();
    constexpr std::size_t kBytes = static_cast<std::size_t>(kWidth) * kHeight * 2;
    using Clock = std::chrono::steady_clock;
    const auto time = [](auto&& work) {
        work();
        benchmark::ClobberMemory();
        const auto start = Clock::now();
        work();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
    int value = 0;
    for (auto _ : state) {
        best[0] = std::min(best[0], time([&] { turning.Draw(); }));
        best[1] = std::min(best[1], time([&] { still.Draw(); }));
        best[2] = std::min(best[2], time([&] { std::memset(frame, ++value & 0xFF, kBytes); }));
        best[3] = std::min(best[3], time([&] { RayCast<false>(face, frame); }));
        best[4] = std::min(best[4], time([&] { RayCast<true>(face, frame); }));
        benchmark::DoNotOptimize(frame);
    }
    state.counters["turning_us"] = best[0] * 1e6;
    state.counters["still_us"] = best[1] * 1e6;
    state.counters["memset_us"] = best[2] * 1e6;
    state.counters["turning_vs_raycast"] = best[3] / best[0];
    state.counters["turning_vs_memset"] = best[0] / best[2];
    state.counters["still_vs_raycast"] = best[4] / best[1];
}
BENCHMARK(WarpFrameRatios)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace
