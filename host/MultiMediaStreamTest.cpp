/*
 * Drives the multimedia stream through its COM interfaces as a player would, with clips written on
 * the spot, a headless backend and a clock that the tests move by hand. A typical test writes a
 * clip with one flat colour per picture, opens it, binds a sample to a rectangle of a surface,
 * starts the stream, moves the clock and asks for a frame. The colour found on the surface then
 * tells which picture was shown. Sound is checked through the captured mix, by loudness and pitch.
 * A few tests use the decoder directly, to look at its queue, its stated length or its log output.
 */
#include "host/MultiMediaStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/Com.h"
#include "host/ComObject.h"
#include "host/DirectDraw.h"
#include "host/DirectSound.h"
#include "host/MediaDecoder.h"
#include "host/Process.h"
#include "host/WinMM.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"
#include "tools/video/ClipWriter.h"

namespace {

constexpr int kClipWidth = 64;
constexpr int kClipHeight = 48;
constexpr int kFps = 10;
// Stream times count units of 100 ns, so a second is 10,000,000 and one picture at 10 per second
// lasts 1,000,000.
constexpr STREAM_TIME kFrame = 10'000'000 / kFps;
// Flat colours far apart, one per frame.
const std::vector<std::uint32_t> kColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00,
                                             0x00FFFF, 0xFF00FF, 0x000000, 0x808080, 0xFF8000};

// Turns each byte into one UTF-16 unit, which is a correct conversion for ASCII paths.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Scales each field to 0..255 so that a surface pixel compares with kColours. For 0xFF8000 the
// surface holds 0xFC00: red 31 gives 255, green 32 gives 32 * 255 / 63 = 129, blue 0 stays 0, so
// the result is 0xFF8100.
std::uint32_t Rgb565(std::uint16_t p) {
    std::uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return ((r * 255 / 31) << 16) | ((g * 255 / 63) << 8) | (b * 255 / 31);
}

