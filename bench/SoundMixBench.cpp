// Mixing 32 playing buffers into one second of 22050 Hz stereo, through DirectSound on the
// headless output: the clock moves a second and one call renders it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/Time.h"

namespace {

constexpr int kBuffers = 32;
constexpr std::uint64_t kOneSecond = 1'000'000;

// range(0): 0 = every buffer at the mix rate (straight copy), 1 = mixed rates (resampled).
void BM_MixOneSecondOf32Buffers(benchmark::State& state) {
    const bool resample = state.range(0) != 0;
    HostSetBackend(HostBackend::Headless);
    HostUseVirtualClock(true);
    // The clock counts microseconds, so this start stands at one second and each pass adds
    // kOneSecond.
    HostSetVirtualClock(1'000'000);
    IDirectSound* ds = nullptr;
    DirectSoundCreate(nullptr, &ds, nullptr);
    ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_PRIORITY);
    std::vector<IDirectSoundBuffer*> buffers;
    for (int i = 0; i < kBuffers; ++i) {
        // Channels alternate with period 2 and the mixed rates cycle with period 3, so any six
        // buffers in a row cover every pairing of mono or stereo with the three rates.
        WORD channels = static_cast<WORD>(1 + i % 2);
        DWORD rate = resample ? (i % 3 == 0 ? 11025 : i % 3 == 1 ? 22050 : 44100) : 22050;
        WAVEFORMATEX format{
            WAVE_FORMAT_PCM, channels, rate, rate * channels * 2, static_cast<WORD>(channels * 2), 16, 0};
        // The product is tripled before it is halved, since 3 / 2 alone would be 1 in integers:
        // 22050 Hz stereo gives 88200 * 3 / 2 = 132300 bytes.
        DWORD bytes = rate * channels * 2 * 3 / 2; // a second and a half
        // DirectSound refuses SetVolume and SetPan on a buffer created without the matching
        // control flags.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                          DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                              DSBCAPS_GETCURRENTPOSITION2,
                          bytes,
                          0,
                          &format,
                          {}};
        IDirectSoundBuffer* buffer = nullptr;
        ds->CreateSoundBuffer(&desc, &buffer, nullptr);
        void* p = nullptr;
        DWORD n = 0;
        buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
        auto* samples = static_cast<std::int16_t*>(p);
        for (DWORD s = 0; s < n / 2; ++s)
            samples[s] = static_cast<std::int16_t>(3000.0 * std::sin(s * 0.01 * (i + 1)));
        buffer->Unlock(p, n, nullptr, 0);
        // Hundredths of a decibel: attenuation runs from 0 to 9 dB, and pan from -5000 to 4300
        // without ever landing on the centre, 0.
        buffer->SetVolume(-100 * (i % 10));
        buffer->SetPan(-5000 + 300 * i);
        // Looping keeps all the buffers sounding, as a single play of 1.5 seconds would run out
        // during the second pass.
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(buffer);
    }
    DWORD status = 0;
    for (auto _ : state) {
        HostAdvanceClock(kOneSecond);
        buffers[0]->GetStatus(&status);
        benchmark::DoNotOptimize(status);
    }
    // An item is one stereo output frame, whatever the number of buffers, so items per second over
    // 22050 is the speed relative to real time.
    state.SetItemsProcessed(state.iterations() * 22050);
    for (IDirectSoundBuffer* buffer : buffers)
        buffer->Release();
    ds->Release();
    HostUseVirtualClock(false);
}
BENCHMARK(BM_MixOneSecondOf32Buffers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
