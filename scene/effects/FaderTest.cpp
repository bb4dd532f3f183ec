/*
 * Drives a fader against fake scene services and an in-memory back buffer, and checks the pixels
 * shown, the state, the lock counts and the recorded service calls. The fixture paints known
 * pictures, and its Frame helper runs update, paint, capture and draw in the order a fade needs.
 * Expected pictures mostly come from the same blend kernels the fader calls, so the tests check
 * the factor and the buffers handed to the kernel rather than its arithmetic. A derived fixture
 * repeats the setup for a 5-5-5 display.
 */
#include "scene/effects/Fader.h"

#include <gtest/gtest.h>

#include "engine/image/PixelKernels.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"

namespace {

constexpr int kWidth = 4;
constexpr int kHeight = 2;
// Surface rows are wider than the picture: copies must step by the pitch.
constexpr int kPitch = 6;

// The constructor's defaults let gtest build the fixture without arguments, while a derived
// fixture can pass another format. The surface format and the fader's code must agree, since the
// code alone picks the blend kernel.
class FaderTest : public ::testing::Test {
protected:
    explicit FaderTest(PixelFormatId format = PixelFormatId::R5G6B5, int code = CFader::kFormat565)
        : back(kWidth, kHeight, kPitch, format) {
        services.backBuffer = &back;
        EXPECT_TRUE(fader.Create(code, kWidth, kHeight));
    }

    // Pixel values climb by `step` along the rows, so a shifted or swapped pixel shows up; a step
    // of 0 paints one flat colour.
    void Paint(std::uint16_t first, std::uint16_t step) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                back.Put(x, y, static_cast<std::uint16_t>(first + step * (y * kWidth + x)));
    }
    std::vector<std::uint16_t> Picture() const {
        std::vector<std::uint16_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.push_back(back.At(x, y));
        return pixels;
    }
    // What the 5-6-5 blend of `from` over `to` gives at that factor.
    static std::vector<std::uint16_t> Blend565(std::vector<std::uint16_t> from, std::vector<std::uint16_t> to,
                                               int factor) {
        // The kernel writes its result over its second buffer, which is why both pictures are
        // taken by value and `to` is returned.
        MmxCrossFade565(from.data(), to.data(), factor, kWidth, kHeight, kWidth);
        return to;
    }
    // One frame of a running fade as the game drives it: the new picture is drawn, captured into
    // `to`, and the fader draws the blend.
    void Frame(int timeMs, std::uint16_t newFirst, std::uint16_t newStep) {
        // Update comes first because it sets the progress that Draw uses. The capture must follow
        // the paint and precede the draw, or the blend would take in an old picture.
        fader.Update(timeMs);
        Paint(newFirst, newStep);
        fader.CaptureTo();
        fader.Draw(&back, false);
    }
    std::size_t Notifications() const { return services.CallsStartingWith("ActionNotify").size(); }

    CFakeSceneServices services;
    CMemorySurface back;
    CFader fader;
};

// Each case starts a fade of 1000 ms, sets the time base at 5000 and draws one frame `elapsed`
// later. At 250 ms the progress is 0.25, and 255 - 63 gives 192; at 500 ms, 255 - 127 gives 128.
TEST_F(FaderTest, ProgressGivesTheBlendFactor) {
    struct Case {
        int elapsed;
        int factor;
        bool finished;
    };
    // Exactly 1.0 is not yet the end; the frame past it shows the new picture alone and ends the fade.
    const Case cases[] = {
        {0, 255, false}, {250, 192, false}, {500, 128, false}, {1000, 0, false}, {1001, 0, true}};
    for (const Case& c : cases) {
        Paint(0xFFFF, 0);
        std::vector<std::uint16_t> oldPicture = Picture();
        fader.Start(1000, true);
        EXPECT_EQ(fader.GetState(), CFader::Running);
        fader.Update(5000);
        // Forgets the freeze made by Start, so that the count below sees only what the frame
        // itself calls.
        services.calls.clear();
        Frame(5000 + c.elapsed, 0x1234, 0x0841);
        std::vector<std::uint16_t> shown = Picture();
        // The frame left the blend on the surface, so the new picture is painted again to compute
        // the expected blend.
        Paint(0x1234, 0x0841);
        EXPECT_EQ(shown, Blend565(oldPicture, Picture(), c.factor)) << c.elapsed;
        EXPECT_EQ(fader.GetState(), c.finished ? CFader::Idle : CFader::Running) << c.elapsed;
        EXPECT_EQ(services.CallsStartingWith("SetMouseFrozen").size(), c.finished ? 1u : 0u) << c.elapsed;
        fader.Stop();
    }
}