// Each channel within the codec's and the 5-6-5 format's loss.
bool Near(std::uint32_t a, std::uint32_t b) {
    // The channels are compared one by one, since a difference of the packed values would let a
    // small error in red outweigh a large one in blue. Grey 0x80 comes back from five bits as 131,
    // which uses 3 of the 24 steps allowed.
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

// GoogleTest builds a new fixture for each test, so the directory, the clock and the COM objects
// are not shared between tests.
class MultiMediaStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Choosing the backend here keeps the environment variables from deciding it.
        HostSetBackend(HostBackend::Headless);
        HostResetSoundTestState();
        IDirectDraw* dd = nullptr;
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        m_directDraw = dd;
        // Pixel and Rgb565 rely on this 5-6-5 layout. The surface is much larger than a clip,
        // which leaves room to place a rectangle away from the edges and look around it.
        m_surface = MakeSurface(640, 480, 16, 0xF800, 0x07E0, 0x001F);
    }

    void TearDown() override {
        // The sample goes first and DirectDraw last, each before what it was made from. Some tests
        // arrive with several of these still null or already released through the same helper.
        HostReleaseInterface(m_sample);
        HostReleaseInterface(m_video);
        HostReleaseInterface(m_stream);
        HostReleaseInterface(m_surface);
        HostReleaseInterface(m_directDraw);
        // Both counts are taken after the releases, so a reference leaked by a test fails that
        // same test.
        EXPECT_EQ(HostLiveMultiMediaObjects(), 0);
        EXPECT_EQ(HostLiveSoundBuffers(), 0u);
        HostHeadlessAudioStopCapture();
    }

    // The caller owns the returned reference. The masks describe an RGB format; a palette surface
    // passes zero masks and its own flags. It needs m_directDraw, so SetUp calls it after creating
    // that.
    IDirectDrawSurface4* MakeSurface(DWORD w, DWORD h, DWORD bits, DWORD r, DWORD g, DWORD b,
                                     DWORD flags = DDPF_RGB) {
        DDSURFACEDESC2 desc{};
        // DirectDraw structures carry their own size, and it has to be filled in before the call.
        desc.dwSize = sizeof(desc);
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = w;
        desc.dwHeight = h;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = flags;
        desc.ddpfPixelFormat.dwRGBBitCount = bits;
        desc.ddpfPixelFormat.dwRBitMask = r;
        desc.ddpfPixelFormat.dwGBitMask = g;
        desc.ddpfPixelFormat.dwBBitMask = b;
        IDirectDrawSurface4* surface = nullptr;
        EXPECT_EQ(m_directDraw->CreateSurface(&desc, &surface, nullptr), DD_OK);
        return surface;
    }

    // Fills in what a test left open and returns the path. Size and frame rate are overwritten, so
    // a test can vary the colours, the sound and the damage but not those. The file name is fixed:
    // a second call in one test replaces the first clip.
    std::string WriteTestClip(CClipDescription clip = {}) {
        // A negative audioSeconds means that it was not set. A test that gives a sound length and
        // no colours wants a clip without pictures, so its empty list must stay empty.
        if (clip.frameColours.empty() && clip.audioSeconds < 0)
            clip.frameColours = kColours;
        clip.width = kClipWidth;
        clip.height = kClipHeight;
        clip.framesPerSecond = kFps;
        std::string path = m_dir / "clip.wmv";
        std::string error;
        EXPECT_TRUE(WriteClip(path, clip, &error)) << error;
        return path;
    }

    // The player's sequence of calls, up to the sample; the result of the first failing step.
    HRESULT OpenStream(const std::string& path) {
        // m_stream keeps its reference even when a later step fails. A test that opens a second
        // file must release it first, or the pointer is overwritten and the object count in
        // TearDown no longer reaches zero.
        HRESULT hr = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IAMMultiMediaStream, reinterpret_cast<void**>(&m_stream));
        if (FAILED(hr))
            return hr;
        if (FAILED(hr = m_stream->Initialize(STREAMTYPE_READ, 0, nullptr)))
            return hr;
        if (FAILED(hr = m_stream->AddMediaStream(m_directDraw, &MSPID_PrimaryVideo, 0, nullptr)))
            return hr;
        // The audio stream gets no object of its own, so it needs the default renderer flag;
        // without it the call is refused with E_INVALIDARG.
        if (FAILED(hr = m_stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER,
                                                 nullptr)))
            return hr;
        std::u16string name = Wide(path);
        return m_stream->OpenFile(name.c_str(), 0);
    }

    // Walks from the multimedia stream to its primary video stream, then to the DirectDraw
    // interface of that stream, and binds the sample to a rectangle of m_surface. If only the last
    // step fails, m_video stays set and can still be asked for its format.
    HRESULT MakeSample(const RECT& rect) {
        IMediaStream* stream = nullptr;
        HRESULT hr = m_stream->GetMediaStream(MSPID_PrimaryVideo, &stream);
        if (FAILED(hr))
            return hr;
        hr = stream->QueryInterface(IID_IDirectDrawMediaStream, reinterpret_cast<void**>(&m_video));
        // m_video holds a reference of its own by now. Releasing before the check covers the
        // failing path as well.
        stream->Release();
        if (FAILED(hr))
            return hr;
        return m_video->CreateSample(m_surface, &rect, 0, &m_sample);
    }

    // One frame as the player asks for it.
    HRESULT Frame() {
        // The result is left aside on purpose of the loops: after a pending frame a new update is
        // refused with MS_E_BUSY, and the status call below then goes on waiting for the earlier
        // one.
        m_sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0);
        // Waits at most 5 ms, measured on the host clock, so a wait moves the virtual time too.
        return m_sample->CompletionStatus(COMPSTAT_WAIT, 5);
    }

    // Reads one pixel of a 16-bit surface; other depths need their own reading.
    std::uint16_t Pixel(int x, int y) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof(desc);
        EXPECT_EQ(m_surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        // The pitch is in bytes and may exceed the width of a row, so the row is found in bytes
        // first and the column in pixels after.
        auto* row = static_cast<std::uint8_t*>(desc.lpSurface) + y * desc.lPitch;
        std::uint16_t value = reinterpret_cast<std::uint16_t*>(row)[x];
        m_surface->Unlock(nullptr);
        return value;
    }

    STREAM_TIME Time() {
        // Starts at a value that no test expects, so a call that left it untouched could not pass
        // for time 0.
        STREAM_TIME time = -1;
        EXPECT_EQ(m_stream->GetTime(&time), S_OK);
        return time;
    }

    CTempDir m_dir;
    // Puts the host clock under the test's control for the life of the fixture.
    CVirtualClockScope m_clock;
    // From here on each pointer holds one reference, given up in TearDown.
    IDirectDraw* m_directDraw = nullptr;
    IDirectDrawSurface4* m_surface = nullptr;
    IAMMultiMediaStream* m_stream = nullptr;
    IDirectDrawMediaStream* m_video = nullptr;
    IDirectDrawStreamSample* m_sample = nullptr;
};

