#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/testing/HostTestSupport.h"

// The SDL output's callback mixes on SDL's audio thread while the game and a cinematic change their
// buffers on theirs. Built into the ThreadSanitizer pass: a callback that mixed without the mix's lock
// shows there as a race with these changes.

namespace {

// Sets an environment variable for a scope and puts back what was there.
class CEnvironmentVariable {
public:
    CEnvironmentVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~CEnvironmentVariable() {
        if (m_saved)
            ::setenv(m_name.c_str(), m_saved->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

struct CSdlBackendScope {
    CSdlBackendScope() { HostSetBackend(HostBackend::Sdl); }
    ~CSdlBackendScope() { HostSetBackend(HostBackend::Headless); }
};

bool HasAudioDriver(const std::string& name) {
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        if (name == SDL_GetAudioDriver(i))
            return true;
    return false;
}

std::uintmax_t FileBytes(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

HWND TestWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
}

constexpr DWORD kFrames = 4410;
constexpr DWORD kBytes = kFrames * 2;
constexpr DWORD kControls =
    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;

IDirectSoundBuffer* CreateLooping(IDirectSound* sound) {
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kControls, kBytes, 0, &format, {}};
    IDirectSoundBuffer* buffer = nullptr;
    if (sound->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK)
        return nullptr;
    if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

// One turn of what a player of sound does to its buffer: refills the quarter of the ring beyond the
// play cursor, moves its volume, pan and rate, and now and then restarts it, plays a duplicate or
// makes a short-lived DirectSound object of its own. False when a call fails.
bool Turn(IDirectSound* sound, IDirectSoundBuffer* buffer, int turn) {
    DWORD play = 0, write = 0;
    if (buffer->GetCurrentPosition(&play, &write) != DS_OK)
        return false;
    const DWORD offset = (play + kBytes / 2) % kBytes & ~1u;
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    if (buffer->Lock(offset, kBytes / 4, &part1, &bytes1, &part2, &bytes2, 0) != DS_OK)
        return false;
    std::memset(part1, turn & 0x7f, bytes1);
    if (part2)
        std::memset(part2, turn & 0x7f, bytes2);
    if (buffer->Unlock(part1, bytes1, part2, bytes2) != DS_OK)
        return false;
    if (buffer->SetVolume(-(turn % 50) * 10) != DS_OK || buffer->SetPan((turn % 21 - 10) * 100) != DS_OK ||
        buffer->SetFrequency(11025 + static_cast<DWORD>(turn % 8) * 2756) != DS_OK)
        return false;
    DWORD status = 0;
    if (buffer->GetStatus(&status) != DS_OK || !(status & DSBSTATUS_PLAYING))
        return false;
    if (turn % 5 == 0) {
        if (buffer->Stop() != DS_OK || buffer->SetCurrentPosition((turn * 2u) % kBytes) != DS_OK ||
            buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK)
            return false;
    }
    if (turn % 7 == 0) {
        IDirectSoundBuffer* copy = nullptr;
        if (sound->DuplicateSoundBuffer(buffer, &copy) != DS_OK)
            return false;
        const bool played = copy->Play(0, 0, 0) == DS_OK;
        copy->Release();
        if (!played)
            return false;
    }
    if (turn % 11 == 0) {
        IDirectSound* brief = nullptr;
        if (DirectSoundCreate(nullptr, &brief, nullptr) != DS_OK)
            return false;
        IDirectSoundBuffer* briefBuffer = CreateLooping(brief);
        brief->Release();
        if (!briefBuffer)
            return false;
        briefBuffer->Release();
    }
    return true;
}

TEST(SdlAudioThreadTest, TheCallbackMixesWhileTheGameAndACinematicChangeTheirBuffers) {
    if (!HasAudioDriver("disk"))
        GTEST_SKIP() << "SDL offers no disk audio driver here";
    CTempDir dir;
    const std::string file = dir / "played.raw";
    // The disk driver writes each block the callback mixed to the file, a millisecond apart: the
    // file's growth shows the callback running.
    CEnvironmentVariable driver("SDL_AUDIODRIVER", "disk");
    CEnvironmentVariable output("SDL_DISKAUDIOFILE", file);
    CEnvironmentVariable delay("SDL_DISKAUDIODELAY", "1");
    CSdlBackendScope backend;

    IDirectSound* game = nullptr;
    IDirectSound* cinematic = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &game, nullptr), DS_OK);
    ASSERT_EQ(DirectSoundCreate(nullptr, &cinematic, nullptr), DS_OK);
    ASSERT_EQ(game->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY), DS_OK);
    ASSERT_EQ(cinematic->SetCooperativeLevel(TestWindow(), DSSCL_NORMAL), DS_OK);
    IDirectSoundBuffer* gameBuffer = CreateLooping(game);
    IDirectSoundBuffer* cinematicBuffer = CreateLooping(cinematic);
    ASSERT_NE(gameBuffer, nullptr);
    ASSERT_NE(cinematicBuffer, nullptr);
    ASSERT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "no SDL output opened";

    // The callback mixes 512 frames of 16-bit stereo per block.
    constexpr std::uintmax_t kBlockBytes = 512 * 4;
    constexpr std::uintmax_t kWantedBlocks = 200;
    const std::uintmax_t before = FileBytes(file);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto play = [&](IDirectSound* sound, IDirectSoundBuffer* buffer) {
        for (int turn = 1; !stop; ++turn)
            if (!Turn(sound, buffer, turn)) {
                ++failures;
                return;
            }
    };
    std::thread gameThread(play, game, gameBuffer);
    std::thread cinematicThread(play, cinematic, cinematicBuffer);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FileBytes(file) < before + kWantedBlocks * kBlockBytes && failures == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::uintmax_t written = FileBytes(file) - before;
    stop = true;
    gameThread.join();
    cinematicThread.join();

    EXPECT_EQ(failures.load(), 0) << "a DirectSound call failed";
    EXPECT_GE(written, kWantedBlocks * kBlockBytes) << "the callback mixed too few blocks meanwhile";
    gameBuffer->Release();
    cinematicBuffer->Release();
    game->Release();
    cinematic->Release();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "the last release closes the output";
    EXPECT_EQ(HostLiveSoundBuffers(), 0u);
}

} // namespace