TEST_F(FaderTest, CapturesAndDrawsStepByThePitchUnderTheWriteLock) {
    Paint(100, 1);
    // Column 4 lies in the padding, as rows are 4 pixels wide with a pitch of 6. A copy that
    // ignored the pitch would put this value in `from` where 104 belongs.
    back.Put(4, 0, 0xAAAA);
    fader.Start(1000, false);
    EXPECT_EQ(fader.GetState(), CFader::Armed);
    EXPECT_EQ(back.locks, 0);
    fader.CaptureFrom();
    EXPECT_EQ(fader.GetState(), CFader::Running);
    EXPECT_EQ(fader.GetFrom(), (std::vector<std::uint16_t>{100, 101, 102, 103, 104, 105, 106, 107}));
    EXPECT_EQ(back.locks, 1);
    EXPECT_EQ(back.unlocks, 1);
    EXPECT_EQ(back.lockFlags & ImageLockWrite, static_cast<std::uint32_t>(ImageLockWrite));
    EXPECT_EQ(back.flags & ImageLockMask, 0u);
    EXPECT_EQ(services.CallsStartingWith("SetMouseFrozen"), std::vector<std::string>{"SetMouseFrozen 1"});

    // A caller that holds the surface locked gets no second lock.
    fader.Update(0);
    back.Lock(0);
    fader.Draw(&back, true);
    // One lock from the capture and one from the test itself; Draw adds none.
    EXPECT_EQ(back.locks, 2);
    EXPECT_EQ(back.At(4, 0), 0xAAAA) << "the pitch's padding is not touched";
}

TEST_F(FaderTest, StartWhileRunningRestartsFromTheCurrentScreen) {
    Paint(0x0001, 0);
    fader.Start(1000, true);
    fader.Update(0);
    // Takes the progress to 0.6, so the 0.0 expected after the second Start shows a real reset.
    Frame(600, 0x0002, 0);
    Paint(0x0003, 0);
    // Though `captureNow` is false, the running fade captures at once, so `from` holds the 0x0003
    // just painted.
    fader.Start(500, false);
    EXPECT_EQ(fader.GetState(), CFader::Running);
    EXPECT_EQ(fader.GetProgress(), 0.0f);
    EXPECT_EQ(fader.GetDuration(), 500);
    EXPECT_EQ(fader.GetFrom(), std::vector<std::uint16_t>(kWidth * kHeight, 0x0003));
}

TEST_F(FaderTest, FadeToBlackNotifiesOnceThenFadesIn) {
    Paint(0xFFFF, 0);
    fader.StartFadeToBlack(100, 7);
    EXPECT_TRUE(fader.IsToBlack());
    EXPECT_EQ(fader.GetState(), CFader::Running);
    EXPECT_EQ(fader.GetTo(), std::vector<std::uint16_t>(kWidth * kHeight, 0));

    // Sets the time base only. The frame at 1050 is then half of the 100 ms, hence the factor 128
    // below.
    fader.Update(1000);
    Frame(1050, 0x1234, 0); // the new picture is not taken: `to` stays black
    EXPECT_EQ(fader.GetTo(),
              Blend565(std::vector<std::uint16_t>(8, 0xFFFF), std::vector<std::uint16_t>(8, 0), 128));
    EXPECT_EQ(Notifications(), 0u);

    // Another 100 ms brings the progress to 1.5, past the end: the frame is fully black, the
    // script is told, and the fader turns to fading in.
    Frame(1150, 0x1234, 0);
    EXPECT_EQ(Picture(), std::vector<std::uint16_t>(kWidth * kHeight, 0)) << "the screen is black";
    EXPECT_EQ(services.CallsStartingWith("ActionNotify"),
              std::vector<std::string>{"ActionNotify 7 Fader Black 0 0"});
    EXPECT_FALSE(fader.IsToBlack());
    EXPECT_EQ(fader.GetState(), CFader::Running);
    EXPECT_EQ(fader.GetFrom(), std::vector<std::uint16_t>(kWidth * kHeight, 0));

    // Fading in: from black to the live picture, with the same duration.
    Frame(2000, 0x1234, 0);
    EXPECT_EQ(Picture(),
              Blend565(std::vector<std::uint16_t>(8, 0), std::vector<std::uint16_t>(8, 0x1234), 255));
    // The frame at 2000 was the new time base, so 101 ms gives 1.01 and ends the fade. Even at
    // factor 0 the 5-6-5 blend drops the lowest green bit, so 0x1234 is shown as 0x1214.
    Frame(2101, 0x1234, 0);
    EXPECT_EQ(Picture(), std::vector<std::uint16_t>(kWidth * kHeight, 0x1234 & ~0x20));
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_EQ(Notifications(), 1u);
}