TEST_F(MultiMediaStreamTest, PlaysEachFrameIntoTheSampleRectangleAtItsTime) {
    ASSERT_EQ(OpenStream(WriteTestClip()), S_OK);
    DDSURFACEDESC format{};
    format.dwSize = kSurfaceDescSizeV1;
    ASSERT_EQ(MakeSample({100, 200, 100 + kClipWidth, 200 + kClipHeight}), S_OK);
    ASSERT_EQ(m_video->GetFormat(&format, nullptr, nullptr, nullptr), S_OK);
    // The format reports the size of the clip, not that of the surface.
    EXPECT_EQ(format.dwWidth, static_cast<DWORD>(kClipWidth));
    EXPECT_EQ(format.dwHeight, static_cast<DWORD>(kClipHeight));

    // An update is refused until the stream runs, even though the sample already exists.
    EXPECT_EQ(m_sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_E_NOTRUNNING);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    const std::uint64_t start = HostClockMicroseconds();
    // Each round sets an absolute time, so nothing that passed inside Frame adds up over the
    // rounds. Picture 3 is asked for at 375 ms, after its start at 300 ms plus the delay and
    // before picture 4 can start at 400 ms.
    for (std::size_t k = 0; k < kColours.size(); ++k) {
        // Mid-frame: the encoder's audio priming delays the pictures by a few dozen milliseconds.
        HostSetVirtualClock(start + k * 100'000 + 75'000);
        ASSERT_EQ(Frame(), S_OK) << "frame " << k;
        EXPECT_TRUE(Near(Rgb565(Pixel(100 + kClipWidth / 2, 200 + kClipHeight / 2)), kColours[k]))
            << "frame " << k << ": " << std::hex << Rgb565(Pixel(132, 224));
        // The first and last pixel of the rectangle show that the picture fills it to both
        // corners.
        EXPECT_TRUE(Near(Rgb565(Pixel(100, 200)), kColours[k]));
        EXPECT_TRUE(Near(Rgb565(Pixel(100 + kClipWidth - 1, 200 + kClipHeight - 1)), kColours[k]));
        // Nothing outside the rectangle.
        EXPECT_EQ(Pixel(99, 200), 0);
        // The surface was never drawn on here, so it still holds zero unless the picture spilled
        // over an edge.
        EXPECT_EQ(Pixel(100, 199), 0);
        EXPECT_EQ(Pixel(100 + kClipWidth, 200), 0);
        EXPECT_EQ(Pixel(100, 200 + kClipHeight), 0);
    }
    // A second update before the next picture is due stays pending; then the end arrives.
    EXPECT_EQ(Frame(), MS_S_PENDING);
    // Ten pictures of 100 ms end at 1 s; 1.2 s lies past that even with the delay of the pictures.
    HostSetVirtualClock(start + 1'200'000);
    EXPECT_EQ(Frame(), MS_S_ENDOFSTREAM);
    // The end is lasting: a new update reports it at once instead of becoming pending.
    EXPECT_EQ(m_sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_S_ENDOFSTREAM);
}

TEST_F(MultiMediaStreamTest, LateUpdatesSkipToTheLatestDuePicture) {
    ASSERT_EQ(OpenStream(WriteTestClip()), S_OK);
    ASSERT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), S_OK);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    // At 575 ms picture 5 is the latest one due. Pictures 0 to 4 were never asked for and must be
    // passed over in this single update.
    m_clock.AdvanceMs(575);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Near(Rgb565(Pixel(10, 10)), kColours[5]));
}

TEST_F(MultiMediaStreamTest, WaitsThroughTheHostClockForAPictureDueWithinTheTimeOut) {
    // Without sound the pictures start at 0, every 100 ms.
    CClipDescription clip;
    clip.toneHz = 0;
    ASSERT_EQ(OpenStream(WriteTestClip(clip)), S_OK);
    ASSERT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), S_OK);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    // Picture 0 is due already, so this frame completes without waiting and leaves the clock at 75
    // ms.
    m_clock.AdvanceMs(75);
    ASSERT_EQ(Frame(), S_OK);
    // 2 ms before the next picture.
    m_clock.AdvanceMs(23);
    std::uint64_t before = HostClockMicroseconds();
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Near(Rgb565(Pixel(10, 10)), kColours[1]));
    std::uint64_t waited = HostClockMicroseconds() - before;
    // The wait must take some virtual time, as the picture was not due yet, but no more than the 5
    // ms time-out.
    EXPECT_GT(waited, 0u);
    EXPECT_LE(waited, 5'000u);
    // Nothing due within 5 ms: the whole time-out passes and the update stays pending.
    before = HostClockMicroseconds();
    EXPECT_EQ(Frame(), MS_S_PENDING);
    // The clock stands near 100 ms and the next picture is due at 200 ms, so the wait runs out
    // exactly.
    EXPECT_EQ(HostClockMicroseconds() - before, 5'000u);
    // The pending update still occupies the sample, so another one is refused.
    EXPECT_EQ(m_sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0), MS_E_BUSY);
}

