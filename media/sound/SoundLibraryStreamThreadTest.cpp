#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundTestSupport.h"

namespace {

std::size_t MsToFrames(std::uint64_t ms) {
    return static_cast<std::size_t>(ms * 22050 / 1000);
}

class SoundStreamThreads : public ::testing::Test {
protected:
    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
    }

    void TearDown() override {
        m_library.Shutdown();
        EXPECT_EQ(HostLiveSoundBuffers(), 0u);
        EXPECT_EQ(HostActiveTimerCount(), 0u);
        HostResetSoundTestState();
    }

    void Start(DWORD flags) {
        ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
        ASSERT_EQ(m_library.SelectDevice(reinterpret_cast<HWND>(1), m_library.GetDevice(0), flags), 1);
    }

    StreamRecord* Open(CApcSource& source) {
        StreamRecord* stream = nullptr;
        EXPECT_EQ(m_library.OpenStream("voice.apc", 2, &stream, &ApcSourceOpen, &ApcSourceRead,
                                       &ApcSourceSeek, &ApcSourceClose, &source),
                  1);
        return stream;
    }

    // Until the stream has been refilled `reads` times in all, or has stopped, or the clock has
    // run as far as `limit`.
    void AwaitReads(CApcSource& source, StreamRecord* stream, int reads, std::uint64_t limit) {
        while (source.reads < reads && m_library.IsStreamPlaying(stream) && HostClockMicroseconds() < limit)
            std::this_thread::yield();
    }

    CVirtualClockScope m_clock;
    CSoundLibrary m_library;
};

TEST_F(SoundStreamThreads, StreamsCloseWhileTheTimerRefillsThem) {
    Start(0xC2);
    // The pump runs the clock and the timers 5 ms at a time while it has steps to go; each round
    // gives it two seconds, so that it is still refilling when the streams close.
    std::atomic<bool> done{false};
    std::atomic<int> steps{0};
    std::thread pump([&] {
        while (!done) {
            if (steps > 0) {
                --steps;
                HostAdvanceClockAndTimers(5'000);
            } else {
                std::this_thread::yield();
            }
        }
    });
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        CApcSource source(MsToFrames(3000), 1 + round % 2, 22050, round % 2);
        CApcSource other(MsToFrames(2000), 1);
        // Some rings fail a refill and end their events from the timer thread, around the close.
        if (round % 3 == 2)
            source.failReadFrom = 2 + round % 5;
        StreamRecord* stream = Open(source);
        StreamRecord* second = Open(other);
        ASSERT_NE(stream, nullptr);
        ASSERT_NE(second, nullptr);
        steps = 400;
        AwaitReads(source, stream, 2 + round % 7, HostClockMicroseconds() + 1'500'000);
        EXPECT_EQ(m_library.SetStreamVolume(stream, 50), 1);
        EXPECT_EQ(m_library.SetStreamPan(stream, -20), 1);
        if (round % 4 == 1) {
            EXPECT_EQ(m_library.PauseStream(stream), 1);
            EXPECT_EQ(m_library.ResumeStream(stream), 1);
        }
        if (round % 2) {
            EXPECT_EQ(m_library.StopStream(stream), 1);
        }
        EXPECT_EQ(m_library.CloseStream(stream), 1);
        EXPECT_EQ(source.closes, 1);
        EXPECT_EQ(m_library.CloseStream(second), 1);
        EXPECT_EQ(other.closes, 1);
        steps = 0;
    }
    done = true;
    pump.join();
}

TEST_F(SoundStreamThreads, FeederThreadsEndBeforeTheirStreamCloses) {
    // No device flag 0x40: each ring has a feeder thread, which runs the virtual clock by its sleeps.
    Start(0x02);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        CApcSource source(MsToFrames(2000), 1 + round % 2);
        StreamRecord* stream = Open(source);
        ASSERT_NE(stream, nullptr);
        AwaitReads(source, stream, round * 6, HostClockMicroseconds() + 5'000'000);
        if (round % 2) {
            EXPECT_EQ(m_library.StopStream(stream), 1);
        }
        EXPECT_EQ(m_library.CloseStream(stream), 1);
        EXPECT_EQ(source.closes, 1);
    }
}

} // namespace
