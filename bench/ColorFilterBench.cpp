// The colour filter's tint, applied to the whole 800 x 600 frame every frame while a filter exists.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "scene/effects/ColorFilter.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

void BM_ColorFilterApply565(benchmark::State& state) {
    CColorFilter::BuildTables(16);
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint16_t>(i * 40503u);
    for (auto _ : state) {
        CColorFilter::Apply(frame.data(), 3, 7, 12, kWidth, kHeight, kWidth);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ColorFilterApply565)->Unit(benchmark::kMicrosecond);

} // namespace
