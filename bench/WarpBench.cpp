// The warp renderer's portable routines on a full 800 x 600 frame of one cube face, beside the
// machine's limit (a memset of the same 960,000-byte frame) and a naive per-pixel ray-cast of the same
// view with the same sampling. BM_WarpFrameRatios times the three in one loop and reports the ratios.
//
// The same frame with the Pentium-class routines that draw it in the game: kind PIV chooses SpanMMX16
// while the view turns and SpanMMX16BF, filtered, while it stands still; kind P5 chooses SpanP5.
// BM_WarpPentiumFrameRatios reports their goals:
//   turning/memset  SpanMMX16 frame over the memset        at most 20
//   ray/turning     ray-cast over the SpanMMX16 frame       at least 5
//   rayBF/still     filtered ray-cast over SpanMMX16BF      at least 3
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/image/OwnedImage.h"
#include "engine/image/PixelFormat.h"
#include "scene/warp/WarpPentium.h"
#include "scene/warp/WarpRenderer.h"

namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;
constexpr std::uint32_t kFace = 512;
constexpr double kHalfSize = 10.0; // the cube's corners are at +-10
constexpr double kPi = 3.14159265358979323846;

// The panorama camera: 76 degrees across 800 pixels, centred.
const double kFocal = kWidth / (2.0 * std::tan(38.0 * kPi / 180.0));
constexpr double kCentreX = kWidth / 2.0;
constexpr double kCentreY = kHeight / 2.0;

// View = M * cube, M a turn of 6 degrees to the side and 4 degrees up: the face in front still fills
// the frame, seen at an angle.
struct CView {
    double m[3][3];
    CView() {
        const double yaw = 6.0 * kPi / 180.0, pitch = 4.0 * kPi / 180.0;
        const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
        // Pitch (about x) after yaw (about y).
        const double yawM[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
        const double pitchM[3][3] = {{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                m[r][c] = 0;
                for (int k = 0; k < 3; ++k)
                    m[r][c] += pitchM[r][k] * yawM[k][c];
            }
    }
};

struct CFrame {
    COwnedImage target;
    COwnedImage face;
    CView view;
    WarpVertex quad[4];

    explicit CFrame(std::uint32_t side = kFace) {
        target.Create(kWidth, kHeight, CPixelFormat().FromId(PixelFormatId::R5G6B5), 0);
        face.Create(side, side, CPixelFormat().FromId(PixelFormatId::R5G6B5), 0);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                const std::uint16_t texel = static_cast<std::uint16_t>((x * 7) ^ (y * 13) ^ ((x + y) << 5));
                std::memcpy(face.Row(y) + 2 * x, &texel, 2);
            }
        // Face 0 of the cube: z = +10, u across x, v down y.
        const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; ++i) {
            const double p[3] = {corners[i][0] * kHalfSize, corners[i][1] * kHalfSize, kHalfSize};
            double v[3];
            for (int r = 0; r < 3; ++r)
                v[r] = view.m[r][0] * p[0] + view.m[r][1] * p[1] + view.m[r][2] * p[2];
            quad[i] = WarpVertex{};
            quad[i].X = static_cast<float>(kFocal * v[0] / v[2] + kCentreX);
            quad[i].Y = static_cast<float>(kFocal * v[1] / v[2] + kCentreY);
            quad[i].InvZ = static_cast<float>(1.0 / v[2]);
            quad[i].U = static_cast<float>((corners[i][0] + 1) / 2);
            quad[i].V = static_cast<float>((corners[i][1] + 1) / 2);
        }
    }
};