TEST_F(MultiMediaStreamTest, TimeFollowsTheClockStopsAndSeeks) {
    ASSERT_EQ(OpenStream(WriteTestClip()), S_OK);
    ASSERT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), S_OK);
    EXPECT_EQ(Time(), 0);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    m_clock.AdvanceMs(250);
    // A millisecond is 10,000 units of stream time.
    EXPECT_EQ(Time(), 250 * 10'000);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_STOP), S_OK);
    STREAM_STATE state = STREAMSTATE_RUN;
    ASSERT_EQ(m_stream->GetState(&state), S_OK);
    EXPECT_EQ(state, STREAMSTATE_STOP);
    m_clock.AdvanceMs(1000);
    // The second that passed while stopped does not count.
    EXPECT_EQ(Time(), 250 * 10'000);

    // Forward past frames never shown, then back.
    for (STREAM_TIME target : {STREAM_TIME{7'500'000}, STREAM_TIME{2'500'000}}) {
        // Each seek is made on a stopped stream, which is then started again from the new
        // position.
        ASSERT_EQ(m_stream->SetState(STREAMSTATE_STOP), S_OK);
        ASSERT_EQ(m_stream->Seek(target), S_OK);
        ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
        // The clock has not moved since the start, so the time must equal the target exactly.
        EXPECT_EQ(Time(), target);
        ASSERT_EQ(Frame(), S_OK);
        // The targets lie in the middle of a picture: 7,500,000 / 1,000,000 gives index 7 and
        // 2,500,000 gives index 2. The half picture in hand absorbs the delay that the sound
        // brings.
        EXPECT_TRUE(Near(Rgb565(Pixel(10, 10)), kColours[static_cast<std::size_t>(target / kFrame)]))
            << "after a seek to " << target;
        // One picture length further on, the next colour must follow, so reading goes on properly
        // after the seek.
        m_clock.AdvanceMs(100);
        ASSERT_EQ(Frame(), S_OK);
        EXPECT_TRUE(Near(Rgb565(Pixel(10, 10)), kColours[static_cast<std::size_t>(target / kFrame) + 1]));
    }
    EXPECT_EQ(m_stream->Seek(-1), E_INVALIDARG);
}

// Energy and zero crossings of the right channel over the captured samples.
void Measure(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t frames, double& rms,
             double& hertz) {
    double sum = 0;
    int crossings = 0;
    // Positions count stereo frames, each a left and a right sample, so the right one sits at i *
    // 2 + 1. The samples must reach to from + frames, and frames must not be zero because both
    // results divide by it.
    for (std::size_t i = from; i < from + frames; ++i) {
        double s = samples[i * 2 + 1];
        sum += s * s;
        // Zero counts as positive, so silence has no crossings. The first frame has no predecessor
        // within the window and is left out.
        if (i > from && (samples[(i - 1) * 2 + 1] < 0) != (samples[i * 2 + 1] < 0))
            ++crossings;
    }
    rms = std::sqrt(sum / static_cast<double>(frames));
    // A sine crosses zero twice per cycle: 440 crossings in half a second give 440 / 2 / 0.5 = 440
    // Hz.
    hertz = crossings / 2.0 / (static_cast<double>(frames) / kHostMixRate);
}

TEST_F(MultiMediaStreamTest, TheToneReachesTheMixerAndStopsWithTheStream) {
    CClipDescription clip;
    clip.toneHz = 440.0;
    clip.toneAmplitude = 0.5;
    ASSERT_EQ(OpenStream(WriteTestClip(clip)), S_OK);
    ASSERT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), S_OK);
    // Capturing begins before the stream runs, so positions in the mix count from its start.
    HostHeadlessAudioStartCapture();
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    // Frames drawn every 40 ms feed the buffer as the game's loop would.
    for (int i = 0; i < 20; ++i) {
        m_clock.AdvanceMs(40);
        Frame();
    }
    std::vector<std::int16_t> mix = HostHeadlessAudioTakeCapture();
    // 20 rounds of 40 ms make 0.8 s; at least 0.7 s of stereo samples must have arrived, which
    // covers the window measured next.
    ASSERT_GE(mix.size(), static_cast<std::size_t>(kHostMixRate) * 2 * 7 / 10);
    double rms = 0, hertz = 0;
    // Skips the first 0.1 s, where the tone may not have settled, and measures the half second
    // after it.
    Measure(mix, kHostMixRate / 10, kHostMixRate / 2, rms, hertz);
    // A sine of half the full scale has an RMS of about 11585.
    EXPECT_GT(rms, 8000.0);
    EXPECT_LT(rms, 15000.0);
    // Over half a second one crossing more or less shifts the result by 1 Hz.
    EXPECT_NEAR(hertz, 440.0, 15.0);

    ASSERT_EQ(m_stream->SetState(STREAMSTATE_STOP), S_OK);
    m_clock.AdvanceMs(200);
    mix = HostHeadlessAudioTakeCapture();
    // This mix must contain nothing but silence from after the stop. An empty one would not pass:
    // the sum divided by zero frames is not a number and differs from 0.
    Measure(mix, 0, mix.size() / 2, rms, hertz);
    EXPECT_EQ(rms, 0.0);
}

