/*
 * Checks the message box through what a player would meet: layout, presses, drawing, the answer
 * sent to a script, and files that do not load. The fixture swaps the art for a flat grey picture
 * and two plainly coloured buttons, so positions can be worked out by hand and a screen pixel
 * tells which part was drawn there. A test creates a box, feeds it mouse input frame by frame
 * through Step, and reads its state, button frames or pixels. The derived fixture runs on the
 * smaller screen. Files must be in place before Create, so a test wanting another picture replaces
 * it first.
 */
#include "ui/menu/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/testing/UiTestSupport.h"

namespace {

constexpr std::uint32_t kGrey = 0xFF808080;

// A picture of 400 x 200 unless a test takes another, and buttons of 60 x 20 whose frame 1 differs
// from frame 0.
class MessageBoxTest : public CUiTest {
protected:
    // True gives the 800 x 600 screen, false the 640 x 480 one; the centred box positions in the
    // two layout tests follow from these sizes.
    explicit MessageBoxTest(bool largeScreen = true) : CUiTest(largeScreen) {}
    void SetUp() override {
        CUiTest::SetUp();
        // The files have to be there before a test body calls Create; a test may add one again
        // under the same name to replace it.
        AddFiles();
    }
    void AddFiles() {
        UseBoxPicture(400, 200);
        Add("Idok.spr", UiSpriteFile({UiSolidFrame(60, 20, 0xFF00F800), UiSolidFrame(60, 20, 0xFF0000F8)}));
        Add("idCancel.spr",
            UiSpriteFile({UiSolidFrame(60, 20, 0xFFF80000), UiSolidFrame(60, 20, 0xFFF8F800)}));
    }
    void UseBoxPicture(int w, int h) {
        Add("Msg_BK.jpg",
            UiJpegFile(w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), kGrey)));
    }
    // One frame of the box with this input; its state after it.
    int Step(CMessageBox& box, int x, int y, bool now, bool before) {
        // The two flags are the mouse button in this frame and in the one before, so a fresh press
        // is now = true with before = false.
        SetInput(x, y, now, before);
        box.Update(0);
        return box.GetState();
    }
    static int Centre(const CItem& item, bool vertical) {
        // Halves are whole numbers: an Ok at x 255 with width 60 has its centre at 285.
        return vertical ? item.GetY() + item.GetHeight() / 2 : item.GetX() + item.GetWidth() / 2;
    }
};

class MessageBoxCdTest : public MessageBoxTest {
protected:
    MessageBoxCdTest() : MessageBoxTest(false) {}
};

TEST_F(MessageBoxTest, TheDvdLayoutCentresThePictureAndPlacesTextAndButtons) {
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "Quit?", true, true, 3));
    EXPECT_EQ(box.GetState(), IGameMessageBox::kStateOpen);
    // Centred on 800 x 600: (800 - 400) / 2 = 200 across and (600 - 200) / 2 = 200 down.
    EXPECT_EQ(box.GetBoxX(), 200);
    EXPECT_EQ(box.GetBoxY(), 200);
    EXPECT_EQ(box.GetBackground().GetX(), 200);
    const CTxtItem& txt = box.GetTextItem();
    EXPECT_EQ(txt.GetText(), "Quit?");
    EXPECT_EQ(txt.GetFont(), 1);
    EXPECT_EQ(txt.GetColour(), 0xff000000u);
    // The text starts 6 right of and 3 below the picture's corner. Its size belongs to the layout,
    // not to the picture: a picture 340 wide still gives 323.
    EXPECT_EQ((std::vector<int>{txt.GetX(), txt.GetY(), txt.GetWidth(), txt.GetHeight()}),
              (std::vector<int>{206, 203, 323, 113}));
    EXPECT_EQ(box.GetOk().GetX(), 255);
    EXPECT_EQ(box.GetOk().GetY(), 200 + 200 - 42);
    // Cancel is measured from the picture's right edge and Ok from its left, so a wider picture
    // moves them apart.
    EXPECT_EQ(box.GetCancel().GetX(), 200 + 400 - 90);
    EXPECT_EQ(box.GetCancel().GetY(), 358);
}

TEST_F(MessageBoxCdTest, TheCdLayoutHasTheSmallerTextAreaAndLowerButtons) {
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "Quit?", true, true, 3));
    // Centred on 640 x 480: (640 - 400) / 2 = 120 and (480 - 200) / 2 = 140.
    EXPECT_EQ(box.GetBoxX(), 120);
    EXPECT_EQ(box.GetBoxY(), 140);
    const CTxtItem& txt = box.GetTextItem();
    EXPECT_EQ((std::vector<int>{txt.GetX(), txt.GetY(), txt.GetWidth(), txt.GetHeight()}),
              (std::vector<int>{126, 143, 243, 82}));
    EXPECT_EQ(box.GetOk().GetY(), 140 + 200 - 35);
    EXPECT_EQ(box.GetCancel().GetY(), 305);
}

