// The per-frame work of occlusion culling over a 1024 x 1024 Z buffer: the reduction to the
// 256 x 256 depth image and the pyramid build, MMX form beside integer-SSE form; then a batch of
// rectangle tests against the pyramid, X87 form beside SSE form. Goal: the integer-SSE reduction
// and build at least 1.5 times the MMX forms' pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "raster/geometry/OcclusionKernels.h"

namespace {

// Every benchmark works on one shared frame of random depths. Building the frame runs the SSE
// reduction and pyramid build once, so the rectangle tests have a filled pyramid whichever
// benchmark runs first. The reduce-and-build runs then overwrite the same image and levels in
// place.
constexpr int kZWidth = 1024;
constexpr int kImageWidth = kZWidth / 4;
constexpr int kLevels = 8;

struct Frame {
    std::vector<std::uint32_t> zBuffer;
    std::vector<std::uint16_t> image;
    std::vector<std::uint16_t> levels;
    DepthPyramid pyramid{};
    std::vector<float> rects;

    // The level buffer holds 16-bit entries, so its size in bytes is halved to give the element
    // count.
    Frame()
        : zBuffer(kZWidth * kZWidth), image(kImageWidth * kImageWidth),
          levels(DepthPyramidBytes(kLevels) / 2) {
        // The fixed seed gives both forms of a kernel the same depths and rectangles.
        std::mt19937 rng(3);
        std::uniform_int_distribution<std::uint32_t> depth(0, 0x7FFFFFFF);
        for (std::uint32_t& z : zBuffer)
            z = depth(rng);
        // Pitches and sizes are passed in bytes, widths in elements: a Z row is 1024 * 4 = 4096
        // bytes, an image row 256 * 2 = 512. The build reads this image, so the reduction must
        // come first.
        ReduceDepthBufferSSE(zBuffer.data(), kZWidth * 4, zBuffer.size() * 4, kZWidth, image.data(),
                             kImageWidth * 2, image.size() * 2);
        BuildDepthPyramidSSE(image.data(), kImageWidth, kLevels, levels.data(), levels.size() * 2);
        FillDepthPyramid(pyramid, image.data(), kImageWidth, kLevels, levels.data(), 0.25f, 0.25f);
        std::uniform_real_distribution<float> position(0.0f, 1000.0f);
        std::uniform_real_distribution<float> size(1.0f, 120.0f);
        std::uniform_real_distribution<float> nearness(0.0f, 1.0f);
        for (int i = 0; i < 1024; ++i) {
            const float x = position(rng), y = position(rng);
            // Each rectangle is five consecutive floats: left, top, right, bottom, nearness.
            // Braces fix the order of the random draws. A left of 990 and a width of 100 give a
            // right edge of 1090, past the buffer's 1024 columns.
            rects.insert(rects.end(), {x, y, x + size(rng), y + size(rng), nearness(rng)});
        }
    }
};

// The frame is built on the first call, which the benchmarks make before their timed loops.
Frame& SharedFrame() {
    static Frame frame;
    return frame;
}

template <auto Reduce, auto Build>
void BM_ReduceAndBuild(benchmark::State& state) {
    Frame& f = SharedFrame();
    for (auto _ : state) {
        Reduce(f.zBuffer.data(), kZWidth * 4, f.zBuffer.size() * 4, kZWidth, f.image.data(), kImageWidth * 2,
               f.image.size() * 2);
        Build(f.image.data(), kImageWidth, kLevels, f.levels.data(), f.levels.size() * 2);
        benchmark::DoNotOptimize(f.levels.data());
    }
    state.SetItemsProcessed(state.iterations() * kZWidth * kZWidth);
}
BENCHMARK(BM_ReduceAndBuild<ReduceDepthBufferMMX, BuildDepthPyramidMMX>)->Name("ReduceAndBuild/MMX");
BENCHMARK(BM_ReduceAndBuild<ReduceDepthBufferSSE, BuildDepthPyramidSSE>)->Name("ReduceAndBuild/SSE");

template <auto Test>
void BM_RectTests(benchmark::State& state) {
    Frame& f = SharedFrame();
    for (auto _ : state) {
        int visible = 0;
        for (std::size_t i = 0; i < f.rects.size(); i += 5)
            visible +=
                Test(f.pyramid, f.rects[i], f.rects[i + 1], f.rects[i + 2], f.rects[i + 3], f.rects[i + 4]);
        benchmark::DoNotOptimize(visible);
    }
    // 5120 floats / 5 = 1024 rectangles an iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.rects.size() / 5));
}
BENCHMARK(BM_RectTests<TestDepthRectX87>)->Name("RectTests/X87");
BENCHMARK(BM_RectTests<TestDepthRectSSE>)->Name("RectTests/SSE");

} // namespace