TEST_F(MultiMediaStreamTest, TheTimerKeepsTheSoundGoingWithoutPictures) {
    ASSERT_EQ(OpenStream(WriteTestClip()), S_OK);
    HostHeadlessAudioStartCapture();
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    // No sample exists and no frame is asked for, so refilling the sound buffer is left to the
    // timers that run during these 0.9 s.
    HostAdvanceClockAndTimers(900'000);
    std::vector<std::int16_t> mix = HostHeadlessAudioTakeCapture();
    ASSERT_GE(mix.size() / 2, static_cast<std::size_t>(kHostMixRate) * 8 / 10);
    double rms = 0, hertz = 0;
    // Past the half second that the first fill covered.
    Measure(mix, kHostMixRate * 6 / 10, kHostMixRate / 5, rms, hertz);
    EXPECT_GT(rms, 8000.0);
    // The window is just 0.2 s long, so one crossing counts for 2.5 Hz and the tolerance is wider
    // than in the test above.
    EXPECT_NEAR(hertz, 440.0, 25.0);
}

TEST_F(MultiMediaStreamTest, AClipWithoutSoundPlaysItsPictures) {
    CClipDescription clip;
    clip.toneHz = 0;
    ASSERT_EQ(OpenStream(WriteTestClip(clip)), S_OK);
    ASSERT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), S_OK);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    m_clock.AdvanceMs(350);
    ASSERT_EQ(Frame(), S_OK);
    EXPECT_TRUE(Near(Rgb565(Pixel(1, 1)), kColours[3]));
    // OpenStream did add an audio stream, but a clip without sound must not cost a sound buffer.
    EXPECT_EQ(HostLiveSoundBuffers(), 0u);
}

TEST_F(MultiMediaStreamTest, ASoundOnlyFileHasNoVideoFormat) {
    CClipDescription clip;
    // With a sound length and no colours, WriteTestClip leaves the pictures out.
    clip.audioSeconds = 0.5;
    ASSERT_EQ(OpenStream(WriteTestClip(clip)), S_OK);
    // Opening succeeds and the video stream exists; it is the sample that cannot be made. m_video
    // is set by then, and the next call uses it.
    EXPECT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), MS_E_NOSTREAM);
    DDSURFACEDESC format{};
    format.dwSize = sizeof(format);
    EXPECT_EQ(m_video->GetFormat(&format, nullptr, nullptr, nullptr), MS_E_NOSTREAM);
}

TEST_F(MultiMediaStreamTest, MissingAndDamagedFilesFailToOpen) {
    EXPECT_EQ(OpenStream(m_dir / "none.wmv"), VFW_E_NOT_FOUND);
    // OpenStream stores a new object in m_stream, so the failed one has to go first. The same
    // holds after each case below.
    HostReleaseInterface(m_stream);

    std::string garbage(4096, '\0');
    // The bytes follow a fixed formula (13, 151, 38 and so on), so each run tests the same file.
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
    EXPECT_TRUE(FAILED(OpenStream(m_dir.Write("garbage.wmv", garbage))));
    HostReleaseInterface(m_stream);

    // The header of a real clip cut short.
    std::string clip = CTempDir::Read(WriteTestClip());
    EXPECT_TRUE(FAILED(OpenStream(m_dir.Write("cut.wmv", clip.substr(0, 200)))));
    HostReleaseInterface(m_stream);

    EXPECT_TRUE(FAILED(OpenStream(m_dir.Write("empty.wmv", ""))));
}

TEST_F(MultiMediaStreamTest, ATimeStampDamagedFarAheadEndsTheClipWithinItsStatedLength) {
    // Six frames (0.6 s); the last one stamped six days on, the file still stating 0.6 s.
    CClipDescription clip;
    clip.frameColours.assign(kColours.begin(), kColours.begin() + 6);
    // Six days are 518,400 s, against a clip of 0.6 s.
    clip.lastFrameDelaySeconds = 6 * 24 * 3600.0;
    const std::string path = WriteTestClip(clip);
    STREAM_TIME length = 0;
    {
        CMediaDecoder decoder;
        ASSERT_EQ(decoder.Open(path, true, true), S_OK);
        length = decoder.Length();
        // The sound's last block rounds it up a little.
        ASSERT_GE(length, 6 * kFrame);
        ASSERT_LT(length, 10 * kFrame) << "the damage leaves the stated length";
    }
    ASSERT_EQ(OpenStream(path), S_OK);
    ASSERT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), S_OK);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    HRESULT status = S_OK;
    std::vector<HRESULT> statuses;
    // The limit of 3 s, 75 rounds, turns a clip that never ends into a failed check rather than an
    // endless loop.
    for (int ms = 0; ms < 3000 && status != MS_S_ENDOFSTREAM; ms += 40) {
        status = Frame();
        // The clock stays put once the end is reported, so the time read below is the moment of
        // that report.
        if (status != MS_S_ENDOFSTREAM)
            m_clock.AdvanceMs(40);
    }
    ASSERT_EQ(status, MS_S_ENDOFSTREAM);
    EXPECT_LE(Time(), length + kFrame);
    // Picture 5 carries the damaged stamp and is never shown, so the surface still holds picture
    // 4.
    EXPECT_TRUE(Near(Rgb565(Pixel(1, 1)), kColours[4])) << "the frames before the damaged one play";
}