// An Ok without a Cancel is the box's only answer: it stands in the middle of the picture, at the
// pair's height, and answers there; a press where the pair would put it misses.
TEST_F(MessageBoxTest, ALoneOkStandsInTheMiddleOfTheBox) {
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "The end", true, false, 3));
    // Box left 200, plus half the picture, less half the button's 60, gives 370. The button covers
    // 370 to 429 across and 358 to 377 down, so the point (400, 368) used below lies on it.
    EXPECT_EQ(box.GetOk().GetX(), 200 + 200 - 30);
    EXPECT_EQ(box.GetOk().GetY(), 200 + 200 - 42);
    FillScreen(0);
    box.Draw(&Screen(), false);
    EXPECT_EQ(Pixel(400, 368), UiSpritePixel565(0xFF00F800));
    // Two points of the same flat picture are compared with each other instead of with kGrey,
    // which keeps JPEG and 16-bit rounding out of the result.
    EXPECT_EQ(Pixel(255 + 5, 358 + 5), Pixel(box.GetBoxX() + 1, box.GetBoxY() + 1));

    EXPECT_EQ(Step(box, 255 + 5, 358 + 5, true, false), IGameMessageBox::kStateOpen);
    EXPECT_EQ(Step(box, 400, 368, true, false), IGameMessageBox::kStateOk);
}

TEST_F(MessageBoxCdTest, ALoneOkStandsInTheMiddleOfTheBoxInTheCdLayoutToo) {
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "Insert the disc", true, false, -1));
    EXPECT_EQ(box.GetOk().GetX(), 120 + 200 - 30);
    EXPECT_EQ(box.GetOk().GetY(), 140 + 200 - 35);
}

TEST_F(MessageBoxTest, APressReportsItsButtonForOneFrameAndHoverShowsFrameOne) {
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "Quit?", true, true, 3));
    const int okX = Centre(box.GetOk(), false), okY = Centre(box.GetOk(), true);
    const int cancelX = Centre(box.GetCancel(), false), cancelY = Centre(box.GetCancel(), true);
    struct Case {
        const char* what;
        int x, y;
        bool now, before;
        int state;
        int okFrame, cancelFrame;
    };
    // States are plain numbers here: 1 open, 3 Ok, 4 Cancel. The rows run in order on one box,
    // each bringing its own earlier-button flag. Holding the button gives 1 again while the frame
    // stays 1, because the frame follows the cursor and the state follows the press.
    const Case cases[] = {
        {"hover ok", okX, okY, false, false, 1, 1, 0},
        {"press ok", okX, okY, true, false, 3, 1, 0},
        {"held on ok", okX, okY, true, true, 1, 1, 0},
        {"released", okX, okY, false, true, 1, 1, 0},
        {"press cancel", cancelX, cancelY, true, false, 4, 0, 1},
        {"press beside", 10, 10, true, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Step(box, c.x, c.y, c.now, c.before), c.state);
        EXPECT_EQ(box.GetOk().frame, c.okFrame);
        EXPECT_EQ(box.GetCancel().frame, c.cancelFrame);
    }
    // A press not read in its frame is gone in the next.
    EXPECT_EQ(Step(box, okX, okY, true, false), 3);
    EXPECT_EQ(Step(box, 10, 10, false, false), 1);
}

TEST_F(MessageBoxTest, OkWinsWhenBothButtonsArePressedAtOnce) {
    // On a picture 120 wide the two buttons overlap: Ok at +55, Cancel at +30.
    UseBoxPicture(120, 100);
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "?", true, true, 3));
    ASSERT_LT(box.GetCancel().GetX(), box.GetOk().GetX());
    // The box starts at (800 - 120) / 2 = 340, so Cancel covers 370 to 429 and Ok 395 to 454; x =
    // 400 lies on both.
    const int x = box.GetOk().GetX() + 5;
    const int y = box.GetOk().GetY() + 5;
    EXPECT_EQ(Step(box, x, y, true, false), IGameMessageBox::kStateOk);
    // Cancel loses the press but still shows its hover frame, since the cursor is over it too.
    EXPECT_EQ(box.GetCancel().frame, 1);
}

