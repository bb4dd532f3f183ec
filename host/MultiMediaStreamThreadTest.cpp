// The multimedia stream's threads: the reader decoding ahead, the timer refilling the sound, and the
// main thread taking pictures, seeking and releasing, all at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Com.h"
#include "host/ComObject.h"
#include "host/DirectDraw.h"
#include "host/DirectSound.h"
#include "host/MultiMediaStream.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "host/testing/HostTestSupport.h"
#include "tools/video/ClipWriter.h"

namespace {

// Holds the clip and the surface but no stream: each test opens and releases its own.
class MultiMediaStreamThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        ASSERT_EQ(DirectDrawCreate(nullptr, &m_directDraw, nullptr), DD_OK);
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = 160;
        desc.dwHeight = 120;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        // The fields stand in the order of the structure: size, flags, four-character code, bit
        // count, then the red, green, blue and alpha masks.
        desc.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {16}, {0xF800}, {0x07E0}, {0x001F}, {0}};
        ASSERT_EQ(m_directDraw->CreateSurface(&desc, &m_surface, nullptr), DD_OK);
        CClipDescription clip;
        clip.width = 64;
        clip.height = 48;
        clip.framesPerSecond = 25;
        // 75 pictures at 25 per second make a clip of 3 s, each picture 40 ms long and with a
        // colour of its own.
        for (int i = 0; i < 75; ++i)
            clip.frameColours.push_back(static_cast<std::uint32_t>(i * 0x030507));
        clip.keyFrameInterval = 5;
        m_path = m_dir / "clip.wmv";
        std::string error;
        ASSERT_TRUE(WriteClip(m_path, clip, &error)) << error;
    }

    void TearDown() override {
        HostReleaseInterface(m_surface);
        HostReleaseInterface(m_directDraw);
        // The tests have released their streams by now, so an object still counted here was kept
        // alive by a leaked reference, for instance one held for a thread.
        EXPECT_EQ(HostLiveMultiMediaObjects(), 0);
    }

    // Returns a stopped stream with the clip open; the caller owns the reference. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    IAMMultiMediaStream* Open() {
        IAMMultiMediaStream* stream = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAMMultiMediaStream, reinterpret_cast<void**>(&stream)),
                  S_OK);
        EXPECT_EQ(stream->Initialize(STREAMTYPE_READ, 0, nullptr), S_OK);
        EXPECT_EQ(stream->AddMediaStream(m_directDraw, &MSPID_PrimaryVideo, 0, nullptr), S_OK);
        EXPECT_EQ(stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr),
                  S_OK);
        std::u16string name(m_path.begin(), m_path.end());
        EXPECT_EQ(stream->OpenFile(name.c_str(), 0), S_OK);
        return stream;
    }

    CTempDir m_dir;
    CVirtualClockScope m_clock;
    std::string m_path;
    IDirectDraw* m_directDraw = nullptr;
    IDirectDrawSurface4* m_surface = nullptr;
};

TEST_F(MultiMediaStreamThreadTest, PicturesSoundAndSeeksWhileTheReaderDecodes) {
    IAMMultiMediaStream* stream = Open();
    IMediaStream* media = nullptr;
    ASSERT_EQ(stream->GetMediaStream(MSPID_PrimaryVideo, &media), S_OK);
    IDirectDrawMediaStream* video = nullptr;
    ASSERT_EQ(media->QueryInterface(IID_IDirectDrawMediaStream, reinterpret_cast<void**>(&video)), S_OK);
    // 64 by 48 pixels, the size of the clip.
    RECT rect{10, 10, 74, 58};
    IDirectDrawStreamSample* sample = nullptr;
    ASSERT_EQ(video->CreateSample(m_surface, &rect, 0, &sample), S_OK);
    ASSERT_EQ(stream->SetState(STREAMSTATE_RUN), S_OK);
    int shown = 0;
    bool ended = false;
    // Without seeks the clip would take about 100 rounds of 30 ms. The limit of 120 keeps a stream
    // that never reports its end from looping forever.
    for (int round = 0; round < 120 && !ended; ++round) {
        // The timer thread refills the sound while the clock moves.
        HostAdvanceClockAndTimers(30'000);
        sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0);
        HRESULT status = sample->CompletionStatus(COMPSTAT_WAIT, 5);
        shown += status == S_OK;
        ended = status == MS_S_ENDOFSTREAM;
        // The first seek goes back from about 0.63 s to 0.5 s, the second forward from about 1.25
        // s to 2 s. Both catch the reader while it may be decoding ahead for the old position.
        if (round == 20 || round == 45) {
            stream->SetState(STREAMSTATE_STOP);
            stream->Seek(round == 20 ? 5'000'000 : 20'000'000);
            stream->SetState(STREAMSTATE_RUN);
        }
    }
    EXPECT_TRUE(ended);
    // About 0.63 s, 0.75 s and 1 s are played, near 59 pictures at 25 per second, so 40 leaves
    // room for some skipped or late ones.
    EXPECT_GT(shown, 40);
    sample->Release();
    video->Release();
    media->Release();
    stream->Release();
}

TEST_F(MultiMediaStreamThreadTest, ReleasedWhileTheReaderAndTheTimerRun) {
    // Odd rounds release a running stream without stopping it, even ones a stream that never ran.
    // The time before the release grows from 0 to 140 ms, so the threads are met at different
    // points of their work.
    for (int i = 0; i < 8; ++i) {
        IAMMultiMediaStream* stream = Open();
        if (i % 2)
            stream->SetState(STREAMSTATE_RUN);
        HostAdvanceClockAndTimers(static_cast<std::uint64_t>(i) * 20'000);
        stream->Release();
    }
}

} // namespace
