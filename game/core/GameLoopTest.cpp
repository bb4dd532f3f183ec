// The frame loop headless: queued changes behind fades, the message box, the cursor, the deferred
// level destruction, loads that replace a level, and presenting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "game/core/testing/FrameTestSupport.h"
#include "host/Time.h"
#include "scene/base/SceneServices.h"
#include "scene/effects/Fader.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Level.h"

namespace {

// A 5-6-5 pixel's red on the 8-bit scale.
int Red(std::uint16_t pixel) {
    return (pixel >> 11) << 3;
}

class GameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.AddManor();
        ASSERT_TRUE(t.EnterManor());
        // The fades of the first frames after start are cancelled; none is pending here.
        t->fadeGuardFrames = 0;
    }

    CFrameTestGame t;
};

TEST_F(GameLoopTest, AQueuedLinkIsAppliedBehindAFadeAndDrawnAtTheNextFrame) {
    t.Frame();
    EXPECT_NEAR(Red(t.Shown(400, 300)), 180, 8) << "the hall's front face";
    const int presents = t.Display().PresentCount();

    // The zone's click queues the link, as the scene does.
    ASSERT_TRUE(SceneGame().SetPendingLink("house", "library", "shelf"));
    t.Frame();
    EXPECT_STREQ(t->GetCurSceneName(), "library");
    EXPECT_FALSE(t->levelChangePending);
    // The change ends its frame: the old picture was captured, nothing new is presented yet.
    EXPECT_EQ(t->fader->GetState(), CFader::Running);
    EXPECT_EQ(t.Display().PresentCount(), presents);

    // The fade runs to its end over the new place, turned to the shelf (the right face).
    for (int i = 0; i < 40 && t->fader->GetState() != CFader::Idle; ++i) {
        HostAdvanceClock(100'000);
        t.Frame();
    }
    EXPECT_EQ(t->fader->GetState(), CFader::Idle);
    t.Frame();
    EXPECT_NEAR(Red(t.Shown(400, 300)), 140, 8);
}

TEST_F(GameLoopTest, OnlyTheLastCameraOfAFrameIsApplied) {
    t->fader->SetEnabled(false);
    const CQuaternion first(0, 0, 0, 1);
    CQuaternion second;
    second.FromAxisAngle(CVector3(0, 1, 0), 3.14159265f);
    t->SetCurCamera(first, CVector3(0, 0, 0), 0.5f);
    t->SetCurCamera(second, CVector3(0, 0, 0), 0.9f);
    t.Frame();
    EXPECT_FALSE(t->cameraPending);
    CQuaternion q;
    CVector3 p;
    float fov = 0;
    ASSERT_NE(t->GetCurScene(), nullptr);
    t->GetCurScene()->GetCurrentView(&q, &p, &fov);
    EXPECT_FLOAT_EQ(fov, 0.9f);
    EXPECT_NEAR(std::abs(q.y), 1.0f, 1e-4f);
}

TEST_F(GameLoopTest, TheFramesAfterAChangeCancelTheirFades) {
    t->fadeGuardFrames = 2;
    ASSERT_TRUE(SceneGame().SetPendingLink("house", "library", ""));
    t.Frame();
    // The change's fade was refused and its end of frame spent one guard frame.
    EXPECT_EQ(t->fader->GetState(), CFader::Idle);
    EXPECT_EQ(t->fadeGuardFrames, 1);
    const int presents = t.Display().PresentCount();
    t.Frame();
    EXPECT_EQ(t->fadeGuardFrames, 0);
    EXPECT_EQ(t.Display().PresentCount(), presents) << "a guarded frame is not presented";
    t.Frame();
    EXPECT_EQ(t.Display().PresentCount(), presents + 1);
    EXPECT_TRUE(t->StartFade(0, -1, 0));
}

TEST_F(GameLoopTest, FlipSkipFramesAndTheFramePresentedFlagHoldBackFrames) {
    t->fader->SetEnabled(false);
    t.Frame();
    int presents = t.Display().PresentCount();
    t->flipSkipFrames = 2;
    t.Frames(2);
    EXPECT_EQ(t.Display().PresentCount(), presents);
    t.Frame();
    EXPECT_EQ(t.Display().PresentCount(), ++presents);
    EXPECT_TRUE(SceneGame().SetFramePresented());
    t.Frame();
    EXPECT_EQ(t.Display().PresentCount(), presents);
    EXPECT_FALSE(t->skipNextFlip);
    t.Frame();
    EXPECT_EQ(t.Display().PresentCount(), presents + 1);
}

TEST_F(GameLoopTest, AMessageBoxHoldsQueuedChangesAndAnswersItsScript) {
    SetGameMessageBoxFactory([] { return std::unique_ptr<IGameMessageBox>(new CFrameMessageBox); });
    t->fader->SetEnabled(false);
    ASSERT_TRUE(t->MessageBox(12, true, true, 7));
    ASSERT_TRUE(SceneGame().SetPendingLink("house", "library", ""));
    t.Frames(2);
    EXPECT_STREQ(t->GetCurSceneName(), "hall");
    EXPECT_TRUE(t->levelChangePending);
    EXPECT_EQ(Red(t.Shown(400, 300)), 0) << "the box is drawn on black";
    EXPECT_TRUE(FrameCallsStartingWith("Box Notify").empty());

    CFrameMessageBox::nextState = IGameMessageBox::kStateCancel;
    t.Frame();
    EXPECT_EQ(FrameCallsStartingWith("Box Notify"), (std::vector<std::string>{"Box Notify IDCANCEL"}));
    EXPECT_EQ(t->messageBox, nullptr);
    t.Frame();
    EXPECT_STREQ(t->GetCurSceneName(), "library");

    // A box that cannot be built is not kept: it would hold the game with nothing to press.
    CFrameMessageBox::createResult = false;
    EXPECT_FALSE(t->MessageBox(12, true, false, 7));
    EXPECT_EQ(t->messageBox, nullptr);
    EXPECT_EQ(CFrameMessageBox::alive, 0);
    SetGameMessageBoxFactory(nullptr);
}

TEST_F(GameLoopTest, AQuestionAskedFromAnAnswerIsShownAndAnsweredInItsTurn) {
    SetGameMessageBoxFactory([] { return std::unique_ptr<IGameMessageBox>(new CFrameMessageBox); });
    t->fader->SetEnabled(false);
    // The first question answered either way.
    const struct {
        int state;
        const char* notify;
    } answers[] = {{IGameMessageBox::kStateOk, "Box Notify IDOK"},
                   {IGameMessageBox::kStateCancel, "Box Notify IDCANCEL"}};
    for (const auto& first : answers) {
        SCOPED_TRACE(first.notify);
        CFrameMessageBox::nextState = IGameMessageBox::kStateOpen;
        ASSERT_TRUE(t->MessageBox(12, true, true, 7));
        // The script answers the first question by asking a second, and stops there.
        int notified = 0;
        bool asked = false;
        CFrameMessageBox::onNotify = [&] {
            if (++notified == 1)
                asked = t->MessageBox(13, true, false, 7);
        };

        FrameCalls().clear();
        CFrameMessageBox::nextState = first.state;
        t.Frame();
        EXPECT_EQ(FrameCallsStartingWith("Box Notify"), (std::vector<std::string>{first.notify}));
        EXPECT_TRUE(asked);
        ASSERT_NE(t->messageBox, nullptr) << "the second question is kept";
        EXPECT_EQ(CFrameMessageBox::alive, 1) << "the answered box alone is gone";

        FrameCalls().clear();
        CFrameMessageBox::nextState = IGameMessageBox::kStateOpen;
        t.Frame();
        EXPECT_EQ(FrameCallsStartingWith("Box Draw").size(), 1u) << "the second question shows";
        CFrameMessageBox::nextState = IGameMessageBox::kStateCancel;
        t.Frame();
        EXPECT_EQ(FrameCallsStartingWith("Box Notify"), (std::vector<std::string>{"Box Notify IDCANCEL"}));
        EXPECT_EQ(notified, 2);
        EXPECT_EQ(t->messageBox, nullptr);
        EXPECT_EQ(CFrameMessageBox::alive, 0);
    }
    CFrameMessageBox::onNotify = nullptr;
    SetGameMessageBoxFactory(nullptr);
}

TEST_F(GameLoopTest, TheCursorIsKeptFiveNinthsOnScreen) {
    t->fader->SetEnabled(false);
    t->cursors.push_back(std::make_unique<CFrameCursor>(32, 32, 1));
    t->cursorCount = 1;
    SetMousePosition(CPoint2D(799, 599));
    t.Frame();
    EXPECT_EQ(FrameCallsStartingWith("Cursor Draw"), (std::vector<std::string>{"Cursor Draw 783 583 -1"}));

    // The bar's cursor shows its highlighted frame, once the zones respond again.
    FrameCalls().clear();
    t->cursors.push_back(std::make_unique<CFrameCursor>(10, 10, 2));
    t->cursorCount = 2;
    t->interfaceCursor = true;
    t->interfaceCursorIndex = 1;
    t->interfaceCursorHighlighted = true;
    t->ShowCursor(true);
    t.Frame();
    EXPECT_TRUE(FrameCallsStartingWith("Cursor Draw").empty());
    t.Frame();
    EXPECT_EQ(FrameCallsStartingWith("Cursor Draw"), (std::vector<std::string>{"Cursor Draw 795 595 1"}));
    t->ShowCursor(false);
    FrameCalls().clear();
    t.Frame();
    EXPECT_TRUE(FrameCallsStartingWith("Cursor Draw").empty());
}

TEST_F(GameLoopTest, ZonesRespondAgainOnlyAfterTheNextFrame) {
    t->fader->SetEnabled(false);
    t->ShowCursor(false);
    EXPECT_FALSE(CZoneItem::IsActive());
    t->ShowCursor(true);
    EXPECT_FALSE(CZoneItem::IsActive());
    t.Frame();
    EXPECT_TRUE(CZoneItem::IsActive());

    // Not while the mouse is in the bar; the request is spent all the same.
    t->interfaceBar = std::make_unique<CFrameInterfaceBar>();
    static_cast<CFrameInterfaceBar*>(t->interfaceBar.get())->mouseInBar = true;
    t->ShowCursor(true);
    t.Frame();
    EXPECT_FALSE(CZoneItem::IsActive());
    EXPECT_FALSE(t->zonesReactivatePending);

    // Nor while a question covers the foot of the screen, wherever the mouse is.
    auto* bar = static_cast<CFrameInterfaceBar*>(t->interfaceBar.get());
    bar->mouseInBar = false;
    bar->questionShown = true;
    t->ShowCursor(true);
    t.Frame();
    EXPECT_FALSE(CZoneItem::IsActive());
    bar->questionShown = false;
    t->ShowCursor(true);
    t.Frame();
    EXPECT_TRUE(CZoneItem::IsActive());
}

TEST_F(GameLoopTest, DestroyingTheCurrentLevelLeavesABlackScreenUnderTheBar) {
    t->fader->SetEnabled(false);
    t->interfaceBar = std::make_unique<CFrameInterfaceBar>();
    EXPECT_FALSE(t->DestroyLevel("attic"));
    ASSERT_TRUE(t->DestroyLevel("manor"));
    t.Frame();
    EXPECT_FALSE(t->hasCurrentLevel);
    EXPECT_TRUE(t->levels.empty());
    EXPECT_EQ(t->GetCurSceneName(), nullptr);
    FrameCalls().clear();
    t.Frame();
    EXPECT_EQ(t.Shown(400, 300), 0);
    EXPECT_EQ(FrameCallsStartingWith("Bar"), (std::vector<std::string>{"Bar Update", "Bar Draw"}));

    // A destruction asked for while no level is current waits until one is.
    ASSERT_TRUE(t->LoadLevel("C:\\Manor.lvl"));
    ASSERT_TRUE(t->DestroyAllLevel());
    t.Frame();
    EXPECT_EQ(t->levels.size(), 1u);
    ASSERT_TRUE(t->SetStateLevel("manor"));
    t.Frame();
    EXPECT_TRUE(t->levels.empty());
    EXPECT_FALSE(t->levelDestroyPending);
}

TEST_F(GameLoopTest, ALoadUnderAHeldNameReplacesTheLevelAndFreesTheOldOneAtTheNextFrame) {
    t->fader->SetEnabled(false);
    t.Frame();
    CLevel* old = t->GetCurLevel();
    ASSERT_NE(old->GetCurDecor()->GetSoundManager(), nullptr);
    const std::size_t managers = t->soundManagers.size();

    ASSERT_TRUE(t->LoadLevel("C:\\Manor.lvl"));
    ASSERT_EQ(t->levels.size(), 1u);
    CLevel* fresh = t->levels.begin()->second.get();
    EXPECT_NE(fresh, old);
    // The current level's entry holds the new level, which is current, in no place yet.
    EXPECT_TRUE(t->hasCurrentLevel);
    EXPECT_EQ(t->GetCurLevel(), fresh);
    EXPECT_STREQ(t->GetCurLevelName(), "manor");
    EXPECT_EQ(t->GetCurDecorName(), nullptr);
    ASSERT_EQ(t->retiredLevels.size(), 1u);
    t.Frame();
    EXPECT_TRUE(t->retiredLevels.empty());
    EXPECT_EQ(t->soundManagers.size(), managers - 1) << "the old decor was left";

    // A zone's link leads into the new level.
    ASSERT_TRUE(SceneGame().SetPendingLink("house", "hall", ""));
    t.Frame();
    EXPECT_STREQ(t->GetCurSceneName(), "hall");
    EXPECT_EQ(t->GetCurLevel(), fresh);
    t.Frame();
    EXPECT_NEAR(Red(t.Shown(400, 300)), 180, 8) << "the hall's front face";

    EXPECT_FALSE(t->LoadLevel("C:\\Missing.lvl"));
    EXPECT_FALSE(t->SetStateLevel("attic"));
    EXPECT_EQ(t->GetCurLevel(), fresh) << "a failed load or change of level changes nothing";
}

} // namespace

namespace {

TEST(GameIdleTest, WithNothingToDrawTheFrameTaskRestsInsteadOfSpinning) {
    CFrameTestGame t;
    t->fadeGuardFrames = 0;
    const int presents = t.Display().PresentCount();
    for (bool* flag : {&t->active, &t->created}) {
        *flag = false;
        const DWORD before = GetTickCount();
        t.Frame();
        EXPECT_EQ(GetTickCount() - before, 10u);
        *flag = true;
    }
    EXPECT_EQ(t.Display().PresentCount(), presents);
    // A cinematic whose player is gone ends there.
    t->videoPlaying = true;
    t.Frame();
    EXPECT_FALSE(t->videoPlaying);
    t.Frame();
    EXPECT_EQ(t.Display().PresentCount(), presents + 1);
}

} // namespace