TEST_F(MessageBoxTest, AHiddenButtonIsNeitherPressedNorDrawn) {
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "Insert the disc", true, false, -1));
    // The Cancel that was not asked for still has a position and a size, which give the point to
    // aim at.
    const int x = Centre(box.GetCancel(), false), y = Centre(box.GetCancel(), true);
    EXPECT_EQ(Step(box, x, y, true, false), IGameMessageBox::kStateOpen);
    EXPECT_EQ(box.GetCancel().frame, 0);

    FillScreen(0);
    box.Draw(&Screen(), false);
    EXPECT_EQ(Pixel(x, y), Pixel(box.GetBoxX() + 1, box.GetBoxY() + 1))
        << "the picture where Cancel would be";
    EXPECT_EQ(Pixel(Centre(box.GetOk(), false), Centre(box.GetOk(), true)), UiSpritePixel565(0xFF00F800));
}

TEST_F(MessageBoxTest, TheAnswerGoesToTheScriptThatAskedOnly) {
    CMessageBox asked;
    ASSERT_TRUE(asked.Create("MsgBox", "Quit?", true, true, 5));
    Step(asked, Centre(asked.GetOk(), false), Centre(asked.GetOk(), true), true, false);
    // Drops the calls made so far, so the list compared below holds just what comes after.
    services.calls.clear();
    asked.NotifyScript();
    // With before = false this counts as a new press, though no frame with the button up came
    // between; the answer changes from Ok to Cancel.
    Step(asked, Centre(asked.GetCancel(), false), Centre(asked.GetCancel(), true), true, false);
    asked.NotifyScript();
    EXPECT_EQ(services.CallsStartingWith("ActionNotify"),
              (std::vector<std::string>{"ActionNotify 5 MessageBox IDOK 0 0",
                                        "ActionNotify 5 MessageBox IDCANCEL 0 0"}));

    CMessageBox prompt;
    // With script id -1 there is nobody to tell: Ok is pressed, yet no ActionNotify goes out.
    ASSERT_TRUE(prompt.Create("MsgBox", "Insert the disc", true, false, -1));
    Step(prompt, Centre(prompt.GetOk(), false), Centre(prompt.GetOk(), true), true, false);
    services.calls.clear();
    prompt.NotifyScript();
    EXPECT_TRUE(services.CallsStartingWith("ActionNotify").empty());
    prompt.Close();
    EXPECT_EQ(prompt.GetState(), IGameMessageBox::kStateClosed);
}

// The text set later keeps to the area the box was made with, inside a picture narrower than the
// screen, in both layouts.
void ExpectSetTextInsideThePicture(CMessageBox& box) {
    // A failed ASSERT leaves this helper only; the calling test goes on to its own width check.
    ASSERT_TRUE(box.SetText("Insert disc 2"));
    const CTxtItem& txt = box.GetTextItem();
    EXPECT_EQ(txt.GetText(), "Insert disc 2");
    EXPECT_EQ(txt.GetX(), box.GetBoxX() + 6);
    EXPECT_EQ(txt.GetY(), box.GetBoxY() + 3);
    EXPECT_LE(txt.GetX() + txt.GetWidth(), box.GetBoxX() + box.GetBoxWidth());
    EXPECT_LE(txt.GetY() + txt.GetHeight(), box.GetBoxY() + box.GetBoxHeight());
}

TEST_F(MessageBoxTest, SetTextKeepsTheTextInsideThePicture) {
    // The text area ends at 6 + 323 = 329 of 340 and 3 + 113 = 116 of 130, so it fits with little
    // to spare.
    UseBoxPicture(340, 130);
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "Insert disc 1", true, false, -1));
    ExpectSetTextInsideThePicture(box);
    EXPECT_EQ(box.GetTextItem().GetWidth(), 323);
}

TEST_F(MessageBoxCdTest, SetTextKeepsTheTextInsideThePicture) {
    // Here it ends at 6 + 243 = 249 of 260 and 3 + 82 = 85 of 100.
    UseBoxPicture(260, 100);
    CMessageBox box;
    ASSERT_TRUE(box.Create("MsgBox", "Insert disc 1", true, false, -1));
    ExpectSetTextInsideThePicture(box);
    EXPECT_EQ(box.GetTextItem().GetWidth(), 243);
}

TEST_F(MessageBoxTest, CreateFailsWithoutItsFiles) {
    const char* files[] = {"Msg_BK.jpg", "Idok.spr", "idCancel.spr"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // Puts all three files back, so that just the one emptied next is bad in this round.
        AddFiles();
        Add(file, "");
        CMessageBox box;
        EXPECT_FALSE(box.Create("MsgBox", "?", true, true, 3));
        EXPECT_NE(box.GetState(), IGameMessageBox::kStateOpen);
    }
}

} // namespace
