/*
 * Drives CSoundManager on the headless host: encoded test sounds go through the file manager and
 * the shared sound library, and the checks look at script notifications, stored volumes and the
 * DirectSound buffers. SetUp builds an install folder with loose files and one archive, then opens
 * the device; TearDown undoes it and expects no host timer left running. Time is virtual: sounds
 * play on and fades step as a test runs frames, which advance the clock and then call Update. The
 * device, the category factors and the last update time are shared beyond one manager, so the
 * fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"
#include "media/files/FilesTestSupport.h"
#include "media/sound/GameSound.h"
#include "media/sound/Mixer.h"
#include "media/sound/SoundManager.h"
#include "media/sound/SoundTestSupport.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

namespace {

HWND GameWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x77));
}

std::string Bytes(const std::vector<std::uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

// One notification as the script side receives it. In these tests value is the sound's category: a
// category 3 sound ends with value 3. The defaulted comparison lets a test check a whole list of
// notes at once.
struct CNote {
    int scriptId;
    std::string name;
    bool restarted;
    bool finished;
    int value;
    bool operator==(const CNote&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CNote& n) {
    return out << "{" << n.scriptId << " " << n.name << " " << n.restarted << n.finished << " " << n.value
               << "}";
}

// Stands for the game's script manager: records every notification and may act on it.
class CRecordingNotifier : public ISoundScriptNotifier {
public:
    void SoundNotify(int scriptId, const char* sound, bool restarted, bool finished, int value) override {
        notes.push_back({scriptId, sound, restarted, finished, value});
        // onNote gets a reference into notes. A callback that brings on another notification may
        // make the vector grow and leave that reference dangling, so it must be done with the note
        // by then.
        if (onNote)
            onNote(notes.back());
    }
    std::vector<CNote> notes;
    std::function<void(const CNote&)> onNote;
};

// Sound files of our encoder behind the game's file manager: loose in the install folder, and
// one inside an archive on the hard disk.
class SoundManagerTest : public ::testing::Test {
protected:
    // The first number counts frames: at 22050 Hz, 2205 is 100 ms and 55125 is 2.5 s.
    // m_files_scope takes the address of m_files, which is declared before it and so outlives it.
    SoundManagerTest()
        : m_short(2205, 1), m_long(55125, 2, 22050, 1), m_click(1000, 1, 22050, 2), m_files_scope(&m_files) {}

    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        // The last update time is shared by managers and outlives them. Left over from an earlier
        // test, it would make this test's first Update step the fades instead of only recording
        // the time.
        CSoundManager::ResetSharedState();
        SetSoundScriptNotifier(&m_notifier);

        CInstallListWriter list;
        CBigFileWriter archive;
        archive.AddFile("data\\CLICK.APC", Bytes(m_click.file), CBigFileWriter::EPacking::Compress);
        archive.AddFile("data\\MUSIC.APC", Bytes(m_long.file), CBigFileWriter::EPacking::Compress);
        // The last entry, stored, stating a gigabyte that the archive does not hold.
        archive.AddRawFile("data\\HUGE.APC", 1u << 30, Bytes(m_click.file), false);
        m_dir.Write("0.BF", archive.Build());
        list.AddBigFile(CInstallListWriter::kHardDisk);
        // The second argument places the file: 0 is the archive written as 0.BF, kLoose below is
        // the folder itself. The tests ask for these files under a Sounds folder, while the list
        // holds bare names.
        list.AddFile("Click.apc", 0);
        list.AddFile("Music.apc", 0);
        list.AddFile("Huge.apc", 0);
        for (const char* name : {"Short.apc", "Long.apc", "Bad.apc", "Tiny.apc"})
            list.AddFile(name, CInstallListWriter::kLoose);
        m_dir.Write("Short.apc", Bytes(m_short.file));
        m_dir.Write("Long.apc", Bytes(m_long.file));
        std::string bad = Bytes(m_short.file);
        bad[0] = 'X';
        m_dir.Write("Bad.apc", bad);
        m_dir.Write("Tiny.apc", "TARN_APC");
        m_dir.Write("Install.ins", list.Build());
        ASSERT_TRUE(m_files.LoadInstallList((m_dir.Path() + "\\Install.ins").c_str()));
        m_files.SetCdRequestCallback([](int, void*) {}, nullptr);
        m_files.SetCdPath(m_dir.Path().c_str());
        m_files.SetRootPath(m_dir.Path().c_str());

        ASSERT_TRUE(InitGameSound(GameWindow()));
        ASSERT_TRUE(m_sounds.Create());
    }

    void TearDown() override {
        // The sounds go before the device they play on. The timer count is read only after both
        // are gone, when a timer that outlived its owner would show.
        m_sounds.Reset();
        GetSoundLibrary().ReleaseDevice();
        // m_notifier is a member of this fixture, so the global pointer to it must not outlast the
        // test.
        SetSoundScriptNotifier(nullptr);
        CSoundManager::ResetSharedState();
        HostHeadlessAudioStopCapture();
        EXPECT_EQ(HostActiveTimerCount(), 0u);
        HostResetSoundTestState();
    }

    // One frame of the game: the clock runs `ms` (timers included), then the manager's update.
    void Frame(int ms = 20) {
        m_now += ms;
        // The host clock counts microseconds, so a 20 ms frame adds 20000. It runs before Update
        // so that the timer work due in this frame is done when the manager looks at its sounds.
        HostAdvanceClockAndTimers(static_cast<std::uint64_t>(ms) * 1000);
        m_sounds.Update(m_now);
    }

    // Runs whole frames of 20 ms, so a length that is no multiple of 20 is rounded up: 50 would
    // run three frames, 60 ms.
    void Frames(int ms) {
        for (int t = 0; t < ms; t += 20)
            Frame();
    }

    // The DirectSound volume and pan of a playing sound's first buffer (or its ring).
    IDirectSoundBuffer* Buffer(const char* name) {
        CSound* sound = m_sounds.FindSound(name);
        if (!sound)
            return nullptr;
        // A stream with a ring plays through that one buffer; a stream without one plays from an
        // ordinary sound record, whose buffer is found as for a whole sound.
        if (sound->IsStream()) {
            StreamRecord* stream = sound->GetStreamRecord();
            if (!stream)
                return nullptr;
            if (stream->ring)
                return stream->ring->buffer;
            return FirstBuffer(stream->sound.get());
        }
        return FirstBuffer(sound->GetSoundRecord());
    }
    static IDirectSoundBuffer* FirstBuffer(SoundRecord* record) {
        // A slot number alone proves nothing: its buffer record must exist and name this record as
        // owner, or the buffer belongs to another sound. The record passed in must not be null.
        for (int slot : record->slots)
            if (BufferRecord* buffer = GetSoundLibrary().GetBufferRecord(slot);
                buffer && buffer->owner == record)
                return buffer->buffer;
        return nullptr;
    }
    LONG Volume(const char* name) {
        // DirectSound volumes run from -10000 to 0, so the starting 1 cannot pass for a real
        // volume when no buffer is found.
        LONG volume = 1;
        IDirectSoundBuffer* buffer = Buffer(name);
        EXPECT_NE(buffer, nullptr) << name;
        if (buffer)
            buffer->GetVolume(&volume);
        return volume;
    }
    LONG Pan(const char* name) {
        LONG pan = 1;
        IDirectSoundBuffer* buffer = Buffer(name);
        EXPECT_NE(buffer, nullptr) << name;
        if (buffer)
            buffer->GetPan(&pan);
        return pan;
    }
    // Expected values come from the library's own conversion on a 0 to 100 scale, so the tests
    // check which level the manager sends, not the attenuation formula.
    static LONG Attenuation(int level) { return CSoundLibrary::VolumeToAttenuation(0, 100, level); }

    CTempDir m_dir;
    CVirtualClockScope m_clock;
    CApcSource m_short; // 100 ms mono
    CApcSource m_long;  // 2.5 s stereo
    CApcSource m_click; // 45 ms mono, in the archive
    CFileManager m_files;
    CGameFilesScope m_files_scope;
    CRecordingNotifier m_notifier;
    CSoundManager m_sounds;
    int m_now = 1000;
};

CNote Ended(const char* name, int value = 1, int id = 7) {
    return {id, name, false, true, value};
}
CNote Looped(const char* name, int value = 1, int id = 7) {
    return {id, name, true, false, value};
}

TEST_F(SoundManagerTest, InitGameSoundHoldsTheWaveLevelAtZeroAndPutsItBack) {
    GetSoundLibrary().ReleaseDevice();
    const DWORD wave = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    // 200 * 257 is 51400, well away from both ends of the 16-bit range, so a level left at 0 or
    // set to full would show.
    HostSetMixerDevices({{"Mixer", {{wave, true, 200 * 257}}}});
    EXPECT_TRUE(InitGameSound(GameWindow()));
    EXPECT_EQ(HostGetMixerDevices()[0].lines[0].value, 200u * 257u);
    EXPECT_EQ(GetSoundLibrary().GetDeviceFlags(), 0xC2u);
    GetSoundLibrary().ReleaseDevice();

    // No device: the wave level stays at 0 until the levels are put back at exit.
    HostSetSoundDevices({{false, {}, "Primary", "", false}});
    EXPECT_FALSE(InitGameSound(GameWindow()));
    EXPECT_EQ(HostGetMixerDevices()[0].lines[0].value, 0u);
    HostSetMixerDevices({});
    HostSetSoundDevices({});
    ASSERT_TRUE(InitGameSound(GameWindow()));
}

TEST_F(SoundManagerTest, LoopCountsAndTheirNotifications) {
    struct Case {
        const char* file;
        bool stream;
        int loops;
        int ms;
        std::vector<CNote> notes;
    };
    // Loop counts 0 and 1 both mean a single play. A count of 3 gives two restarts and then the
    // end. -1 restarts without end, and four restarts of the 100 ms sound fit in the 500 ms
    // allowed.
    const Case cases[] = {
        {"Sounds\\Short.apc", false, 0, 600, {Ended("s")}},
        {"Sounds\\Short.apc", false, 1, 600, {Ended("s")}},
        {"Sounds\\Short.apc", false, 3, 800, {Looped("s"), Looped("s"), Ended("s")}},
        {"Sounds\\Short.apc", false, -1, 500, {Looped("s"), Looped("s"), Looped("s"), Looped("s")}},
        // A stream of more than one ring: each play opens a stream and each end closes it.
        {"Sounds\\Long.apc", true, 2, 5500, {Looped("s", 2), Ended("s", 2)}},
        // A whole sound from the archive.
        {"Sounds\\Click.apc", false, 2, 400, {Looped("s"), Ended("s")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " x " << c.loops);
        m_notifier.notes.clear();
        const int category = c.stream ? kSoundCategoryVoices : kSoundCategoryEffects;
        ASSERT_TRUE(c.stream ? m_sounds.AddStream("s", c.file, category, false)
                             : m_sounds.AddSound("s", c.file, category, false, true));
        m_sounds.SetScriptId(7);
        ASSERT_TRUE(m_sounds.PlaySound("s", c.loops));
        // Stops as soon as the expected number of notes is in; ms is only the time limit.
        for (int t = 0; t < c.ms && m_notifier.notes.size() < c.notes.size(); t += 20)
            Frame();
        // Runs on for three more lengths of the short sound, so that a surplus restart or a second
        // end would be caught.
        Frames(300);
        // The endless sound goes on restarting in those 300 ms, so only its first four notes are
        // compared.
        if (c.loops < 0)
            m_notifier.notes.resize(c.notes.size());
        EXPECT_EQ(m_notifier.notes, c.notes);
        CSound* sound = m_sounds.FindSound("s");
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->IsPlaying(), c.loops < 0);
        if (c.stream) {
            EXPECT_EQ(GetSoundLibrary().GetStreamCount(), 0);
        }
        ASSERT_TRUE(m_sounds.RemoveSound("s"));
    }
    // The endless play ends only by StopSound; with script id -1 nothing is ever notified.
    ASSERT_TRUE(m_sounds.AddSound("s", "Sounds\\Short.apc", 1, false, false));
    ASSERT_TRUE(m_sounds.PlaySound("s", -1));
    // Set after the play has begun: what counts is the id in force when a loop ends, not the one
    // at PlaySound.
    m_sounds.SetScriptId(-1);
    m_notifier.notes.clear();
    Frames(400);
    EXPECT_TRUE(m_sounds.StopSound("s"));
    EXPECT_TRUE(m_notifier.notes.empty());
}

TEST_F(SoundManagerTest, StopNotifiesOnlyASoundThatStays) {
    m_sounds.SetScriptId(7);
    ASSERT_TRUE(m_sounds.AddSound("kept", "Sounds\\Short.apc", 3, false, false));
    // Both sounds are still going after 60 ms: kept loops without end, and gone has a 2.5 s file.
    // What sets them apart is the auto-remove flag, the last argument here and the fourth of
    // AddSound.
    ASSERT_TRUE(m_sounds.AddStream("gone", "Sounds\\Long.apc", 2, true));
    ASSERT_TRUE(m_sounds.PlaySound("kept", -1));
    ASSERT_TRUE(m_sounds.PlaySound("gone", 1));
    Frames(60);
    EXPECT_TRUE(m_sounds.StopSound("kept"));
    EXPECT_TRUE(m_sounds.StopSound("gone"));
    // Two stops give one note, because the auto-remove sound is deleted without any. The 3 is the
    // category of kept.
    EXPECT_EQ(m_notifier.notes, std::vector<CNote>{Ended("kept", 3)});
    EXPECT_NE(m_sounds.FindSound("kept"), nullptr);
    EXPECT_FALSE(m_sounds.FindSound("kept")->IsPlaying());
    EXPECT_EQ(m_sounds.FindSound("gone"), nullptr);
    EXPECT_EQ(GetSoundLibrary().GetStreamCount(), 0);
    EXPECT_FALSE(m_sounds.StopSound("gone"));

    // An auto-remove sound that ends by itself is notified, then deleted.
    ASSERT_TRUE(m_sounds.AddSound("once", "Sounds\\Short.apc", 1, true, false));
    ASSERT_TRUE(m_sounds.PlaySound("once", 1));
    Frames(300);
    EXPECT_EQ(m_notifier.notes.back(), Ended("once"));
    EXPECT_EQ(m_sounds.FindSound("once"), nullptr);
}

TEST_F(SoundManagerTest, TheFirstUpdateOnlyRecordsTheTime) {
    ASSERT_TRUE(m_sounds.AddSound("m", "Sounds\\Short.apc", 3, false, false));
    ASSERT_TRUE(m_sounds.PlayFade("m", 1000, 0, 100, -1));
    EXPECT_EQ(m_sounds.GetVolume("m"), 0);
    EXPECT_EQ(Volume("m"), DSBVOLUME_MIN);
    // The first update after a reset has no earlier time to measure from, so these 500 ms do not
    // count towards the fade.
    Frame(500);
    EXPECT_EQ(m_sounds.GetVolume("m"), 0);
    // A quarter of the 1000 ms fade from 0 to 100, which gives 25.
    Frame(250);
    EXPECT_EQ(m_sounds.GetVolume("m"), 25);
    // Stored 25: curve entry 25 is 6.76, sent as 6.
    EXPECT_EQ(Volume("m"), Attenuation(6));
    Frame(740);
    EXPECT_EQ(m_sounds.GetVolume("m"), 99);
    // 990 ms are counted so far. 20 more would give 101, but the fade stops at its target and
    // leaves the list.
    Frame(20);
    EXPECT_EQ(m_sounds.GetVolume("m"), 100);
    EXPECT_EQ(Volume("m"), 0);
    EXPECT_TRUE(m_sounds.GetFades().empty());
    // The clock is shared: another manager's first update steps at once.
    CSoundManager other;
    ASSERT_TRUE(other.AddSound("o", "Sounds\\Short.apc", 3, false, false));
    ASSERT_TRUE(other.PlayFade("o", 1000, 0, 100, -1));
    // Only the time handed to Update moves on, by 100 ms since the last update of m_sounds. That
    // is a tenth of the fade: 10.
    m_now += 100;
    other.Update(m_now);
    EXPECT_EQ(other.GetVolume("o"), 10);
}

TEST_F(SoundManagerTest, AFadeOutStopsTheSoundAndLeavesItsVolume) {
    m_sounds.SetScriptId(7);
    ASSERT_TRUE(m_sounds.AddSound("m", "Sounds\\Short.apc", 3, false, false));
    ASSERT_TRUE(m_sounds.AddSound("auto", "Sounds\\Short.apc", 3, true, false));
    ASSERT_TRUE(m_sounds.PlaySound("m", -1));
    ASSERT_TRUE(m_sounds.PlaySound("auto", -1));
    // Gives the shared clock its first time; without this frame the 250 ms below would be spent on
    // recording it.
    Frame();
    ASSERT_TRUE(m_sounds.StopFade("m", 500, 80, 0));
    ASSERT_TRUE(m_sounds.StopFade("auto", 300, 100, 0));
    EXPECT_EQ(m_sounds.GetVolume("m"), 80);
    // From 80 to 0 over 500 ms is 160 units a second, so 250 ms take off 40.
    Frame(250);
    EXPECT_EQ(m_sounds.GetVolume("m"), 40);
    EXPECT_TRUE(m_sounds.FindSound("m")->IsPlaying());
    // 510 ms are past the end of both fades. This one update stops m and puts its volume back to
    // the 80 the fade started from, and it deletes auto, which is an auto-remove sound.
    Frame(260);
    EXPECT_FALSE(m_sounds.FindSound("m")->IsPlaying());
    EXPECT_EQ(m_sounds.GetVolume("m"), 80);
    EXPECT_EQ(m_sounds.FindSound("auto"), nullptr);
    EXPECT_TRUE(m_sounds.GetFades().empty());
    // Nothing is notified for a sound that a fade-out stops: the last notes are the restarts.
    Frames(200);
    ASSERT_FALSE(m_notifier.notes.empty());
    EXPECT_TRUE(m_notifier.notes.back().restarted);
    // The next play starts at the volume from before the fade.
    ASSERT_TRUE(m_sounds.PlaySound("m", -1));
    EXPECT_EQ(Volume("m"), Attenuation(65)); // curve entry 80: 81 x 81 / 100

    // Playing during a fade-out cancels it and puts back its start volume.
    ASSERT_TRUE(m_sounds.StopFade("m", 1000, 60, 10));
    // From 60 to 10 in one second is 50 units a second, so half a second gives 35.
    Frame(500);
    EXPECT_EQ(m_sounds.GetVolume("m"), 35);
    ASSERT_TRUE(m_sounds.PlaySound("m", -1));
    EXPECT_EQ(m_sounds.GetVolume("m"), 60);
    EXPECT_TRUE(m_sounds.GetFades().empty());
    Frame(500);
    EXPECT_EQ(m_sounds.GetVolume("m"), 60);
}

TEST_F(SoundManagerTest, FadesHoldWhilePausedAndNeverEndWithoutAChange) {
    ASSERT_TRUE(m_sounds.AddSound("p", "Sounds\\Short.apc", 3, false, false));
    ASSERT_TRUE(m_sounds.AddSound("flat", "Sounds\\Short.apc", 3, false, false));
    Frame();
    ASSERT_TRUE(m_sounds.PlayFade("p", 1000, 20, 100, -1));
    ASSERT_TRUE(m_sounds.PlaySound("flat", -1));
    ASSERT_TRUE(m_sounds.StopFade("flat", 100, 50, 50));
    // From 20 to 100 in one second is 80 units a second, so 100 ms add 8.
    Frame(100);
    EXPECT_EQ(m_sounds.GetVolume("p"), 28);
    ASSERT_TRUE(m_sounds.PauseSound("p"));
    EXPECT_FALSE(m_sounds.PauseSound("p"));
    // Had the pause counted, these 600 ms would have added 48 units; after the resume the fade
    // goes on from 28.
    Frames(600);
    EXPECT_EQ(m_sounds.GetVolume("p"), 28);
    EXPECT_TRUE(m_sounds.FindSound("p")->IsPlaying());
    ASSERT_TRUE(m_sounds.ResumeSound("p"));
    EXPECT_FALSE(m_sounds.ResumeSound("p"));
    Frame(100);
    EXPECT_EQ(m_sounds.GetVolume("p"), 36);
    // Start equal to target: a rate of 0, never complete, never stopped.
    Frames(2000);
    EXPECT_TRUE(m_sounds.FindSound("flat")->IsPlaying());
    EXPECT_EQ(m_sounds.GetVolume("flat"), 50);
    EXPECT_EQ(m_sounds.GetFades().size(), 1u);
    EXPECT_EQ(m_sounds.GetFades()[0].rate, 0.0f);
}

TEST_F(SoundManagerTest, FadesOverNoTimeEndAtTheNextUpdate) {
    ASSERT_TRUE(m_sounds.AddSound("in", "Sounds\\Short.apc", 3, false, false));
    ASSERT_TRUE(m_sounds.AddSound("out", "Sounds\\Short.apc", 3, false, false));
    ASSERT_TRUE(m_sounds.AddSound("flat", "Sounds\\Short.apc", 3, false, false));
    Frame();
    ASSERT_TRUE(m_sounds.PlaySound("out", -1));
    ASSERT_TRUE(m_sounds.PlaySound("flat", -1));
    ASSERT_TRUE(m_sounds.PlayFade("in", 0, 0, 70, -1));
    ASSERT_TRUE(m_sounds.StopFade("out", 0, 90, 0));
    ASSERT_TRUE(m_sounds.StopFade("flat", 0, 40, 40));
    EXPECT_EQ(m_sounds.GetVolume("in"), 0);
    // One millisecond is enough. A fade over no time waits for an update instead of acting inside
    // PlayFade or StopFade, and then goes the whole way in one step.
    Frame(1);
    EXPECT_EQ(m_sounds.GetVolume("in"), 70);
    EXPECT_TRUE(m_sounds.FindSound("in")->IsPlaying());
    EXPECT_FALSE(m_sounds.FindSound("out")->IsPlaying());
    EXPECT_EQ(m_sounds.GetVolume("out"), 90);
    // Start equal to target never ends, over no time too.
    Frames(100);
    EXPECT_TRUE(m_sounds.FindSound("flat")->IsPlaying());
    EXPECT_EQ(m_sounds.GetVolume("flat"), 40);
    EXPECT_EQ(m_sounds.GetFades().size(), 1u);
}

TEST_F(SoundManagerTest, FadesNeedATimeAndTheRightDirection) {
    ASSERT_TRUE(m_sounds.AddSound("f", "Sounds\\Short.apc", 3, false, false));
    struct Case {
        const char* what;
        std::function<bool()> fade;
    };
    const Case cases[] = {
        {"fade-in over -500 ms", [&] { return m_sounds.PlayFade("f", -500, 0, 100, 1); }},
        {"fade-in downwards", [&] { return m_sounds.PlayFade("f", 500, 80, 10, 1); }},
        {"fade-out over -1 ms", [&] { return m_sounds.StopFade("f", -1, 80, 0); }},
        {"fade-out upwards", [&] { return m_sounds.StopFade("f", 500, 10, 80); }},
        {"absent", [&] { return m_sounds.StopFade("nobody", 500, 80, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.fade()) << c.what;
        // A refusal must leave no trace: no fade, no play, and the volume still at 100 instead of
        // the start volume in the call.
        EXPECT_TRUE(m_sounds.GetFades().empty()) << c.what;
        EXPECT_FALSE(m_sounds.FindSound("f")->IsPlaying()) << c.what;
        EXPECT_EQ(m_sounds.GetVolume("f"), 100) << c.what;
    }
    // Rates are signed: a fade-in over 400 ms from 10 to 90 climbs 200 units a second.
    ASSERT_TRUE(m_sounds.PlayFade("f", 400, 10, 90, -1));
    EXPECT_EQ(m_sounds.GetFades()[0].rate, 200.0f);
    // No update has run, so the fade-in is still in the list. The fade-out is added behind it, at
    // index 1, and does not replace it; 80 units down in 0.4 s give -200.
    ASSERT_TRUE(m_sounds.StopFade("f", 400, 90, 10));
    EXPECT_EQ(m_sounds.GetFades()[1].rate, -200.0f);
}

TEST_F(SoundManagerTest, VolumesGoThroughTheCategoryAndTheCurve) {
    ASSERT_TRUE(m_sounds.AddSound("sfx", "Sounds\\Short.apc", kSoundCategoryEffects, false, true));
    ASSERT_TRUE(m_sounds.AddStream("voice", "Sounds\\Long.apc", kSoundCategoryVoices, false));
    ASSERT_TRUE(m_sounds.AddSound("other", "Sounds\\Short.apc", 9, false, false));
    ASSERT_TRUE(m_sounds.PlaySound("sfx", -1));
    ASSERT_TRUE(m_sounds.PlaySound("voice", 1));
    ASSERT_TRUE(m_sounds.PlaySound("other", -1));
    EXPECT_EQ(Volume("sfx"), 0);

    // Out of range is refused, not clamped, so the stored volume stays at 100.
    EXPECT_FALSE(m_sounds.SetVolume("sfx", 101));
    EXPECT_EQ(m_sounds.GetVolume("sfx"), 100);
    EXPECT_TRUE(m_sounds.SetVolume("sfx", 0));
    EXPECT_EQ(Volume("sfx"), DSBVOLUME_MIN);
    // Library volume 1 is first reached at stored volume 9.
    EXPECT_TRUE(m_sounds.SetVolume("sfx", 8));
    EXPECT_EQ(Volume("sfx"), DSBVOLUME_MIN);
    // The curve gives (v + 1) squared over 100, cut to a whole number: 8 gives 0.81 and so 0,
    // while 9 gives exactly 1.
    EXPECT_TRUE(m_sounds.SetVolume("sfx", 9));
    EXPECT_EQ(Volume("sfx"), Attenuation(1));
    EXPECT_TRUE(m_sounds.SetVolume("sfx", 100));

    // A category at 0 silences its sounds, and only them; the factor is shared by every manager.
    m_sounds.SetSfxVolume(0);
    EXPECT_EQ(CSoundManager::GetSfxVolume(), 0.0f);
    EXPECT_EQ(Volume("sfx"), DSBVOLUME_MIN);
    EXPECT_EQ(Volume("voice"), 0);
    EXPECT_EQ(Volume("other"), 0);
    m_sounds.SetVoiceVolume(50);
    EXPECT_EQ(CSoundManager::GetVoiceFactor(), 0.5f);
    EXPECT_EQ(Volume("voice"), Attenuation(26)); // 100 x 0.5 = 50: curve entry 50 is 26.01
    m_sounds.SetVoiceVolume(150);
    EXPECT_EQ(CSoundManager::GetVoiceFactor(), 0.5f);
    m_sounds.SetAmbientVolume(10);
    EXPECT_EQ(Volume("other"), 0);
    EXPECT_FLOAT_EQ(CSoundManager::GetAmbientVolume(), 10.0f);
    // A stopped sound keeps its stored volume and gets the factor at its next play.
    ASSERT_TRUE(m_sounds.StopSound("sfx"));
    // The effects factor is still 0 here, but the stored 50 is kept apart from it. The later play
    // sends 50 x 1.0, which the curve turns into 26.
    EXPECT_TRUE(m_sounds.SetVolume("sfx", 50));
    m_sounds.SetSfxVolume(100);
    ASSERT_TRUE(m_sounds.PlaySound("sfx", -1));
    EXPECT_EQ(Volume("sfx"), Attenuation(26));
}

TEST_F(SoundManagerTest, PanIsStoredWhileStoppedAndEveryPlayStartsCentred) {
    ASSERT_TRUE(m_sounds.AddSound("p", "Sounds\\Short.apc", 1, false, false));
    EXPECT_TRUE(m_sounds.SetPan("p", 50));
    EXPECT_EQ(m_sounds.GetPan("p"), 50);
    EXPECT_FALSE(m_sounds.SetPan("p", 101));
    EXPECT_FALSE(m_sounds.SetPan("p", -101));
    EXPECT_EQ(m_sounds.GetPan("p"), 50);
    // The stored 50 is not used: a new play starts in the middle, so a pan has to be set after the
    // play begins.
    ASSERT_TRUE(m_sounds.PlaySound("p", -1));
    EXPECT_EQ(Pan("p"), 0);
    EXPECT_TRUE(m_sounds.SetPan("p", 50));
    // Attenuation is zero or below, while DirectSound's positive pan quiets the left channel, so a
    // pan to the right is the attenuation with its sign turned.
    EXPECT_EQ(Pan("p"), -Attenuation(50));
    EXPECT_TRUE(m_sounds.SetPan("p", -100));
    EXPECT_EQ(Pan("p"), DSBPAN_LEFT);
    EXPECT_EQ(m_sounds.GetPan("nobody"), 0);
    EXPECT_EQ(m_sounds.GetVolume("nobody"), -1);
    EXPECT_FALSE(m_sounds.SetPan("nobody", 0));
    EXPECT_FALSE(m_sounds.SetVolume("nobody", 0));
}

TEST_F(SoundManagerTest, ANotificationMayRemoveAndAddSoundsDuringTheUpdate) {
    m_sounds.SetScriptId(7);
    for (const char* name : {"a", "b", "c", "d"})
        ASSERT_TRUE(m_sounds.AddSound(name, "Sounds\\Short.apc", 1, name[0] == 'c', false));
    ASSERT_TRUE(m_sounds.AddSound("z", "Sounds\\Short.apc", 1, false, false));
    // The five plays use the same file and start at the same moment, so they end in the same
    // update.
    for (const char* name : {"a", "b", "c", "d", "z"})
        ASSERT_TRUE(m_sounds.PlaySound(name, 1));
    std::set<std::string> seen;
    m_notifier.onNote = [&](const CNote& note) {
        // Acts only on the first note for a name; otherwise the second end of d would start it
        // again, and so on without end.
        if (!seen.insert(note.name).second)
            return;
        if (note.name == "a") {
            // The notified sound itself, and one still to come.
            EXPECT_TRUE(m_sounds.RemoveSound("a"));
            EXPECT_TRUE(m_sounds.RemoveSound("b"));
        } else if (note.name == "c") {
            // An auto-remove sound put back under its own name: the new one stays.
            EXPECT_TRUE(m_sounds.RemoveSound("c"));
            EXPECT_TRUE(m_sounds.AddSound("c", "Sounds\\Click.apc", 2, true, false));
            EXPECT_TRUE(m_sounds.PlaySound("c", 1));
        } else if (note.name == "d") {
            EXPECT_TRUE(m_sounds.PlaySound("d", 1));
            EXPECT_TRUE(m_sounds.AddSound("e", "Sounds\\Short.apc", 1, false, false));
        }
    };
    // Stops at the first update that brings notes, so the list compared next is the work of that
    // one update. The notes come in name order, as the manager keeps its sounds.
    for (int t = 0; t < 300 && m_notifier.notes.empty(); t += 20)
        Frame();
    // All in one update; b was removed before its turn.
    EXPECT_EQ(m_notifier.notes, (std::vector<CNote>{Ended("a"), Ended("c"), Ended("d"), Ended("z")}));
    EXPECT_EQ(m_sounds.FindSound("a"), nullptr);
    EXPECT_EQ(m_sounds.FindSound("b"), nullptr);
    ASSERT_NE(m_sounds.FindSound("c"), nullptr);
    // Category 2 tells the new c from the old one, which was in category 1.
    EXPECT_EQ(m_sounds.FindSound("c")->GetCategory(), 2);
    EXPECT_TRUE(m_sounds.FindSound("c")->IsPlaying());
    EXPECT_NE(m_sounds.FindSound("e"), nullptr);
    // d played again from inside its own notification and ends once more; the new c ends and goes.
    m_notifier.notes.clear();
    Frames(300);
    EXPECT_EQ(m_notifier.notes, (std::vector<CNote>{Ended("c", 2), Ended("d")}));
    EXPECT_EQ(m_sounds.FindSound("c"), nullptr);
}

TEST_F(SoundManagerTest, SoundsAreKeptByNameInByteOrder) {
    for (const char* name : {"b", "B", "a", "", "\xE9t\xE9"})
        ASSERT_TRUE(m_sounds.AddSound(name, "Sounds\\Short.apc", 1, false, false)) << name;
    EXPECT_FALSE(m_sounds.AddSound("a", "Sounds\\Long.apc", 1, false, false));
    EXPECT_FALSE(m_sounds.AddSound(nullptr, "Sounds\\Long.apc", 1, false, false));
    EXPECT_FALSE(m_sounds.AddSound("n", nullptr, 1, false, false));
    EXPECT_FALSE(m_sounds.AddStream("n", "", 1, false));
    // With the last argument true the file is loaded at once, so a file that cannot be decoded or
    // found makes AddSound fail and leaves no entry.
    EXPECT_FALSE(m_sounds.AddSound("bad", "Sounds\\Bad.apc", 1, false, true));
    EXPECT_FALSE(m_sounds.AddSound("tiny", "Sounds\\Tiny.apc", 1, false, true));
    EXPECT_FALSE(m_sounds.AddSound("missing", "Sounds\\Missing.apc", 1, false, true));
    std::vector<std::string> names;
    for (const auto& entry : m_sounds.GetSounds())
        names.push_back(entry.first);
    // Bytes compare as unsigned values: B is 0x42, a is 0x61, and 0xE9 comes last, where a signed
    // comparison would put it ahead of the letters.
    EXPECT_EQ(names, (std::vector<std::string>{"", "B", "a", "b", "\xE9t\xE9"}));
    EXPECT_FALSE(m_sounds.RemoveSound(""));
    EXPECT_FALSE(m_sounds.PlaySound("A", 1));
    EXPECT_FALSE(m_sounds.PlaySound(nullptr, 1));
    m_sounds.RemoveAll();
    EXPECT_TRUE(m_sounds.GetSounds().empty());
    {
        CLogCapture log;
        CSound sound;
        EXPECT_FALSE(sound.CreateStream(nullptr, 1, true, &GetSoundLibrary()));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"01"});
    }
    // A sound whose load fails stays not playing, and in its manager.
    ASSERT_TRUE(m_sounds.AddSound("late", "Sounds\\Bad.apc", 1, false, false));
    EXPECT_FALSE(m_sounds.PlaySound("late", 1));
    EXPECT_FALSE(m_sounds.FindSound("late")->IsPlaying());
}

TEST_F(SoundManagerTest, StreamsPlayTheFileThroughTheFileManager) {
    HostHeadlessAudioStartCapture();
    // Both files hold the bytes of m_long, one loose and one compressed in the archive, so both
    // must play the same samples.
    for (const char* file : {"Sounds\\Long.apc", "Sounds\\Music.apc"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(m_sounds.AddStream("m", file, 3, true));
        // Throws away what was captured before, so the comparison below sees this play only.
        HostHeadlessAudioTakeCapture();
        ASSERT_TRUE(m_sounds.PlaySound("m", 1));
        ASSERT_NE(m_sounds.FindSound("m")->GetStreamRecord()->ring, nullptr);
        // 2700 ms cover the 2.5 s of sound and leave time for an update to notice the end and
        // delete the auto-remove stream.
        Frames(2700);
        EXPECT_EQ(m_sounds.FindSound("m"), nullptr);
        EXPECT_EQ(CompareWithPlayed(HostHeadlessAudioTakeCapture(), m_long.pcm, 2), "");
    }
}

TEST_F(SoundManagerTest, FileCallbacksFreeWhatTheDecoderRefuses) {
    for (const char* name : {"Sounds\\Bad.apc", "Sounds\\Tiny.apc"}) {
        SCOPED_TRACE(name);
        SoundFileRecord record;
        DWORD bytes = 0, rate = 0, bits = 0, channels = 0;
        // A refusal returns 0 and leaves nothing for the caller to free: no data and a handle of
        // 0. The same record can then serve for the next open.
        EXPECT_EQ(SoundFileOpen(name, &bytes, &rate, &bits, &channels, &record), 0);
        EXPECT_TRUE(record.data.empty());
        EXPECT_EQ(record.handle, 0);
        EXPECT_EQ(StreamFileOpen(name, &bytes, &rate, &bits, &channels, &record), 0);
        EXPECT_EQ(record.handle, 0);
    }
    // A size the file does not back is read as far as it goes, without a block of that size.
    SoundFileRecord huge;
    DWORD hugeBytes = 0, hugeRate = 0, hugeBits = 0, hugeChannels = 0;
    EXPECT_EQ(SoundFileOpen("Sounds\\Huge.apc", &hugeBytes, &hugeRate, &hugeBits, &hugeChannels, &huge), 0);
    EXPECT_TRUE(huge.data.empty());
    // A good file: its size, format and handle, then seeks by origin.
    SoundFileRecord record;
    DWORD bytes = 0, rate = 0, bits = 0, channels = 0;
    ASSERT_EQ(SoundFileOpen("Sounds\\Click.apc", &bytes, &rate, &bits, &channels, &record), 1);
    // This is the decoded size: 1000 samples of 2 bytes make 2000. The record's data, checked
    // below, is the file still encoded.
    EXPECT_EQ(bytes, m_click.pcm.size() * 2);
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(record.data.size(), m_click.file.size());
    std::vector<std::int16_t> pcm(m_click.pcm.size());
    // The refused read into a null buffer uses up nothing: the next read still returns the sound
    // from its first sample.
    EXPECT_EQ(SoundFileRead(nullptr, bytes, &record), 0);
    ASSERT_EQ(SoundFileRead(pcm.data(), bytes, &record), 1);
    EXPECT_EQ(pcm, m_click.pcm);
    // Copied before the close, so that the file manager can still be asked about this number
    // afterwards.
    const int handle = record.handle;
    EXPECT_NE(m_files.GetOpenFile(handle), nullptr);
    EXPECT_EQ(StreamFileSeek(0, 4, &record), 1);
    EXPECT_EQ(StreamFileSeek(-4, 2, &record), 1);
    EXPECT_EQ(StreamFileSeek(3, 1, &record), 1);
    // Origins 4, 2 and 1 are accepted. 3 is not and gives -1, unlike the 0 for a record that has
    // been closed.
    EXPECT_EQ(StreamFileSeek(0, 3, &record), -1);
    EXPECT_EQ(SoundFileClose(&record), 1);
    EXPECT_EQ(m_files.GetOpenFile(handle), nullptr);
    EXPECT_TRUE(record.data.empty());
    EXPECT_EQ(StreamFileSeek(0, 1, &record), 0);
    EXPECT_EQ(SoundFileClose(nullptr), 0);
}

} // namespace

TEST_F(SoundManagerTest, HasSoundHoldsUntilTheUpdateRemovesAnEndedAutoRemoveSound) {
    EXPECT_FALSE(m_sounds.HasSound(nullptr));
    EXPECT_FALSE(m_sounds.HasSound("s"));
    ASSERT_TRUE(m_sounds.AddSound("s", "Sounds\\Short.apc", kSoundCategoryEffects, true, true));
    // Same file and same start as s, so the auto-remove flag alone decides which of the two goes.
    ASSERT_TRUE(m_sounds.AddSound("kept", "Sounds\\Short.apc", kSoundCategoryEffects, false, true));
    EXPECT_TRUE(m_sounds.HasSound("s"));
    EXPECT_FALSE(m_sounds.HasSound("S")) << "names are compared exactly";
    ASSERT_TRUE(m_sounds.PlaySound("s", 1));
    ASSERT_TRUE(m_sounds.PlaySound("kept", 1));
    for (int t = 0; t < 2000 && m_sounds.HasSound("s"); t += 20)
        Frame();
    EXPECT_FALSE(m_sounds.HasSound("s"));
    EXPECT_TRUE(m_sounds.HasSound("kept"));
}
