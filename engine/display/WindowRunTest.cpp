// The window as the game runs it: entered through WinMain, the scheduler's loop alternating the
// window task with a game task, scripted keyboard and mouse input, a switch to full-screen by
// Alt+Enter, a lost surface, and the end by the window's close box. Once on the headless display,
// once on SDL where a display exists.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/platform/Application.h"
#include "host/DirectDraw.h"
#include "host/DirectInput.h"
#include "host/Process.h"
#include "host/Time.h"
#include "host/backend/sdl/SdlDisplay.h"
#include "host/backend/sdl/SdlScancodes.h"
#include "host/testing/SdlWindowTestSupport.h"

namespace {

constexpr std::uint32_t kWindowed = 0;
constexpr std::uint32_t kFullScreen = kOpenFullScreen | kOpenSharedMouse;
constexpr std::uint64_t kFrameMicros = 16'000;
// Input given in one frame reaches the devices at the next window tick and is read at the one after;
// the release of a key struck in that frame is read one tick later still.
constexpr int kFramesPerStage = 3;
constexpr int kLastStage = 5;
constexpr std::uint32_t kStageColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                           0x00FFFF, 0xFF00FF, 0xFFFFFF};

// How the scenario's input reaches the program, and what the program showed.
class CScriptedInput {
public:
    virtual ~CScriptedInput() = default;
    virtual void Key(BYTE dik, bool down) = 0;
    virtual void Move(int dx, int dy) = 0;
    virtual void Button(int button, bool down) = 0;
    virtual void Wheel(int notches) = 0;
    // The user closes the window.
    virtual void Close() = 0;
    // 0xRRGGBB of the last shown frame at a fraction of its size.
    virtual std::uint32_t Shown(double fx, double fy) = 0;
};

class CHeadlessInput final : public CScriptedInput {
public:
    explicit CHeadlessInput(CHeadlessDisplay& display) : m_display(display) {}
    void Key(BYTE dik, bool down) override { m_display.QueueKey(dik, down); }
    void Move(int dx, int dy) override { m_display.QueueMouseMove(dx, dy); }
    void Button(int button, bool down) override { m_display.QueueMouseButton(button, down); }
    void Wheel(int notches) override { m_display.QueueMouseWheel(notches * 120); }
    void Close() override { m_display.QueueClose(); }
    std::uint32_t Shown(double fx, double fy) override {
        const CHeadlessFrame& frame = m_display.LastFrame();
        DWORD v = frame.PixelAt(static_cast<int>(frame.width * fx), static_cast<int>(frame.height * fy));
        return ((v >> 11 & 31) * 255 / 31) << 16 | ((v >> 5 & 63) * 255 / 63) << 8 | (v & 31) * 255 / 31;
    }

private:
    CHeadlessDisplay& m_display;
};

SDL_Scancode ScancodeOf(BYTE dik) {
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (HostDikFromSdlScancode(s) == dik)
            return static_cast<SDL_Scancode>(s);
    return SDL_SCANCODE_UNKNOWN;
}

class CSdlInput final : public CScriptedInput {
public:
    explicit CSdlInput(CSdlDisplay& display) : m_display(display) {}
    void Key(BYTE dik, bool down) override {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = ScancodeOf(dik);
        SDL_PushEvent(&e);
    }
    void Move(int dx, int dy) override {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    void Button(int button, bool down) override {
        static constexpr Uint8 kButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                             SDL_BUTTON_X1};
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = kButtons[button];
        SDL_PushEvent(&e);
    }
    void Wheel(int notches) override {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = notches;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
    }
    void Close() override {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = SDL_GetWindowID(m_display.Window());
        SDL_PushEvent(&e);
    }
    std::uint32_t Shown(double fx, double fy) override {
        std::vector<std::uint32_t> pixels;
        int w = 0;
        int h = 0;
        if (!m_display.ReadPixels(pixels, w, h) || pixels.empty())
            return 0xDEADBEEF;
        return pixels[static_cast<std::size_t>(static_cast<int>(h * fy)) * w + static_cast<int>(w * fx)];
    }

private:
    CSdlDisplay& m_display;
};

