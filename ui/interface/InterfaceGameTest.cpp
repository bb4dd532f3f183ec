// The bar in the running game, headless: the game's frames on the virtual clock, the mouse and the
// keys queued on the headless display, the bar's files and scripts written at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/MSWindowBase.h"
#include "engine/input/InputDispatch.h"
#include "game/core/testing/FrameTestSupport.h"
#include "game/script/ScriptManager.h"
#include "host/backend/sdl/SdlDisplay.h"
#include "host/testing/HostTestSupport.h"
#include "host/testing/SdlWindowTestSupport.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/effects/Fader.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Scene.h"
#include "ui/UiRegistration.h"
#include "ui/interface/Interface.h"
#include "ui/interface/testing/InterfaceTestSupport.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr BYTE kDikSpace = 0x39;
constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr std::uint32_t kArrowColour = 0xFFF80000;
constexpr std::uint32_t kKeyCursorColour = 0xFF00F800;
constexpr int kParentId = 50;

// The bar's own script keeps what it hears in globals.
const char* const kBarScript = R"(INTERFACE = {}
function INTERFACE.Initialize()
  BarFocus = -1
  BarUpdates = 0
end
function INTERFACE.ActionNotify(source, event, data, number)
  if source == "Interface" and event == "Focus" then
    BarFocus = number
  end
  return 1
end
function INTERFACE.Update(ms)
  BarUpdates = BarUpdates + 1
end
)";

// A scene-like parent: refuses the answer 21, takes any other without a word.
const char* const kParentScript = R"(PARENT = {}
function PARENT.Initialize()
  ParentAnswer = 0
  ParentFocus = -1
end
function PARENT.ActionNotify(source, event, data, number)
  if source == "Dialog" then
    ParentAnswer = number
    if number == 21 then
      return 0
    end
    return nil
  end
  ParentFocus = number
  return 1
end
)";

float Global(const char* name) {
    float value = -100.0f;
    GetScriptGlobalNumber(name, value);
    return value;
}

// The headless game with the bar made by the user interface's factory, in the manor's hall.
class InterfaceGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUserInterface();
        game->fader->SetEnabled(false);
        game->fadeGuardFrames = 0;
        static const int kSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};
        ASSERT_TRUE(game->fontManager.Create("Times New Roman", 8, kSizes, 0));
        HostResetSoundTestState();
        CSoundManager::ResetSharedState();
        ASSERT_TRUE(InitGameSound(game->window.GetHandle()));

        AddInterfaceBarFiles(
            [this](const std::string& name, const std::string& bytes) { game.Add(name, bytes); }, 800, 130);
        game.Add("Interface.scp", kBarScript);
        game.Add("Parent.scp", kParentScript);
        game.Add("Arrow.spr", UiSpriteFile({UiSolidFrame(18, 27, kArrowColour)}));
        game.Add("KeyCursor.spr", UiSpriteFile({UiSolidFrame(18, 27, kKeyCursorColour)}));
        ASSERT_TRUE(game->AllocCursor(6));
        ASSERT_TRUE(game->SetCursor(0, UiDataPath("Arrow.spr").c_str()));
        ASSERT_TRUE(game->SetCursor(5, UiDataPath("KeyCursor.spr").c_str()));
        game.AddManor();
        ASSERT_TRUE(game.EnterManor());
        // The index reads its lines from the open file: opened once every file is in.
        ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
        ASSERT_TRUE(game->dialogManager.Create(UiDataPath("Dialog.bin").c_str()));

        game->interfaceBar = MakeGameInterfaceBar();
        bar = dynamic_cast<CInterface*>(game->interfaceBar.get());
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->Create(130, CInterface::kScriptFile));
        ASSERT_TRUE(game->scriptManager.AddScript(nullptr, kParentId, "C:\\Parent.scp"));
        bar->SetParentScript(kParentId);
    }
    void TearDown() override {
        game->Destroy();
        GetSoundLibrary().ReleaseDevice();
        HostResetSoundTestState();
        CSoundManager::ResetSharedState();
        while (Spr_GetUseCount() > 0)
            Spr_Release();
        Spr_FreeDll();
    }
    // The window task delivers the queued events, then the game runs its frame; 20 ms pass.
    void Frame() {
        DXDispatch(WindowTask());
        DXDispatch(WindowTask());
        game.Frame();
        clock.AdvanceMs(20);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i)
            Frame();
    }
    void MoveTo(int x, int y) {
        game.Display().QueueMouseMove(x - game->input.mouse.x, y - game->input.mouse.y);
        Frame();
        ASSERT_EQ(game->input.mouse.x, x);
        ASSERT_EQ(game->input.mouse.y, y);
    }
    void Click(int button) {
        game.Display().QueueMouseButton(button, true);
        Frame();
        game.Display().QueueMouseButton(button, false);
        Frame();
    }
    void Key(BYTE dik) {
        game.Display().QueueKey(dik, true);
        Frame();
        game.Display().QueueKey(dik, false);
        Frame();
    }
    DWORD Shown(int x, int y) { return game.Display().LastFrame().PixelAt(x, y); }
    bool BarAt(int y) { return Shown(400, y) == UiPixel565(kTestBarColour); }

    CVirtualClockScope clock;
    CFrameTestGame game;
    CInterface* bar = nullptr;
};

