/*
 * Drives the sound library's streaming, position events and archive I/O procedure against a
 * headless audio backend. In the fixture tests a synthetic source supplies the open, read, seek
 * and close callbacks. Opening a stream also starts it; most tests then move a virtual clock,
 * which fires the refill timers, and compare the captured output with the source's PCM. Counters
 * for callbacks, buffer records, memory and timers show whether everything was released. The
 * archive tests need no device: they check that the procedure is installed and send it MMIO
 * messages directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"
#include "media/archive/BigFile.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundTestSupport.h"
#include "tools/archive/BigFileWriter.h"

namespace {

// Includes bit 0x40, so rings opened with these flags are refilled from timers. The feeder thread
// test leaves that bit out. Timer mode is what lets the tests predict refills sample by sample.
constexpr DWORD kGameDeviceFlags = 0xC2;
constexpr DWORD kGameStreamFlags = 0x02;
// The game's data: 22050 Hz, 16 bits. Rings of about one second.
constexpr DWORD kMonoChunk = 1380;
// 32 chunks of 1380 bytes. At 44100 bytes a second this lasts a little over 1001 ms, so a run of
// exactly 1000 ms stays just inside the first pass.
constexpr DWORD kMonoRing = 44160;
constexpr DWORD kStereoChunk = 2760;
constexpr DWORD kStereoRing = 88320;

// Rounds down to whole frames: 2500 ms gives 55125 frames and 20 ms gives 441. The result counts
// frames, not samples, so a stereo caller doubles it to index interleaved PCM.
std::size_t MsToFrames(std::uint64_t ms) {
    return static_cast<std::size_t>(ms * 22050 / 1000);
}

// Gives each test a fresh library on the headless backend. Sources are locals of the test body and
// are handed to the library as callback data, so a test closes its streams before their source
// goes out of scope.
class SoundStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        HostHeadlessAudioStartCapture();
    }

    // Shutdown runs first so that the library gives up its buffers and timers before the two
    // counts are checked. A test that leaves either behind fails here even if its own expectations
    // passed.
    void TearDown() override {
        m_library.Shutdown();
        HostHeadlessAudioStopCapture();
        HostResetSoundTestState();
        EXPECT_EQ(HostLiveSoundBuffers(), 0u);
        EXPECT_EQ(HostActiveTimerCount(), 0u);
    }

    // The window handle is just a non-null value. An ASSERT leaves only this helper, not the
    // calling test, so after a failure here the test body still runs on.
    void Start(DWORD flags = kGameDeviceFlags) {
        ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
        ASSERT_EQ(m_library.SelectDevice(reinterpret_cast<HWND>(1), m_library.GetDevice(0), flags), 1);
    }

    // Opens a stream of the source; what is played from now on is captured.
    StreamRecord* Open(CApcSource& source, DWORD flags = kGameStreamFlags) {
        // Taking the capture throws away whatever earlier streams played. It has to come before
        // OpenStream, because that call already starts the playback.
        HostHeadlessAudioTakeCapture();
        StreamRecord* stream = nullptr;
        EXPECT_EQ(m_library.OpenStream("voice.apc", flags, &stream, &ApcSourceOpen, &ApcSourceRead,
                                       &ApcSourceSeek, &ApcSourceClose, &source),
                  1)
            << m_library.GetLastError();
        // Still null if the open failed, since EXPECT does not leave the function. Callers
        // therefore assert on the pointer before using it.
        return stream;
    }

    // Runs the clock and the timers; returns what was played meanwhile, appended to `played`.
    void Run(std::uint64_t ms, std::vector<std::int16_t>& played) {
        // The host clock counts microseconds, hence the factor of 1000. Each take empties the
        // capture, so consecutive runs append to one unbroken recording.
        HostAdvanceClockAndTimers(ms * 1000);
        std::vector<std::int16_t> more = HostHeadlessAudioTakeCapture();
        played.insert(played.end(), more.begin(), more.end());
    }

    // Freed slots stay in the table as null entries, so the table size alone says nothing about
    // leaks; only the non-null slots are counted.
    int LiveRecords() const {
        int count = 0;
        for (int i = 0; i < m_library.GetBufferTableSize(); ++i)
            count += m_library.GetBufferRecord(i) != nullptr;
        return count;
    }

    // Call it right after the failing call, since it reads the library's last error, which a later
    // call may replace.
    void ExpectError(int code, int detail) {
        EXPECT_EQ(m_library.GetLastError(), code);
        EXPECT_EQ(m_library.GetLastErrorDetail(), detail);
    }

    // Plays a whole stream that ends by itself: the file's PCM, then silence until it stops.
    void PlayToItsEnd(CApcSource& source, StreamRecord* stream) {
        // Duration from the frame count, so only sources at 22050 Hz fit. The source must also
        // last at least 30 ms, or the unsigned subtraction below wraps around. A 2500 ms stream is
        // checked as playing at 2470 ms and as stopped at 2770 ms.
        const std::uint64_t ms = source.pcm.size() / static_cast<std::size_t>(source.channels) * 1000 / 22050;
        std::vector<std::int16_t> played;
        Run(ms - 30, played);
        EXPECT_EQ(m_library.IsStreamPlaying(stream), 1);
        Run(300, played);
        EXPECT_EQ(m_library.IsStreamPlaying(stream), 0);
        EXPECT_EQ(CompareWithPlayed(played, source.pcm, source.channels), "");
    }

    // Declared before the library so that it is constructed first and destroyed last: the virtual
    // clock covers the library's whole life.
    CVirtualClockScope m_clock;
    CSoundLibrary m_library;
};

TEST_F(SoundStreamTest, RingGeometryFollowsTheFormat) {
    Start();
    struct Case {
        int channels;
        DWORD rate;
        DWORD flags;
        DWORD chunk;
        int chunkCount;
        DWORD milliseconds;
    };
    // The chunk is about 1/32 of a second of data, rounded up: 44100 / 32 is 1378.1, which becomes
    // 1380. The last column is the ring's play time rounded down: 32 * 8192 = 262144 bytes at
    // 88200 bytes a second give 2972 ms.
    const Case cases[] = {
        {1, 22050, kGameStreamFlags, kMonoChunk, 32, 1001},
        {2, 22050, kGameStreamFlags, kStereoChunk, 32, 1001},
        // 22050 bytes a second: 690 a chunk, rounded up to 692.
        {1, 11025, kGameStreamFlags, 692, 32, 1004},
        // The stream alternative: 32 chunks of 8192 bytes.
        {2, 22050, kGameStreamFlags | kStreamAlternative, 8192, 32, 2972},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz, flags " << c.flags);
        // For the first case the ring is 44160 bytes, a frame is 2 and the data is 2 * 44160 + 5 *
        // 1380 + 12 = 95232 bytes. The end event then belongs at 6912, after chunk 4's event at
        // 6899 and before chunk 5's at 8279.
        const DWORD ring = c.chunk * static_cast<DWORD>(c.chunkCount);
        const DWORD frame = 2 * static_cast<DWORD>(c.channels);
        // Two rings and a bit: the end lies inside chunk 5.
        const DWORD size = 2 * ring + 5 * c.chunk + 6 * frame;
        CApcSource source(size / frame, c.channels, c.rate);
        StreamRecord* stream = Open(source, c.flags);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->tag, kStreamRecordTag);
        EXPECT_EQ(stream->sound, nullptr);
        EXPECT_EQ(stream->dataSize, size);
        EXPECT_EQ(stream->chunkBytes, c.chunk);
        EXPECT_EQ(stream->chunkCount, c.chunkCount);
        EXPECT_EQ(stream->ringMilliseconds, c.milliseconds);
        // Whole rings in the data, with the partial third one left to the end event. The open has
        // already read one ring of data, which is why consumed equals the ring size.
        EXPECT_EQ(stream->ringsLeft, 2);
        EXPECT_EQ(stream->consumed, ring);
        EXPECT_EQ(stream->dataStart, 0);
        BufferRecord* ring0 = stream->ring;
        ASSERT_NE(ring0, nullptr);
        EXPECT_EQ(ring0->owner, nullptr);
        EXPECT_EQ(ring0->flags & (kBufferStreamRing | kBufferResumesLooping | kBufferLooping | kBuffer2D),
                  kBufferStreamRing | kBufferResumesLooping | kBufferLooping | kBuffer2D);
        DSBCAPS caps{};
        caps.dwSize = sizeof(DSBCAPS);
        ASSERT_EQ(ring0->buffer->GetCaps(&caps), DS_OK);
        EXPECT_EQ(caps.dwBufferBytes, ring);
        // One event per chunk plus the one that marks the end of the data.
        ASSERT_EQ(ring0->eventCount, c.chunkCount + 1);
        // Sorted: the end event sits between the events of chunks 4 and 5.
        for (int i = 0, chunk = 0; i < ring0->eventCount; ++i) {
            const PositionEvent& event = ring0->events[static_cast<std::size_t>(i)];
            EXPECT_EQ(event.kind, kEventBytes);
            if (i == 5) {
                EXPECT_EQ(event.position, 5 * c.chunk + 6 * frame);
                EXPECT_EQ(event.callback, &StreamEndEvent);
                continue;
            }
            ++chunk;
            // A chunk's event lies on its last byte, so it fires once the cursor has passed the
            // whole chunk and that chunk can be overwritten.
            EXPECT_EQ(event.position, static_cast<DWORD>(chunk) * c.chunk - 1);
            EXPECT_EQ(event.value, event.position);
            EXPECT_EQ(event.callback, &StreamChunkEvent);
        }
        EXPECT_EQ(m_library.CloseStream(stream), 1);
        EXPECT_EQ(source.closes, 1);
    }
}

TEST_F(SoundStreamTest, StreamsPlayTheDecodedFileThenSilenceAndStop) {
    Start();
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        CApcSource source(MsToFrames(2500), channels);
        StreamRecord* stream = Open(source);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(source.opens, 1);
        EXPECT_EQ(source.reads, 1);
        PlayToItsEnd(source, stream);
        // The counter drops at each end event and the stream stops once it falls below zero, so a
        // stream that ended by itself leaves it negative.
        EXPECT_LT(stream->ringsLeft, 0);
        // Every byte was read once: one ring at open, then a chunk (or the tail) per refill.
        const DWORD chunk = channels == 1 ? kMonoChunk : kStereoChunk;
        const DWORD ring = channels == 1 ? kMonoRing : kStereoRing;
        const auto size = static_cast<DWORD>(source.pcm.size() * 2);
        EXPECT_EQ(stream->consumed, size);
        // Rounds up so that a partial tail counts as a read. Mono: 110250 bytes less the ring of
        // 44160 leave 66090, which is 47.9 chunks, so 48 refills and 49 reads in all. The refills
        // that only write silence must not call the source.
        EXPECT_EQ(source.reads, static_cast<int>(1 + (size - ring + chunk - 1) / chunk));
        // Reaching the end stops the sound but keeps the file open; only CloseStream closes it.
        EXPECT_EQ(source.closes, 0);
        EXPECT_EQ(m_library.CloseStream(stream), 1);
        EXPECT_EQ(source.closes, 1);
        EXPECT_EQ(LiveRecords(), 0);
        EXPECT_EQ(m_library.GetStreamCount(), 0);
    }
}

TEST_F(SoundStreamTest, TheEndEventLeavesAChunkEventsFrame) {
    Start();
    struct Case {
        int channels;
        DWORD chunk;
        DWORD ring;
    };
    for (const Case& c : {Case{1, kMonoChunk, kMonoRing}, Case{2, kStereoChunk, kStereoRing}}) {
        SCOPED_TRACE(c.channels);
        const DWORD frame = 2 * static_cast<DWORD>(c.channels);
        // The data ends in the last frame of chunk 2, the frame of that chunk's event.
        const DWORD end = 3 * c.chunk - frame;
        CApcSource source((c.ring + end) / frame, c.channels);
        StreamRecord* stream = Open(source);
        ASSERT_NE(stream, nullptr);
        // In mono the data ends at 4138, and chunk 2's event at 4139 lies in that same frame. The
        // end event therefore moves back one frame to 4136, sorts ahead of the chunk event and
        // takes index 2, while the chunk event keeps its position at index 3.
        const PositionEvent& moved = stream->ring->events[2];
        EXPECT_EQ(moved.callback, &StreamEndEvent);
        EXPECT_EQ(moved.position, end - frame);
        EXPECT_EQ(moved.value, end - frame);
        EXPECT_EQ(stream->ring->events[3].position, 3 * c.chunk - 1);
        PlayToItsEnd(source, stream);
        EXPECT_EQ(m_library.CloseStream(stream), 1);
    }
}

TEST_F(SoundStreamTest, AFileOfExactlyOneRingIsStreamedOnce) {
    Start();
    // 44160 bytes is the shortest file that still gets a ring. Size divided by ring leaves no
    // remainder, which puts the end event at offset 0.
    CApcSource source(kMonoRing / 2, 1);
    StreamRecord* stream = Open(source);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(stream->ring, nullptr);
    // The end event sits at 0: it fires at the first poll, and again when the cursor wraps.
    EXPECT_EQ(stream->ring->events[0].position, 0u);
    EXPECT_EQ(stream->ring->events[0].callback, &StreamEndEvent);
    EXPECT_EQ(stream->ringsLeft, 1);
    std::vector<std::int16_t> played;
    Run(20, played);
    EXPECT_EQ(stream->ringsLeft, 0);
    // Brings the total to 1000 ms, just short of the 1001 ms pass, so the ring still plays. The
    // next 60 ms cross the wrap, where the second end event takes the counter from 0 to -1 and
    // stops it.
    Run(980, played);
    EXPECT_EQ(m_library.IsStreamPlaying(stream), 1);
    Run(60, played);
    EXPECT_EQ(m_library.IsStreamPlaying(stream), 0);
    EXPECT_EQ(stream->ringsLeft, -1);
    Run(1000, played);
    EXPECT_EQ(CompareWithPlayed(played, source.pcm, 1), "");
    // Only the open read: every refill after it is silence.
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    EXPECT_EQ(source.closes, 1);
}

TEST_F(SoundStreamTest, AFileUnderOneRingIsLoadedWholeAndPlayedAsASound) {
    Start();
    // 500 ms is less than the ring of about one second, so the stream record holds a sound instead
    // of a ring and needs no refill timer.
    CApcSource source(MsToFrames(500), 2);
    StreamRecord* stream = Open(source);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->ring, nullptr);
    ASSERT_NE(stream->sound, nullptr);
    // Opened to learn the size, closed, then loaded by the sound: twice each.
    EXPECT_EQ(source.opens, 2);
    EXPECT_EQ(source.closes, 2);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    EXPECT_EQ(m_library.SetStreamVolume(stream, 100), 1);
    EXPECT_EQ(m_library.SetStreamPan(stream, 0), 1);
    PlayToItsEnd(source, stream);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    // Unchanged by CloseStream, because the file was already closed once the sound had been
    // loaded.
    EXPECT_EQ(source.closes, 2);
    EXPECT_EQ(LiveRecords(), 0);

    // Loop flag 0x08 makes the sound loop.
    CApcSource looped(MsToFrames(300), 1);
    stream = Open(looped, kGameStreamFlags | kStreamLoops);
    ASSERT_NE(stream, nullptr);
    std::vector<std::int16_t> played;
    // More than three times the source's 300 ms, so the sound can only still be playing if it
    // loops.
    Run(1000, played);
    EXPECT_EQ(m_library.IsStreamPlaying(stream), 1);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
}

TEST_F(SoundStreamTest, ALoopingStreamGoesBackToTheDataStart) {
    Start();
    // Not a whole number of chunks: the last chunk is completed from the start.
    CApcSource source(MsToFrames(1300) + 7, 1);
    StreamRecord* stream = Open(source, kGameStreamFlags | kStreamLoop);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->flags & kStreamLoops);
    EXPECT_TRUE(stream->ring->flags & kBufferStreamLoops);
    std::vector<std::int16_t> played;
    Run(4000, played);
    EXPECT_EQ(m_library.IsStreamPlaying(stream), 1);
    // The capture holds two samples per frame whatever the source has, so half its size is the
    // number of mono samples expected. The source is repeated past that length and then cut to it.
    std::vector<std::int16_t> repeated;
    while (repeated.size() < played.size() / 2)
        repeated.insert(repeated.end(), source.pcm.begin(), source.pcm.end());
    repeated.resize(played.size() / 2);
    EXPECT_EQ(CompareWithPlayed(played, repeated, 1), "");
    EXPECT_GE(source.seeks, 4);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    EXPECT_EQ(source.closes, 1);
}

TEST_F(SoundStreamTest, ClosingAStreamThatStoppedByItselfReleasesEverything) {
    Start();
    CApcSource source(MsToFrames(1200), 1);
    StreamRecord* stream = Open(source);
    ASSERT_NE(stream, nullptr);
    PlayToItsEnd(source, stream);
    // The ring keeps its events and its timer until it is closed.
    EXPECT_EQ(stream->ring->eventsActive, 1);
    EXPECT_EQ(HostActiveTimerCount(), 1u);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    EXPECT_EQ(source.closes, 1);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    EXPECT_EQ(LiveRecords(), 0);
    EXPECT_EQ(m_library.GetBufferMemory(), 0u);
    // The record is gone.
    EXPECT_EQ(m_library.CloseStream(stream), 0);
    ExpectError(kSoundErrorBadArgument, 1);
}

TEST_F(SoundStreamTest, EndingPositionEventsTwiceActsOnce) {
    Start();
    CApcSource first(MsToFrames(3000), 1);
    CApcSource second(MsToFrames(2000), 1, 22050, 3);
    StreamRecord* a = Open(first);
    StreamRecord* b = Open(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(HostActiveTimerCount(), 2u);
    std::vector<std::int16_t> played;
    Run(200, played);

    // Stop ends the events of a: its timer goes, b's stays.
    EXPECT_EQ(m_library.StopStream(a), 1);
    EXPECT_EQ(a->ring->eventsActive, 0);
    EXPECT_EQ(HostActiveTimerCount(), 1u);
    // Ending them again leaves the buffer alone: it is not stopped a second time.
    ASSERT_EQ(a->ring->buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    m_library.EndPositionEvents(a->ring);
    EXPECT_EQ(m_library.IsStreamPlaying(a), 1);
    EXPECT_EQ(m_library.StopPositionEvents(a->ring), 1);
    EXPECT_EQ(m_library.IsStreamPlaying(a), 1);
    EXPECT_EQ(m_library.StopStream(a), 1);
    // Close after stop: the events end no more, close is called once, b plays on.
    EXPECT_EQ(m_library.CloseStream(a), 1);
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(HostActiveTimerCount(), 1u);
    // Closing a must not disturb b: its read count has to keep growing, which shows that its own
    // timer still refills the ring.
    int reads = second.reads;
    Run(200, played);
    EXPECT_GT(second.reads, reads);
    EXPECT_EQ(m_library.IsStreamPlaying(b), 1);
    EXPECT_EQ(m_library.CloseStream(b), 1);
    EXPECT_EQ(second.closes, 1);
}

TEST_F(SoundStreamTest, APausedStreamIsNotRefilledAndResumesWhereItStopped) {
    Start();
    // A pause longer than the ring (1001 ms) too: the time paused is no lag to make up for.
    for (std::uint64_t pause : {500u, 1500u}) {
        SCOPED_TRACE(pause);
        CApcSource source(MsToFrames(2000), 1);
        StreamRecord* stream = Open(source);
        ASSERT_NE(stream, nullptr);
        std::vector<std::int16_t> before, during, after;
        Run(700, before);
        EXPECT_EQ(m_library.PauseStream(stream), 1);
        int reads = source.reads;
        Run(pause, during);
        EXPECT_EQ(source.reads, reads);
        EXPECT_EQ(m_library.IsStreamPlaying(stream), 0);
        // The capture goes on during the pause but must contain nothing except zeros.
        EXPECT_EQ(std::count(during.begin(), during.end(), 0), static_cast<long>(during.size()));
        EXPECT_EQ(m_library.ResumeStream(stream), 1);
        // The first call resumed the stream, so there is nothing left to resume and the second one
        // fails.
        EXPECT_EQ(m_library.ResumeStream(stream), 0);
        ExpectError(kSoundErrorResume, 0);
        // 700 ms before the pause and 1500 ms after it exceed the 2000 ms of data, so the stream
        // also reaches its own end. Joined together, both parts must match the source with no
        // sample lost or repeated at the pause.
        Run(1500, after);
        before.insert(before.end(), after.begin(), after.end());
        EXPECT_EQ(CompareWithPlayed(before, source.pcm, 1), "");
        EXPECT_EQ(m_library.IsStreamPlaying(stream), 0);
        EXPECT_EQ(m_library.CloseStream(stream), 1);
    }
}

TEST_F(SoundStreamTest, AFailedRefillStopsTheRingAtTheEndOfItsPass) {
    Start();
    CApcSource source(MsToFrames(4000), 1);
    // Reads count from 1 and the open uses the first, so two refills succeed and the third fails.
    source.failReadFrom = 4;
    StreamRecord* stream = Open(source);
    ASSERT_NE(stream, nullptr);
    std::vector<std::int16_t> played;
    // Longer than one pass of 1001 ms: the failure does not stop the ring at once, only when the
    // pass is complete.
    Run(1100, played);
    // The poll that finished the table ended the events: the ring stopped, its timer went.
    EXPECT_EQ(stream->ring->eventsActive, 0);
    EXPECT_EQ(m_library.IsStreamPlaying(stream), 0);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    EXPECT_EQ(source.closes, 1);
}

TEST_F(SoundStreamTest, PollingWithoutATimerPlaysTheFirstRingForever) {
    // With these flags the library starts no timer and nothing in this test polls the events. No
    // refill happens and no end event is seen, so the looping buffer repeats what the open put
    // into it.
    Start(kSoundDevice2D | kSoundDevicePollEvents);
    CApcSource source(MsToFrames(2500), 1);
    StreamRecord* stream = Open(source);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    std::vector<std::int16_t> played;
    Run(3000, played);
    EXPECT_EQ(m_library.IsStreamPlaying(stream), 1);
    EXPECT_EQ(source.reads, 1);
    std::vector<std::int16_t> firstRing(source.pcm.begin(), source.pcm.begin() + kMonoRing / 2);
    std::vector<std::int16_t> repeated;
    // Four rings of 22080 samples are 88320, enough to cover the 66150 frames played in 3000 ms;
    // the surplus is cut off below.
    for (int i = 0; i < 4; ++i)
        repeated.insert(repeated.end(), firstRing.begin(), firstRing.end());
    repeated.resize(played.size() / 2);
    EXPECT_EQ(CompareWithPlayed(played, repeated, 1), "");
    EXPECT_EQ(m_library.CloseStream(stream), 1);
}

TEST_F(SoundStreamTest, FeederThreadsStreamAndCloseWithoutHanging) {
    // No device flag 0x40: a feeder thread per ring polls and sleeps 20 ms of the virtual clock.
    Start(kSoundDevice2D);
    CApcSource running(MsToFrames(3000), 1);
    StreamRecord* stream = Open(running);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    EXPECT_NE(stream->ring->threadEnded, nullptr);
    // Closes while the feeder thread is still active, so this call has to end the thread and must
    // not wait for it forever.
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    EXPECT_EQ(running.closes, 1);

    CApcSource ending(MsToFrames(1500), 2);
    stream = Open(ending);
    ASSERT_NE(stream, nullptr);
    // Ten seconds of virtual time for a stream of 1.5 seconds. This thread only yields and does
    // not advance the clock itself; the limit turns a stream that never stops into a failed
    // expectation.
    const std::uint64_t limit = HostClockMicroseconds() + 10'000'000;
    while (m_library.IsStreamPlaying(stream) && HostClockMicroseconds() < limit)
        std::this_thread::yield();
    EXPECT_EQ(m_library.IsStreamPlaying(stream), 0);
    // The feeder thread runs on the system's scheduling but sleeps on the virtual clock, so where
    // its polls fall against the ring is not fixed (the sample-exact refills are checked in timer
    // mode). What is fixed: after any silence before the ring starts, the first chunk, filled before
    // playing, plays as written.
    std::vector<std::int16_t> played = HostHeadlessAudioTakeCapture();
    std::size_t start = 0;
    while (start + 1 < played.size() && played[start] == 0 && played[start + 1] == 0)
        start += 2;
    // The skip above ends at the first frame that is not zero. If the source itself began with a
    // silent frame, the skip would run into the data and the comparison would be out of step.
    ASSERT_NE(ending.pcm[0] | ending.pcm[1], 0);
    // 20 ms of interleaved stereo, 882 samples. A stereo chunk of 2760 bytes holds 690 frames,
    // about 31 ms, so this stays inside the first chunk whenever the polls happen.
    const std::size_t firstChunk = 2 * static_cast<std::size_t>(MsToFrames(20));
    ASSERT_GE(played.size(), start + firstChunk);
    std::vector<std::int16_t> head(played.begin() + static_cast<std::ptrdiff_t>(start),
                                   played.begin() + static_cast<std::ptrdiff_t>(start + firstChunk));
    std::vector<std::int16_t> expected(ending.pcm.begin(),
                                       ending.pcm.begin() + static_cast<std::ptrdiff_t>(firstChunk));
    EXPECT_EQ(CompareWithPlayed(head, expected, 2), "");
    // The end requested the stop; the thread saw it, ended, and the close waits no longer.
    EXPECT_EQ(m_library.StopStream(stream), 1);
    EXPECT_EQ(stream->ring->threadEnded, nullptr);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    EXPECT_EQ(ending.closes, 1);
    EXPECT_EQ(LiveRecords(), 0);
}

TEST_F(SoundStreamTest, OpenStreamFailuresCloseTheFileOnceAndLeaveNothing) {
    CApcSource source(MsToFrames(2000), 1);
    // A non-null marker that is never dereferenced. It is set again for each case below, so
    // finding null afterwards proves that the failed open wrote the pointer.
    StreamRecord* stream = reinterpret_cast<StreamRecord*>(1);
    EXPECT_EQ(m_library.OpenStream("x", 2, &stream, &ApcSourceOpen, &ApcSourceRead, &ApcSourceSeek,
                                   &ApcSourceClose, &source),
              0);
    ExpectError(kSoundErrorNeedsDevice, 0);
    Start();
    EXPECT_EQ(m_library.OpenStream(nullptr, 2, &stream, &ApcSourceOpen, &ApcSourceRead, &ApcSourceSeek,
                                   &ApcSourceClose, &source),
              0);
    ExpectError(kSoundErrorBadArgument, 1);
    EXPECT_EQ(m_library.OpenStream("x", 2, &stream, &ApcSourceOpen, &ApcSourceRead, nullptr, &ApcSourceClose,
                                   &source),
              0);
    ExpectError(kSoundErrorBadArgument, 4);
    // The missing device and the bad arguments are all rejected before the open callback is
    // called, so there is no file to close.
    EXPECT_EQ(source.opens, 0);

    // One way for the open to fail, with the error it must report and how often the file must be
    // closed: 0 if it never opened, 1 for any later step.
    struct Case {
        const char* name;
        std::function<void(CApcSource&)> arrange;
        int code;
        int closes;
    };
    const Case cases[] = {
        {"open fails", [](CApcSource& s) { s.failOpen = true; }, kSoundErrorOpenCallback, 0},
        {"first read fails", [](CApcSource& s) { s.failReadFrom = 1; }, kSoundErrorFirstStreamRead, 1},
        {"no ring",
         [](CApcSource&) { HostFailSoundCall(HostSoundCall::CreateSoundBuffer, DSERR_OUTOFMEMORY); },
         kSoundErrorCreateBuffer, 1},
        {"no play", [](CApcSource&) { HostFailSoundCall(HostSoundCall::Play, DSERR_GENERIC); },
         kSoundErrorPlay, 1},
        {"no timer", [](CApcSource&) { HostRefuseTimers(1); }, kSoundErrorCreateEvent, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CApcSource failing(MsToFrames(2000), 1);
        // Arranged after Start so that the failure hits a call made by this open and not the
        // device setup. It must also be used up by it: the "no play" case, for one, needs its
        // buffer to be created.
        c.arrange(failing);
        stream = reinterpret_cast<StreamRecord*>(1);
        EXPECT_EQ(m_library.OpenStream("x", 2, &stream, &ApcSourceOpen, &ApcSourceRead, &ApcSourceSeek,
                                       &ApcSourceClose, &failing),
                  0);
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(m_library.GetLastError(), c.code);
        EXPECT_EQ(failing.closes, c.closes);
        EXPECT_EQ(LiveRecords(), 0);
        EXPECT_EQ(m_library.GetBufferMemory(), 0u);
        EXPECT_EQ(HostActiveTimerCount(), 0u);
        EXPECT_EQ(m_library.GetStreamCount(), 0);
    }
}

TEST_F(SoundStreamTest, ReleasingTheDeviceClosesOpenStreams) {
    Start();
    CApcSource source(MsToFrames(2000), 1);
    StreamRecord* stream = Open(source);
    ASSERT_NE(stream, nullptr);
    std::vector<std::int16_t> played;
    Run(100, played);
    // Closes the stream as well, which frees its record; the local pointer must not be used after
    // this.
    EXPECT_EQ(m_library.ReleaseDevice(), 1);
    EXPECT_EQ(source.closes, 1);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    EXPECT_EQ(m_library.GetStreamCount(), 0);
}

TEST_F(SoundStreamTest, PositionEventsInPercentOfTheOwnerSoundFireInOrder) {
    Start();
    CApcSource source(MsToFrames(1000), 1);
    SoundRecord sound;
    ASSERT_EQ(m_library.LoadSound("s", &sound, &ApcSourceOpen, &ApcSourceRead, &ApcSourceClose, &source, 0),
              1);
    ASSERT_EQ(m_library.Play2D(&sound, kBuffer2D), 1);
    BufferRecord* buffer = m_library.GetBufferRecord(m_library.GetLastInstance());
    ASSERT_NE(buffer, nullptr);
    // Static because the callback is a plain function pointer: its lambda cannot capture, but it
    // can reach a static local. It outlives the test, so it is cleared in case the test runs again
    // in the same process.
    static std::vector<DWORD> fired;
    fired.clear();
    PositionEventCallback note = [](CSoundLibrary*, BufferRecord*, DWORD value) { fired.push_back(value); };
    const DWORD size = sound.description.dwBufferBytes;
    // Given out of order on purpose, the 50 percent event before the one at byte 1000, to show
    // that the table is sorted by position. The first also sets both kind bits; percent wins and
    // is the only one stored.
    const PositionEvent events[] = {{kEventPercent | kEventBytes, 50, note, nullptr, 50},
                                    {kEventBytes, 1000, note, nullptr, 1000}};
    EXPECT_EQ(m_library.StartPositionEvents(buffer, 0, events), 0);
    ExpectError(kSoundErrorBadArgument, 2);
    EXPECT_EQ(m_library.StartPositionEvents(buffer, 2, nullptr), 0);
    ExpectError(kSoundErrorBadArgument, 3);
    ASSERT_EQ(m_library.StartPositionEvents(buffer, 2, events), 1);
    ASSERT_EQ(buffer->eventCount, 2);
    EXPECT_EQ(buffer->events[0].position, 1000u);
    // Half the buffer less one mono frame of 2 bytes: 22048 for a buffer of 44100 bytes.
    EXPECT_EQ(buffer->events[1].position, size / 2 - 2);
    EXPECT_EQ(buffer->events[1].kind, kEventPercent);
    std::vector<std::int16_t> played;
    Run(1200, played);
    EXPECT_EQ(fired, (std::vector<DWORD>{1000, 50}));
    // The sound does not loop: the table ended and the timer went with it.
    EXPECT_EQ(buffer->eventsActive, 0);
    EXPECT_EQ(HostActiveTimerCount(), 0u);

    // A ring has no owner sound to take a percentage of.
    CApcSource longer(MsToFrames(2000), 1);
    StreamRecord* stream = Open(longer);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(m_library.StartPositionEvents(stream->ring, 2, events), 0);
    ExpectError(kSoundErrorPercentWithoutSound, 0);
    EXPECT_EQ(m_library.CloseStream(stream), 1);
    // The sound record is a local of this test while the library lives on until TearDown, so it is
    // freed before it goes out of scope.
    EXPECT_EQ(m_library.FreeSound(&sound), 1);
}

// ---- The archive I/O procedure -----------------------------------------------------------------

TEST(SoundLibraryArchiveIOProc, IsInstalledWhileALibraryLives) {
    {
        // Init is never called here, so construction alone must install the procedure.
        // MMIO_FINDPROC only looks a procedure up and changes nothing.
        CSoundLibrary library;
        EXPECT_EQ(mmioInstallIOProcA(kArchiveIOProcCode, nullptr, MMIO_FINDPROC), &ArchiveIOProc);
        library.Shutdown();
        EXPECT_EQ(mmioInstallIOProcA(kArchiveIOProcCode, nullptr, MMIO_FINDPROC), nullptr);
        // Shutdown has already removed it, so a second removal reports an error. The check after
        // the block shows that the destructor copes with that and does not leave the procedure
        // installed.
        EXPECT_EQ(library.RemoveArchiveIOProc(), 0);
        EXPECT_EQ(library.GetLastError(), kSoundErrorIOProcedure);
        EXPECT_EQ(library.GetLastErrorDetail(), 0);
    }
    EXPECT_EQ(mmioInstallIOProcA(kArchiveIOProcCode, nullptr, MMIO_FINDPROC), nullptr);
}

TEST(SoundLibraryArchiveIOProc, ReadsAnEntryOfTheArchiveItIsGiven) {
    CTempDir dir;
    CBigFileWriter writer;
    writer.AddFile("sounds\\voice.wav", "0123456789", CBigFileWriter::EPacking::Store);
    std::string path = dir.Write("1.BF", writer.Build());
    CBigFile archive(16);
    ASSERT_EQ(archive.Init(CBigFileTree::kLibraryVersion), 1);
    ASSERT_EQ(archive.OpenArchive(path.c_str(), 0), 1);

    MMIOINFO info{};
    // Plays the part of the multimedia system: it passes the same info block with each message, so
    // the procedure's state carries over from one call to the next.
    auto call = [&](UINT message, LPARAM a, LPARAM b) {
        return ArchiveIOProc(reinterpret_cast<LPSTR>(&info), message, a, b);
    };
    auto name = [](const char* text) { return reinterpret_cast<LPARAM>(text); };
    // Without an archive nothing opens.
    EXPECT_EQ(call(MMIOM_OPEN, name("C:\\sounds\\voice.TBFM+wav"), 0), MMIOERR_CANNOTOPEN);

    info.adwInfo[1] = reinterpret_cast<DWORD_PTR>(&archive);
    EXPECT_EQ(call(MMIOM_OPEN, name("C:\\sounds\\other.TBFM+wav"), 0), MMIOERR_CANNOTOPEN);
    EXPECT_EQ(call(MMIOM_OPEN, name("C:\\sounds\\voice.wav"), 0), MMIOERR_CANNOTOPEN);
    // Opens the entry "sounds\voice.wav": the drive is dropped and the ".TBFM+" form stands for
    // the plain extension. The same path with an ordinary ".wav" was refused above, as was an
    // entry the archive does not hold.
    ASSERT_EQ(call(MMIOM_OPEN, name("C:\\sounds\\voice.TBFM+wav"), 0), 0);
    EXPECT_NE(info.adwInfo[0], 0u);
    char bytes[32] = {};
    EXPECT_EQ(call(MMIOM_READ, reinterpret_cast<LPARAM>(bytes), 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "0123");
    EXPECT_EQ(info.lDiskOffset, 4);
    // Origin 1 counts from the current position, so 4 + 2 gives 6. The rejected origin 5 must
    // leave the position alone, since the next read continues at "6".
    EXPECT_EQ(call(MMIOM_SEEK, 2, 1), 6);
    EXPECT_EQ(info.lDiskOffset, 6);
    EXPECT_EQ(call(MMIOM_SEEK, 3, 5), -1);
    // The end of the entry: what is left, then nothing.
    EXPECT_EQ(call(MMIOM_READ, reinterpret_cast<LPARAM>(bytes), sizeof(bytes)), 4);
    EXPECT_EQ(std::string(bytes, 4), "6789");
    EXPECT_EQ(call(MMIOM_READ, reinterpret_cast<LPARAM>(bytes), sizeof(bytes)), 0);
    // Origin 0 counts from the start and also works after the end was reached. The write that
    // follows is refused because entries can only be read.
    EXPECT_EQ(call(MMIOM_SEEK, 1, 0), 1);
    EXPECT_EQ(call(MMIOM_WRITE, reinterpret_cast<LPARAM>(bytes), 1), -1);
    EXPECT_EQ(call(MMIOM_CLOSE, 0, 0), 0);
    // The first close let go of the entry, so a second one reports failure and a read finds
    // nothing open.
    EXPECT_EQ(call(MMIOM_CLOSE, 0, 0), 1);
    EXPECT_EQ(call(MMIOM_READ, reinterpret_cast<LPARAM>(bytes), 1), -1);
}

} // namespace
