/*
 * Exercises looping DirectSound buffers while other threads advance a virtual clock and collect
 * the headless backend's captured sound. Two tests share a fixture that creates one playing
 * buffer: the first refills it from the main thread during mixing, the second from a periodic
 * timer callback while the main thread changes the pan. The last test creates and releases its own
 * objects on two threads beside a renderer. Helper threads are joined before the final checks, so
 * those read settled state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/Time.h"
#include "host/WinMM.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"

namespace {

// At 22050 Hz, 16-bit mono, the ring lasts 0.2 seconds: 4410 frames of 2 bytes make 8820 bytes.
constexpr DWORD kFrames = 4410;
constexpr DWORD kBytes = kFrames * 2;

// Refills a quarter of the ring on the far side of the play cursor with `value`.
void Refill(IDirectSoundBuffer* buffer, std::int16_t value) {
    DWORD play = 0, write = 0;
    ASSERT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
    // `%` binds before `&`, so the offset wraps first and is then rounded down to a whole sample.
    // With play at 6000, 10410 wraps to 1590.
    DWORD offset = (play + kBytes / 2) % kBytes & ~1u;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(buffer->Lock(offset, kBytes / 4, &p1, &n1, &p2, &n2, 0), DS_OK);
    // A quarter of the ring is 2205 bytes, but 4410 / 4 samples give only 2204; the extra sample
    // keeps both copies within the vector. Since all samples are equal, the wrapped part can start
    // from the beginning of the vector too.
    std::vector<std::int16_t> fill(kFrames / 4 + 1, value);
    std::memcpy(p1, fill.data(), n1);
    if (p2)
        std::memcpy(p2, fill.data(), n2);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
}

class DirectSoundThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        HostHeadlessAudioStartCapture();
        ASSERT_EQ(DirectSoundCreate(nullptr, &m_ds, nullptr), DS_OK);
        ASSERT_EQ(m_ds->SetCooperativeLevel(reinterpret_cast<HWND>(1), DSSCL_PRIORITY), DS_OK);
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC),
                          DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                              DSBCAPS_GETCURRENTPOSITION2,
                          kBytes,
                          0,
                          &format,
                          {}};
        ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &m_buffer, nullptr), DS_OK);
        ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }

    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when either pointer may still be
        // null.
        if (m_buffer)
            m_buffer->Release();
        if (m_ds)
            m_ds->Release();
        HostHeadlessAudioStopCapture();
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the virtual
    // clock spans the buffer's whole life.
    CVirtualClockScope m_clock;
    IDirectSound* m_ds = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
};

TEST_F(DirectSoundThreadTest, LockAndRefillWhileAnotherThreadRunsTheMixer) {
    std::atomic<bool> stop{false};
    std::thread mixer([&] {
        while (!stop) {
            HostAdvanceClock(1000);
            DWORD play = 0;
            m_buffer->GetCurrentPosition(&play, nullptr);
            HostHeadlessAudioTakeCapture();
        }
    });
    for (int i = 1; i <= 200; ++i) {
        Refill(m_buffer, static_cast<std::int16_t>(i));
        ASSERT_EQ(m_buffer->SetVolume(-(i % 100)), DS_OK);
    }
    stop = true;
    mixer.join();

    // With the mixer joined and the buffer stopped, the cursor read here is the one Refill reads
    // next, so both work out the same offset.
    ASSERT_EQ(m_buffer->Stop(), DS_OK);
    DWORD play = 0;
    ASSERT_EQ(m_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    Refill(m_buffer, 999);
    void* p = nullptr;
    DWORD n = 0;
    // DSBLOCK_ENTIREBUFFER ignores the byte count, hence the 0, and a lock of the whole ring from
    // offset 0 needs no second part.
    ASSERT_EQ(m_buffer->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::int16_t sample = 0;
    std::memcpy(&sample, static_cast<BYTE*>(p) + (play + kBytes / 2) % kBytes, 2);
    EXPECT_EQ(sample, 999);
    ASSERT_EQ(m_buffer->Unlock(p, 0, nullptr, 0), DS_OK);
}

// At namespace scope because the timer takes a plain function pointer; the buffer travels in
// `user` instead.
std::atomic<int> gRefills{0};

void RefillTimer(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    int n = ++gRefills;
    Refill(reinterpret_cast<IDirectSoundBuffer*>(user), static_cast<std::int16_t>(n));
}

TEST_F(DirectSoundThreadTest, RefillFromAPeriodicTimerWhileTheMainThreadPlays) {
    gRefills = 0;
    UINT timer = timeSetEvent(20, 0, &RefillTimer, reinterpret_cast<DWORD_PTR>(m_buffer), TIME_PERIODIC);
    ASSERT_NE(timer, 0u);
    std::atomic<bool> pumping{true};
    std::thread pump([&] {
        for (int i = 0; i < 200; ++i)
            HostAdvanceClockAndTimers(5000);
        pumping = false;
    });
    int turns = 0;
    // Guarantees ten turns even if the pump finishes before this loop starts.
    while (pumping || turns < 10) {
        ++turns;
        // Sweeps the pan from -1000 to 1000: turn 1 gives -900, turn 20 gives 1000 and turn 21
        // gives -1000.
        ASSERT_EQ(m_buffer->SetPan((turns % 21 - 10) * 100), DS_OK);
        DWORD status = 0;
        ASSERT_EQ(m_buffer->GetStatus(&status), DS_OK);
        EXPECT_TRUE(status & DSBSTATUS_PLAYING);
    }
    pump.join();
    // The timer must go before TearDown releases the buffer that its callback uses.
    EXPECT_EQ(timeKillEvent(timer), TIMERR_NOERROR);
    // 200 steps of 5000 microseconds make one second, which holds 50 periods of 20 ms.
    EXPECT_EQ(gRefills.load(), 50);
}

// Objects made and released on two threads at once: the process's one output opens and closes as the
// count of objects passes through zero, while a third thread renders.
TEST(DirectSoundObjectsThreadTest, ObjectsComeAndGoOnSeveralThreadsAroundTheOneOutput) {
    HostSetBackend(HostBackend::Headless);
    HostResetSoundTestState();
    CVirtualClockScope clock;
    HostHeadlessAudioStartCapture();
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
        while (!stop) {
            HostAdvanceClock(1000);
            HostHeadlessAudioTakeCapture();
        }
    });
    // A failed assertion returns from this lambda only, ending that thread's loop.
    auto comeAndGo = [] {
        for (int i = 0; i < 100; ++i) {
            IDirectSound* ds = nullptr;
            ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
            WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
            DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_GETCURRENTPOSITION2, kBytes, 0, &format, {}};
            IDirectSoundBuffer* buffer = nullptr;
            ASSERT_EQ(ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
            ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            Refill(buffer, static_cast<std::int16_t>(i));
            // Every other time the object goes first and its buffer after.
            if (i % 2) {
                ds->Release();
                buffer->Release();
            } else {
                buffer->Release();
                ds->Release();
            }
        }
    };
    std::thread first(comeAndGo), second(comeAndGo);
    first.join();
    second.join();
    // The renderer stops after both workers have finished, so it runs alongside all their
    // creations and releases.
    stop = true;
    renderer.join();
    HostHeadlessAudioStopCapture();
    EXPECT_EQ(HostLiveSoundBuffers(), 0u);
}

} // namespace
