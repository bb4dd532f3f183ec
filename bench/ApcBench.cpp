// APC decoding speed: 10 seconds of 22050 Hz stereo, decoded whole and as a stream in ring chunks.
// The "realtime" counter is seconds of sound decoded per second: the goal is at least 1000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "media/sound/Apc.h"
#include "tools/apc/ApcEncoder.h"

namespace {

// Both benchmarks take their input from Sound, which makes and encodes a noisy tone once per
// channel count, so the encoding stays outside the timed loops. One decodes the whole file in each
// iteration; the other sets up a stream state and drains it chunk by chunk. SetCounters gives both
// the same counters, so their speeds compare directly.
constexpr std::uint32_t kRate = 22050;
constexpr std::size_t kFrames = kRate * 10;
// About 31 ms of sound per stream call, as the sound library refills its ring.
constexpr std::uint32_t kChunkFrames = 689;

// Encoded on the first call and kept for later ones. There are two slots, so channels must be 1 or
// 2.
const std::vector<std::uint8_t>& Sound(int channels) {
    static std::vector<std::uint8_t> files[2];
    std::vector<std::uint8_t>& apc = files[channels - 1];
    if (apc.empty()) {
        std::vector<std::int16_t> pcm;
        std::uint32_t noise = 1;
        for (std::size_t i = 0; i < kFrames; ++i) {
            for (int c = 0; c < channels; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double tone =
                    12000 * std::sin(2 * M_PI * (220.0 + 110 * c) * static_cast<double>(i) / kRate);
                // noise >> 20 lies in 0 to 4095, so the sum stays within about 14048 of zero and
                // fits 16 bits.
                pcm.push_back(static_cast<std::int16_t>(tone + static_cast<double>(noise >> 20) - 2048));
            }
        }
        apc = ApcEncode(pcm, channels, kRate);
    }
    return apc;
}

void SetCounters(benchmark::State& state) {
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    // 100 iterations are 1000 seconds of sound; done in half a second, they show as 2000.
    state.counters["realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void BM_ApcDecodeWhole(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    Adpcm_Init(kAdpcmVersion);
    const auto& apc = Sound(channels);
    std::vector<std::int16_t> pcm(kFrames * channels);
    for (auto _ : state) {
        Apc_Decode(apc.data(), apc.size(), pcm.data(), pcm.size() * sizeof(std::int16_t));
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    SetCounters(state);
}
BENCHMARK(BM_ApcDecodeWhole)->Arg(1)->Arg(2);

void BM_ApcDecodeStream(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    Adpcm_Init(kAdpcmVersion);
    const auto& apc = Sound(channels);
    std::vector<std::int16_t> pcm(kChunkFrames * channels);
    for (auto _ : state) {
        // Made anew in each iteration, because the loop below runs framesLeft down to zero.
        ApcStreamState stream;
        Apc_InitStream(apc.data(), apc.size(), &stream);
        std::uint32_t shortfall = 0;
        while (stream.framesLeft > 0) {
            // Set afresh before each call, which takes the pointer's address. The 220500 frames
            // are 320 full chunks and 20 frames more.
            std::int16_t* out = pcm.data();
            Apc_DecodeStream(&out, &stream, kChunkFrames, &shortfall);
            benchmark::DoNotOptimize(pcm.data());
            benchmark::ClobberMemory();
        }
    }
    SetCounters(state);
}
BENCHMARK(BM_ApcDecodeStream)->Arg(1)->Arg(2);

} // namespace