TEST_F(MultiMediaStreamTest, SoundPastTheStatedLengthIsDropped) {
    // Half a second of pictures and sound; the sound runs on for a second past the length the file
    // states, as on a damaged copy.
    CClipDescription clip;
    clip.frameColours.assign(kColours.begin(), kColours.begin() + 5);
    clip.soundOverrunSeconds = 1.0;
    const std::string path = WriteTestClip(clip);
    CMediaDecoder decoder;
    ASSERT_EQ(decoder.Open(path, false, true), S_OK);
    const STREAM_TIME length = decoder.Length();
    // The sound's last block rounds it up a little.
    ASSERT_GE(length, 5 * kFrame);
    ASSERT_LT(length, 8 * kFrame) << "the overrun leaves the stated length";

    // Two seconds of stereo frames, more than the half second stated and the extra second of sound
    // together.
    constexpr std::int64_t kFrames = 2 * static_cast<std::int64_t>(kHostMixRate);
    // The buffer starts with a value other than zero, so a part that ReadAudio left unwritten
    // cannot pass for silence.
    std::vector<std::int16_t> sound(static_cast<std::size_t>(kFrames) * 2, 0x5555);
    std::int64_t from = 0;
    // A read may deliver fewer frames than asked for, so each one continues where the last
    // stopped. The limit on the reads keeps a decoder that delivers nothing from hanging the test.
    for (int read = 0; from < kFrames && read < 1000; ++read)
        from +=
            static_cast<std::int64_t>(decoder.ReadAudio(from, static_cast<std::size_t>(kFrames - from),
                                                        sound.data() + static_cast<std::size_t>(from) * 2));
    ASSERT_EQ(from, kFrames);
    // Converts 100 ns units to frames: a length of 5,000,000 gives half the mix rate.
    const std::size_t lengthFrames = static_cast<std::size_t>(length * kHostMixRate / 10'000'000);
    double rms = 0, hertz = 0;
    // The window from 0.1 s to 0.35 s lies wholly within the stated length.
    Measure(sound, kHostMixRate / 10, kHostMixRate / 4, rms, hertz);
    EXPECT_GT(rms, 8000.0) << "the tone plays within the length";
    // One frame of rounding at the bound.
    for (std::size_t i = (lengthFrames + 1) * 2; i < sound.size(); ++i)
        ASSERT_EQ(sound[i], 0) << "frame " << i / 2 << " of " << lengthFrames;
}

TEST_F(MultiMediaStreamTest, TheReaderQueuesAFewLargePicturesAndReadsOnAsTheyAreShown) {
    // Large pictures, with sound that ends early: nothing but the queue's bound stops the reader.
    CClipDescription clip;
    // The clip is written without WriteTestClip, which would reduce it to 64 by 48.
    clip.width = 640;
    clip.height = 480;
    clip.framesPerSecond = kFps;
    for (int i = 0; i < 60; ++i)
        clip.frameColours.push_back(kColours[static_cast<std::size_t>(i) % kColours.size()]);
    clip.audioSeconds = 0.2;
    std::string error;
    const std::string path = m_dir / "large.wmv";
    ASSERT_TRUE(WriteClip(path, clip, &error)) << error;

    CMediaDecoder decoder;
    ASSERT_EQ(decoder.Open(path, true, true), S_OK);
    decoder.WaitForReader();
    // One and a half bytes per pixel, as 4:2:0 video takes, make 460,800 bytes per picture.
    const std::size_t picture = 640 * 480 * 3 / 2;
    EXPECT_GT(decoder.QueuedPictures(), 2u);
    // The queue may pass its limit by up to two pictures.
    EXPECT_LE(decoder.QueuedPictureBytes(), CMediaDecoder::kMaxQueuedPictureBytes + 2 * picture);
    // Asks in the middle of each picture, for instance at 3,500,000 for picture 3. All 60 must
    // come, so the bound may hold the reader back but not make it lose any.
    for (int k = 0; k < 60; ++k) {
        CMediaDecoder::CTake take =
            decoder.TakePicture(k * kFrame + kFrame / 2, std::chrono::milliseconds(0));
        ASSERT_EQ(take.kind, CMediaDecoder::CTake::Picture) << "picture " << k;
        EXPECT_LE(decoder.QueuedPictureBytes(), CMediaDecoder::kMaxQueuedPictureBytes + 2 * picture);
    }
    // 60 pictures end at 6 s, and from there the decoder reports the end.
    EXPECT_EQ(decoder.TakePicture(60 * kFrame, std::chrono::milliseconds(0)).kind,
              CMediaDecoder::CTake::Ended);
}

