#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/backend/sdl/Audio.h"
#include "host/testing/HostTestSupport.h"

namespace {

// Sets environment variables for a scope and puts back what was there.
class CEnvironmentScope {
public:
    CEnvironmentScope(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~CEnvironmentScope() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The SDL backend for a scope; the headless one after.
struct CSdlBackendScope {
    CSdlBackendScope() { HostSetBackend(HostBackend::Sdl); }
    ~CSdlBackendScope() { HostSetBackend(HostBackend::Headless); }
};

HWND TestWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
}

// A DirectSound object with one looping mono buffer holding a whole number of periods of a tone, so
// that the loop is seamless.
struct CTonePlayer {
    IDirectSound* sound = nullptr;
    IDirectSoundBuffer* buffer = nullptr;

    // Fills and plays; false when any call fails.
    bool Start(int periodsPerLoop, int loopFrames, double amplitude) {
        if (DirectSoundCreate(nullptr, &sound, nullptr) != DS_OK)
            return false;
        if (sound->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY) != DS_OK)
            return false;
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, kHostMixRate, kHostMixRate * 2, 2, 16, 0};
        const DWORD bytes = static_cast<DWORD>(loopFrames) * 2;
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2, bytes, 0, &format, {}};
        if (sound->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK)
            return false;
        std::vector<std::int16_t> samples(static_cast<std::size_t>(loopFrames));
        for (int i = 0; i < loopFrames; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(
                std::lround(amplitude * std::sin(2.0 * std::numbers::pi * periodsPerLoop * i / loopFrames)));
        void* part1 = nullptr;
        DWORD bytes1 = 0;
        if (buffer->Lock(0, bytes, &part1, &bytes1, nullptr, nullptr, 0) != DS_OK)
            return false;
        std::memcpy(part1, samples.data(), bytes1);
        if (buffer->Unlock(part1, bytes1, nullptr, 0) != DS_OK)
            return false;
        return buffer->Play(0, 0, DSBPLAY_LOOPING) == DS_OK;
    }

    void Release() {
        if (buffer)
            buffer->Release();
        if (sound)
            sound->Release();
        buffer = nullptr;
        sound = nullptr;
    }
    ~CTonePlayer() { Release(); }
};

// The amplitude of the tone at `hertz` in `count` samples (every `stride`th from `samples`), by a
// Goertzel filter: about the tone's peak value when it is there, near 0 when it is not.
double ToneAmplitude(const std::int16_t* samples, std::size_t count, std::size_t stride, double hertz) {
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hertz / kHostMixRate);
    double previous = 0.0, beforePrevious = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double current = samples[i * stride] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power =
        previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count);
}

bool HasAudioDriver(const std::string& name) {
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        if (name == SDL_GetAudioDriver(i))
            return true;
    return false;
}

// Waits, on the real clock, until the file holds `bytes`; false after `limit`.
bool WaitForFileBytes(const std::string& path, std::uintmax_t bytes, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size >= bytes)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The process ends as the game ends it, by exit(), with sound playing: once with the last DirectSound
// object released by a static destructor, of an object built before the host's sound state as the
// game's sound library is (the device closes while exit runs); once with an object never released
// (SDL's thread mixes on while static destructors run). Nothing may be reported, and the exit code
// stays 0.
void PlayAndExit(bool releaseAtExit) {
    static CTonePlayer releasedAtExit;
    CEnvironmentScope driver({{"SDL_AUDIODRIVER", "dummy"}});
    HostSetBackend(HostBackend::Sdl);
    constexpr int kLoopFrames = 2205;
    CTonePlayer cinematic;
    if (!cinematic.Start(130, kLoopFrames, 8000.0))
        std::exit(1);
    static CTonePlayer* const game = releaseAtExit ? &releasedAtExit : new CTonePlayer();
    if (!game->Start(50, kLoopFrames, 8000.0))
        std::exit(1);
    cinematic.Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::exit(0);
}

TEST(SdlAudioDeathTest, TheProcessEndsCleanlyWithSoundPlaying) {
    if (!HasAudioDriver("dummy"))
        GTEST_SKIP() << "SDL offers no dummy audio driver here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PlayAndExit(true), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(PlayAndExit(false), ::testing::ExitedWithCode(0), "");
}

TEST(SdlAudio, OpensAndClosesAnSdlDevice) {
    CEnvironmentScope driver({{"SDL_AUDIODRIVER", "dummy"}});
    CHostMixSource source;
    auto output = HostOpenSdlAudio(source);
    if (!output)
        GTEST_SKIP() << "SDL offers no dummy audio driver here";
    output->CatchUp();
    // Closing waits for SDL's callback, which takes the source's lock: it must not be held here.
    output.reset();
    std::lock_guard<std::mutex> guard(source.lock);
}

