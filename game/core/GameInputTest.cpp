/*
 * Checks how raw key and mouse state becomes the game's input snapshot, and how key releases and
 * window messages act on the game. Some tests write the shared globals (KeyState, LastKey, MouseX,
 * MouseY, MouseButtons) and call Snapshot or OnKey by hand; the chord test queues key events and
 * runs dispatch and frames instead. The window procedure tests place a recording procedure behind
 * the game's, so a swallowed message shows up as one missing from gForwarded.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputDispatch.h"
#include "engine/input/InputState.h"
#include "engine/input/KeyTables.h"
#include "game/core/Game.h"
#include "game/core/testing/FrameTestSupport.h"
#include "game/core/testing/GameTestSupport.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "host/DirectInput.h"
#include "host/Messages.h"
#include "host/Time.h"
#include "host/Window.h"
#include "scene/effects/Fader.h"
#include "scene/video/VideoPlayer.h"

namespace {

// Writes the table IsKeyIdDown reads, through the same id-to-code mapping. No key event is raised,
// so OnKey runs only when a test calls it.
void SetKey(int id, bool down) {
    KeyState[KeyIdToCode(id)] = down ? 1 : 0;
}

// Members are built in declaration order, and install takes environment, so environment has to
// stay above it.
class GameInputTest : public ::testing::Test {
protected:
    CDisplayTestScope display;
    CGameEnvironmentScope environment;
    CGameInstall install{environment};
    CScriptLogCapture log;
    CFakeUiScope ui;
};

TEST_F(GameInputTest, SnapshotReadsTheSixKeysAndTwoMouseButtons) {
    CScopedTestGame game;
    CInputState& input = game->input;
    // Listed in button order: the position is the button index, so id 57 is button 3.
    const int ids[] = {1, 63, 64, 57, 78, 74};
    for (int button = 0; button < 6; ++button) {
        SCOPED_TRACE(button);
        SetKey(ids[button], true);
        input.Snapshot();
        // Both start as the opposite of what is expected, so a call that wrote nothing would fail.
        bool now = false, before = true;
        ASSERT_TRUE(GetInputButton(button, now, before));
        EXPECT_TRUE(now);
        EXPECT_FALSE(before);
        SetKey(ids[button], false);
        // With the key now up, this snapshot moves the earlier true into previous and reads false
        // into current.
        input.Snapshot();
        ASSERT_TRUE(GetInputButton(button, now, before));
        EXPECT_FALSE(now);
        EXPECT_TRUE(before);
    }
    // Bit 0 is the left button (index 6) and bit 1 the right (index 7), so 2 presses only the
    // right.
    MouseButtons = 2;
    input.Snapshot();
    EXPECT_FALSE(input.buttons[6].current);
    EXPECT_TRUE(input.buttons[7].current);

    bool now = true, before = true;
    // Valid indexes are 0 to 7. Outside them the call returns false before writing, so both
    // outputs keep their true.
    EXPECT_FALSE(GetInputButton(8, now, before));
    EXPECT_FALSE(GetInputButton(-1, now, before));
    EXPECT_TRUE(now);
    EXPECT_TRUE(before);
}

TEST_F(GameInputTest, AButtonPressedAndReleasedBetweenSnapshotsIsNeverSeen) {
    CScopedTestGame game;
    SetKey(57, true);
    SetKey(57, false);
    MouseButtons = 1;
    MouseButtons = 0;
    // Snapshot samples the state of the moment and keeps no history, so a press undone before it
    // leaves no trace.
    game->input.Snapshot();
    bool now = true, before = true;
    GetInputButton(3, now, before);
    EXPECT_FALSE(now);
    GetInputButton(6, now, before);
    EXPECT_FALSE(now);
}

TEST_F(GameInputTest, MouseMovementSkipsFreezesAndSetPosition) {
    CScopedTestGame game;
    CInputState& input = game->input;
    MouseX = 100;
    MouseY = 50;
    input.Snapshot();
    MouseX = 110;
    MouseY = 40;
    input.Snapshot();
    EXPECT_EQ(input.mouse.x, 110);
    // Movement is previous minus current: 100 - 110 = -10 across and 50 - 40 = 10 down.
    EXPECT_EQ(input.deltaX, -10);
    EXPECT_EQ(input.deltaY, 10);

    // Skip once: the first snapshot keeps position and movement, the next takes the new position.
    input.skipOnce = true;
    MouseX = 200;
    input.Snapshot();
    EXPECT_EQ(input.mouse.x, 110);
    EXPECT_EQ(input.deltaX, -10);
    EXPECT_FALSE(input.skipOnce);
    input.Snapshot();
    EXPECT_EQ(input.mouse.x, 200);
    // Counted from the last position taken, not from the skipped one: 110 - 200 = -90.
    EXPECT_EQ(input.deltaX, -90);

    // Frozen: nothing is seen; after it the whole movement comes at once.
    input.SetMouseFrozen(true);
    MouseX = 250;
    input.Snapshot();
    MouseX = 300;
    input.Snapshot();
    EXPECT_EQ(input.mouse.x, 200);
    input.SetMouseFrozen(false);
    input.Snapshot();
    EXPECT_EQ(input.mouse.x, 300);
    // The 250 seen while frozen was never stored, so the step is 200 - 300 = -100.
    EXPECT_EQ(input.deltaX, -100);

    // Sets the raw globals as well as the snapshot's position. Otherwise the next Snapshot would
    // read the old MouseX and MouseY and jump back.
    SetMousePosition(CPoint2D(400, 300));
    EXPECT_EQ(MouseX, 400);
    EXPECT_EQ(MouseY, 300);
    input.Snapshot();
    EXPECT_EQ(GetMousePosition()->x, 400);
    EXPECT_EQ(GetMousePosition()->y, 300);
    EXPECT_EQ(input.deltaX, 0);
    EXPECT_EQ(input.deltaY, 0);
}

TEST_F(GameInputTest, AltEnterTogglesTheWindowOnEveryReleaseButNotDuringACinematic) {
    CScopedTestGame game;
    ASSERT_TRUE(game->Create());
    ASSERT_TRUE(game->fullScreen);
    ULONG_PTR classCursor = GetClassLongA(game->hwnd, GCL_HCURSOR);
    CInputEvent event;
    SetKey(122, true);
    // OnKey takes the released key from LastKey but reads Alt from KeyState, so Alt has to be
    // marked as held.
    LastKey = KeyIdToCode(28);
    CGame::OnKey(event);
    EXPECT_FALSE(game->fullScreen);
    EXPECT_FALSE(game->window.IsFullScreen());
    // The class cursor stays as the first opening left it.
    EXPECT_EQ(GetClassLongA(game->hwnd, GCL_HCURSOR), classCursor);
    CGame::OnKey(event);
    EXPECT_TRUE(game->fullScreen);
    EXPECT_TRUE(game->window.IsFullScreen());

    game->videoPlaying = true;
    CGame::OnKey(event);
    EXPECT_TRUE(game->fullScreen);
    game->videoPlaying = false;

    // Enter without Alt does nothing.
    SetKey(122, false);
    CGame::OnKey(event);
    EXPECT_TRUE(game->fullScreen);

    SetKey(122, true);
    LastKey = KeyIdToCode(62);
    try {
        CGame::OnKey(event);
        // Reached only if OnKey returns; here the exit arrives as a CProcessEnded exception.
        ADD_FAILURE() << "Alt+F4 did not end the program";
    } catch (const CProcessEnded& ended) {
        EXPECT_EQ(ended.code, 0);
    }
    SetKey(122, false);
}

// Alt chords as the keyboard delivers them, several key events in one frame: Alt may go up before
// Enter or F4 (quick fingers, programs that send chords) or after it.
TEST(GameKeyChordTest, AltEnterAndAltF4StruckAtOnceActInEitherReleaseOrder) {
    CFrameTestGame t;
    t->fader->SetEnabled(false);
    t->fadeGuardFrames = 0;
    t.AddManor();
    ASSERT_TRUE(t.EnterManor());
    // As CGame::Create installs it.
    KeyUpListener = CCallback<CInputEvent>(&CGame::OnKey);
    // Queued key events are dispatched before each frame, so OnKey has already run when the frame
    // is drawn.
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            DXDispatch(WindowTask());
            t.Frame();
        }
    };
    // Key events: a key, + down, - up.
    const auto strike = [&](std::initializer_list<int> keys) {
        for (int key : keys)
            t.Display().QueueKey(static_cast<BYTE>(key < 0 ? -key : key), key > 0);
    };
    constexpr int kAlt = DIK_LMENU;
    constexpr int kEnter = DIK_RETURN;
    frames(2);
    ASSERT_TRUE(t->fullScreen);

    // The cases run in order on one game and share its key state: the sixth leaves Alt down for
    // the seventh to release.
    struct Case {
        const char* what;
        std::initializer_list<int> keys;
        bool toggles;
    };
    const Case cases[] = {
        {"Alt let go after Enter", {kAlt, kEnter, -kEnter, -kAlt}, true},
        {"Alt let go before Enter", {kAlt, kEnter, -kAlt, -kEnter}, true},
        {"Enter alone after a chord", {kEnter, -kEnter}, false},
        {"Alt pressed while Enter is held", {kEnter, kAlt, -kEnter, -kAlt}, true},
        {"Alt struck before Enter", {kAlt, -kAlt, kEnter, -kEnter}, false},
        // Holding Alt and striking Enter twice (the window opened again between them).
        {"a first Enter with Alt held on", {kAlt, kEnter, -kEnter}, true},
        {"a second Enter, Alt let go before it", {kEnter, -kAlt, -kEnter}, true},
    };
    bool fullScreen = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        strike(c.keys);
        frames(3);
        // Flips the expected mode when the case toggles: true != true gives false, while true !=
        // false stays true.
        fullScreen = fullScreen != c.toggles;
        EXPECT_EQ(t->fullScreen, fullScreen);
        EXPECT_EQ(t->window.IsFullScreen(), fullScreen);
    }

    // Enter's release lost with the focus: a later Enter alone is no chord.
    strike({kAlt, kEnter, -kAlt});
    // Alt went up while Enter was held, so OnKey now remembers the chord. The focus change must
    // clear that, or the lone Enter below would toggle.
    frames(2);
    t.Display().QueueFocus(false);
    frames(2);
    t.Display().QueueFocus(true);
    frames(2);
    strike({kEnter, -kEnter});
    frames(3);
    EXPECT_EQ(t->fullScreen, fullScreen);

    // Alt goes up first, so F4's release relies on altReleasedDuringF4 rather than on Alt still
    // being down.
    strike({kAlt, DIK_F4, -kAlt, -DIK_F4});
    try {
        frames(3);
        ADD_FAILURE() << "Alt+F4 did not end the program";
    } catch (const CProcessEnded& ended) {
        EXPECT_EQ(ended.code, 0);
    }
}

// The procedure the game's stands in front of: it records what reaches it.
std::vector<UINT> gForwarded;
LRESULT RecordingProcedure(HWND, UINT message, WPARAM, LPARAM) {
    gForwarded.push_back(message);
    // A value other than 0 tells a forwarded message from one the game answered itself.
    return 77;
}

class GameWindowProcedureTest : public GameInputTest {
protected:
    // WndProc works on gameInstance and passes everything to the default procedure while it is
    // null, so it is set here along with the recorder.
    GameWindowProcedureTest() {
        gForwarded.clear();
        game->previousWndProc = &RecordingProcedure;
        CGame::gameInstance = game.get();
    }
    // Runs before the game member is destroyed, so gameInstance never points to a dead game.
    ~GameWindowProcedureTest() override { CGame::gameInstance = nullptr; }

    LRESULT Send(UINT message, WPARAM wParam) { return CGame::WndProc(nullptr, message, wParam, 0); }

    CScopedTestGame game;
};

TEST_F(GameWindowProcedureTest, TwoDeactivationsInARowPauseOnceAndTheNextActivationResumes) {
    std::uint32_t start = game->timer.GetTime();
    Send(WM_ACTIVATEAPP, 0);
    EXPECT_FALSE(game->active);
    Sleep(1000);
    Send(WM_ACTIVATEAPP, 0);
    Sleep(4000);
    // The clock has stood still through 5000 ms. A second pause here would need two resumes, and
    // the single activation below would not restart it.
    EXPECT_EQ(game->timer.GetTime(), start);
    Send(WM_ACTIVATEAPP, 1);
    EXPECT_TRUE(game->active);
    EXPECT_EQ(game->timer.GetTime(), start);
    Sleep(250);
    EXPECT_EQ(game->timer.GetTime(), start + 250);
    // A second activation does not resume a pause that is not there.
    Send(WM_ACTIVATEAPP, 1);
    Sleep(250);
    EXPECT_EQ(game->timer.GetTime(), start + 500);
    // Activation messages are handled and still passed on, all four of them.
    EXPECT_EQ(gForwarded,
              (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATEAPP, WM_ACTIVATEAPP, WM_ACTIVATEAPP}));
}

TEST_F(GameWindowProcedureTest, CursorAndSystemMenuMessages) {
    EXPECT_EQ(Send(WM_SETCURSOR, 0), 0);
    EXPECT_TRUE(gForwarded.empty());
    game->fullScreen = false;
    EXPECT_EQ(Send(WM_SETCURSOR, 0), 77);
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU), 0);
    // The low four bits of the command are masked off before the comparison, so the added 3
    // changes nothing.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_KEYMENU | 0x3), 0);
    EXPECT_EQ(gForwarded, std::vector<UINT>{WM_SETCURSOR});
}

TEST_F(GameWindowProcedureTest, VideoMessages) {
    game->videoPlayer = std::make_unique<CVideoPlayer>();
    UINT video = game->videoPlayer->GetMessage();
    EXPECT_EQ(Send(video, 1034), 0);
    EXPECT_TRUE(game->videoPlaying);
    // 1036 is neither the started nor the ended code, so the message falls through to the previous
    // procedure.
    EXPECT_EQ(Send(video, 1036), 77);
    EXPECT_EQ(gForwarded, std::vector<UINT>{video});
    game->videoPlaying = false;
}

TEST_F(GameInputTest, WithoutACreatedGameEverythingGoesToTheDefaultProcedure) {
    CScopedTestGame game;
    gForwarded.clear();
    game->previousWndProc = &RecordingProcedure;
    // Creating the test game does not set gameInstance. WndProc then leaves both the game and its
    // previousWndProc alone, so active stays true.
    ASSERT_EQ(CGame::gameInstance, nullptr);
    game->active = true;
    CGame::WndProc(nullptr, WM_ACTIVATEAPP, 0, 0);
    EXPECT_TRUE(gForwarded.empty());
    EXPECT_TRUE(game->active);
}

} // namespace
