/*
 * Drives the DirectSound layer through its public interfaces and compares the samples that come
 * out with values worked out by hand. The fixture selects the headless backend, creates one device
 * and owns a virtual clock; moving that clock is what makes the output render, so no test waits
 * for real time. The usual path is to fill a buffer through Lock and Unlock, play it, advance the
 * clock and read the captured 22050 Hz stereo. Devices, injected failures and captured sound are
 * process-wide state, so the fixture resets them around each test, and a test must release its
 * buffers before it returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"

namespace {

// The value only has to be non-null: SetCooperativeLevel refuses a null window, and these tests
// use the handle for nothing else.
HWND TestWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
}

// The interfaces have protected destructors, so a plain unique_ptr could not delete them. This
// deleter gives back one reference instead, and wrapping a raw pointer takes over the reference it
// came with, without adding another.
template <class T>
struct CReleaser {
    void operator()(T* object) const {
        if (object)
            object->Release();
    }
};
template <class T>
using ComPtr = std::unique_ptr<T, CReleaser<T>>;

// Derives the block align and byte rate from the other fields, so the format is consistent by
// construction. Mono 16-bit at 22050 Hz gives an align of 2 and 44100 bytes per second. Tests that
// need an inconsistent format change a field afterwards.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits = 16) {
    WORD align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// Each setter for volume, pan and frequency needs its own control flag at creation. A buffer made
// without them answers DSERR_CONTROLUNAVAIL, as the volume test shows with a DSBCAPS_STATIC
// buffer.
constexpr DWORD kAllControls = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_STATIC;

// Gives every frame a different value, so an output sample tells exactly which source frame it
// came from. With step 10, frame 0 is -15000 and frame 440 is -10600. The value must stay within
// 16 bits, which at step 10 allows indexes up to 4776.
std::vector<std::int16_t> Ramp(std::size_t count, int step = 10) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<int>(i) * step - 15000);
    return samples;
}

class DirectSoundTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use m_ds without checking
    // it. The backend is chosen and old test state cleared before the device is created, because
    // creation depends on both.
    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        IDirectSound* ds = nullptr;
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        m_ds.reset(ds);
        ASSERT_EQ(m_ds->SetCooperativeLevel(TestWindow(), DSSCL_PRIORITY), DS_OK);
        HostHeadlessAudioStartCapture();
    }

    // Runs after the test body has returned, when its local ComPtrs have already released their
    // buffers. The device goes next, so the final count of live buffers must be zero; anything
    // else means a test or the layer kept a reference.
    void TearDown() override {
        m_ds.reset();
        HostHeadlessAudioStopCapture();
        HostResetSoundTestState();
        EXPECT_EQ(HostLiveSoundBuffers(), 0u);
    }

    // The description takes a non-const format pointer, hence the local copy. A failed creation is
    // recorded but does not stop the caller, which then holds a null pointer.
    ComPtr<IDirectSoundBuffer> Create(const WAVEFORMATEX& format, DWORD bytes, DWORD flags = kAllControls) {
        WAVEFORMATEX f = format;
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), flags, bytes, 0, &f, {}};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(m_ds->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        return ComPtr<IDirectSoundBuffer>(buffer);
    }

    // Copies through both portions, so a range that wraps past the end is written correctly. The
    // assertions return from this helper only: the calling test goes on after a failure, though it
    // is marked as failed.
    static void Write(IDirectSoundBuffer* buffer, DWORD offset, const void* bytes, DWORD size) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(buffer->Lock(offset, size, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memcpy(p1, bytes, n1);
        // The second portion has no bytes and a null pointer when the range does not wrap, so it
        // must not be copied to.
        if (n2)
            std::memcpy(p2, static_cast<const BYTE*>(bytes) + n1, n2);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }

    // Sizes are in bytes and each mono sample takes two, so 441 samples make an 882-byte buffer
    // that lasts 20 ms at the default rate.
    ComPtr<IDirectSoundBuffer> CreateMono(const std::vector<std::int16_t>& samples, DWORD rate = 22050,
                                          DWORD flags = kAllControls) {
        auto buffer = Create(Pcm(1, rate), static_cast<DWORD>(samples.size() * 2), flags);
        Write(buffer.get(), 0, samples.data(), static_cast<DWORD>(samples.size() * 2));
        return buffer;
    }

    // Moves the clock and returns what the output played meanwhile.
    std::vector<std::int16_t> Advance(std::uint64_t ms) {
        // The first take throws away what was captured earlier, so the result covers this step
        // alone. It holds two values per frame: 20 ms gives 441 frames and 882 values. Fractions
        // of a frame carry over on the clock, so a first step of 10 ms (220.5 frames) gives 220
        // and the next one 221.
        HostHeadlessAudioTakeCapture();
        m_clock.AdvanceMs(ms);
        return HostHeadlessAudioTakeCapture();
    }

    // The position is in bytes, while the mixer counts frames, so tests on 16-bit mono buffers
    // multiply the expected frame by 2.
    static DWORD Cursor(IDirectSoundBuffer* buffer) {
        DWORD play = 0, write = 0;
        EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }

    static DWORD Status(IDirectSoundBuffer* buffer) {
        DWORD status = 0;
        EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
        return status;
    }

    // Declared before the device so that it is destroyed after it, since members go in reverse
    // order.
    CVirtualClockScope m_clock;
    ComPtr<IDirectSound> m_ds;
};

// Records whether the device has a GUID and copies its description. Returning TRUE keeps the
// enumeration going; FALSE would end it after the first device and make the counts wrong.
BOOL CountDevice(GUID* guid, LPCSTR description, LPCSTR, void* context) {
    auto* seen = static_cast<std::vector<std::pair<bool, std::string>>*>(context);
    seen->emplace_back(guid != nullptr, description);
    return TRUE;
}

// The default device is recognised by its null GUID. An unlisted GUID must fail and leave the out
// pointer null, and a cooperative level is refused both for a null window and for a value above
// DSSCL_WRITEPRIMARY (4).
TEST_F(DirectSoundTest, OnePrimaryDeviceWithoutHardwareBuffers) {
    std::vector<std::pair<bool, std::string>> seen;
    ASSERT_EQ(DirectSoundEnumerateA(&CountDevice, &seen), DS_OK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].first);
    EXPECT_EQ(seen[0].second, "Primary Sound Driver");

    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwMaxHwMixingAllBuffers, 0u);
    EXPECT_EQ(caps.dwMaxHwMixingStreamingBuffers, 0u);
    DWORD speakers = 0;
    ASSERT_EQ(m_ds->GetSpeakerConfig(&speakers), DS_OK);
    EXPECT_EQ(speakers, DSSPEAKER_STEREO);

    GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    IDirectSound* other = nullptr;
    EXPECT_EQ(DirectSoundCreate(&unknown, &other, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(m_ds->SetCooperativeLevel(nullptr, DSSCL_EXCLUSIVE), DSERR_INVALIDPARAM);
    EXPECT_EQ(m_ds->SetCooperativeLevel(TestWindow(), 5), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, TestsCanShapeTheDeviceList) {
    HostSoundDevice primary;
    primary.description = "first";
    HostSoundDevice broken;
    broken.hasGuid = true;
    broken.guid = GUID{7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    broken.description = "second";
    // Such a device is still enumerated, since listing does not try to open it; only
    // DirectSoundCreate reports the missing driver.
    broken.creatable = false;
    HostSetSoundDevices({primary, broken});
    HostSetSoundHardwareBuffers(16, 0);

    std::vector<std::pair<bool, std::string>> seen;
    ASSERT_EQ(DirectSoundEnumerateA(&CountDevice, &seen), DS_OK);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].first);
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate(&broken.guid, &ds, nullptr), DSERR_NODRIVER);
    // The device was created in SetUp, before the hardware counts were changed, so this also shows
    // that caps are read at the time of the call and not kept from creation.
    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    ASSERT_EQ(m_ds->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwMaxHwMixingAllBuffers, 16u);
    EXPECT_EQ(caps.dwMaxHwMixingStreamingBuffers, 0u);
}

TEST_F(DirectSoundTest, PrimaryBufferIsOneObjectAndTakesItsFormatAtPriorityLevel) {
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* a = nullptr;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &a, nullptr), DS_OK);
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    // Both calls returned the same object but each added a reference, so both pointers need an
    // owner; with only one, the primary buffer would still be alive in TearDown.
    ComPtr<IDirectSoundBuffer> first(a), second(b);
    EXPECT_EQ(a, b);

    WAVEFORMATEX format = Pcm(2, 22050);
    // SetUp chose the priority level, so the test first drops to normal to see the refusal. The
    // level is checked at each SetFormat call, not fixed when the primary buffer is created.
    ASSERT_EQ(m_ds->SetCooperativeLevel(TestWindow(), DSSCL_NORMAL), DS_OK);
    EXPECT_EQ(a->SetFormat(&format), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(m_ds->SetCooperativeLevel(TestWindow(), DSSCL_EXCLUSIVE), DS_OK);
    WAVEFORMATEX odd = format;
    // Two channels of 16 bits need an align of 4, so 3 contradicts the rest of the format.
    odd.nBlockAlign = 3;
    EXPECT_EQ(a->SetFormat(&odd), DSERR_BADFORMAT);
    ASSERT_EQ(a->SetFormat(&format), DS_OK);
    WAVEFORMATEX read{};
    ASSERT_EQ(a->GetFormat(&read, sizeof(read), nullptr), DS_OK);
    EXPECT_EQ(read.nSamplesPerSec, 22050u);
    EXPECT_EQ(read.nBlockAlign, 4);

    // The primary buffer accepts looping playback only.
    EXPECT_EQ(a->Play(0, 0, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(a->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(Status(a), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    void* p = nullptr;
    DWORD n = 0;
    // Even the exclusive level is not enough to lock the primary buffer.
    EXPECT_EQ(a->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_PRIOLEVELNEEDED);
}

TEST_F(DirectSoundTest, CreateSoundBufferRefusesBadDescriptions) {
    // Each row breaks one rule and keeps the rest valid, so the expected code can be tied to that
    // rule. The 120-byte sizes hold whole frames of the odd formats: 20 frames of 6 bytes for
    // three channels, 40 frames of 3 bytes for 24 bits.
    struct Case {
        const char* name;
        WAVEFORMATEX format;
        DWORD bytes;
        DWORD flags;
        HRESULT expected;
    };
    WAVEFORMATEX float32 = Pcm(1, 22050);
    float32.wFormatTag = 3;
    WAVEFORMATEX wrongRate = Pcm(1, 22050);
    // The right value would be 44100, that is 22050 frames of 2 bytes.
    wrongRate.nAvgBytesPerSec = 1;
    const Case cases[] = {
        {"too small", Pcm(1, 22050), 2, kAllControls, DSERR_INVALIDPARAM},
        {"too large", Pcm(1, 22050), DSBSIZE_MAX + 1, kAllControls, DSERR_INVALIDPARAM},
        {"not PCM", float32, 100, kAllControls, DSERR_BADFORMAT},
        {"three channels", Pcm(3, 22050), 120, kAllControls, DSERR_BADFORMAT},
        {"24 bits", Pcm(1, 22050, 24), 120, kAllControls, DSERR_BADFORMAT},
        {"rate too low", Pcm(1, 50), 100, kAllControls, DSERR_BADFORMAT},
        {"inconsistent rate", wrongRate, 100, kAllControls, DSERR_BADFORMAT},
        {"stereo 3D", Pcm(2, 22050), 100, DSBCAPS_CTRL3D, DSERR_INVALIDPARAM},
        {"hardware and software", Pcm(1, 22050), 100, DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE,
         DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX format = c.format;
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), c.flags, c.bytes, 0, &format, {}};
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(m_ds->CreateSoundBuffer(&desc, &buffer, nullptr), c.expected) << c.name;
        // A refused creation must not hand out an object, which the caller would otherwise have to
        // release.
        EXPECT_EQ(buffer, nullptr) << c.name;
    }
    DSBUFFERDESC noFormat{sizeof(DSBUFFERDESC), 0, 100, 0, nullptr, {}};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(m_ds->CreateSoundBuffer(&noFormat, &buffer, nullptr), DSERR_INVALIDPARAM);
    DSBUFFERDESC wrongSize = noFormat;
    wrongSize.dwSize = 20;
    EXPECT_EQ(m_ds->CreateSoundBuffer(&wrongSize, &buffer, nullptr), DSERR_INVALIDPARAM);
}

// The buffer holds 882 frames, 40 ms of sound. The first 20 ms play half of it and leave the
// cursor at frame 441, byte 882. The next 40 ms play the other 441 frames and then 441 frames of
// silence, after which the buffer is stopped and back at position 0.
TEST_F(DirectSoundTest, PlaysOnceThroughBothChannelsAndStopsAtTheEnd) {
    std::vector<std::int16_t> samples = Ramp(882);
    auto buffer = CreateMono(samples);
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);

    std::vector<std::int16_t> out = Advance(20); // 441 frames
    ASSERT_EQ(out.size(), 882u);
    for (std::size_t i = 0; i < 441; ++i) {
        ASSERT_EQ(out[2 * i], samples[i]) << i;
        ASSERT_EQ(out[2 * i + 1], samples[i]) << i;
    }
    EXPECT_EQ(Cursor(buffer.get()), 882u);
    EXPECT_EQ(Status(buffer.get()), DSBSTATUS_PLAYING);

    out = Advance(40);
    ASSERT_EQ(out.size(), 1764u);
    for (std::size_t i = 0; i < 441; ++i)
        ASSERT_EQ(out[2 * i], samples[441 + i]) << i;
    // Index 882 is the left value of output frame 441, the first one after the data has run out;
    // from there both channels are checked.
    for (std::size_t i = 882; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(Status(buffer.get()), 0u);
    EXPECT_EQ(Cursor(buffer.get()), 0u);
}

TEST_F(DirectSoundTest, LoopsUntilStoppedAndStopKeepsThePosition) {
    std::vector<std::int16_t> samples = Ramp(441);
    auto buffer = CreateMono(samples);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    std::vector<std::int16_t> out = Advance(50); // 1102.5 frames
    ASSERT_EQ(out.size(), 2 * 1102u);
    for (std::size_t i = 0; i < 1102; ++i)
        ASSERT_EQ(out[2 * i], samples[i % 441]) << i;
    EXPECT_EQ(Status(buffer.get()), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    DWORD cursor = Cursor(buffer.get());
    // After 1102 frames the loop has gone round twice (882 frames) and stands at frame 220, which
    // is byte 440.
    EXPECT_EQ(cursor, (1102u % 441u) * 2);

    ASSERT_EQ(buffer->Stop(), DS_OK);
    out = Advance(20);
    for (std::int16_t s : out)
        ASSERT_EQ(s, 0);
    EXPECT_EQ(Cursor(buffer.get()), cursor);

    // Playing again goes on from the kept position, here once to the end.
    ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
    out = Advance(20);
    // With the cursor at frame 220, source frames 220 to 440 remain. They fill output frames 0 to
    // 220, so output frame 221 is the first silent one.
    std::size_t first = cursor / 2;
    EXPECT_EQ(out[0], samples[first]);
    EXPECT_EQ(out[2 * (440 - first)], samples[440]);
    EXPECT_EQ(out[2 * (441 - first)], 0);
    EXPECT_EQ(Status(buffer.get()), 0u);

    ASSERT_EQ(buffer->SetCurrentPosition(100), DS_OK);
    EXPECT_EQ(Cursor(buffer.get()), 100u);
    // Positions run from 0 to one less than the size, so the size itself, 882, is already out of
    // range.
    EXPECT_EQ(buffer->SetCurrentPosition(882), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, VolumeAndPanAttenuateEachChannel) {
    // The factors follow from hundredths of a decibel: -602 gives 10^(-602/2000), about 0.5, and
    // -2000 gives 0.1, while -10000 is cut to full silence. Pan lowers only the opposite channel
    // and multiplies with the volume, so volume -602 with pan -602 leaves 0.5 on the left and 0.25
    // on the right.
    struct Case {
        LONG volume;
        LONG pan;
        double left;
        double right;
    };
    const Case cases[] = {
        {0, 0, 1.0, 1.0},      {-602, 0, 0.5, 0.5},   {-2000, 0, 0.1, 0.1},
        {-10000, 0, 0.0, 0.0}, {0, -10000, 1.0, 0.0}, {0, 10000, 0.0, 1.0},
        {0, -602, 1.0, 0.5},   {0, 602, 0.5, 1.0},    {-602, -602, 0.5, 0.25},
    };
    std::vector<std::int16_t> samples(441, 20000);
    auto buffer = CreateMono(samples);
    for (const Case& c : cases) {
        ASSERT_EQ(buffer->SetVolume(c.volume), DS_OK);
        ASSERT_EQ(buffer->SetPan(c.pan), DS_OK);
        ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        std::vector<std::int16_t> out = Advance(10);
        ASSERT_GE(out.size(), 2u);
        // The gains are rounded to 16 fractional bits and the products cut to integers, so the
        // result may be slightly off the exact figure.
        EXPECT_NEAR(out[0], 20000 * c.left, 2.0) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1], 20000 * c.right, 2.0) << c.volume << " " << c.pan;
        // Starts from 1, which no row uses, so a getter that wrote nothing would be noticed.
        LONG volume = 1, pan = 1;
        ASSERT_EQ(buffer->GetVolume(&volume), DS_OK);
        ASSERT_EQ(buffer->GetPan(&pan), DS_OK);
        EXPECT_EQ(volume, c.volume);
        EXPECT_EQ(pan, c.pan);
        ASSERT_EQ(buffer->Stop(), DS_OK);
    }
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetPan(10001), DSERR_INVALIDPARAM);

    auto plain = CreateMono(samples, 22050, DSBCAPS_STATIC);
    // The requested values equal the current ones, yet the calls fail: the missing control flag
    // decides, not whether anything would change.
    EXPECT_EQ(plain->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
}

TEST_F(DirectSoundTest, EveryFormatReachesBothChannels) {
    // The frames are raw little-endian bytes: 0x10 0x27 is 0x2710, or 10000, and 0xF0 0xD8 is
    // -10000. 8-bit samples are unsigned around 128 and scaled by 256, so 0xC0 gives (192 - 128) *
    // 256 = 16384. Mono must appear on both sides, stereo must not be swapped.
    struct Case {
        WORD channels;
        WORD bits;
        std::vector<BYTE> frame;
        std::int16_t left;
        std::int16_t right;
    };
    const Case cases[] = {
        {1, 16, {0x10, 0x27}, 10000, 10000},
        {2, 16, {0x10, 0x27, 0xF0, 0xD8}, 10000, -10000},
        {1, 8, {0xC0}, 64 * 256, 64 * 256},
        {2, 8, {0xFF, 0x00}, 127 * 256, -128 * 256},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> data;
        for (int i = 0; i < 441; ++i)
            data.insert(data.end(), c.frame.begin(), c.frame.end());
        auto buffer = Create(Pcm(c.channels, 22050, c.bits), static_cast<DWORD>(data.size()));
        Write(buffer.get(), 0, data.data(), static_cast<DWORD>(data.size()));
        ASSERT_EQ(buffer->Play(0, 0, 0), DS_OK);
        std::vector<std::int16_t> out = Advance(10);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0], c.left) << c.channels << "x" << c.bits;
        EXPECT_EQ(out[1], c.right) << c.channels << "x" << c.bits;
        // Plays out the 221 frames still left, so the next case starts with the buffer finished.
        Advance(20);
    }
}

TEST_F(DirectSoundTest, FrequencyResamplesAndMovesTheCursorAtItsRate) {
    std::vector<std::int16_t> samples = Ramp(441, 40);
    auto buffer = CreateMono(samples, 11025);
    DWORD frequency = 0;
    ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 11025u);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    // Half the mix rate: each source frame lasts two output frames, the second halfway to the next.
    std::vector<std::int16_t> out = Advance(20);
    // The ramp step of 40 is even, so the midpoint is exact: frames -15000 and -14960 give -14980
    // between them. Stopping at 200 keeps well clear of the loop's seam, where the last frame is
    // blended with the first.
    for (std::size_t k = 0; k < 200; ++k) {
        ASSERT_EQ(out[4 * k], samples[k]) << k;
        ASSERT_EQ(out[4 * k + 2], (samples[k] + samples[k + 1]) / 2) << k;
    }
    EXPECT_EQ(Cursor(buffer.get()), 220u * 2); // 441 output frames advance 220.5 source frames

    // The cursor stood at 220.5 frames. Setting the position has to drop the half frame as well,
    // else the first output sample would lie between two source frames and not equal samples[0].
    ASSERT_EQ(buffer->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(buffer->SetFrequency(44100), DS_OK);
    out = Advance(20);
    for (std::size_t k = 0; k < 200; ++k)
        ASSERT_EQ(out[2 * k], samples[2 * k]) << k;
    // At twice the mix rate, 441 output frames use 882 source frames, exactly two passes, so the
    // cursor is back at 0.
    EXPECT_EQ(Cursor(buffer.get()), (882u % 441u) * 2);

    // Zero is not a rate but a request for the rate of the buffer's own format. Other values must
    // lie between 100 and 100000.
    ASSERT_EQ(buffer->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    ASSERT_EQ(buffer->GetFrequency(&frequency), DS_OK);
    EXPECT_EQ(frequency, 11025u);
    EXPECT_EQ(buffer->SetFrequency(50), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(100001), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, BuffersAreSummedAndTheSumIsClipped) {
    auto a = CreateMono(std::vector<std::int16_t>(441, 1000));
    auto b = CreateMono(std::vector<std::int16_t>(441, -3000));
    auto loudA = CreateMono(std::vector<std::int16_t>(441, 30000));
    auto loudB = CreateMono(std::vector<std::int16_t>(441, 30000));
    ASSERT_EQ(a->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    std::vector<std::int16_t> out = Advance(10);
    EXPECT_EQ(out[0], -2000);
    EXPECT_EQ(out[1], -2000);
    // Lets the two quiet buffers run out (20 ms each), so only the loud pair is in the next sum:
    // 60000, which is limited to 32767 rather than wrapping to a negative value.
    Advance(20);
    ASSERT_EQ(loudA->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(loudB->Play(0, 0, 0), DS_OK);
    out = Advance(10);
    EXPECT_EQ(out[0], 32767);
}

TEST_F(DirectSoundTest, LockHandsOutTheTwoPortionsOfAWrap) {
    auto buffer = Create(Pcm(1, 22050), 100);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // Forty bytes from offset 80 of a 100-byte buffer are bytes 80 to 99 and then 0 to 19.
    ASSERT_EQ(buffer->Lock(80, 40, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 20u);
    EXPECT_EQ(n2, 20u);
    ASSERT_NE(p2, nullptr);
    std::memset(p1, 0x11, n1);
    std::memset(p2, 0x22, n2);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    // With DSBLOCK_ENTIREBUFFER the byte count is ignored, so 0 is accepted here, while the same
    // count without the flag is refused at the end of the test.
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    ASSERT_EQ(n1, 100u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    const BYTE* whole = static_cast<const BYTE*>(p1);
    EXPECT_EQ(whole[0], 0x22);
    EXPECT_EQ(whole[19], 0x22);
    EXPECT_EQ(whole[20], 0);
    EXPECT_EQ(whole[79], 0);
    EXPECT_EQ(whole[80], 0x11);
    EXPECT_EQ(whole[99], 0x11);
    // Only the bytes that Unlock reports as written are kept.
    std::memset(p1, 0x33, 100);
    // The caller filled all 100 bytes but reports 10. The later locks find 0x11 still at byte 90
    // and 0x33 up to byte 9, so the unreported bytes were dropped.
    ASSERT_EQ(buffer->Unlock(p1, 10, nullptr, 0), DS_OK);

    // Without room for a second portion the lock stops at the end.
    ASSERT_EQ(buffer->Lock(90, 40, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(n1, 10u);
    EXPECT_EQ(static_cast<const BYTE*>(p1)[0], 0x11);
    BYTE elsewhere = 0;
    // A pointer that Lock did not hand out is refused and the lock stays open, so the right Unlock
    // still works after it. Once closed, a second Unlock of the same range fails.
    EXPECT_EQ(buffer->Unlock(&elsewhere, 1, nullptr, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Unlock(p1, n1, nullptr, 0), DSERR_INVALIDPARAM);

    ASSERT_EQ(buffer->Lock(0, 10, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(static_cast<const BYTE*>(p1)[9], 0x33);
    EXPECT_EQ(static_cast<const BYTE*>(p1)[0], 0x33);
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    EXPECT_EQ(buffer->Lock(100, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(0, 101, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
}

TEST_F(DirectSoundTest, RefillingBehindThePlayCursorReachesTheNextLoop) {
    std::vector<std::int16_t> samples(441, 100);
    auto buffer = CreateMono(samples);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Advance(10); // cursor at frame 220
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The two flags together give the whole buffer starting at the write cursor, here byte 440.
    // The first portion is the 442 bytes still to be played, the second the 440 bytes already
    // heard.
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 882u - 440u);
    EXPECT_EQ(n2, 440u);
    // Refill only the part already played.
    std::vector<std::int16_t> fresh(220, -100);
    std::memcpy(p2, fresh.data(), 440);
    // A count of 0 for the first portion leaves the unplayed data as it was; only the second
    // portion is written back.
    ASSERT_EQ(buffer->Unlock(p1, 0, p2, n2), DS_OK);
    std::vector<std::int16_t> out = Advance(20); // frames 220..440, then 0..219 of the next pass
    EXPECT_EQ(out[0], 100);
    // Source frames 220 to 440 take output frames 0 to 220. Frame 221 is source frame 0 of the
    // next pass, the first refilled one, and frame 440 is source frame 219, the last.
    EXPECT_EQ(out[2 * 220], 100);
    EXPECT_EQ(out[2 * 221], -100);
    EXPECT_EQ(out[2 * 440], -100);
}

TEST_F(DirectSoundTest, DuplicateSharesTheDataWithItsOwnCursor) {
    std::vector<std::int16_t> samples = Ramp(441);
    auto original = CreateMono(samples);
    IDirectSoundBuffer* raw = nullptr;
    ASSERT_EQ(m_ds->DuplicateSoundBuffer(original.get(), &raw), DS_OK);
    ComPtr<IDirectSoundBuffer> duplicate(raw);
    ASSERT_NE(raw, original.get());

    DSBCAPS caps{};
    caps.dwSize = sizeof(DSBCAPS);
    ASSERT_EQ(duplicate->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, 882u);
    EXPECT_EQ(Status(duplicate.get()), 0u);

    ASSERT_EQ(original->Play(0, 0, 0), DS_OK);
    Advance(10);
    ASSERT_EQ(duplicate->Play(0, 0, 0), DS_OK);
    std::vector<std::int16_t> out = Advance(5); // 110 frames
    EXPECT_EQ(Cursor(duplicate.get()), 110u * 2);
    EXPECT_EQ(Cursor(original.get()), 330u * 2);
    // The original is at frame 220 (-12800) as the duplicate starts at frame 0 (-15000). Their
    // sum, -27800, is still inside the 16-bit range, so clipping does not hide an error.
    EXPECT_EQ(out[0], samples[220] + samples[0]);

    // A write through the original is heard through the duplicate.
    ASSERT_EQ(original->Stop(), DS_OK);
    std::vector<std::int16_t> fresh(100, 7);
    Write(original.get(), 2 * 200, fresh.data(), 200);
    ASSERT_EQ(duplicate->SetCurrentPosition(2 * 200), DS_OK);
    out = Advance(2);
    EXPECT_EQ(out[0], 7);

    IDirectSoundBuffer* none = nullptr;
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    ComPtr<IDirectSoundBuffer> primaryOwner(primary);
    EXPECT_EQ(m_ds->DuplicateSoundBuffer(primary, &none), DSERR_INVALIDCALL);
}

TEST_F(DirectSoundTest, LostBuffersRefuseLockAndPlayUntilRestored) {
    auto buffer = CreateMono(Ramp(441));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    HostLoseSoundBuffers();
    // Losing a buffer clears its playing and looping bits, so the lost bit is the only one left.
    EXPECT_EQ(Status(buffer.get()), DSBSTATUS_BUFFERLOST);
    void* p = nullptr;
    DWORD n = 0;
    EXPECT_EQ(buffer->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_BUFFERLOST);
    ASSERT_EQ(buffer->Restore(), DS_OK);
    ASSERT_EQ(buffer->Lock(0, 4, &p, &n, nullptr, nullptr, 0), DS_OK);
    ASSERT_EQ(buffer->Unlock(p, n, nullptr, 0), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
}

TEST_F(DirectSoundTest, ThreeDInterfacesKeepParametersAndPropertySetsAreOptional) {
    // The listener belongs to the primary buffer and is asked for on one created with
    // DSBCAPS_CTRL3D.
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(m_ds->CreateSoundBuffer(&desc, &primary, nullptr), DS_OK);
    ComPtr<IDirectSoundBuffer> primaryOwner(primary);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)),
              DS_OK);
    ComPtr<IDirectSound3DListener> listenerOwner(listener);
    DS3DLISTENER parameters{};
    parameters.dwSize = sizeof(DS3DLISTENER);
    parameters.vOrientFront = {0, 0, 1};
    parameters.flRolloffFactor = 2.0f;
    ASSERT_EQ(listener->SetAllParameters(&parameters, DS3D_IMMEDIATE), DS_OK);
    DS3DLISTENER read{};
    read.dwSize = sizeof(DS3DLISTENER);
    ASSERT_EQ(listener->GetAllParameters(&read), DS_OK);
    EXPECT_EQ(read.flRolloffFactor, 2.0f);

    auto flat = CreateMono(Ramp(100));
    void* object = nullptr;
    // Without DSBCAPS_CTRL3D there is no 3D interface, and the failed query must leave a null
    // pointer behind.
    EXPECT_EQ(flat->QueryInterface(IID_IDirectSound3DBuffer, &object), DSERR_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    auto spatial = CreateMono(Ramp(100), 22050, kAllControls | DSBCAPS_CTRL3D);
    IDirectSound3DBuffer* buffer3d = nullptr;
    ASSERT_EQ(spatial->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&buffer3d)), DS_OK);
    ComPtr<IDirectSound3DBuffer> buffer3dOwner(buffer3d);
    ASSERT_EQ(buffer3d->SetPosition(1, 2, 3, DS3D_IMMEDIATE), DS_OK);
    HostSoundVector position{};
    ASSERT_EQ(buffer3d->GetPosition(&position), DS_OK);
    EXPECT_EQ(position.z, 3.0f);
    EXPECT_EQ(spatial->QueryInterface(IID_IKsPropertySet, &object), DSERR_NOINTERFACE);

    // The switch works on buffers that already exist: the same 3D buffer that refused the property
    // set just before now gives it out.
    HostSetSoundPropertySets(true);
    IKsPropertySet* properties = nullptr;
    ASSERT_EQ(buffer3d->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)), DS_OK);
    ComPtr<IKsPropertySet> propertiesOwner(properties);
    ULONG support = 0;
    // The listener's reverb set is reached through a buffer's property set object, not through the
    // listener.
    ASSERT_EQ(properties->QuerySupport(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ALL, &support),
              DS_OK);
    EXPECT_EQ(support, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET);
    EAX_REVERBPROPERTIES reverb{2, 0.5f, 1.0f, 0.25f};
    ASSERT_EQ(properties->Set(DSPROPSETID_EAX_ReverbProperties, DSPROPERTY_EAX_ALL, nullptr, 0, &reverb,
                              sizeof(reverb)),
              DS_OK);
    // The write is logged with its set and its 16 bytes of data, which lets a test see reverb
    // changes that never reach the mix.
    std::vector<HostPropertySetWrite> writes = HostSoundPropertySetWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].data.size(), sizeof(reverb));
    EXPECT_TRUE(writes[0].set == DSPROPSETID_EAX_ReverbProperties);
}

TEST_F(DirectSoundTest, AnInjectedFailureFailsOnlyTheCallsAskedFor) {
    auto buffer = CreateMono(Ramp(100));
    // A failure is used up by the call it hits, so the next Play succeeds. The count of 2 below
    // makes two GetStatus calls fail and the third go through.
    HostFailSoundCall(HostSoundCall::Play, DSERR_GENERIC);
    EXPECT_EQ(buffer->Play(0, 0, 0), DSERR_GENERIC);
    EXPECT_EQ(buffer->Play(0, 0, 0), DS_OK);
    HostFailSoundCall(HostSoundCall::GetStatus, DSERR_INVALIDCALL, 2);
    DWORD status = 0;
    EXPECT_EQ(buffer->GetStatus(&status), DSERR_INVALIDCALL);
    EXPECT_EQ(buffer->GetStatus(&status), DSERR_INVALIDCALL);
    EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
}

TEST_F(DirectSoundTest, EveryDirectSoundObjectIsMixedIntoTheOneOutput) {
    // A second object, as a cinematic's renderer makes beside the game's.
    IDirectSound* second = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &second, nullptr), DS_OK);
    ComPtr<IDirectSound> other(second);
    const std::vector<std::int16_t> low(441, 1000), high(441, 300);
    WAVEFORMATEX format = Pcm(1, 22050);
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kAllControls, 882, 0, &format, {}};
    IDirectSoundBuffer* created = nullptr;
    // The second object never had SetCooperativeLevel called on it; creating and playing a
    // secondary buffer works without it.
    ASSERT_EQ(other->CreateSoundBuffer(&desc, &created, nullptr), DS_OK);
    ComPtr<IDirectSoundBuffer> theirs(created);
    Write(theirs.get(), 0, high.data(), 882);
    auto ours = CreateMono(low);
    ASSERT_EQ(ours->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(theirs->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

    // Both loops are constant, so every value on either channel must be 1000 + 300, whichever
    // object owns the buffer.
    std::vector<std::int16_t> out = Advance(20);
    ASSERT_EQ(out.size(), 882u);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 1300) << i;

    // Releasing one object silences its buffers only.
    const DWORD cursor = Cursor(theirs.get());
    // The buffer outlives its object and stays a valid pointer. It is no longer mixed, so its
    // cursor stands still while the first object's buffer plays on at 1000.
    other.reset();
    out = Advance(20);
    ASSERT_EQ(out.size(), 882u);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 1000) << i;
    EXPECT_EQ(Cursor(theirs.get()), cursor);
}

TEST_F(DirectSoundTest, ReleasingTheDeviceSilencesItsBuffers) {
    auto buffer = CreateMono(Ramp(441));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Advance(10);
    DWORD cursor = Cursor(buffer.get());
    m_ds.reset();
    // This was the last device, so the output is closed and captures nothing at all: an empty
    // result, not a run of zeros.
    EXPECT_TRUE(Advance(10).empty());
    EXPECT_EQ(Cursor(buffer.get()), cursor);
    // Played again, the buffer that outlived its object opens no output: none would be left to close it.
    ASSERT_EQ(buffer->Stop(), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(Advance(10).empty());
    EXPECT_EQ(Cursor(buffer.get()), cursor);
    ASSERT_EQ(buffer->Stop(), DS_OK);
}

} // namespace