// The panorama's calls for one face (with `span` in place of the variant's span when given).
void DrawWarp(CWarpRenderer& renderer, CFrame& frame, std::uint32_t flags, RasterRoutine span = nullptr) {
    const std::int32_t clip[4] = {0, kHeight - 1, kWidth - 1, 0};
    renderer.SetClip(clip);
    renderer.SetTarget(&frame.target);
    renderer.SetZBuffer(nullptr);
    renderer.Begin(0);
    renderer.SetTexture(&frame.face);
    renderer.SetTexture2(nullptr);
    renderer.SelectVariant(flags);
    RasterState& s = gRasterState;
    if (span)
        s.SpanRoutine = span;
    std::copy(std::begin(frame.quad), std::end(frame.quad), s.Vertices);
    s.VertexEnd = s.Vertices + 4;
    s.SetupRoutine();
    renderer.End();
}

std::uint16_t Texel(const COwnedImage& face, std::int32_t x, std::int32_t y) {
    x = std::clamp<std::int32_t>(x, 0, kFace - 1);
    y = std::clamp<std::int32_t>(y, 0, kFace - 1);
    std::uint16_t texel;
    std::memcpy(&texel, face.Row(y) + 2 * x, 2);
    return texel;
}

// Per pixel: the ray through the pixel centre, turned back into cube space, met with the face's plane;
// the texel under the hit, nearest or filtered as the spans do.
void RayCast(CFrame& frame, bool bilinear) {
    const double(&m)[3][3] = frame.view.m;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        std::uint8_t* row = frame.target.Row(y);
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const double dv[3] = {(x + 0.5 - kCentreX) / kFocal, (y + 0.5 - kCentreY) / kFocal, 1.0};
            double dc[3];
            for (int r = 0; r < 3; ++r)
                dc[r] = m[0][r] * dv[0] + m[1][r] * dv[1] + m[2][r] * dv[2];
            const double t = kHalfSize / dc[2];
            const double u = (t * dc[0] / kHalfSize + 1) / 2;
            const double v = (t * dc[1] / kHalfSize + 1) / 2;
            const auto s = static_cast<std::int32_t>(std::floor(u * kFace * 256));
            const auto tt = static_cast<std::int32_t>(std::floor(v * kFace * 256));
            std::uint16_t out;
            if (!bilinear) {
                out = Texel(frame.face, s >> 8, tt >> 8);
            } else {
                const std::uint32_t fs = s & 255, ft = tt & 255;
                const std::uint32_t w[4] = {(256 - fs) * (256 - ft), fs * (256 - ft), (256 - fs) * ft,
                                            fs * ft};
                const std::uint32_t p[4] = {
                    Texel(frame.face, s >> 8, tt >> 8), Texel(frame.face, (s >> 8) + 1, tt >> 8),
                    Texel(frame.face, s >> 8, (tt >> 8) + 1), Texel(frame.face, (s >> 8) + 1, (tt >> 8) + 1)};
                std::uint32_t result = 0;
                for (const auto& [shift, mask] : {std::pair{11, 31u}, std::pair{5, 63u}, std::pair{0, 31u}}) {
                    std::uint32_t sum = 0;
                    for (int i = 0; i < 4; ++i)
                        sum += (p[i] >> shift & mask) * w[i];
                    result |= (sum >> 16) << shift;
                }
                out = static_cast<std::uint16_t>(result);
            }
            std::memcpy(row + 2 * x, &out, 2);
        }
    }
}

void Memset(CFrame& frame) {
    std::memset(frame.target.pixels, 0x5A, static_cast<std::size_t>(kWidth) * kHeight * 2);
}