// Channels differ by little (16-bit rounding, scaling).
bool Near(std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8)
            return false;
    return true;
}

// The scenario's state: the hooks and callbacks are plain functions.
struct CRun {
    CDirectDrawWindow* window = nullptr;
    CScriptedInput* input = nullptr;
    CTask game;
    int frame = 0;
    int presentsAtLoss = 0;
    std::vector<std::string> heard;
    std::vector<std::string> hooks;
};
CRun* gRun = nullptr;

void Heard(const std::string& what) {
    gRun->heard.push_back(what);
}
void OnKeyDown(CInputEvent&) {
    Heard("key down " + std::to_string(LastKey));
}
// As the game's keyboard callback: Alt+Enter toggles the window, re-created at once.
void OnKeyUp(CInputEvent&) {
    Heard("key up " + std::to_string(LastKey));
    if (LastKey == DIK_RETURN && KeyState[DIK_LMENU])
        OpenGameWindow(*gRun->window, gRun->window->IsFullScreen() ? kWindowed : kFullScreen);
}
void OnButtonDown(CInputEvent&) {
    Heard("button down " + std::to_string(LastMouseButton));
}
void OnButtonUp(CInputEvent&) {
    Heard("button up " + std::to_string(LastMouseButton));
}
void OnMove(CInputEvent&) {
    Heard("move");
}

// Each stage checks what the previous stage's input did, then gives the next input.
void Stage(int stage) {
    CRun& run = *gRun;
    CScriptedInput& input = *run.input;
    CDirectDrawWindow& window = *run.window;
    std::vector<std::string> heard;
    heard.swap(run.heard);
    SCOPED_TRACE("stage " + std::to_string(stage));
    if (stage > 0) {
        EXPECT_PRED2(Near, input.Shown(0.5, 0.5), kStageColours[stage - 1]);
    }
    switch (stage) {
    case 0:
        EXPECT_FALSE(window.IsFullScreen());
        EXPECT_EQ(window.GetClientRect().right - window.GetClientRect().left, 800);
        EXPECT_EQ(window.GetClientRect().bottom - window.GetClientRect().top, 600);
        input.Key(DIK_A, true);
        input.Key(DIK_A, false);
        input.Move(30, 20);
        input.Button(0, true);
        break;
    case 1:
        EXPECT_EQ(heard, (std::vector<std::string>{"key down 30", "move", "button down 1", "key up 30"}));
        EXPECT_EQ(KeyState[DIK_A], 0);
        EXPECT_EQ(LastKey, DIK_A);
        EXPECT_EQ(MouseX, 30);
        EXPECT_EQ(MouseY, 20);
        EXPECT_EQ(MouseButtons, 1u);
        input.Move(-100, 1000);
        input.Button(0, false);
        input.Button(1, true);
        input.Wheel(1);
        break;
    case 2:
        EXPECT_EQ(heard, (std::vector<std::string>{"move", "button up 1", "button down 2"}));
        EXPECT_EQ(MouseX, 0);
        EXPECT_EQ(MouseY, 599);
        EXPECT_EQ(MouseWheel, 120);
        input.Button(1, false);
        input.Key(DIK_LMENU, true);
        input.Key(DIK_RETURN, true);
        input.Key(DIK_RETURN, false);
        input.Key(DIK_LMENU, false);
        break;
    case 3:
        EXPECT_EQ(heard, (std::vector<std::string>{"key down 56", "key down 28", "button up 2", "key up 28",
                                                   "key up 56"}));
        EXPECT_TRUE(window.IsFullScreen());
        EXPECT_TRUE(HostIsFullScreen());
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
        EXPECT_EQ(MouseMaxX, 799);
        input.Move(5000, -5000);
        input.Button(0, true);
        input.Button(2, true);
        break;
    case 4:
        EXPECT_EQ(heard, (std::vector<std::string>{"move", "button down 1", "button down 4"}));
        EXPECT_EQ(MouseX, 799);
        EXPECT_EQ(MouseY, 0);
        EXPECT_EQ(MouseButtons, 5u);
        // Another program takes the video memory.
        HostDirectDrawLoseSurfaces();
        EXPECT_EQ(window.GetBackSurface()->IsLost(), DDERR_SURFACELOST);
        break;
    case kLastStage:
        EXPECT_EQ(window.GetBackSurface()->IsLost(), DD_OK);
        input.Close();
        break;
    default:
        ADD_FAILURE() << "the program did not end";
        ExitProgram(1);
    }
}

