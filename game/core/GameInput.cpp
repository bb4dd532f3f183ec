// The input snapshot the game takes once a frame, and the game's two window-side callbacks: the
// key-release listener (Alt+Enter, Alt+F4) and the window procedure in front of the engine's.
#include "engine/input/KeyTables.h"
#include "engine/platform/Application.h"
#include "game/core/Game.h"
#include "host/Messages.h"
#include "host/Window.h"
#include "scene/video/VideoPlayer.h"

namespace {

constexpr int kKeyEnter = 28;
constexpr int kKeyF4 = 62;
constexpr int kKeyAlt = 122;
constexpr WPARAM kSystemCommandMask = 0xFFF0;

bool IsKeyIdDown(int id) {
    std::int32_t code = KeyIdToCode(id);
    return code >= 0 && code < kKeyStateSize && KeyState[code] != 0;
}

} // namespace

void CInputState::Snapshot() {
    for (ButtonState& button : buttons)
        button.previous = button.current;
    for (int i = 0; i < kButtonMouseLeft; ++i)
        buttons[i].current = IsKeyIdDown(kButtonKeyIds[i]);
    buttons[kButtonMouseLeft].current = (MouseButtons & 1u) != 0;
    buttons[kButtonMouseRight].current = (MouseButtons & 2u) != 0;

    if (skipOnce || mouseFrozen) {
        skipOnce = false;
        return;
    }
    previousX = mouse.x;
    previousY = mouse.y;
    mouse.x = MouseX;
    mouse.y = MouseY;
    deltaX = previousX - mouse.x;
    deltaY = previousY - mouse.y;
}

bool GetInputButton(int index, bool& current, bool& previous) {
    if (index < 0 || index >= CInputState::kButtonCount)
        return false;
    const CInputState::ButtonState& button = GetGame()->input.buttons[index];
    current = button.current;
    previous = button.previous;
    return true;
}

const CPoint2D* GetMousePosition() {
    return &GetGame()->input.mouse;
}

void SetMousePosition(const CPoint2D& p) {
    CInputState& input = GetGame()->input;
    input.mouse = p;
    input.previousX = p.x;
    input.previousY = p.y;
    input.deltaX = 0;
    input.deltaY = 0;
    MouseX = p.x;
    MouseY = p.y;
}

void CGame::OnKey(CInputEvent&) {
    CGame* game = GetGame();
    // Quick fingers, and programs that send key chords, let a chord's keys go in the order they were
    // pressed: Alt goes up before Enter or F4. Its release while one of them is held is kept for
    // that key's own release.
    if (LastKey == KeyIdToCode(kKeyAlt)) {
        game->altReleasedDuringEnter = IsKeyIdDown(kKeyEnter);
        game->altReleasedDuringF4 = IsKeyIdDown(kKeyF4);
        return;
    }
    const int id = KeyCodeToId(LastKey);
    if (id == kKeyEnter) {
        const bool chord = IsKeyIdDown(kKeyAlt) || game->altReleasedDuringEnter;
        game->altReleasedDuringEnter = false;
        if (!chord || game->videoPlaying)
            return;
        game->fullScreen = !game->fullScreen;
        game->CreateWindow();
    } else if (id == kKeyF4) {
        const bool chord = IsKeyIdDown(kKeyAlt) || game->altReleasedDuringF4;
        game->altReleasedDuringF4 = false;
        if (chord)
            ExitProgram(kExitSuccess);
    }
}

LRESULT CGame::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CGame* game = gameInstance;
    if (!game)
        return DefWindowProcA(hwnd, message, wParam, lParam);

    switch (message) {
    case WM_ACTIVATEAPP:
        // The keys are let go silently (ReleaseAllKeys): no chord outlives the change.
        game->altReleasedDuringEnter = false;
        game->altReleasedDuringF4 = false;
        // One pause per stay in the background, however many deactivations report it.
        if (wParam) {
            if (game->pausedForDeactivation) {
                game->timer.Resume();
                game->pausedForDeactivation = false;
            }
            game->active = true;
        } else {
            if (!game->pausedForDeactivation) {
                game->timer.Pause();
                game->pausedForDeactivation = true;
            }
            game->active = false;
        }
        break;
    case WM_SETCURSOR:
        if (game->fullScreen)
            return 0;
        break;
    case WM_SYSCOMMAND:
        if ((wParam & kSystemCommandMask) == SC_KEYMENU)
            return 0;
        break;
    case kMessageStopVideo:
        game->StopVideo();
        break;
    default:
        break;
    }

    if (game->videoPlayer && message == game->videoPlayer->GetMessage()) {
        if (wParam == kVideoStarted) {
            game->videoPlaying = true;
            return 0;
        }
        if (wParam == kVideoEnded) {
            game->StopVideo();
            return 0;
        }
    }
    if (!game->previousWndProc)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return CallWindowProcA(game->previousWndProc, hwnd, message, wParam, lParam);
}
