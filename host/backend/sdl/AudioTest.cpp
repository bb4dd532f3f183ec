#include <gtest/gtest.h>

#include <cstdlib>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/backend/sdl/Audio.h"
#include "host/testing/HostTestSupport.h"

namespace {

TEST(SdlAudio, OpensAndClosesAnSdlDevice) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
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
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    HostSetBackend(HostBackend::Sdl);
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
    HostSetBackend(HostBackend::Headless);
}

} // namespace