TEST_F(MultiMediaStreamTest, TheLibrarysMessagesGoToTheLogSinkNotStandardError) {
    // A clip whose pictures are damaged: the decoder complains as it reads them.
    CClipDescription description;
    description.frameColours = kColours;
    std::string clip = CTempDir::Read(WriteTestClip(description));
    // The first third stays intact so that the header can still be read. The exclusive or with a
    // non-zero value changes each byte it touches.
    for (std::size_t i = clip.size() / 3; i < clip.size(); i += 5)
        clip[i] = static_cast<char>(clip[i] ^ 0x5A);
    const std::string path = m_dir.Write("damaged.wmv", clip);
    std::vector<std::string> lines;
    // The sink writes to a local vector, so it must be removed before the test returns.
    HostSetMediaLogSink([&lines](const std::string& line) { lines.push_back(line); });
    testing::internal::CaptureStderr();
    {
        CMediaDecoder decoder;
        // The damage may also stop the file from opening; the test is about where the messages go,
        // not about the pictures.
        if (decoder.Open(path, true, true) == S_OK) {
            for (STREAM_TIME now = 0; now < 20 * kFrame; now += kFrame)
                decoder.TakePicture(now, std::chrono::milliseconds(0));
        }
    }
    // Read after the decoder is gone, so output from its shutdown is covered too.
    const std::string errors = testing::internal::GetCapturedStderr();
    HostSetMediaLogSink({});
    EXPECT_FALSE(lines.empty());
    // The sink receives one message per call, without a line break inside.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(errors, "");
}

