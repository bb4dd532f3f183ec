// The player on the host's own multimedia streams: a clip encoded for the test plays headless on the
// virtual clock, frame by frame, into the game's back buffer and the sound mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/testing/DisplayTestSupport.h"
#include "host/DirectSound.h"
#include "host/DirectSoundMixer.h"
#include "host/Messages.h"
#include "host/MultiMediaStream.h"
#include "host/Time.h"
#include "host/backend/headless/Audio.h"
#include "host/testing/HostTestSupport.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/video/VideoPlayer.h"
#include "tools/video/ClipWriter.h"

namespace {

// The windowed fixture of the scripted tests leaves out the full-screen flag; here the clip plays
// full-screen.
constexpr std::uint32_t kFullScreen = kOpenFullScreen | kOpenSharedMouse;
// One colour per encoded frame: at 10 frames a second the index k is the picture due from k * 100
// ms. Neighbouring colours differ by far more than Near tolerates in at least one channel, so a
// picture one frame early or late is caught.
const std::vector<std::uint32_t> kColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00,
                                             0x00FFFF, 0xFF00FF, 0x000000, 0x808080, 0xFF8000};

// Scales 5, 6 and 5 bits up to 0-255 so that a full channel gives 255: 0xF800 becomes 0xFF0000.
// Integer division rounds down, so 0x8410 becomes 0x838183, still near the grey 0x808080.
std::uint32_t Rgb565(std::uint16_t p) {
    std::uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return ((r * 255 / 31) << 16) | ((g * 255 / 63) << 8) | (b * 255 / 31);
}

// Compares channel by channel; a difference of exactly 24 still passes. The room is for the
// encoding and for 16-bit colour, where one step of red or blue is already about 8. The casts to
// int keep a negative difference from wrapping.
bool Near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

class VideoPlayerPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostResetSoundTestState();
        OpenGameWindow(m_window, kFullScreen);
        CClipDescription clip;
        clip.width = 320;
        clip.height = 240;
        clip.framesPerSecond = 10;
        clip.frameColours = kColours;
        clip.toneHz = 440.0;
        m_clip = m_dir / "CINE02.WMV";
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test plays a clip that
        // was not written.
        ASSERT_TRUE(WriteClip(m_clip, clip, &error)) << error;
    }

    void TearDown() override {
        HostHeadlessAudioStopCapture();
        // The players are locals of the test bodies and are gone by now, so a count above 0 means
        // that an interface was not released.
        EXPECT_EQ(HostLiveMultiMediaObjects(), 0);
    }

    bool Open(CVideoPlayer& player, const std::string& file) {
        // With y = -1 the 240 lines are centred in the 480-line area; x = 0 puts the picture in
        // columns 0-319.
        return player.Open("Video", m_window.GetHandle(), file.c_str(), 0, -1, 640, 480, true);
    }

    void Draw(CVideoPlayer& player) { player.Draw(&CDirectDrawWindow::BackBuffer, false); }

    static std::uint16_t BackPixel(int x, int y) {
        CDirectDrawSurface& back = CDirectDrawWindow::BackBuffer;
        CImageLock lock(back, false);
        return reinterpret_cast<std::uint16_t*>(back.Row(y))[x];
    }

    // Takes the messages out in the order they were posted, so a second call returns what came
    // since the first.
    std::vector<WPARAM> Posted(const CVideoPlayer& player) {
        std::vector<WPARAM> posted;
        MSG message;
        while (
            PeekMessageA(&message, m_window.GetHandle(), player.GetMessage(), player.GetMessage(), PM_REMOVE))
            posted.push_back(message.wParam);
        return posted;
    }

    // Members are built in this order and destroyed in reverse, so the display scope outlives the
    // window.
    CDisplayTestScope m_scope;
    CDirectDrawWindow m_window;
    CFakeSceneServices m_services;
    CTempDir m_dir;
    std::string m_clip;
};