TEST_F(InterfaceGameTest, ThePlayerSlidesTheBarTakesAndDropsAnItemAndAnswersAQuestion) {
    Frames(2);
    ASSERT_TRUE(BarAt(599));
    EXPECT_TRUE(BarAt(470));
    EXPECT_FALSE(BarAt(469));

    // The right button slides it out, presented frames show it leave; Space brings it back.
    Click(kRight);
    Frames(30);
    EXPECT_FALSE(BarAt(475));
    EXPECT_TRUE(BarAt(599));
    Frames(50);
    EXPECT_FALSE(BarAt(599));
    EXPECT_EQ(bar->GetSlideOffset(), 130);
    Key(kDikSpace);
    Frames(30);
    EXPECT_TRUE(BarAt(599));
    EXPECT_FALSE(BarAt(475));
    Frames(50);
    EXPECT_TRUE(BarAt(470));
    EXPECT_EQ(bar->GetSlideOffset(), 0);

    // Entering the bar reaches its script and the parent.
    EXPECT_EQ(Global("BarFocus"), -1.0f);
    MoveTo(400, 550);
    EXPECT_EQ(Global("BarFocus"), 1.0f);
    EXPECT_EQ(Global("ParentFocus"), 1.0f);
    EXPECT_GT(Global("BarUpdates"), 0.0f);

    // An item added through the bar is taken by a click; the game draws its cursor.
    ASSERT_TRUE(bar->AddItem("Key", kTestKeyToolTip, UiDataPath("Key.spr").c_str(), 1, 5, ""));
    const int cellX = 145 + 24;
    const int cellY = 541 + 24;
    MoveTo(cellX, cellY);
    EXPECT_EQ(Shown(150, 575), UiSpritePixel565(kTestKeyColour));
    Click(kLeft);
    EXPECT_EQ(bar->GetHeldName(), "Key");
    std::string held;
    GetScriptGlobalString(CInterface::kHeldItemGlobal, held);
    EXPECT_EQ(held, "Key");
    EXPECT_EQ(Shown(cellX + 2, cellY + 2), UiSpritePixel565(kKeyCursorColour));
    EXPECT_NE(Shown(150, 575), UiSpritePixel565(kTestKeyColour)) << "the cell is empty";

    // A click on an empty cell drops it there.
    const int cell2X = 145 + 2 * 65 + 24;
    MoveTo(cell2X, cellY);
    Click(kLeft);
    EXPECT_FALSE(bar->IsHolding());
    EXPECT_EQ(bar->GetSlots()[2].itemName, "Key");
    MoveTo(400, 300);
    EXPECT_EQ(Shown(cell2X, cellY), UiSpritePixel565(kTestKeyColour));

    // A dialogue line: the subtitle's band at the bottom, the bar not drawn.
    CSoundManager* sounds = game->GetCurScene() ? game->GetCurScene()->GetSoundManager() : nullptr;
    std::unique_ptr<CSoundManager> own;
    if (!sounds) {
        own = std::make_unique<CSoundManager>();
        own->Create();
        game->RegisterSoundManager(own.get());
        sounds = own.get();
    }
    ASSERT_TRUE(bar->PlayDialog(kTestLine, 1, 0xFFFFFFFF, sounds));
    Frame();
    EXPECT_EQ(Shown(2, 599), 0u);
    EXPECT_FALSE(BarAt(599));
    EXPECT_TRUE(sounds->FindSound("10") && sounds->FindSound("10")->IsPlaying());

    // A question: the answers in a black box; the parent refuses 21 and closes it.
    const int answers[4] = {21, 22, 0, 0};
    ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, answers, 0xFF00FF00, 0xFFFFFFFF, 0xFFFF0000, sounds));
    Frame();
    // The question showed the cursor, yet the zones under the answers stay deaf: a click on an answer
    // is the bar's alone.
    EXPECT_FALSE(CZoneItem::IsActive());
    const int firstY = bar->GetLine(3).text.GetY() + bar->GetLine(3).text.GetHeight() / 2;
    EXPECT_EQ(Shown(2, bar->GetLine(3).text.GetY() - 5), 0u);
    MoveTo(20, firstY);
    EXPECT_EQ(bar->GetLine(3).text.GetColour(), 0xFFFF0000u);
    Click(kLeft);
    EXPECT_EQ(Global("ParentAnswer"), 21.0f);
    EXPECT_FALSE(bar->IsQuestionShown());
    bar->StopDialog();

    // Asked again, the answer 22 is taken: its voice plays and the question stays.
    sounds->RemoveAll();
    ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, answers, 0xFF00FF00, 0xFFFFFFFF, 0xFFFF0000, sounds));
    Frame();
    const int secondY = bar->GetLine(4).text.GetY() + bar->GetLine(4).text.GetHeight() / 2;
    MoveTo(20, secondY);
    Click(kLeft);
    EXPECT_EQ(Global("ParentAnswer"), 22.0f);
    EXPECT_TRUE(bar->IsQuestionShown());
    EXPECT_TRUE(sounds->FindSound("22") != nullptr);
    bar->StopDialog();
    if (own)
        game->UnregisterSoundManager(own.get());
}

