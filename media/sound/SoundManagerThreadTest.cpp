/*
 * Runs the sound code's file access on one thread against file and sound calls on the main thread.
 * The first test plays two streams while a pump thread advances the virtual clock and its timers,
 * and the main thread reads another entry of the same archive, changes a volume and stops the
 * streams. The second calls the stream seek callback over and over while files are closed and the
 * file manager is reset. Atomics pass step counts, handles and the end signal between the threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "host/DirectSound.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"
#include "media/files/FileManager.h"
#include "media/files/FilesTestSupport.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundFiles.h"
#include "media/sound/SoundManager.h"
#include "media/sound/SoundTestSupport.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/files/InstallListWriter.h"

namespace {

std::string Bytes(const std::vector<std::uint8_t>& data) {
    return std::string(data.begin(), data.end());
}

// The game's streams read through the file manager on the timer thread while the main thread
// opens, reads and closes other files of the same archive, and stops the streams mid-refill.
TEST(SoundManagerThreads, StreamsReadThroughTheFileManagerWhileTheGameOpensOtherFiles) {
    HostSetBackend(HostBackend::Headless);
    HostResetSoundTestState();
    CVirtualClockScope clock;
    CTempDir dir;
    CApcSource music(55125, 2);
    CApcSource voice(44100, 1, 22050, 1);
    CBigFileWriter archive;
    // One stream comes from a compressed entry and the other from a stored one, so both kinds are
    // read side by side.
    archive.AddFile("data\\MUSIC.APC", Bytes(music.file), CBigFileWriter::EPacking::Compress);
    archive.AddFile("data\\VOICE.APC", Bytes(voice.file), CBigFileWriter::EPacking::Store);
    archive.AddFile("data\\TEXT.TXT", std::string(5000, 't'), CBigFileWriter::EPacking::Compress);
    dir.Write("0.BF", archive.Build());
    CInstallListWriter list;
    list.AddBigFile(CInstallListWriter::kHardDisk);
    for (const char* name : {"Music.apc", "Voice.apc", "Text.txt"})
        list.AddFile(name, 0);
    dir.Write("Install.ins", list.Build());
    CFileManager files;
    ASSERT_TRUE(files.LoadInstallList((dir.Path() + "\\Install.ins").c_str()));
    files.SetCdRequestCallback([](int, void*) {}, nullptr);
    files.SetCdPath(dir.Path().c_str());
    files.SetRootPath(dir.Path().c_str());
    CGameFilesScope scope(&files);
    ASSERT_TRUE(InitGameSound(reinterpret_cast<HWND>(1)));
    {
        // The inner block destroys the manager before the library's streams are counted and the
        // device is released.
        CSoundManager sounds;
        ASSERT_TRUE(sounds.AddStream("music", "Sounds\\Music.apc", 3, false));
        ASSERT_TRUE(sounds.AddStream("voice", "Sounds\\Voice.apc", 2, false));
        std::atomic<bool> done{false};
        std::atomic<int> steps{0};
        std::thread pump([&] {
            while (!done) {
                // The main thread may store 0 between this test and the decrement. That leaves -1,
                // which also counts as nothing to do until the next round stores 200.
                if (steps > 0) {
                    --steps;
                    HostAdvanceClockAndTimers(5'000);
                } else {
                    std::this_thread::yield();
                }
            }
        });
        for (int round = 0; round < 12; ++round) {
            ASSERT_TRUE(sounds.PlaySound("music", 1));
            ASSERT_TRUE(sounds.PlaySound("voice", -1));
            // 200 steps of 5 ms are at most one second of play in a round, so the streams are
            // still running when they are stopped below.
            steps = 200;
            for (int i = 0; i < 20; ++i) {
                int handle = 0;
                ASSERT_TRUE(files.Open(&handle, "Data\\Text.txt", "rb"));
                std::string text(100, '\0');
                EXPECT_EQ(files.Read(handle, text.data(), text.size()), text.size());
                files.Close(handle);
                sounds.Update(round * 1000 + i);
                sounds.SetVolume("music", static_cast<std::uint32_t>(i * 5));
            }
            EXPECT_TRUE(sounds.StopSound("music"));
            EXPECT_TRUE(sounds.StopSound("voice"));
            steps = 0;
        }
        // The pump leaves its loop only on this flag, so it has to be set before the join.
        done = true;
        pump.join();
    }
    EXPECT_EQ(GetSoundLibrary().GetStreamCount(), 0);
    GetSoundLibrary().ReleaseDevice();
    CSoundManager::ResetSharedState();
    EXPECT_EQ(HostActiveTimerCount(), 0u);
    HostResetSoundTestState();
}

// A stream's seek callback runs on the timer thread while the main thread closes the files it
// seeks in and resets the file manager: each seek finds its file or fails, never a freed one.
TEST(SoundFileThreads, SeeksWhileTheMainThreadClosesAndResets) {
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "archive entry" : "plain file");
        COneFileInstall install("Voice.apc", std::string(30000, 'v'), packed);
        std::atomic<int> handle{0};
        std::atomic<int> seeks{0};
        std::atomic<bool> done{false};
        std::thread timer([&] {
            while (!done) {
                SoundFileRecord record;
                record.handle = handle;
                // The results are not checked: the handle may be 0, open or already closed, and a
                // seek may succeed or fail.
                StreamFileSeek(100, 1, &record);
                StreamFileSeek(-10, 4, &record);
                ++seeks;
            }
        });
        auto letTheTimerSeek = [&] {
            // Waits for three more passes, not one: the first to be counted may have read the old
            // handle, while the later ones have read the current value.
            for (int target = seeks + 3; seeks < target;)
                std::this_thread::yield();
        };
        for (int round = 0; round < 40; ++round) {
            int opened = 0;
            ASSERT_TRUE(install.files.Open(&opened, "Sounds\\Voice.apc", "rb"));
            handle = opened;
            letTheTimerSeek();
            // The atomic keeps the closed number, so the thread goes on seeking in it until the
            // next round stores a new one.
            install.files.Close(opened);
        }
        int opened = 0;
        ASSERT_TRUE(install.files.Open(&opened, "Sounds\\Voice.apc", "rb"));
        handle = opened;
        letTheTimerSeek();
        // This time the file is still open when the manager is reset, and the thread keeps using
        // its handle afterwards.
        install.files.Reset();
        letTheTimerSeek();
        done = true;
        timer.join();
    }
}

} // namespace