TEST_F(MultiMediaStreamTest, SamplesMustFitTheSurfaceTheVideoAndAnRgbFormat) {
    ASSERT_EQ(OpenStream(WriteTestClip()), S_OK);
    // The first three leave the surface: right edge 664 of 640, bottom edge 498 of 480, left edge
    // -1. The fourth fits the surface but is twice as wide as the video. The last ends exactly at
    // 640 and 480, which is allowed because right and bottom are exclusive.
    struct {
        RECT rect;
        HRESULT expected;
    } cases[] = {
        {{600, 0, 600 + kClipWidth, kClipHeight}, DDERR_INVALIDRECT},
        {{0, 450, kClipWidth, 450 + kClipHeight}, DDERR_INVALIDRECT},
        {{-1, 0, kClipWidth - 1, kClipHeight}, DDERR_INVALIDRECT},
        {{0, 0, kClipWidth * 2, kClipHeight}, MS_E_INCOMPATIBLE},
        {{640 - kClipWidth, 480 - kClipHeight, 640, 480}, S_OK},
    };
    for (const auto& c : cases) {
        // MakeSample overwrites both pointers, so the references from the previous round are given
        // up first.
        HostReleaseInterface(m_sample);
        HostReleaseInterface(m_video);
        EXPECT_EQ(MakeSample(c.rect), c.expected) << c.rect.left << "," << c.rect.top;
        // A refused sample must leave the pointer null.
        EXPECT_EQ(m_sample != nullptr, c.expected == S_OK);
    }
    // The rectangle used here is valid, so the pixel format is the one reason left for a refusal.
    // m_video is the one from the last case.
    IDirectDrawSurface4* eight = MakeSurface(640, 480, 8, 0, 0, 0, DDPF_RGB | DDPF_PALETTEINDEXED8);
    IDirectDrawStreamSample* other = nullptr;
    RECT rect{0, 0, kClipWidth, kClipHeight};
    EXPECT_EQ(m_video->CreateSample(eight, &rect, 0, &other), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(other, nullptr);
    eight->Release();
}

TEST_F(MultiMediaStreamTest, ThirtyTwoBitSurfacesGetTheColoursToo) {
    // Replaces the 16-bit surface from SetUp before MakeSample binds the sample to it.
    HostReleaseInterface(m_surface);
    m_surface = MakeSurface(128, 96, 32, 0xFF0000, 0x00FF00, 0x0000FF);
    ASSERT_EQ(OpenStream(WriteTestClip()), S_OK);
    ASSERT_EQ(MakeSample({0, 0, kClipWidth, kClipHeight}), S_OK);
    ASSERT_EQ(m_stream->SetState(STREAMSTATE_RUN), S_OK);
    m_clock.AdvanceMs(275);
    ASSERT_EQ(Frame(), S_OK);
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    ASSERT_EQ(m_surface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    // Pixel reads 16 bits, so this test reads for itself. The pixel lies in the top row, where no
    // pitch is needed.
    std::uint32_t pixel = static_cast<std::uint32_t*>(desc.lpSurface)[5];
    m_surface->Unlock(nullptr);
    // The top byte belongs to none of the colour masks and is left out. At 275 ms picture 2 is
    // due.
    EXPECT_TRUE(Near(pixel & 0xFFFFFF, kColours[2])) << std::hex << pixel;
}

TEST_F(MultiMediaStreamTest, CallsOutOfOrderAreRefused) {
    // Created by hand, since OpenStream makes the calls in their proper order.
    ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAMMultiMediaStream, reinterpret_cast<void**>(&m_stream)),
              S_OK);
    EXPECT_EQ(m_stream->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr), MS_E_NOTINIT);
    EXPECT_EQ(m_stream->Initialize(STREAMTYPE_WRITE, 0, nullptr), MS_E_INVALIDSTREAMTYPE);
    ASSERT_EQ(m_stream->Initialize(STREAMTYPE_READ, 0, nullptr), S_OK);
    // Being initialised is not enough to run; no file has been opened yet.
    EXPECT_EQ(m_stream->SetState(STREAMSTATE_RUN), MS_E_NOTINIT);
    IMediaStream* none = nullptr;
    EXPECT_EQ(m_stream->GetMediaStream(MSPID_PrimaryVideo, &none), MS_E_NOSTREAM);
    ASSERT_EQ(m_stream->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr), S_OK);
    // Each purpose can be added once.
    EXPECT_EQ(m_stream->AddMediaStream(nullptr, &MSPID_PrimaryVideo, 0, nullptr), MS_E_PURPOSEID);
    EXPECT_EQ(m_stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, 0, nullptr), E_INVALIDARG);
    IMediaStream* video = nullptr;
    ASSERT_EQ(m_stream->GetMediaStream(MSPID_PrimaryVideo, &video), S_OK);
    // The refused audio stream must not have been added after all.
    EXPECT_EQ(m_stream->GetMediaStream(MSPID_PrimaryAudio, &none), MS_E_NOSTREAM);
    IDirectDrawMediaStream* dd = nullptr;
    ASSERT_EQ(video->QueryInterface(IID_IDirectDrawMediaStream, reinterpret_cast<void**>(&dd)), S_OK);
    DDSURFACEDESC format{};
    format.dwSize = kSurfaceDescSizeV1;
    // The stream exists, but without an open file there is no format to report.
    EXPECT_EQ(dd->GetFormat(&format, nullptr, nullptr, nullptr), MS_E_NOSTREAM);
    // The streams and the multimedia stream keep each other alive.
    IMultiMediaStream* parent = nullptr;
    ASSERT_EQ(video->GetMultiMediaStream(&parent), S_OK);
    // References remain through video, parent and dd. They are dropped one by one, and the objects
    // must live until the last, dd, is gone.
    HostReleaseInterface(m_stream);
    video->Release();
    EXPECT_GT(HostLiveMultiMediaObjects(), 0);
    parent->Release();
    EXPECT_GT(HostLiveMultiMediaObjects(), 0);
    dd->Release();
    EXPECT_EQ(HostLiveMultiMediaObjects(), 0);
}

TEST_F(MultiMediaStreamTest, CoCreateInstanceKnowsOnlyTheStreamOrAnOverride) {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(HostInterfaceId(0x7777), nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    // The class is known, but no context is allowed in which it could be created.
    EXPECT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, 0, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    // Here the class is found and the interface is what it lacks, hence a different error.
    EXPECT_EQ(
        CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectDraw, &object),
        E_NOINTERFACE);
    // None of the three failures may leave a pointer behind.
    EXPECT_EQ(object, nullptr);
    int made = 0;
    // The override takes the place of the class, and its result must reach the caller unchanged.
    HostOverrideComClass(CLSID_AMMultiMediaStream, [&](REFIID, void** out) {
        ++made;
        *out = nullptr;
        return E_OUTOFMEMORY;
    });
    EXPECT_EQ(
        CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        E_OUTOFMEMORY);
    EXPECT_EQ(made, 1);
    // An empty function removes the override, which would otherwise outlast this test and fail the
    // creation that follows.
    HostOverrideComClass(CLSID_AMMultiMediaStream, {});
    ASSERT_EQ(
        CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        S_OK);
    static_cast<IUnknown*>(object)->Release();
}

} // namespace