void BM_WarpPortable(benchmark::State& state) {
    CFrame frame;
    CWarpRenderer renderer(WarpCpuKind::C);
    const std::uint32_t flags = state.range(0) ? 0x8022000A : 0x8020000A;
    for (auto _ : state) {
        DrawWarp(renderer, frame, flags);
        benchmark::DoNotOptimize(frame.target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetLabel(gRasterState.variantName);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WarpPortable)->Arg(0)->Arg(1)->ArgName("bilinear")->Unit(benchmark::kMillisecond);

void BM_FrameMemset(benchmark::State& state) {
    CFrame frame;
    for (auto _ : state) {
        Memset(frame);
        benchmark::DoNotOptimize(frame.target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 2);
}
BENCHMARK(BM_FrameMemset)->Unit(benchmark::kMillisecond);

void BM_RayCast(benchmark::State& state) {
    CFrame frame;
    for (auto _ : state) {
        RayCast(frame, state.range(0) != 0);
        benchmark::DoNotOptimize(frame.target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RayCast)->Arg(0)->Arg(1)->ArgName("bilinear")->Unit(benchmark::kMillisecond);

// The three side by side in one loop, so that the ratios come from the same conditions.
template <class F>
double Seconds(F f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_WarpFrameRatios(benchmark::State& state) {
    CFrame frame;
    CWarpRenderer renderer(WarpCpuKind::C);
    double memsetTime = 0, warp = 0, warpFiltered = 0, ray = 0, rayFiltered = 0;
    for (auto _ : state) {
        memsetTime += Seconds([&] { Memset(frame); });
        warp += Seconds([&] { DrawWarp(renderer, frame, 0x8020000A); });
        warpFiltered += Seconds([&] { DrawWarp(renderer, frame, 0x8022000A); });
        ray += Seconds([&] { RayCast(frame, false); });
        rayFiltered += Seconds([&] { RayCast(frame, true); });
    }
    state.counters["warp/memset"] = warp / memsetTime;
    state.counters["ray/warp"] = ray / warp;
    state.counters["warpBF/memset"] = warpFiltered / memsetTime;
    state.counters["rayBF/warpBF"] = rayFiltered / warpFiltered;
}
BENCHMARK(BM_WarpFrameRatios)->Unit(benchmark::kMillisecond)->Iterations(20);

constexpr std::uint32_t kTurning = 0x8020000A;
constexpr std::uint32_t kStill = 0x8022000A;

// The SIMD spans' widest vectors for the life of a benchmark: 0 the SSE2 baseline, 1 AVX2, 2 AVX-512
// (each where the processor has it, else the widest it has).
class CSimdLevel {
public:
    explicit CSimdLevel(std::int64_t level)
        : m_saved(WarpSimdLevel()), m_level(SetWarpSimdLevel(static_cast<WarpSimd>(level))) {}
    ~CSimdLevel() { SetWarpSimdLevel(m_saved); }
    CSimdLevel(const CSimdLevel&) = delete;
    CSimdLevel& operator=(const CSimdLevel&) = delete;
    const char* Name() const {
        return m_level == WarpSimd::Avx512 ? " avx512" : m_level == WarpSimd::Avx2 ? " avx2" : " sse2";
    }

private:
    WarpSimd m_saved;
    WarpSimd m_level;
};

// Argument 0: kind PIV turning (SpanMMX16); 1: kind PIV still (SpanMMX16BF); 2: kind P5 (SpanP5).
// Argument simd: the SIMD spans' level (CSimdLevel). Argument face: the face's side in texels (512:
// about half a texel a pixel on this frame; 128, as the demo's first faces, magnified about six
// times; 1024, about a texel a pixel at the middle, nearly as the demo's 1024-pixel faces on
// its 640-pixel screen (1.25 there)).
void BM_WarpPentium(benchmark::State& state) {
    CFrame frame(static_cast<std::uint32_t>(state.range(2)));
    const CSimdLevel level(state.range(1));
    CWarpRenderer renderer(state.range(0) == 2 ? WarpCpuKind::P5 : WarpCpuKind::PIV);
    const std::uint32_t flags = state.range(0) == 1 ? kStill : kTurning;
    for (auto _ : state) {
        DrawWarp(renderer, frame, flags);
        benchmark::DoNotOptimize(frame.target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(gRasterState.variantName) + level.Name());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WarpPentium)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {kFace, 128, 1024}})
    ->ArgNames({"variant", "simd", "face"})
    ->Unit(benchmark::kMillisecond);

void BM_WarpPentiumFrameRatios(benchmark::State& state) {
    CFrame frame;
    CWarpRenderer renderer(WarpCpuKind::PIV);
    double memsetTime = 0, turning = 0, still = 0, ray = 0, rayFiltered = 0;
    for (auto _ : state) {
        memsetTime += Seconds([&] { Memset(frame); });
        turning += Seconds([&] { DrawWarp(renderer, frame, kTurning); });
        still += Seconds([&] { DrawWarp(renderer, frame, kStill); });
        ray += Seconds([&] { RayCast(frame, false); });
        rayFiltered += Seconds([&] { RayCast(frame, true); });
    }
    state.counters["turning/memset"] = turning / memsetTime;
    state.counters["ray/turning"] = ray / turning;
    state.counters["rayBF/still"] = rayFiltered / still;
}
BENCHMARK(BM_WarpPentiumFrameRatios)->Unit(benchmark::kMillisecond)->Iterations(20);

// The still frame's filtered span on faces seen at about a texel a pixel (1024 texels), as the demo
// draws it, at each SIMD level against its scalar form, the definition, in one loop:
//   scalar/avx512, scalar/avx2, scalar/sse2   each level's speed-up on the definition
//   avx2/avx512                               the AVX-512 form over the AVX2 one it stands beside
void BM_WarpStillRatios(benchmark::State& state) {
    CFrame frame(1024);
    CWarpRenderer renderer(WarpCpuKind::PIV);
    double scalar = 0, levels[3] = {};
    for (auto _ : state) {
        scalar += Seconds([&] { DrawWarp(renderer, frame, kStill, &SpanMMX16BFScalar); });
        for (int level = 0; level < 3; ++level) {
            const CSimdLevel simd(level);
            levels[level] += Seconds([&] { DrawWarp(renderer, frame, kStill); });
        }
    }
    const WarpSimd saved = WarpSimdLevel();
    const WarpSimd widest = SetWarpSimdLevel(WarpSimd::Avx512);
    SetWarpSimdLevel(saved);
    state.counters["scalar/sse2"] = scalar / levels[0];
    state.counters["scalar/avx2"] = scalar / levels[1];
    state.counters["scalar/avx512"] = scalar / levels[2];
    state.counters["avx2/avx512"] = levels[1] / levels[2];
    state.SetLabel(widest == WarpSimd::Avx512 ? "avx512"
                                              : "without avx512: its figures are the widest level's");
}
BENCHMARK(BM_WarpStillRatios)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

// The K6-3D family on the same frame (it draws unfiltered whatever the flags), against the
// Pentium-class one it stands beside.
void BM_WarpK63D(benchmark::State& state) {
    CFrame frame;
    CWarpRenderer renderer(WarpCpuKind::K63D);
    for (auto _ : state) {
        DrawWarp(renderer, frame, kTurning);
        benchmark::DoNotOptimize(frame.target.pixels);
        benchmark::ClobberMemory();
    }
    state.SetLabel(gRasterState.variantName);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_WarpK63D)->Unit(benchmark::kMillisecond);

void BM_WarpK63DFrameRatios(benchmark::State& state) {
    CFrame frame;
    CWarpRenderer k6(WarpCpuKind::K63D);
    CWarpRenderer pentium(WarpCpuKind::PIV);
    double memsetTime = 0, k6Time = 0, pentiumTime = 0;
    for (auto _ : state) {
        memsetTime += Seconds([&] { Memset(frame); });
        k6Time += Seconds([&] { DrawWarp(k6, frame, kTurning); });
        pentiumTime += Seconds([&] { DrawWarp(pentium, frame, kTurning); });
    }
    state.counters["k6/memset"] = k6Time / memsetTime;
    state.counters["k6/pentium"] = k6Time / pentiumTime;
}
BENCHMARK(BM_WarpK63DFrameRatios)->Unit(benchmark::kMillisecond)->Iterations(20);