TEST_F(FaderTest, AFadeToBlackForNoScriptTellsNobody) {
    fader.StartFadeToBlack(10, -1);
    fader.Update(0);
    // 20 ms of a 10 ms fade ends the black half at once. The frame at 40 restarts the clock, and
    // the one at 60 ends the fade-in.
    Frame(20, 0, 0);
    Frame(40, 0, 0);
    Frame(60, 0, 0);
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_EQ(Notifications(), 0u);
}

TEST_F(FaderTest, ADisabledFaderStaysIdle) {
    fader.SetEnabled(false);
    fader.Start(1000, true);
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    fader.StartFadeToBlack(1000, 7);
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    fader.CaptureFrom();
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_EQ(back.locks, 0);
    // The fader was idle when disabled, so there was no freeze to undo and not even a release is
    // recorded.
    EXPECT_TRUE(services.calls.empty()) << "no capture, no mouse freeze, no notification";
}

TEST_F(FaderTest, DisablingARunningFadeReleasesTheMouse) {
    fader.Start(1000, true);
    EXPECT_TRUE(services.mouseFrozen);
    fader.SetEnabled(false);
    // SetEnabled only stores the flag; the mouse is released by the next call that checks it, here
    // Update.
    fader.Update(10);
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_FALSE(services.mouseFrozen);
}

TEST_F(FaderTest, AFadeOfNoDurationEndsAtTheNextDraw) {
    Paint(0x0F0F, 0);
    fader.Start(0, true);
    fader.Update(10);
    fader.Update(10);
    // The second Update has a time base but no duration to divide by, so the progress stays at 0
    // and Draw alone ends the fade.
    EXPECT_EQ(fader.GetProgress(), 0.0f);
    Paint(0x1234, 0);
    fader.CaptureTo();
    fader.Draw(&back, false);
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_FALSE(services.mouseFrozen);
    EXPECT_EQ(Picture(), std::vector<std::uint16_t>(kWidth * kHeight, 0x1234 & ~0x20));

    // To black and back: notified at the first frame, faded in at the second.
    fader.StartFadeToBlack(-5, 3);
    fader.Update(20);
    fader.Draw(&back, false);
    EXPECT_EQ(Notifications(), 1u);
    EXPECT_EQ(fader.GetState(), CFader::Running);
    fader.Update(21);
    fader.CaptureTo();
    fader.Draw(&back, false);
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_FALSE(services.mouseFrozen);
}

TEST_F(FaderTest, StopEndsTheFadeAndReleasesTheMouse) {
    fader.Start(1000, true);
    fader.Stop();
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_FALSE(services.mouseFrozen);
}

TEST_F(FaderTest, NotifyEndTellsTheScriptUnlessThereIsNone) {
    fader.NotifyEnd(-1);
    fader.NotifyEnd(4);
    EXPECT_EQ(services.calls, std::vector<std::string>{"ActionNotify 4 Fader Black 0 0"});
}

TEST(FaderCreateTest, CreateAllocatesTheTwoBuffers) {
    CFader fader;
    EXPECT_EQ(fader.GetState(), CFader::Idle);
    EXPECT_TRUE(fader.IsEnabled());
    ASSERT_TRUE(fader.Create(CFader::kFormat555, 800, 600));
    EXPECT_EQ(fader.GetFormatCode(), CFader::kFormat555);
    EXPECT_EQ(fader.GetFrom().size(), 800u * 600u);
    EXPECT_EQ(fader.GetTo().size(), 800u * 600u);
    // The failing call comes after a good one, to show that the old buffers are freed even when
    // the new size is refused.
    EXPECT_FALSE(fader.Create(CFader::kFormat565, 0, 600));
    EXPECT_TRUE(fader.GetFrom().empty());
    // Without buffers or a back buffer nothing is drawn, and nothing breaks.
    fader.Start(100, true);
    fader.Update(0);
    fader.Draw(nullptr, false);
}

class Fader555Test : public FaderTest {
protected:
    Fader555Test() : FaderTest(PixelFormatId::R5G5B5, CFader::kFormat555) {}
};

TEST_F(Fader555Test, A15BitDisplayBlendsIn555) {
    // Full green in 5-5-5 (bits 5-9), fading to black.
    Paint(0x03E0, 0);
    fader.Start(1000, true);
    fader.Update(0);
    Frame(500, 0, 0);
    std::vector<std::uint16_t> from(8, 0x03E0);
    std::vector<std::uint16_t> expected(8, 0);
    // 500 of 1000 ms gives factor 128. The 5-6-5 kernel would split the bits differently, and the
    // loop below checks that no green leaks into the neighbouring channels.
    MmxCrossFade555(from.data(), expected.data(), 128, kWidth, kHeight, kWidth);
    EXPECT_EQ(Picture(), expected);
    for (std::uint16_t pixel : Picture()) {
        EXPECT_EQ(pixel & ~0x03E0, 0) << "only green";
        EXPECT_NE(pixel, 0);
    }
}

} // namespace