void GameFrame(CTask&) {
    CRun& run = *gRun;
    HostAdvanceClock(kFrameMicros);
    const int frame = run.frame++;
    const int stage = frame / kFramesPerStage;
    if (frame % kFramesPerStage == 0)
        Stage(stage);
    if (run.window->CanDraw()) {
        CDirectDrawSurface::Clear(CDirectDrawWindow::BackBuffer, CColor(kStageColours[stage]));
        run.window->Flip();
    }
}

void OnInit(CApplication&) {
    gRun->hooks.push_back("init");
    OpenGameWindow(*gRun->window, kWindowed);
    KeyDownListener = CCallback<CInputEvent>(&OnKeyDown);
    KeyUpListener = CCallback<CInputEvent>(&OnKeyUp);
    MouseDownListener = CCallback<CInputEvent>(&OnButtonDown);
    MouseUpListener = CCallback<CInputEvent>(&OnButtonUp);
    MouseMoveListener = CCallback<CInputEvent>(&OnMove);
    gRun->game.m_tickCallback = CCallback<CTask>(&GameFrame);
    // Due before the clock first moves; the game task moves it.
    gRun->game.StartIn(-0.001);
}
void OnExit(CApplication&) {
    gRun->hooks.push_back("exit");
}
void OnError(std::exception& e) {
    gRun->hooks.push_back(std::string("error: ") + e.what());
}

// Runs the program until it ends; returns its exit code.
int RunProgram(CScriptedInput& input) {
    CDirectDrawWindow window;
    CRun run;
    run.window = &window;
    run.input = &input;
    gRun = &run;
    RegisterMainHooks(&OnInit, &OnExit, &OnError);
    int code = -1;
    char noArguments[] = "";
    try {
        WinMain(HostGetInstance(), nullptr, noArguments, SW_SHOWNORMAL);
    } catch (const CProcessEnded& ended) {
        code = ended.code;
    }
    RegisterMainHooks(nullptr, nullptr, nullptr);
    EXPECT_EQ(run.hooks, (std::vector<std::string>{"init", "exit"}));
    // The close given at the last stage's frame ends the program at the next window tick.
    EXPECT_EQ(run.frame, kLastStage * kFramesPerStage + 1);
    EXPECT_FALSE(IsWindow(window.GetHandle()));
    run.game.Stop();
    gRun = nullptr;
    return code;
}

TEST(WindowRunTest, RunsOnTheHeadlessDisplayUntilTheWindowIsClosed) {
    CDisplayTestScope scope;
    CHeadlessInput input(*scope.Headless());
    EXPECT_EQ(RunProgram(input), 0);
    EXPECT_GT(scope.Headless()->FlipCount(), 0);
}

TEST(WindowRunTest, RunsOnSdlUntilTheWindowIsClosed) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY";
    CSystemLibraryAllocations systemLibraries;
    std::unique_ptr<CSdlDisplay> created = OpenTestSdlDisplay();
    ASSERT_TRUE(created) << SDL_GetError();
    CSdlDisplay& sdl = *created;
    CDisplayTestScope scope(std::move(created));
    CSdlInput input(sdl);
    EXPECT_EQ(RunProgram(input), 0);
    SDL_SetEventFilter(nullptr, nullptr);
}

} // namespace
