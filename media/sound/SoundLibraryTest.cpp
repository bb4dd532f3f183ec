/*
 * Drives CSoundLibrary through device enumeration, selection, loading, playing and release on a
 * headless host, so neither a sound card nor real time is involved. A test feeds PCM through three
 * callbacks into a SoundRecord, plays it, moves the virtual clock and compares the captured output
 * or the buffer records with worked-out numbers. Init comes first and SelectDevice before a play,
 * while LoadSound already works without a device. Refused calls return 0 or null and are checked
 * through the last error code and its detail. Host failures are set up just before the call that
 * should meet them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "host/DebugOutput.h"
#include "host/DirectSound.h"
#include "host/MessageBox.h"
#include "host/Process.h"
#include "host/Version.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/SoundLibrary.h"

namespace {

// The 0x02 part has to stay: SelectDevice refuses 0xC0 by itself, as it refuses 0x00 and 0x03.
constexpr DWORD kGameDeviceFlags = 0xC2;

// The value only has to be non-null, since SelectDevice refuses a null window with detail 1.
// Nothing here uses it as a real window.
HWND TestWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x5678));
}

// A sound's PCM and what its callbacks were asked.
struct CPcmSource {
    // Has to stay the first member: tests write CPcmSource{Ramp(441)}, which fills this one and
    // leaves the rest at their defaults.
    std::vector<std::int16_t> samples;
    // At 22050 Hz in mono, 441 samples last 20 ms and take 882 bytes. Most durations and byte
    // counts in the tests come from this.
    DWORD rate = 22050;
    DWORD channels = 1;
    bool failOpen = false;
    bool failRead = false;
    // The three counters go up even when the callback then reports failure, so a test can tell a
    // refused call from one that was not made.
    int opens = 0;
    int reads = 0;
    int closes = 0;
};

// Reports the size in bytes, two for each sample whatever the channel count: 441 samples give 882.
// On failure it returns 0 before any of the outputs is written.
int OpenPcm(const char*, DWORD* bytes, DWORD* rate, DWORD* bits, DWORD* channels, void* user) {
    auto* source = static_cast<CPcmSource*>(user);
    ++source->opens;
    if (source->failOpen)
        return 0;
    *bytes = static_cast<DWORD>(source->samples.size() * 2);
    *rate = source->rate;
    *bits = 16;
    *channels = source->channels;
    return 1;
}

// Keeps no read position and copies from the first sample on each call, so it suits a library that
// asks for the whole sound at once. A request larger than the source copies what there is and
// leaves the rest of the destination as it was.
int ReadPcm(void* destination, DWORD bytes, void* user) {
    auto* source = static_cast<CPcmSource*>(user);
    ++source->reads;
    if (source->failRead)
        return 0;
    std::memcpy(destination, source->samples.data(),
                std::min<std::size_t>(bytes, source->samples.size() * 2));
    return 1;
}

int ClosePcm(void* user) {
    ++static_cast<CPcmSource*>(user)->closes;
    return 1;
}

// Equal samples make mixing visible as a sum: two buffers of 1000 playing together give 2000,
// whatever their positions are.
std::vector<std::int16_t> Constant(std::size_t count, std::int16_t value) {
    return std::vector<std::int16_t>(count, value);
}

// Each sample holds its own index, so an output value tells which frame is being played. The wrap
// at 20000 keeps values inside 16 bits: index 19999 holds 19999 and index 20000 holds 0 again.
std::vector<std::int16_t> Ramp(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(i % 20000);
    return samples;
}

// SetUp resets the host before the test body runs, so a test that needs other devices, hardware
// buffer counts or file versions sets them in its body, ahead of the Init or Start that reads
// them.
class SoundLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        HostResetFileVersions();
        HostHeadlessAudioStartCapture();
    }

    void TearDown() override {
        m_library.Shutdown();
        // An empty function removes the handler a test has installed, so it does not stay in place
        // for the next one.
        HostSetDebugOutputSink({});
        HostSetMessageBoxResponder({});
        HostHeadlessAudioStopCapture();
        HostResetSoundTestState();
        HostResetFileVersions();
        EXPECT_EQ(HostLiveSoundBuffers(), 0u);
    }

    // ASSERT leaves only the function it stands in, and that function must return void. If
    // selection fails here, the test is marked as failed but its body still goes on.
    void Start(DWORD flags = kGameDeviceFlags) {
        ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
        ASSERT_EQ(m_library.SelectDevice(TestWindow(), m_library.GetDevice(0), flags), 1)
            << m_library.GetLastError();
    }

    // The source is handed over by address as the user value. With kSoundOnDemand the callbacks
    // run again at a later play, so the source has to live as long as the sound can be played.
    void Load(SoundRecord& sound, CPcmSource& source, const char* name = "sound", DWORD flags = 0) {
        ASSERT_EQ(m_library.LoadSound(name, &sound, &OpenPcm, &ReadPcm, &ClosePcm, &source, flags), 1)
            << m_library.GetLastError();
    }

    // The first take throws away what was captured before, so the result covers just these
    // milliseconds. Output is interleaved stereo at 22050 frames a second: frame i has its left
    // sample at 2 * i and its right one at 2 * i + 1, and 20 ms give 441 frames.
    std::vector<std::int16_t> Advance(std::uint64_t ms) {
        HostHeadlessAudioTakeCapture();
        m_clock.AdvanceMs(ms);
        return HostHeadlessAudioTakeCapture();
    }

    // Entries of the table can be null, so its size is only the bound for the walk and not the
    // number of live buffers.
    int LiveRecords() const {
        int count = 0;
        for (int i = 0; i < m_library.GetBufferTableSize(); ++i)
            count += m_library.GetBufferRecord(i) != nullptr;
        return count;
    }

    // The detail depends on the code. For a bad argument it is mostly the number of that argument,
    // for a failed DirectSound call it is the HRESULT, which is why both are compared.
    void ExpectError(int code, int detail) {
        EXPECT_EQ(m_library.GetLastError(), code);
        EXPECT_EQ(m_library.GetLastErrorDetail(), detail);
    }

    // Declared before the library, so it is constructed first and destroyed last: the virtual
    // clock is in place for the whole life of m_library.
    CVirtualClockScope m_clock;
    CSoundLibrary m_library;
};

TEST_F(SoundLibraryTest, InitWarnsAboutAnotherHeaderVersionAndGoesOn) {
    // Holds the caption first and the text second, the reverse of the order in which the responder
    // receives them.
    std::vector<std::pair<std::string, std::string>> boxes;
    HostSetMessageBoxResponder(
        [&](HWND owner, const std::string& text, const std::string& caption, UINT type) {
            EXPECT_EQ(owner, nullptr);
            EXPECT_EQ(type, MB_OK);
            boxes.emplace_back(caption, text);
            return IDOK;
        });
    EXPECT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
    EXPECT_TRUE(boxes.empty());
    // This is a second Init with no Shutdown between. The device count of 1 at the end shows that
    // the list is rebuilt and not appended to. The mismatch costs a message box but Init still
    // returns 1.
    EXPECT_EQ(m_library.Init(109000, false), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "WARNING...");
    EXPECT_EQ(boxes[0].second,
              "TARNSND.H reports to be at version 109027\nand LIBRARY indicates version 109000.\n"
              "Check out for updated library\nat technical direction offices.");
    EXPECT_EQ(m_library.GetDeviceCount(), 1);
}

TEST_F(SoundLibraryTest, InitWithTheDirectXCheckNeedsDirectSoundFourFive) {
    struct Case {
        const char* version;
        int result;
        int code;
        int detail;
    };
    // The limit is 4.05, compared by major number and then by minor. 5.0 passes although its minor
    // is below 5, and 3.9 fails although its minor is above. The detail is the minor number when
    // that decides (4.03 gives 3) and 0 when the major does. A lone "4" cannot be compared at all
    // and has an error code of its own.
    const Case cases[] = {
        {"4.07.00.0700", 1, 0, 0},
        {"4.05", 1, 0, 0},
        {"5.0", 1, 0, 0},
        {"4.03.00.1096", 0, kSoundErrorDirectXTooOld, 3},
        {"3.9", 0, kSoundErrorDirectXTooOld, 0},
        {"4", 0, kSoundErrorVersionText, 1},
        {"", 0, kSoundErrorNoVersionResource, 0},
    };
    // The passing cases run before the failing ones, so their expected code of 0 does not depend
    // on whether a successful Init clears an older error.
    for (const Case& c : cases) {
        HostSetFileVersion("dsound.dll", c.version);
        EXPECT_EQ(m_library.Init(kSoundLibraryVersion, true), c.result) << c.version;
        EXPECT_EQ(m_library.GetLastError(), c.code) << c.version;
        EXPECT_EQ(m_library.GetLastErrorDetail(), c.detail) << c.version;
    }
    HostResetFileVersions();
    ASSERT_EQ(m_library.Init(kSoundLibraryVersion, true), 1);
    EXPECT_EQ(m_library.GetDirectSoundVersionText(), "4.07.00.0700");
    // The parts are read as decimal numbers despite their leading zeros: "0700" is 700, where an
    // octal reading would give 448.
    EXPECT_EQ(m_library.GetDirectSoundVersion(), (std::array<int, 4>{4, 7, 0, 700}));
    // The game does not check: a missing resource does not matter then.
    HostSetFileVersion("dsound.dll", "");
    EXPECT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
}

TEST_F(SoundLibraryTest, EnumerationDropsDevicesThatCannotBeCreated) {
    HostSoundDevice primary;
    primary.description = "Primary";
    HostSoundDevice broken;
    broken.hasGuid = true;
    broken.guid = GUID{2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    broken.description = "Broken";
    broken.creatable = false;
    // Copied from the broken device to take over its GUID, of which only Data1 changes. That one
    // field then tells the two apart, and the check on Data1 below relies on it.
    HostSoundDevice card = broken;
    card.guid.Data1 = 3;
    card.description = "Card";
    card.module = "card.vxd";
    card.creatable = true;
    HostSetSoundDevices({primary, broken, card});
    std::string trace;
    HostSetDebugOutputSink([&](const std::string& text) { trace += text; });
    // Has to come before Init, because the skipped and found devices are traced while Init
    // enumerates.
    m_library.SetDebug(1);

    ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
    // Three devices go in and two stay. The list closes up over the dropped one, so the card moves
    // from place 2 to index 1, and index 2 is out of range and gives null.
    ASSERT_EQ(m_library.GetDeviceCount(), 2);
    SoundDeviceEntry* first = m_library.GetDevice(0);
    SoundDeviceEntry* second = m_library.GetDevice(1);
    EXPECT_EQ(first->tag, kDeviceEntryTag);
    // The primary device was given no GUID, and its entry shows this by a null pointer. Code that
    // reads the GUID of an entry has to allow for it.
    EXPECT_EQ(first->guid, nullptr);
    EXPECT_EQ(second->description, "Card");
    EXPECT_EQ(second->module, "card.vxd");
    ASSERT_NE(second->guid, nullptr);
    EXPECT_EQ(second->guid->Data1, 3u);
    ASSERT_NE(second->caps, nullptr);
    EXPECT_EQ(second->speakerConfig, DSSPEAKER_STEREO);
    EXPECT_EQ(m_library.GetDevice(2), nullptr);
    EXPECT_EQ(m_library.GetDevice(-1), nullptr);
    EXPECT_NE(trace.find("Skipping device 1 : Broken. Can't initializing it...\n"), std::string::npos);
    EXPECT_NE(trace.find("Found device Card, driver card.vxd, lpguid "), std::string::npos);

    // The selected device is the one whose GUID the entry carries.
    ASSERT_EQ(m_library.SelectDevice(TestWindow(), second, kGameDeviceFlags), 1);
}

TEST_F(SoundLibraryTest, EnumerationFailuresAreReportedOrRecorded) {
    // An injected failure is used up by the call it hits. The next Init in this test therefore
    // enumerates normally without any reset.
    HostFailSoundCall(HostSoundCall::Enumerate, DSERR_GENERIC);
    EXPECT_EQ(m_library.Init(kSoundLibraryVersion, false), 0);
    ExpectError(kSoundErrorEnumerate, DSERR_GENERIC);

    // Caps and speakers that cannot be read are recorded, and the device stays.
    HostFailSoundCall(HostSoundCall::DeviceCaps, DSERR_GENERIC);
    // Returns 1 and still leaves an error behind, so the last error alone does not tell whether
    // Init failed. The return value does, and caps has to be checked for null before use.
    EXPECT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
    ExpectError(kSoundErrorDeviceCaps, DSERR_GENERIC);
    EXPECT_EQ(m_library.GetDeviceCount(), 1);
    EXPECT_EQ(m_library.GetDevice(0)->caps, nullptr);
}

TEST_F(SoundLibraryTest, SelectDeviceChecksItsArgumentsAndFailsCleanly) {
    ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
    SoundDeviceEntry* device = m_library.GetDevice(0);
    // Exactly one of the two lowest bits has to be set: 0x00 and 0xC0 have neither and 0x03 has
    // both.
    for (DWORD flags : {0x00u, 0x03u, 0xC0u}) {
        EXPECT_EQ(m_library.SelectDevice(TestWindow(), device, flags), 0) << flags;
        ExpectError(kSoundErrorBadArgument, 0);
    }
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), nullptr, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorBadArgument, 0);
    SoundDeviceEntry forged;
    // A device entry is accepted by its tag and not merely for being non-null. A value other than
    // kDeviceEntryTag is refused just like a null pointer, with detail 0.
    forged.tag = 23;
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), &forged, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorBadArgument, 0);

    EXPECT_EQ(m_library.SelectDevice(nullptr, device, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorBadArgument, 1);
    // From here one step of the selection is made to fail at a time, and each has its own error
    // code with the HRESULT as detail. The same device is tried again right away, which works only
    // because a failed selection leaves no device selected. Otherwise the next call would give
    // kSoundErrorDeviceSelected.
    HostFailSoundCall(HostSoundCall::Create, DSERR_NODRIVER);
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), device, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorCreateDirectSound, DSERR_NODRIVER);
    HostFailSoundCall(HostSoundCall::CooperativeLevel, DSERR_GENERIC);
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), device, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorCooperativeLevel, DSERR_GENERIC);
    HostFailSoundCall(HostSoundCall::CreateSoundBuffer, DSERR_OUTOFMEMORY);
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), device, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorCreatePrimary, DSERR_OUTOFMEMORY);
    HostFailSoundCall(HostSoundCall::SetFormat, DSERR_BADFORMAT);
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), device, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorPrimaryFormat, DSERR_BADFORMAT);
    // Every failure gave back what it had made.
    EXPECT_EQ(HostLiveSoundBuffers(), 0u);

    ASSERT_EQ(m_library.SelectDevice(TestWindow(), device, kGameDeviceFlags), 1);
    EXPECT_EQ(m_library.GetDeviceFlags(), kGameDeviceFlags);
    EXPECT_FALSE(m_library.IsSoftwareBufferMode());
    // A selected device is not replaced, even by itself: ReleaseDevice has to come first. A second
    // release is an error as well, so the two calls go in pairs.
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), device, kGameDeviceFlags), 0);
    ExpectError(kSoundErrorDeviceSelected, 0);
    EXPECT_EQ(m_library.ReleaseDevice(), 1);
    EXPECT_EQ(m_library.ReleaseDevice(), 0);
    ExpectError(kSoundErrorNoDeviceSelected, 0);
}

TEST_F(SoundLibraryTest, SoftwareBufferModeFollowsTheHardwareCaps) {
    struct Case {
        DWORD all;
        DWORD streaming;
        bool software;
    };
    // Software mode needs a card that has hardware buffers but none for streaming, as with 16 and
    // 0. A card with no hardware buffers at all does not switch it on, nor does one with 4
    // streaming buffers.
    for (const Case& c : {Case{0, 0, false}, Case{16, 0, true}, Case{16, 4, false}}) {
        // Comes before Init, since the caps of the devices are read during enumeration.
        HostSetSoundHardwareBuffers(c.all, c.streaming);
        ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
        ASSERT_EQ(m_library.SelectDevice(TestWindow(), m_library.GetDevice(0), kGameDeviceFlags), 1);
        EXPECT_EQ(m_library.IsSoftwareBufferMode(), c.software) << c.all << "/" << c.streaming;
        ASSERT_EQ(m_library.ReleaseDevice(), 1);
    }
}

TEST_F(SoundLibraryTest, OperationsNeedADeviceAndRecordsWithTheirTags) {
    CPcmSource source{Constant(100, 1)};
    SoundRecord sound;
    ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
    Load(sound, source);
    BufferRecord buffer;
    // Given the right tag so that the missing device is the only reason left for SetBufferPan to
    // refuse it.
    buffer.tag = kBufferRecordTag;
    // The lambdas turn calls with different parameters into one shape. GetBufferForSound returns a
    // pointer, so it is mapped to 1 or 0 to fit the same check.
    const std::vector<std::pair<const char*, std::function<int()>>> needDevice = {
        {"Play2D", [&] { return m_library.Play2D(&sound, 2); }},
        {"FreeSound", [&] { return m_library.FreeSound(&sound); }},
        {"IsSoundPlaying", [&] { return m_library.IsSoundPlaying(&sound); }},
        {"StopSound", [&] { return m_library.StopSound(&sound); }},
        {"SetSoundVolume", [&] { return m_library.SetSoundVolume(&sound, 50); }},
        {"SetBufferPan", [&] { return m_library.SetBufferPan(&buffer, 0); }},
        {"CommitListener", [&] { return m_library.CommitListener(); }},
        {"GetBufferForSound", [&] { return m_library.GetBufferForSound(&sound, 2) ? 1 : 0; }},
    };
    for (const auto& [name, call] : needDevice) {
        EXPECT_EQ(call(), 0) << name;
        ExpectError(kSoundErrorNeedsDevice, 0);
    }

    ASSERT_EQ(m_library.SelectDevice(TestWindow(), m_library.GetDevice(0), kGameDeviceFlags), 1);
    SoundRecord blank;
    BufferRecord wrong;
    wrong.tag = 131;
    struct Case {
        const char* name;
        std::function<int()> call;
        int detail;
    };
    // The detail is the position of the refused argument, counted from 1: the record is 1 and the
    // volume 2, while LoadSound goes from 1 for the name to 5 for the close callback. Inserting a
    // parameter into one of these calls would shift the numbers.
    const Case cases[] = {
        {"Play2D blank", [&] { return m_library.Play2D(&blank, 2); }, 1},
        {"Play2D null", [&] { return m_library.Play2D(nullptr, 2); }, 1},
        {"SetBufferVolume wrong tag", [&] { return m_library.SetBufferVolume(&wrong, 50); }, 1},
        {"SetSoundVolume 101", [&] { return m_library.SetSoundVolume(&sound, 101); }, 2},
        {"SetSoundVolume -1", [&] { return m_library.SetSoundVolume(&sound, -1); }, 2},
        {"LoadSound no name",
         [&] { return m_library.LoadSound(nullptr, &blank, OpenPcm, ReadPcm, ClosePcm, &source, 0); }, 1},
        {"LoadSound no record",
         [&] { return m_library.LoadSound("x", nullptr, OpenPcm, ReadPcm, ClosePcm, &source, 0); }, 2},
        {"LoadSound no open",
         [&] { return m_library.LoadSound("x", &blank, nullptr, ReadPcm, ClosePcm, &source, 0); }, 3},
        {"LoadSound no read",
         [&] { return m_library.LoadSound("x", &blank, OpenPcm, nullptr, ClosePcm, &source, 0); }, 4},
        {"LoadSound no close",
         [&] { return m_library.LoadSound("x", &blank, OpenPcm, ReadPcm, nullptr, &source, 0); }, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 0) << c.name;
        EXPECT_EQ(m_library.GetLastError(), kSoundErrorBadArgument) << c.name;
        EXPECT_EQ(m_library.GetLastErrorDetail(), c.detail) << c.name;
    }
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    // GetLastInstance is the table index of the buffer that Play2D used last. It is the way from a
    // sound to the record of one particular play.
    BufferRecord* played = m_library.GetBufferRecord(m_library.GetLastInstance());
    ASSERT_NE(played, nullptr);
    // One step outside the pan range of -100 to 100. Both values also lie outside the volume range
    // of 0 to 100, so one loop serves for both setters.
    for (int value : {-101, 101}) {
        EXPECT_EQ(m_library.SetBufferPan(played, value), 0);
        ExpectError(kSoundErrorBadArgument, 2);
        EXPECT_EQ(m_library.SetBufferVolume(played, value), 0);
        ExpectError(kSoundErrorBadArgument, 2);
    }
    // Resuming is an error for a buffer that was not paused, even while it is playing. Detail 0
    // says that no DirectSound call failed.
    EXPECT_EQ(m_library.ResumeBuffer(played), 0);
    ExpectError(kSoundErrorResume, 0);
    // The device was selected with the game's flags and has no listener, so there is nothing to
    // commit.
    EXPECT_EQ(m_library.CommitListener(), 0);
    ExpectError(kSoundErrorNot3D, 0);
}

TEST_F(SoundLibraryTest, LoadSoundReadsOnceAndDescribesTheBuffer) {
    Start();
    CPcmSource source{Ramp(441)};
    source.channels = 1;
    SoundRecord sound;
    Load(sound, source);
    EXPECT_EQ(sound.tag, kSoundRecordTag);
    EXPECT_EQ(sound.name, "sound");
    // The stored data is 16 bytes longer than the 882 bytes of PCM, while the description gives
    // 882. The size of the vector is therefore not the size of the sound.
    EXPECT_EQ(sound.data.size(), 882u + 16u);
    EXPECT_EQ(sound.description.dwSize, sizeof(DSBUFFERDESC));
    EXPECT_EQ(sound.description.dwFlags, 0x100E2u);
    EXPECT_EQ(sound.description.dwBufferBytes, 882u);
    ASSERT_NE(sound.description.lpwfxFormat, nullptr);
    const WAVEFORMATEX& format = *sound.description.lpwfxFormat;
    EXPECT_EQ(format.wFormatTag, 1);
    EXPECT_EQ(format.nChannels, 1);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    // Follows from the other fields: 22050 frames a second of one 16-bit channel are 22050 x 2 =
    // 44100 bytes, and one frame is 2 bytes.
    EXPECT_EQ(format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(format.nBlockAlign, 2);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.cbSize, 18);
    EXPECT_EQ(source.opens, 1);
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(source.closes, 1);

    // Playing, even into new buffers, never calls the callbacks again.
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(source.opens, 1);
    EXPECT_EQ(source.reads, 1);
}

TEST_F(SoundLibraryTest, LoadSoundFailuresLeaveNoSound) {
    Start();
    CPcmSource unopenable{Ramp(10)};
    unopenable.failOpen = true;
    SoundRecord sound;
    EXPECT_EQ(m_library.LoadSound("a", &sound, OpenPcm, ReadPcm, ClosePcm, &unopenable, 0), 0);
    ExpectError(kSoundErrorOpenCallback, 0);
    EXPECT_EQ(sound.tag, 0);
    // A failed open is not followed by a close, so an open callback has to clean up after itself
    // before it returns 0.
    EXPECT_EQ(unopenable.closes, 0);

    CPcmSource unreadable{Ramp(10)};
    unreadable.failRead = true;
    EXPECT_EQ(m_library.LoadSound("b", &sound, OpenPcm, ReadPcm, ClosePcm, &unreadable, 0), 0);
    ExpectError(kSoundErrorReadCallback, 2);
    EXPECT_EQ(sound.tag, 0);
    EXPECT_EQ(sound.format, nullptr);
    EXPECT_TRUE(sound.name.empty());
    // Here the open had succeeded, so the close callback is called even though the read failed.
    // The record is emptied too, and playing it is refused as a bad first argument.
    EXPECT_EQ(unreadable.closes, 1);
    EXPECT_EQ(m_library.Play2D(&sound, 2), 0);
    ExpectError(kSoundErrorBadArgument, 1);
}

TEST_F(SoundLibraryTest, OnDemandSoundsAreReadForEachNewBufferAndNotKept) {
    Start();
    CPcmSource source{Ramp(441)};
    SoundRecord sound;
    Load(sound, source, "demand", kSoundOnDemand);
    EXPECT_EQ(source.opens, 1);
    // An on-demand load opens the source only to learn its size and format and closes it unread.
    // The PCM is fetched when a play needs a new buffer, with an open, a read and a close of its
    // own.
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(source.closes, 1);
    EXPECT_TRUE(sound.data.empty());
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(source.opens, 2);
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(source.closes, 2);
    EXPECT_TRUE(sound.data.empty());
    std::vector<std::int16_t> out = Advance(10);
    EXPECT_EQ(out[2 * 100], source.samples[100]);
    // A second buffer while the first plays reads once more; reusing an idle one does not.
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(source.reads, 2);
    // The first buffer has 10 of its 20 ms behind it and the second has just begun. After 30 ms
    // more both are idle and still hold their PCM, so the next play needs no read.
    Advance(30);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(source.reads, 2);
}

TEST_F(SoundLibraryTest, Play2DMixesTheSoundUntilItsEnd) {
    Start();
    CPcmSource source{Ramp(882)};
    SoundRecord sound;
    Load(sound, source);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(m_library.GetLastInstance(), 0);
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 1);
    // The sound lasts 40 ms. This returns the first 441 frames, which must match the source
    // exactly on both channels, since a play starts at full volume and in the centre.
    std::vector<std::int16_t> out = Advance(20);
    for (std::size_t i = 0; i < 441; ++i) {
        ASSERT_EQ(out[2 * i], source.samples[i]) << i;
        ASSERT_EQ(out[2 * i + 1], source.samples[i]) << i;
    }
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 1);
    Advance(20);
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 0);
    // A sound that has ended keeps its buffer for the next play, and its 882 x 2 bytes stay
    // counted. The looping play below reuses it, which is why one record is left at the end.
    EXPECT_EQ(m_library.GetBufferMemory(), 1764u);

    // A looping play goes on; StopSound ends it.
    ASSERT_EQ(m_library.Play2D(&sound, 2 | kBufferLooping), 1);
    Advance(100);
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 1);
    ASSERT_EQ(m_library.StopSound(&sound), 1);
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 0);
    EXPECT_EQ(LiveRecords(), 1);
}

TEST_F(SoundLibraryTest, PlayingASoundAgainWhileItPlaysStartsASecondBuffer) {
    Start();
    CPcmSource source{Constant(1323, 1000)}; // 60 ms
    SoundRecord sound;
    Load(sound, source);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    // The first play covers 0 to 60 ms and the second 20 to 80 ms. They overlap in the next 20 ms,
    // after 30 more at 70 ms only the second is left, and at 90 ms both are over.
    Advance(20);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(m_library.GetLastInstance(), 1);
    EXPECT_EQ(LiveRecords(), 2);
    EXPECT_EQ(sound.slotsInUse, 2);
    EXPECT_EQ(m_library.GetBufferMemory(), 2u * 2646u);
    std::vector<std::int16_t> out = Advance(20);
    EXPECT_EQ(out[0], 2000); // both sound together
    Advance(30);             // the first has ended, the second has not
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 1);
    Advance(20);
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 0);
    // Both idle: the next play reuses one, nothing new is made.
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(LiveRecords(), 2);
    EXPECT_EQ(m_library.GetBufferMemory(), 2u * 2646u);
}

TEST_F(SoundLibraryTest, DuplicatesInSoftwareBufferModeShareDataAndCountNothing) {
    // Has to come before Start: 16 hardware buffers with none for streaming is the combination
    // that switches software buffer mode on.
    HostSetSoundHardwareBuffers(16, 0);
    Start();
    ASSERT_TRUE(m_library.IsSoftwareBufferMode());
    CPcmSource source{Constant(1323, 1000)};
    SoundRecord sound;
    Load(sound, source);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    Advance(20);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    BufferRecord* duplicate = m_library.GetBufferRecord(1);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_TRUE(duplicate->duplicate);
    EXPECT_EQ(duplicate->owner, &sound);
    // Two records exist but the 2646 bytes are counted once, because a duplicate has no data of
    // its own. Without duplication the same two plays count 2 x 2646 bytes.
    EXPECT_EQ(m_library.GetBufferMemory(), 2646u);
    std::vector<std::int16_t> out = Advance(10);
    EXPECT_EQ(out[0], 2000);

    // Releasing the duplicate takes away nothing it did not add.
    ASSERT_EQ(m_library.FreeSound(&sound), 1);
    EXPECT_EQ(m_library.GetBufferMemory(), 0u);
    EXPECT_EQ(LiveRecords(), 0);
    EXPECT_EQ(sound.tag, 0);
}

TEST_F(SoundLibraryTest, PastTwoMebibytesTheOldestIdleBufferIsRecycled) {
    Start();
    constexpr std::size_t kMiB = 1 << 20;
    // Sizes are in samples of 2 bytes, so kMiB / 2 of them make 1 MiB: A, B and D take 1 MiB each
    // and C half of one. Even C lasts over 11 seconds, so nothing ends by itself during the test.
    CPcmSource a{Constant(kMiB / 2, 100)}, b{Constant(kMiB / 2, 200)}, c{Constant(kMiB / 4, 300)},
        d{Constant(kMiB / 2, 400)};
    SoundRecord soundA, soundB, soundC, soundD;
    Load(soundA, a, "a");
    Load(soundB, b, "b");
    Load(soundC, c, "c");
    Load(soundD, d, "d");

    ASSERT_EQ(m_library.Play2D(&soundA, 2), 1);
    ASSERT_EQ(m_library.StopSound(&soundA), 1);
    // The short advances between plays give them different start times, and the choice of the
    // oldest buffer at the end depends on these.
    Advance(10);
    // 1 MiB in use + 1 MiB wanted reaches the limit: A's idle buffer becomes B's.
    ASSERT_EQ(m_library.Play2D(&soundB, 2), 1);
    EXPECT_EQ(LiveRecords(), 1);
    EXPECT_EQ(m_library.GetBufferMemory(), kMiB);
    EXPECT_EQ(soundA.slotsInUse, 0);
    EXPECT_EQ(m_library.GetBufferRecord(0)->owner, &soundB);
    std::vector<std::int16_t> out = Advance(10);
    EXPECT_EQ(out[0], 200);

    // Below the limit a new buffer is made.
    ASSERT_EQ(m_library.Play2D(&soundC, 2), 1);
    EXPECT_EQ(LiveRecords(), 2);
    EXPECT_EQ(m_library.GetBufferMemory(), kMiB + kMiB / 2);
    Advance(10);
    // At the limit with nothing idle, a new buffer is made anyway.
    ASSERT_EQ(m_library.Play2D(&soundA, 2), 1);
    EXPECT_EQ(LiveRecords(), 3);
    EXPECT_EQ(m_library.GetBufferMemory(), 2 * kMiB + kMiB / 2);
    Advance(10);

    // All idle: D takes the buffer whose play started longest ago, B's.
    ASSERT_EQ(m_library.StopSound(&soundA), 1);
    ASSERT_EQ(m_library.StopSound(&soundB), 1);
    ASSERT_EQ(m_library.StopSound(&soundC), 1);
    // 2.5 MiB are in use and D wants 1 more. Plays started in the order B, C, A, the last being
    // A's second play, so B's buffer at index 0 is taken. B and D have the same size, as A and B
    // had before.
    ASSERT_EQ(m_library.Play2D(&soundD, 2), 1);
    EXPECT_EQ(soundB.slotsInUse, 0);
    EXPECT_EQ(soundC.slotsInUse, 1);
    EXPECT_EQ(soundA.slotsInUse, 1);
    EXPECT_EQ(m_library.GetBufferRecord(m_library.GetLastInstance())->owner, &soundD);
    EXPECT_EQ(m_library.GetLastInstance(), 0);
    EXPECT_EQ(LiveRecords(), 3);
}

TEST_F(SoundLibraryTest, VolumeToAttenuationTable) {
    struct Case {
        int volume;
        LONG attenuation;
    };
    // Within the range the result is 2000 x log10(volume / 100), cut towards zero: 50 gives
    // -602.06 and becomes -602, 99 gives -8.73 and becomes -8, not -9. At 0 and below it is
    // -10000, the silent end of DirectSound's scale, and from 100 up it is 0.
    const Case cases[] = {{-5, -10000}, {0, -10000}, {1, -4000}, {9, -2091}, {10, -2000},
                          {50, -602},   {99, -8},    {100, 0},   {150, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CSoundLibrary::VolumeToAttenuation(0, 100, c.volume), c.attenuation) << c.volume;
}

TEST_F(SoundLibraryTest, VolumeAndPanReachTheBufferAsHundredthsOfADecibel) {
    Start();
    CPcmSource source{Constant(441, 1000)};
    SoundRecord sound;
    Load(sound, source);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    BufferRecord* buffer = m_library.GetBufferRecord(m_library.GetLastInstance());
    struct Volume {
        int volume;
        LONG expected;
    };
    for (const Volume& v :
         {Volume{0, -10000}, Volume{1, -4000}, Volume{50, -602}, Volume{99, -8}, Volume{100, 0}}) {
        ASSERT_EQ(m_library.SetSoundVolume(&sound, v.volume), 1);
        // DirectSound volumes run from -10000 to 0, so a 1 left here would show that GetVolume
        // wrote nothing.
        LONG volume = 1;
        ASSERT_EQ(buffer->buffer->GetVolume(&volume), DS_OK);
        EXPECT_EQ(volume, v.expected) << v.volume;
    }
    struct Pan {
        int pan;
        LONG expected;
    };
    // Pan uses the volume curve for the side that is turned down, with 100 minus the distance from
    // the centre as the volume. Pan 50 gives the attenuation of volume 50, so 602, and pan 1 that
    // of volume 99, so 8. The sign follows the side.
    for (const Pan& p : {Pan{-100, -10000}, Pan{-50, -602}, Pan{-1, -8}, Pan{0, 0}, Pan{1, 8}, Pan{50, 602},
                         Pan{100, 10000}}) {
        ASSERT_EQ(m_library.SetSoundPan(&sound, p.pan), 1);
        LONG pan = 1;
        ASSERT_EQ(buffer->buffer->GetPan(&pan), DS_OK);
        EXPECT_EQ(pan, p.expected) << p.pan;
    }
    // Fully right: only the right channel is heard.
    ASSERT_EQ(m_library.SetSoundPan(&sound, 100), 1);
    std::vector<std::int16_t> out = Advance(5);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1000);
    // The next play starts from the defaults again.
    Advance(30);
    // The 20 ms sound is over, so this play reuses the same buffer and the pointer taken earlier
    // still leads to it. Play2D has to reset pan and volume itself, or the fully right pan would
    // carry over.
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    LONG pan = 1, volume = 1;
    ASSERT_EQ(buffer->buffer->GetPan(&pan), DS_OK);
    ASSERT_EQ(buffer->buffer->GetVolume(&volume), DS_OK);
    EXPECT_EQ(pan, 0);
    EXPECT_EQ(volume, 0);
}

TEST_F(SoundLibraryTest, FrequencyIsClampedAndPositionStopsBeforeTheEnd) {
    Start();
    CPcmSource source{Ramp(441)};
    source.rate = 11025;
    SoundRecord sound;
    Load(sound, source);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    BufferRecord* buffer = m_library.GetBufferRecord(m_library.GetLastInstance());
    struct Case {
        DWORD asked;
        DWORD set;
    };
    // Frequencies are held between 100 and 100000. The exception is 0, which is not raised to 100
    // but brings back the sound's own rate, here 11025.
    for (const Case& c : {Case{50, 100}, Case{44100, 44100}, Case{200000, 100000}, Case{0, 11025}}) {
        ASSERT_EQ(m_library.SetBufferFrequency(buffer, c.asked), 1);
        DWORD frequency = 0;
        ASSERT_EQ(buffer->buffer->GetFrequency(&frequency), DS_OK);
        EXPECT_EQ(frequency, c.set) << c.asked;
    }
    ASSERT_EQ(m_library.StopSound(&sound), 1);
    // The sound has 882 bytes and its last whole 16-bit frame starts at 880. Positions at or past
    // the end are pulled back to it, and the odd 881 does not split a frame.
    for (const Case& c : {Case{100, 100}, Case{881, 880}, Case{882, 880}, Case{100000, 880}}) {
        ASSERT_EQ(m_library.SetBufferPosition(buffer, c.asked), 1) << c.asked;
        DWORD play = 0;
        ASSERT_EQ(buffer->buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        EXPECT_EQ(play, c.set) << c.asked;
    }
}

TEST_F(SoundLibraryTest, PauseKeepsThePositionAndResumeGoesOn) {
    Start();
    CPcmSource source{Ramp(882)};
    SoundRecord sound;
    Load(sound, source);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    Advance(10); // 220 frames
    ASSERT_EQ(m_library.PauseSound(&sound), 1);
    BufferRecord* buffer = m_library.GetBufferRecord(0);
    EXPECT_TRUE(buffer->flags & kBufferPaused);
    EXPECT_EQ(m_library.IsSoundPlaying(&sound), 0);
    std::vector<std::int16_t> out = Advance(10);
    EXPECT_EQ(out[0], 0);
    // A paused buffer is not reused: a play meanwhile gets a buffer of its own.
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(m_library.GetLastInstance(), 1);
    ASSERT_EQ(m_library.StopBuffer(m_library.GetBufferRecord(1)), 1);
    // The paused buffer resumes, then the second one, not paused, fails.
    EXPECT_EQ(m_library.ResumeSound(&sound), 0);
    ExpectError(kSoundErrorResume, 0);
    EXPECT_FALSE(buffer->flags & kBufferPaused);
    EXPECT_EQ(m_library.IsBufferPlaying(buffer), 1);
    out = Advance(5);
    // Frame 220 comes straight after the 220 frames heard before the pause, so none is repeated or
    // lost. The ramp shows this, since the value of a sample is its index.
    EXPECT_EQ(out[0], source.samples[220]);
}

TEST_F(SoundLibraryTest, DirectSoundFailuresGiveTheirCodesWithTheResult) {
    Start();
    CPcmSource source{Ramp(441)};
    SoundRecord sound;
    Load(sound, source);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    BufferRecord* buffer = m_library.GetBufferRecord(0);
    struct Case {
        HostSoundCall call;
        std::function<int()> operation;
        int code;
    };
    const HRESULT failure = DSERR_GENERIC;
    // The code names the library operation and not the host call: a failing Stop gives
    // kSoundErrorStop from StopSound but kSoundErrorPause from PauseSound. Play2D can fail at the
    // status query, at the pan or at the start itself, and passes on the code of that step.
    const Case cases[] = {
        {HostSoundCall::Stop, [&] { return m_library.StopSound(&sound); }, kSoundErrorStop},
        {HostSoundCall::Stop, [&] { return m_library.PauseSound(&sound); }, kSoundErrorPause},
        {HostSoundCall::SetVolume, [&] { return m_library.SetSoundVolume(&sound, 10); },
         kSoundErrorSetVolume},
        {HostSoundCall::SetPan, [&] { return m_library.SetSoundPan(&sound, 10); }, kSoundErrorSetPan},
        {HostSoundCall::SetFrequency, [&] { return m_library.SetBufferFrequency(buffer, 8000); },
         kSoundErrorSetFrequency},
        {HostSoundCall::SetCurrentPosition, [&] { return m_library.SetBufferPosition(buffer, 0); },
         kSoundErrorSetPosition},
        {HostSoundCall::GetStatus, [&] { return m_library.IsSoundPlaying(&sound); }, kSoundErrorGetStatus},
        {HostSoundCall::GetStatus, [&] { return m_library.Play2D(&sound, 2); }, kSoundErrorGetStatus},
        {HostSoundCall::Play, [&] { return m_library.Play2D(&sound, 2); }, kSoundErrorPlay},
        {HostSoundCall::SetPan, [&] { return m_library.Play2D(&sound, 2); }, kSoundErrorSetPan},
    };
    for (const Case& c : cases) {
        // Stops the sound before the failure is set up, so this call does not use it up. It also
        // leaves buffer 0 idle, so the Play2D cases reuse it and do not make a second one.
        ASSERT_EQ(m_library.StopSound(&sound), 1);
        HostFailSoundCall(c.call, failure);
        EXPECT_EQ(c.operation(), 0) << c.code;
        ExpectError(c.code, failure);
        // A count of 0 withdraws the failure. If an operation had not reached the call, the
        // failure would otherwise wait and hit the next case.
        HostFailSoundCall(c.call, failure, 0);
    }

    // Failures while a new buffer is made: the record goes again.
    const Case making[] = {
        {HostSoundCall::CreateSoundBuffer, nullptr, kSoundErrorCreateBuffer},
        {HostSoundCall::Lock, nullptr, kSoundErrorLock},
        {HostSoundCall::Unlock, nullptr, kSoundErrorUnlock},
    };
    for (const Case& c : making) {
        CPcmSource other{Ramp(100)};
        SoundRecord fresh;
        Load(fresh, other, "fresh");
        HostFailSoundCall(c.call, failure);
        EXPECT_EQ(m_library.Play2D(&fresh, 2), 0);
        ExpectError(c.code, failure);
        // The one record and the 882 bytes belong to the first sound. The failed play must add
        // nothing to either count.
        EXPECT_EQ(LiveRecords(), 1);
        EXPECT_EQ(fresh.slotsInUse, 0);
        EXPECT_EQ(m_library.GetBufferMemory(), 882u);
        // Done within the round because the record and its source are locals of the loop body. It
        // succeeds although the sound never got a buffer.
        ASSERT_EQ(m_library.FreeSound(&fresh), 1);
    }
}

TEST_F(SoundLibraryTest, ALostBufferIsRestoredOnceWhileItIsWritten) {
    Start();
    CPcmSource source{Ramp(100)};
    SoundRecord sound;
    Load(sound, source);
    // Only the first Lock fails. The library restores the buffer and locks it again, which now
    // works, and the captured frame 10 shows that the PCM did arrive.
    HostFailSoundCall(HostSoundCall::Lock, DSERR_BUFFERLOST);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    std::vector<std::int16_t> out = Advance(2);
    EXPECT_EQ(out[2 * 10], source.samples[10]);

    SoundRecord other;
    CPcmSource otherSource{Ramp(100)};
    Load(other, otherSource, "other");
    HostFailSoundCall(HostSoundCall::Lock, DSERR_BUFFERLOST);
    // With Restore failing as well there is no further attempt, and the error is that of Restore,
    // not of the Lock that led to it.
    HostFailSoundCall(HostSoundCall::Restore, DSERR_GENERIC);
    EXPECT_EQ(m_library.Play2D(&other, 2), 0);
    ExpectError(kSoundErrorRestore, DSERR_GENERIC);
}

TEST_F(SoundLibraryTest, FreeSoundReleasesItsBuffersAndItsUserBlock) {
    Start();
    auto* source = static_cast<CPcmSource*>(std::malloc(sizeof(CPcmSource)));
    new (source) CPcmSource{Constant(441, 5)};
    SoundRecord sound;
    ASSERT_EQ(m_library.LoadSound("owned", &sound, OpenPcm, ReadPcm, ClosePcm, source, kSoundFreeUserValue),
              1);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_EQ(HostLiveSoundBuffers(), 3u); // the primary buffer and two
    // The block is freed as it is: whatever it holds must need no destructor.
    source->samples.~vector();
    ASSERT_EQ(m_library.FreeSound(&sound), 1);
    // Only the primary buffer is left. It belongs to the device and stays until that is released.
    EXPECT_EQ(HostLiveSoundBuffers(), 1u);
    EXPECT_EQ(m_library.GetBufferMemory(), 0u);
    EXPECT_EQ(sound.tag, 0);
    EXPECT_EQ(sound.user, nullptr);
    EXPECT_TRUE(sound.data.empty());
    // FreeSound has cleared the tag, so a second call is refused as a bad argument and does not
    // free the user block again.
    EXPECT_EQ(m_library.FreeSound(&sound), 0);
    ExpectError(kSoundErrorBadArgument, 1);
}

TEST_F(SoundLibraryTest, ASoundKeepsNoBufferOfAReleasedDevice) {
    Start();
    CPcmSource a{Constant(4410, 100)}, b{Constant(4410, 200)};
    SoundRecord soundA, soundB;
    Load(soundA, a, "a");
    Load(soundB, b, "b");
    ASSERT_EQ(m_library.Play2D(&soundA, 2), 1);
    // Releases the buffers along with the device but leaves the sounds loaded: B plays on the
    // newly selected device without another LoadSound.
    ASSERT_EQ(m_library.ReleaseDevice(), 1);
    ASSERT_EQ(m_library.SelectDevice(TestWindow(), m_library.GetDevice(0), kGameDeviceFlags), 1);
    ASSERT_EQ(m_library.Play2D(&soundB, 2), 1);
    EXPECT_EQ(m_library.GetLastInstance(), 0);
    // Index 0 is B's now: A must neither report it nor stop it.
    EXPECT_EQ(m_library.IsSoundPlaying(&soundA), 0);
    // Stopping a sound that has no buffers is not an error. It returns 1 and does nothing to B.
    ASSERT_EQ(m_library.StopSound(&soundA), 1);
    EXPECT_EQ(m_library.IsSoundPlaying(&soundB), 1);
}

TEST_F(SoundLibraryTest, TracesGoThroughTheDebuggerOutputOnlyWhenAskedAndAreBounded) {
    std::vector<std::string> lines;
    HostSetDebugOutputSink([&](const std::string& text) { lines.push_back(text); });
    Start();
    CPcmSource source{Ramp(100)};
    SoundRecord sound;
    Load(sound, source, "quiet");
    ASSERT_EQ(m_library.Play2D(&sound, 2), 1);
    EXPECT_TRUE(lines.empty());

    m_library.SetDebug(1);
    std::string longName(10000, 'n');
    SoundRecord named;
    // Can share the source with the first sound, because its PCM was already copied when that
    // sound was loaded.
    Load(named, source, longName.c_str());
    ASSERT_EQ(m_library.Play2D(&named, 2), 1);
    ASSERT_GE(lines.size(), 2u);
    // The name alone has 10000 characters, so the trace is cut to 4095. The newline is sent as an
    // output of its own, so even a cut line is ended.
    EXPECT_EQ(lines[0].size(), 4095u);
    EXPECT_EQ(lines[0].rfind("Playing 2D sound nnn", 0), 0u);
    EXPECT_EQ(lines[1], "\n");
    bool created = false, added = false, playing = false;
    // Only the first two outputs are checked by place. The others are looked for anywhere, and
    // those with a changing end, such as an address, by their beginning. The index 1 is the second
    // buffer, since the quiet sound holds 0.
    for (const std::string& line : lines) {
        created = created || line == "cannot find another TSM 2D/3D buffer";
        added = added || line.rfind("Adding buffer 1 for sound nnn", 0) == 0;
        playing = playing || line.rfind("Playing DS 2D sound buffer at ", 0) == 0;
    }
    EXPECT_TRUE(created);
    EXPECT_TRUE(added);
    EXPECT_TRUE(playing);
}

TEST_F(SoundLibraryTest, StandaloneBuffersAndTheirPositionEventsStopCleanly) {
    Start();
    BufferRecord* ring = m_library.CreateStandaloneBuffer(4410, 22050, 16, 1, kKind2D | kKindPositionNotify);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->owner, nullptr);
    EXPECT_EQ(ring->flags, kBufferPositionNotify);
    // A standalone buffer belongs to no sound, but its bytes are counted like those of the others.
    EXPECT_EQ(m_library.GetBufferMemory(), 4410u);
    ASSERT_EQ(m_library.StartBuffer(ring, kBuffer2D | kBufferLooping, 0), 1);
    EXPECT_EQ(m_library.IsBufferPlaying(ring), 1);

    // Events as a stream sets them up: a stop event and a polling timer.
    static int polls = 0;
    polls = 0;
    ring->stopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The period is 20 ms, and the clock is moved in microseconds: 40'000 are 40 ms and give two
    // polls. The timer and the event belong to the record from here on, and StopBuffer clears
    // both.
    ring->timerId = timeSetEvent(
        20, 0, [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++polls; }, 0, TIME_PERIODIC);
    ring->events.resize(3);
    ring->eventCount = 3;
    ring->eventsActive = 1;
    HostAdvanceClockAndTimers(40'000);
    EXPECT_EQ(polls, 2);
    ASSERT_EQ(m_library.StopBuffer(ring), 1);
    EXPECT_EQ(ring->eventsActive, 0);
    EXPECT_EQ(ring->timerId, 0u);
    EXPECT_EQ(ring->stopEvent, nullptr);
    EXPECT_TRUE(ring->events.empty());
    EXPECT_EQ(ring->flags & kBufferPositionNotify, 0u);
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    // Another 40 ms would bring two more polls if the timer were still running, so this checks
    // that it has ended and not only that the record forgot its id.
    HostAdvanceClockAndTimers(40'000);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(m_library.IsBufferPlaying(ring), 0);
}

TEST_F(SoundLibraryTest, ThreeDDevicesHaveAListenerAndSoftwareThreeDPositionsByVolumeAndPan) {
    // Set before Start, so that the property sets are there when the 3D device is selected and its
    // buffers are made.
    HostSetSoundPropertySets(true);
    Start(kSoundDevice3D | kSoundDeviceSoftware3D);
    EXPECT_EQ(m_library.CommitListener(), 1);
    CPcmSource mono{Constant(441, 1000)};
    SoundRecord sound;
    Load(sound, mono);

    BufferRecord* spatial = m_library.GetBufferForSound(&sound, kKind3D);
    ASSERT_NE(spatial, nullptr);
    EXPECT_NE(spatial->buffer3D, nullptr);
    EXPECT_NE(spatial->propertySet, nullptr);
    EXPECT_EQ(m_library.GetReverbSupport(), 6u);

    // The spatial buffer is idle but of another kind, so it is not handed out here. This one is an
    // ordinary 2D buffer without a 3D interface, which CommitListener places by setting its volume
    // and pan.
    BufferRecord* positioned = m_library.GetBufferForSound(&sound, kKind2D | kKindSoftware3D);
    ASSERT_NE(positioned, nullptr);
    EXPECT_EQ(positioned->buffer3D, nullptr);
    EXPECT_TRUE(positioned->flags & kBufferSoftware3D);
    positioned->minimumDistance = 1.0f;
    positioned->maximumDistance = 100.0f;
    struct Case {
        HostSoundVector source;
        LONG volume;
        LONG pan;
    };
    // The volume is 100 x minimum / distance, turned into attenuation by the usual curve: at
    // distance 10 it is 10, so -2000. Inside the minimum it stays at 100, and past the maximum it
    // is held at 100 x 1 / 100 = 1. Behind the listener 20 x 0.95 = 19 gives -1442. A source
    // straight to one side is panned fully there.
    const Case cases[] = {
        {{0.5f, 0, 0}, 0, 10000},     // inside the minimum distance, to the right
        {{10, 0, 0}, -2000, 10000},   // volume 10
        {{-10, 0, 0}, -2000, -10000}, // the left
        {{0, 0, -5}, -1442, 0},       // behind: volume 20 x 0.95
        {{0, 0, 500}, -4000, 0},      // beyond the maximum: volume 1
    };
    for (const Case& c : cases) {
        positioned->sourcePosition = c.source;
        // Setting sourcePosition only stores it. Volume and pan are worked out here, so without a
        // commit the values of the previous case would be read back.
        ASSERT_EQ(m_library.CommitListener(), 1);
        LONG volume = 1, pan = 1;
        ASSERT_EQ(positioned->buffer->GetVolume(&volume), DS_OK);
        ASSERT_EQ(positioned->buffer->GetPan(&pan), DS_OK);
        EXPECT_EQ(volume, c.volume) << c.source.x << "," << c.source.z;
        EXPECT_EQ(pan, c.pan) << c.source.x << "," << c.source.z;
    }

    // 3D buffers need one channel.
    CPcmSource stereo{Constant(882, 1)};
    stereo.channels = 2;
    SoundRecord wide;
    Load(wide, stereo, "wide");
    // Loading the stereo sound succeeds. The channel count matters only now, when DirectSound
    // refuses to create the 3D buffer, and its result becomes the detail.
    EXPECT_EQ(m_library.GetBufferForSound(&wide, kKind3D), nullptr);
    ExpectError(kSoundErrorCreateBuffer, DSERR_INVALIDPARAM);
}

TEST_F(SoundLibraryTest, AThreeDDeviceWithoutAListenerIsNotSelected) {
    ASSERT_EQ(m_library.Init(kSoundLibraryVersion, false), 1);
    // In SelectDevice the failed query is the one for the listener. The selection is given up
    // whole, primary buffer included, and because the failure is used up the same call works
    // further down.
    HostFailSoundCall(HostSoundCall::QueryInterface, E_NOINTERFACE);
    EXPECT_EQ(m_library.SelectDevice(TestWindow(), m_library.GetDevice(0), kSoundDevice3D), 0);
    ExpectError(kSoundErrorNoListener, E_NOINTERFACE);
    EXPECT_EQ(HostLiveSoundBuffers(), 0u);
    ASSERT_EQ(m_library.SelectDevice(TestWindow(), m_library.GetDevice(0), kSoundDevice3D), 1);
    CPcmSource mono{Constant(100, 1)};
    SoundRecord sound;
    Load(sound, mono);
    // The same host call now fails while a sound buffer is made, and the error code is another
    // one. The buffer made so far is dropped again, so no bytes stay counted.
    HostFailSoundCall(HostSoundCall::QueryInterface, E_NOINTERFACE);
    EXPECT_EQ(m_library.GetBufferForSound(&sound, kKind3D), nullptr);
    ExpectError(kSoundErrorNo3DBuffer, E_NOINTERFACE);
    EXPECT_EQ(m_library.GetBufferMemory(), 0u);
}

} // namespace