// The running game on the window backend: the bar's picture is read back from the window.
TEST(InterfaceWindowTest, TheBarShowsAtTheBottomOfARealWindow) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no DISPLAY";
    CSystemLibraryAllocations systemLibraries;
    std::unique_ptr<CSdlDisplay> created = OpenTestSdlDisplay();
    ASSERT_TRUE(created) << SDL_GetError();
    CSdlDisplay& sdl = *created;
    CFrameTestGame game(CFrameTestGame::Settings(), std::move(created));
    RegisterUserInterface();
    game->fader->SetEnabled(false);
    game->fadeGuardFrames = 0;
    static const int kSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};
    ASSERT_TRUE(game->fontManager.Create("Times New Roman", 8, kSizes, 0));
    HostResetSoundTestState();
    ASSERT_TRUE(InitGameSound(game->window.GetHandle()));
    AddInterfaceBarFiles(
        [&game](const std::string& name, const std::string& bytes) { game.Add(name, bytes); }, 800, 130);
    game.Add("Interface.scp", kBarScript);
    game.AddManor();
    ASSERT_TRUE(game.EnterManor());
    game->interfaceBar = MakeGameInterfaceBar();
    ASSERT_TRUE(game->interfaceBar->Create(130, CInterface::kScriptFile));
    game->ShowCursor(false);
    for (int i = 0; i < 5; ++i) {
        DXDispatch(WindowTask());
        game.Frame();
    }
    std::vector<std::uint32_t> pixels;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(sdl.ReadPixels(pixels, w, h));
    ASSERT_FALSE(pixels.empty());
    auto at = [&](double fx, double fy) {
        return pixels[static_cast<std::size_t>(static_cast<int>(h * fy)) * w + static_cast<int>(w * fx)];
    };
    // Channels of 0xFF20A040 within the 16-bit rounding.
    auto near = [](std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16}) {
            const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (d > 8 || d < -8)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(near(at(0.5, 0.99), kTestBarColour)) << std::hex << at(0.5, 0.99);
    EXPECT_TRUE(near(at(0.6, 0.8), kTestBarColour)) << std::hex << at(0.6, 0.8);
    EXPECT_FALSE(near(at(0.5, 0.5), kTestBarColour)) << std::hex << at(0.5, 0.5);
    game->Destroy();
    GetSoundLibrary().ReleaseDevice();
    HostResetSoundTestState();
    while (Spr_GetUseCount() > 0)
        Spr_Release();
    Spr_FreeDll();
    SDL_SetEventFilter(nullptr, nullptr);
}

} // namespace
