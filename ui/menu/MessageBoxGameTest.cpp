// The game's own message box as the in-game disc prompt uses it: the prompt's text in the box, Ok
// without the disc changing nothing, Ok with the disc closing it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "game/core/testing/FrameTestSupport.h"
#include "media/sprite/SpriteBinding.h"
#include "scene/effects/Fader.h"
#include "ui/UiRegistration.h"
#include "ui/menu/MessageBox.h"
#include "ui/testing/UiTestSupport.h"

namespace {

constexpr const char* kFontFace = "Times New Roman";
constexpr int kFontSizes[] = {16, 20, 30, 12, 20, 25, 37, 15};

// The game's box, with a test's look at each of its updates.
class CWatchedMessageBox : public CMessageBox {
public:
    void Update(int timeMs) override {
        CMessageBox::Update(timeMs);
        if (onUpdate)
            onUpdate(*this);
    }
    static std::function<void(CWatchedMessageBox&)> onUpdate;
};
std::function<void(CWatchedMessageBox&)> CWatchedMessageBox::onUpdate;

class MessageBoxGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterUserInterface();
        SetGameMessageBoxFactory([] { return std::unique_ptr<IGameMessageBox>(new CWatchedMessageBox); });
        ASSERT_TRUE(game->fontManager.Create(kFontFace, static_cast<std::uint8_t>(std::size(kFontSizes)),
                                             kFontSizes, 0));
        game->fader->SetEnabled(false);
        game->fadeGuardFrames = 0;
        game.Add("Msg_BK.jpg", UiJpegFile(300, 150, std::vector<std::uint32_t>(300 * 150, 0xFF808080)));
        game.Add("Idok.spr",
                 UiSpriteFile({UiSolidFrame(60, 20, 0xFF00F800), UiSolidFrame(60, 20, 0xFF0000F8)}));
        game.Add("idCancel.spr", UiSpriteFile({UiSolidFrame(60, 20, 0xFFF80000)}));
        game.Add("Q4.bin", UiStringFile({{CGame::kStringInsertDisc1, "Insert disc 1"},
                                         {CGame::kStringInsertDisc2, "Insert disc 2"}}));
        ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
    }
    void TearDown() override {
        CWatchedMessageBox::onUpdate = nullptr;
        game->Destroy();
        while (Spr_GetUseCount() > 0)
            Spr_Release();
        Spr_FreeDll();
    }
    CFrameTestGame game;
};

TEST_F(MessageBoxGameTest, TheDiscPromptShowsItsTextAndClosesWhenOkFindsTheDisc) {
    game.SetDiscMarker(2, false);
    game->currentDisc = 1;
    game->fileManager.SetCurrentCd(1);
    const int w = game->screenWidth;
    const int h = game->screenHeight;
    // The prompt's only button, Ok, stands in the middle of its box.
    const int okX = w / 2;
    const int okY = h / 2 - 75 + 150 - 42 + 10;

    // The player presses Ok without the disc, which changes nothing; then puts the disc in and
    // presses Ok again. The events queued here reach the box a frame or two later.
    std::vector<std::string> seen;
    int phase = 0;
    int updates = 0;
    int pressesWithoutDisc = 0;
    CWatchedMessageBox::onUpdate = [&](CWatchedMessageBox& box) {
        ++updates;
        seen.push_back(box.GetTextItem().GetText() + " " + std::to_string(box.GetState()));
        if (phase == 0) {
            game.Display().QueueMouseMove(okX - game->input.mouse.x, okY - game->input.mouse.y);
            game.Display().QueueMouseButton(0, true);
            phase = 1;
        } else if (phase == 1 && box.GetState() == IGameMessageBox::kStateOk) {
            ++pressesWithoutDisc;
            game.Display().QueueMouseButton(0, false);
            phase = 2;
        } else if ((phase == 2 && box.GetState() == IGameMessageBox::kStateOpen) || updates == 40) {
            game.SetDiscMarker(2, true);
            game.Display().QueueMouseButton(0, true);
            phase = 3;
        }
    };
    CGame::OnDiscChange(1, game.game.get());

    EXPECT_LT(updates, 40);
    EXPECT_EQ(pressesWithoutDisc, 1);
    EXPECT_EQ(game->currentDisc, 2);
    EXPECT_EQ(game->messageBox, nullptr);
    EXPECT_FALSE(CGame::discPromptActive);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "Insert disc 2 1");
    EXPECT_EQ(seen.back(), "Insert disc 2 3");
}

} // namespace