TEST(SdlAudio, WithoutAnSdlDeviceTheMixFollowsTheHostClock) {
    CEnvironmentScope driver({{"SDL_AUDIODRIVER", "no-such-driver"}});
    CSdlBackendScope backend;
    CVirtualClockScope clock;
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2, 44100, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    clock.AdvanceMs(100);
    DWORD play = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 2205u * 2);
    buffer->Release();
    ds->Release();
}

// On a driver with a single device, a second DirectSound object (a cinematic's beside the game's)
// plays through the one device the first opened, and the last release closes it.
TEST(SdlAudio, EveryDirectSoundObjectPlaysThroughOneDevice) {
    if (!HasAudioDriver("dummy"))
        GTEST_SKIP() << "SDL offers no dummy audio driver here";
    CEnvironmentScope driver({{"SDL_AUDIODRIVER", "dummy"}});
    CSdlBackendScope backend;
    constexpr int kLoopFrames = 2205;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ::testing::internal::CaptureStderr();
        CTonePlayer game, cinematic;
        const bool started = game.Start(50, kLoopFrames, 8000.0) && cinematic.Start(130, kLoopFrames, 8000.0);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        EXPECT_EQ(printed, "");
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        game.Release();
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the cinematic still plays";
        cinematic.Release();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the last release closes the device";
    }
}

// SDL's disk driver writes what the device plays to a file: two DirectSound objects' tones are both
// in every block written while both play.
TEST(SdlAudio, TwoDirectSoundObjectsAreMixedIntoTheOneOutput) {
    if (!HasAudioDriver("disk"))
        GTEST_SKIP() << "SDL offers no disk audio driver here";
    CTempDir dir;
    const std::string file = dir / "played.raw";
    // The driver waits this many milliseconds between blocks, so the test runs faster than real time.
    CEnvironmentScope driver(
        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}, {"SDL_DISKAUDIODELAY", "1"}});
    CSdlBackendScope backend;
    constexpr int kLoopFrames = 2205;
    constexpr int kLowPeriods = 50;   // 500 Hz
    constexpr int kHighPeriods = 130; // 1300 Hz
    constexpr double kAmplitude = 8000.0;
    constexpr std::size_t kBlockFrames = 512;
    constexpr std::size_t kFrameBytes = kHostMixChannels * sizeof(std::int16_t);
    constexpr std::size_t kWantedBlocks = 64;

    CTonePlayer game, cinematic;
    ASSERT_TRUE(game.Start(kLowPeriods, kLoopFrames, kAmplitude));
    ASSERT_TRUE(cinematic.Start(kHighPeriods, kLoopFrames, kAmplitude));
    ASSERT_TRUE(WaitForFileBytes(file, kWantedBlocks * kBlockFrames * kFrameBytes, std::chrono::seconds(20)))
        << "the disk driver wrote too little";
    // What is in the file now was written while both played.
    const std::string written = CTempDir::Read(file);
    game.Release();
    cinematic.Release();

    const std::size_t blocks = written.size() / (kBlockFrames * kFrameBytes);
    std::vector<std::int16_t> samples(blocks * kBlockFrames * kHostMixChannels);
    std::memcpy(samples.data(), written.data(), samples.size() * sizeof(std::int16_t));
    const double lowHz = static_cast<double>(kLowPeriods) * kHostMixRate / kLoopFrames;
    const double highHz = static_cast<double>(kHighPeriods) * kHostMixRate / kLoopFrames;
    // The two objects start one after the other: the check begins at the first block where the
    // later one sounds.
    constexpr double kPresent = kAmplitude / 2;
    std::size_t checked = 0;
    bool bothStarted = false;
    for (std::size_t block = 0; block < blocks; ++block) {
        for (int channel = 0; channel < kHostMixChannels; ++channel) {
            const std::int16_t* first = samples.data() + block * kBlockFrames * kHostMixChannels + channel;
            const double low = ToneAmplitude(first, kBlockFrames, kHostMixChannels, lowHz);
            const double high = ToneAmplitude(first, kBlockFrames, kHostMixChannels, highHz);
            if (!bothStarted && low > kPresent && high > kPresent)
                bothStarted = true;
            if (!bothStarted)
                continue;
            EXPECT_GT(low, kPresent) << "block " << block << " channel " << channel
                                     << " lost the game's tone";
            EXPECT_GT(high, kPresent)
                << "block " << block << " channel " << channel << " lost the cinematic's tone";
            ++checked;
        }
    }
    EXPECT_GE(checked, kHostMixChannels * kWantedBlocks / 2) << "both tones sounded too late";
}

} // namespace