TEST_F(VideoPlayerPlaybackTest, AClipPlaysFrameByFrameWithItsSoundAndEndsOnce) {
    CVideoPlayer player;
    ASSERT_TRUE(Open(player, m_clip));
    // 240 lines in a 480-line area: bars of 120, the picture in the middle of the 640x480 frame.
    EXPECT_EQ(player.GetBarHeight(), 120);
    EXPECT_EQ(player.GetSampleRect().top, 120);
    EXPECT_EQ(player.GetSampleRect().bottom, 360);
    HostHeadlessAudioStartCapture();
    ASSERT_TRUE(player.Play());
    const std::uint64_t start = HostClockMicroseconds();
    for (std::size_t k = 0; k < kColours.size(); ++k) {
        // Mid-frame: the encoder's sound priming puts the pictures a few dozen ms late.
        const std::uint64_t at = k * 100'000 + 75'000;
        HostSetVirtualClock(start + at);
        // The clock counts microseconds and the stream 100-ns units, hence the factor 10: 75,000
        // becomes 750,000.
        EXPECT_EQ(player.GetTime(), at * 10);
        Draw(player);
        EXPECT_TRUE(Near(Rgb565(BackPixel(160, 240)), kColours[k]))
            << "frame " << k << ": " << std::hex << Rgb565(BackPixel(160, 240));
        // This point and the next lie one pixel inside opposite corners of the picture, which
        // fills columns 0-319 and rows 120-359.
        EXPECT_TRUE(Near(Rgb565(BackPixel(1, 121)), kColours[k]));
        EXPECT_TRUE(Near(Rgb565(BackPixel(318, 358)), kColours[k]));
        EXPECT_EQ(BackPixel(100, 0), 0);
        EXPECT_EQ(BackPixel(600, 479), 0);
    }
    std::vector<std::int16_t> mix = HostHeadlessAudioTakeCapture();
    // Samples are interleaved in pairs, so half the size is the number of frames. The clock
    // stopped 975 ms after the start; 0.9 s of sound must be there.
    ASSERT_GE(mix.size() / 2, static_cast<std::size_t>(kHostMixRate) * 9 / 10);
    double sum = 0;
    int crossings = 0;
    // Measures half a second from 0.2 s on, which ends at 0.7 s, inside the length asserted above.
    const std::size_t from = kHostMixRate / 5, frames = kHostMixRate / 2;
    for (std::size_t i = from; i < from + frames; ++i) {
        double s = mix[i * 2];
        sum += s * s;
        crossings += (mix[(i - 1) * 2] < 0) != (mix[i * 2] < 0);
    }
    EXPECT_GT(std::sqrt(sum / frames), 8000.0);
    // A tone crosses zero twice a period: 440 Hz over 0.5 s gives about 440 crossings, and 440 / 2
    // / 0.5 is 440 again.
    EXPECT_NEAR(crossings / 2.0 / (static_cast<double>(frames) / kHostMixRate), 440.0, 15.0);

    int draws = 0;
    // The limit of 100 frames makes a video that does not end fail the check below instead of
    // hanging the test.
    while (!player.HasEnded() && draws < 100) {
        HostAdvanceClock(40'000);
        Draw(player);
        ++draws;
    }
    EXPECT_TRUE(player.HasEnded());
    EXPECT_EQ(Posted(player), (std::vector<WPARAM>{CVideoPlayer::kStarted, CVideoPlayer::kEnded}));
    // The last picture stays; later frames only keep the game from presenting.
    m_services.calls.clear();
    Draw(player);
    EXPECT_EQ(m_services.calls, std::vector<std::string>{"SetFramePresented"});
    EXPECT_TRUE(Posted(player).empty());
}

TEST_F(VideoPlayerPlaybackTest, SeekJumpsToThePictureOfTheTime) {
    CVideoPlayer player;
    ASSERT_TRUE(Open(player, m_clip));
    ASSERT_TRUE(player.Play());
    HostAdvanceClock(175'000);
    Draw(player);
    EXPECT_TRUE(Near(Rgb565(BackPixel(160, 240)), kColours[1]));
    // 780 ms lies late in frame 7 (700-799 ms), which leaves room for the pictures' delay. The
    // second seek, to 280 ms, goes backwards to frame 2.
    ASSERT_TRUE(player.Seek(7'800'000));
    EXPECT_EQ(player.GetTime(), 7'800'000u);
    Draw(player);
    EXPECT_TRUE(Near(Rgb565(BackPixel(160, 240)), kColours[7]));
    ASSERT_TRUE(player.Seek(2'800'000));
    Draw(player);
    EXPECT_TRUE(Near(Rgb565(BackPixel(160, 240)), kColours[2]));
}

TEST_F(VideoPlayerPlaybackTest, MissingAndCorruptFilesFailToOpen) {
    std::string corrupt = m_dir.Write("BAD.WMV", std::string(2048, '\x5A'));
    for (const std::string& file : {m_dir / "NONE.WMV", corrupt}) {
        CVideoPlayer player;
        EXPECT_FALSE(Open(player, file)) << file;
        EXPECT_FALSE(player.Play());
        Draw(player);
        Draw(player);
        // One end comes from the failed Play and one from the first Draw; the second Draw adds
        // nothing. The fades add up over both files, hence 2 after the loop.
        EXPECT_EQ(Posted(player), (std::vector<WPARAM>{CVideoPlayer::kEnded, CVideoPlayer::kEnded}));
    }
    EXPECT_EQ(m_services.CallsStartingWith("StartFade").size(), 2u);
}

} // namespace
