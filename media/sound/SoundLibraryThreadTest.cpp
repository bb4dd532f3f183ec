/*
 * Drives one sound library from two threads at once and checks that their last errors stay apart.
 * The first test makes both threads fail in different ways on a library with no device selected.
 * In the second, a pump thread advances a virtual clock, whose periodic timer rewrites a ring
 * buffer, while the main thread loads, plays and frees short sounds through the same library.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/SoundLibrary.h"

namespace {

// Each loop provokes a different error code. A last error shared between the threads would sooner
// or later show one loop the other's code.
TEST(SoundLibraryThreads, EachThreadKeepsItsOwnLastError) {
    CSoundLibrary library;
    std::atomic<bool> failed{false};
    std::thread other([&] {
        for (int i = 0; i < 2000; ++i) {
            library.Play2D(nullptr, 2);
            if (library.GetLastError() != kSoundErrorNeedsDevice)
                failed = true;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        library.ReleaseDevice();
        if (library.GetLastError() != kSoundErrorNoDeviceSelected)
            failed = true;
    }
    other.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(library.GetLastError(), kSoundErrorNoDeviceSelected);
}

struct CRefill {
    CSoundLibrary* library = nullptr;
    BufferRecord* ring = nullptr;
    std::atomic<int> refills{0};
    std::atomic<bool> errorSeen{false};
};

std::vector<std::int16_t> Chunk(std::int16_t value) {
    return std::vector<std::int16_t>(1000, value);
}

// What a stream's poll does on the timer thread: read the cursor, refill the chunk just played.
void RefillRing(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* refill = reinterpret_cast<CRefill*>(user);
    DWORD play = 0;
    refill->ring->buffer->GetCurrentPosition(&play, nullptr);
    std::vector<std::int16_t> chunk = Chunk(static_cast<std::int16_t>(++refill->refills));
    // Half a ring away from the play cursor, wrapped at the ring's 8000 bytes: a cursor at 6000
    // gives 10000 % 8000 = 2000.
    DWORD offset = (play + 4000) % 8000;
    if (!refill->library->WriteBuffer(refill->ring, offset, 2000, chunk.data()))
        refill->errorSeen = true;
    // An error made here stays on this thread.
    refill->library->SetBufferVolume(refill->ring, 101);
    if (refill->library->GetLastError() != kSoundErrorBadArgument)
        refill->errorSeen = true;
}

// 4410 bytes of 16-bit mono are 2205 samples, a tenth of a second at 22050 Hz.
int OpenConstant(const char*, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void*) {
    *bytes = 4410;
    *rate = 22050;
    *bits = 16;
    *channels = 1;
    return 1;
}
int ReadConstant(void* destination, DWORD bytes, void*) {
    std::memset(destination, 1, bytes);
    return 1;
}
int CloseConstant(void*) {
    return 1;
}

TEST(SoundLibraryThreads, ATimerRefillsARingWhileTheMainThreadPlaysSounds) {
    HostSetBackend(HostBackend::Headless);
    HostResetSoundTestState();
    CVirtualClockScope clock;
    CSoundLibrary library;
    ASSERT_EQ(library.Init(kSoundLibraryVersion, false), 1);
    ASSERT_EQ(library.SelectDevice(reinterpret_cast<HWND>(1), library.GetDevice(0), 0xC2), 1);
    CRefill refill;
    refill.library = &library;
    refill.ring = library.CreateStandaloneBuffer(8000, 22050, 16, 1, kKind2D | kKindPositionNotify);
    ASSERT_NE(refill.ring, nullptr);
    ASSERT_EQ(library.StartBuffer(refill.ring, kBuffer2D | kBufferLooping, 0), 1);
    UINT timer = timeSetEvent(20, 0, &RefillRing, reinterpret_cast<DWORD_PTR>(&refill), TIME_PERIODIC);
    ASSERT_NE(timer, 0u);

    std::atomic<bool> pumping{true};
    std::thread pump([&] {
        for (int i = 0; i < 100; ++i)
            HostAdvanceClockAndTimers(10'000);
        pumping = false;
    });
    std::vector<SoundRecord> sounds(20);
    int turn = 0;
    // At least 20 turns, so that each slot is used even when the pump finishes first.
    while (pumping || turn < 20) {
        SoundRecord& sound = sounds[static_cast<std::size_t>(turn % 20)];
        if (sound.tag != kSoundRecordTag) {
            ASSERT_EQ(library.LoadSound("s", &sound, OpenConstant, ReadConstant, CloseConstant, nullptr, 0),
                      1);
        }
        ASSERT_EQ(library.Play2D(&sound, 2), 1);
        library.IsSoundPlaying(&sound);
        // Frees a sound just after starting it, at turns 0, 7, 14, 21 and so on, which are slots
        // 0, 7, 14 and 1.
        if (turn % 7 == 0) {
            ASSERT_EQ(library.FreeSound(&sound), 1);
        }
        ++turn;
    }
    pump.join();
    // The timer holds a pointer to the local refill, so it has to be stopped before this scope
    // ends.
    EXPECT_EQ(timeKillEvent(timer), TIMERR_NOERROR);
    // 100 steps of 10 ms make one second, in which a 20 ms period fires 50 times.
    EXPECT_EQ(refill.refills.load(), 50);
    EXPECT_FALSE(refill.errorSeen);
    // The bad-argument errors that the callback provokes must not show up on this thread.
    EXPECT_EQ(library.GetLastError(), 0);
    for (SoundRecord& sound : sounds)
        if (sound.tag == kSoundRecordTag)
            library.FreeSound(&sound);
    library.Shutdown();
}

} // namespace
