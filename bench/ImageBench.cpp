// The image library's per-frame and per-load hot paths on an 800 x 600 frame: the 24-to-16-bit
// conversion every decoded picture goes through, and the 5-6-5 cross-fade the fader runs each frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/image/Convert.h"
#include "engine/image/MipmapImage.h"
#include "engine/image/PixelKernels.h"

namespace {

constexpr std::uint32_t kWidth = 800;
constexpr std::uint32_t kHeight = 600;

void BM_ConvertRgb24To16(benchmark::State& state) {
    CMipmapImage src;
    CMipmapImage dst;
    src.Create(kWidth, kHeight, CPixelFormat().FromId(PixelFormatId::R8G8B8), 0, 1);
    dst.Create(kWidth, kHeight, CPixelFormat().FromId(PixelFormatId::R5G6B5), 0, 1);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight * 3; ++i)
        src.pixels[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    for (auto _ : state) {
        ConvertImage(dst, src);
        benchmark::DoNotOptimize(dst.pixels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ConvertRgb24To16)->Unit(benchmark::kMicrosecond);

void BM_CrossFade565(benchmark::State& state) {
    std::vector<std::uint16_t> from(static_cast<std::size_t>(kWidth) * kHeight);
    std::vector<std::uint16_t> to(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        from[i] = static_cast<std::uint16_t>(i * 40503u);
        to[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
    }
    int factor = 0;
    for (auto _ : state) {
        MmxCrossFade565(from.data(), to.data(), factor, kWidth, kHeight, kWidth);
        factor = (factor + 1) & 0xFF;
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_CrossFade565)->Unit(benchmark::kMicrosecond);

} // namespace
