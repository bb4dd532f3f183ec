// The image library's per-frame and per-load hot paths on an 800 x 600 frame: the 24-to-16-bit
// conversion every decoded picture goes through, the 5-6-5 cross-fade the fader runs each frame, and
// the keyed copy that draws the interface bar's picture over every frame, beside its plain form (a
// pixel at a time) measured in the same loop: "plain/blit" is how many times faster the copy is.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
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

// A bar of 640 x 96 pixels, a third of them the key in runs of 1 to 40 (its rounded ends, the gaps
// between its buttons), drawn at the bottom of the frame.
void BM_BlitTransparentBar(benchmark::State& state) {
    constexpr std::uint32_t kBarWidth = 640;
    constexpr std::uint32_t kBarHeight = 96;
    const CPixelFormat format = CPixelFormat().FromId(PixelFormatId::R5G6B5);
    const CColor key(0xFFFF00FF);
    CMipmapImage bar;
    CMipmapImage frame;
    bar.Create(kBarWidth, kBarHeight, format, 0, 1);
    frame.Create(kWidth, kHeight, format, 0, 1);
    const auto packedKey = static_cast<std::uint16_t>(format.PackColor(&key));
    std::uint32_t seed = 1;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (std::uint32_t y = 0; y < kBarHeight; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(bar.Row(y));
        for (std::uint32_t x = 0; x < kBarWidth;) {
            const bool keyed = next() % 3 == 0;
            for (std::uint32_t n = 1 + next() % 40; n > 0 && x < kBarWidth; --n, ++x)
                row[x] = keyed ? packedKey : static_cast<std::uint16_t>(next() | 1);
        }
    }
    const CImageRect to = CImageRect().Set(80, 480, 80 + kBarWidth - 1, 480 + kBarHeight - 1);
    const CImageRect from = CImageRect().Set(0, 0, kBarWidth - 1, kBarHeight - 1);
    // The plain form: a pixel at a time.
    const auto plain = [&] {
        for (std::uint32_t y = 0; y < kBarHeight; ++y) {
            const std::uint8_t* s = bar.Row(y);
            std::uint8_t* d = frame.Row(480 + y) + 2 * 80;
            for (std::uint32_t x = 0; x < kBarWidth; ++x) {
                std::uint16_t v;
                std::memcpy(&v, s + 2 * x, 2);
                if (v != packedKey)
                    std::memcpy(d + 2 * x, &v, 2);
            }
        }
    };
    using Clock = std::chrono::steady_clock;
    double blitTime = 0, plainTime = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        BlitTransparent(frame, to, bar, from, key);
        benchmark::ClobberMemory();
        blitTime += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        plain();
        benchmark::ClobberMemory();
        plainTime += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["plain/blit"] = plainTime / blitTime;
    state.SetItemsProcessed(state.iterations() * kBarWidth * kBarHeight);
}
BENCHMARK(BM_BlitTransparentBar)->Unit(benchmark::kMicrosecond);

} // namespace
