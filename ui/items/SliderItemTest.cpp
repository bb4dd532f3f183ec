/*
 * Drives a slider with made-up mouse input and checks its value, its thumb, its script events and
 * the cursor. The fixture writes a small thumb sprite, Make builds a slider that reports to a
 * script, and Frame feeds one input state followed by one update. TakeEvents is called before the
 * steps under check so that earlier notifications are not counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "game/core/Game.h"
#include "ui/items/SliderItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

class SliderItemTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        // The thumb is 10 by 10 pixels, the size behind the positions expected below.
        Add("Thumb.spr", UiSpriteFile({UiSolidFrame(10, 10, 0xFFF80000)}));
    }
    // A slider at (100, 100), 20 wide, notifying script 2.
    std::unique_ptr<CSliderItem> Make(int height) {
        auto slider = std::make_unique<CSliderItem>();
        EXPECT_TRUE(
            slider->Create("volume", UiDataPath("Thumb.spr").c_str(), Window(), 100, 100, 20, height));
        // The script number and the notify flag are what make the events turn up as "2 volume
        // Scroll 0 0".
        slider->SetScriptId(2);
        slider->SetNotify(true, nullptr);
        return slider;
    }
    // One frame of input, then the slider's update.
    void Frame(CSliderItem& slider, int y, bool now, bool before) {
        // The pointer is kept two pixels inside the thumb's left edge, so only y decides whether
        // it hits. The cursor state is passed back as it stands, so that a frame does not disturb
        // what CursorShown reports.
        SetInput(slider.GetThumb().GetX() + 2, y, now, before, game->input.cursorVisible);
        slider.Update(0);
    }
    bool CursorShown() { return game->input.cursorVisible; }
};

// Runs a whole drag for each case: an idle frame, a press, four held frames and a release. The
// last four cases travel far beyond the slider to reach both limits.
TEST_F(SliderItemTest, TheThumbFollowsThePointerAndPinsAtTheEnds) {
    struct Case {
        int height;
        int startValue;
        int moveY; // mouse travel while held
        float value;
    };
    // Height 200: two pixels of travel a unit of value; 400: four.
    const Case cases[] = {
        {100, 50, 10, 60.0f},   {100, 50, -20, 30.0f},   {200, 50, 10, 55.0f},  {200, 50, -20, 40.0f},
        {400, 50, 100, 75.0f},  {400, 25, -40, 15.0f},   {100, 50, -500, 0.0f}, {100, 50, 500, 100.0f},
        {200, 0, 1000, 100.0f}, {200, 100, -1000, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "height " << c.height << " from " << c.startValue << " by " << c.moveY);
        auto slider = Make(c.height);
        ASSERT_TRUE(slider->SetLevel(static_cast<float>(c.startValue)));
        // Drops the event that SetLevel has just sent.
        TakeEvents();
        // SetLevel leaves the thumb where it was, so an idle frame is needed to place it by the
        // value before its position is read.
        Frame(*slider, 0, false, false);
        const int thumbY = slider->GetThumb().GetY();
        // For height 200 and value 50 this is 100 + 50 * 200 / 100 = 200.
        EXPECT_EQ(thumbY, 100 + c.startValue * c.height / 100) << "the thumb by the value";
        EXPECT_EQ(slider->GetThumb().GetX(), 100 + 10 - 5);

        // Pressing three pixels below the thumb's top edge shows that the grip is kept: the thumb
        // must not jump to put its edge under the pointer.
        Frame(*slider, thumbY + 3, true, false);
        ASSERT_TRUE(slider->IsDragging());
        EXPECT_FALSE(CursorShown()) << "hidden while dragging";
        // The travel is split into quarters, cut to whole pixels; a move of 10 goes through 2, 5,
        // 7 and 10. The last step is the full distance, and the result depends on that alone.
        for (int step = 1; step <= 4; ++step)
            Frame(*slider, thumbY + 3 + c.moveY * step / 4, true, true);
        EXPECT_FLOAT_EQ(slider->GetLevel(), c.value);
        // The press frame only starts the drag, so four held frames make four events.
        EXPECT_EQ(TakeEvents(), std::vector<std::string>(4, "2 volume Scroll 0 0")) << "each held frame";
        EXPECT_EQ(slider->GetThumb().GetY(), 100 + static_cast<int>(c.value / 100.0f * c.height));
        // At either limit the thumb stops while the pointer goes on, so the two are compared only
        // in between.
        if (c.value > 0.0f && c.value < 100.0f)
            EXPECT_EQ(slider->GetThumb().GetY(), thumbY + c.moveY) << "under the pointer";

        // The release comes at y 0, far from the thumb, and must neither change the value nor send
        // an event.
        Frame(*slider, 0, false, true);
        EXPECT_FALSE(slider->IsDragging());
        EXPECT_TRUE(CursorShown()) << "shown on release";
        EXPECT_TRUE(TakeEvents().empty());
    }
}

// Tries presses that must not grab the thumb: beside it, with the button already down, and on a
// hidden or disabled slider.
TEST_F(SliderItemTest, OnlyAPressOnTheThumbStartsADrag) {
    auto slider = Make(100);
    Frame(*slider, 0, false, false);
    // The thumb covers x from 105 to 115, so 150 misses it although the height is right.
    SetInput(150, slider->GetThumb().GetY() + 2, true, false);
    slider->Update(0);
    EXPECT_FALSE(slider->IsDragging()) << "beside the thumb";
    Frame(*slider, slider->GetThumb().GetY() + 2, true, true);
    EXPECT_FALSE(slider->IsDragging()) << "a held button is no press";
    for (bool hide : {true, false}) {
        SCOPED_TRACE(hide);
        if (hide)
            slider->SetVisible(false);
        else
            slider->SetEnabled(false);
        // Here the press is fresh and on the thumb, so only the hidden or disabled state can hold
        // it back.
        Frame(*slider, slider->GetThumb().GetY() + 2, true, false);
        EXPECT_FALSE(slider->IsDragging());
        EXPECT_TRUE(TakeEvents().empty());
        slider->SetVisible(true);
        slider->SetEnabled(true);
    }
}

// A drag hides the cursor for the whole game, so each way of cutting one short has to show it
// again. A new slider is used for each ending.
TEST_F(SliderItemTest, TheCursorComesBackHoweverADragEnds) {
    enum class EEnd { Destroy, Delete, Hide, Disable };
    for (EEnd end : {EEnd::Destroy, EEnd::Delete, EEnd::Hide, EEnd::Disable}) {
        SCOPED_TRACE(static_cast<int>(end));
        auto slider = Make(100);
        // The default value is the maximum, so this idle frame moves the thumb from 100 to the
        // bottom edge at 200.
        Frame(*slider, 0, false, false);
        Frame(*slider, slider->GetThumb().GetY() + 2, true, false);
        ASSERT_TRUE(slider->IsDragging());
        ASSERT_FALSE(CursorShown());
        TakeEvents();
        switch (end) {
        case EEnd::Destroy:
            slider->Destroy();
            break;
        case EEnd::Delete:
            slider.reset();
            break;
        case EEnd::Hide:
            slider->SetVisible(false);
            // Hiding alone does not end the drag; the next update does. The button is still held
            // and the pointer far away, so a drag that went on would send an event.
            Frame(*slider, 300, true, true);
            break;
        case EEnd::Disable:
            slider->SetEnabled(false);
            Frame(*slider, 300, true, true);
            break;
        }
        EXPECT_TRUE(CursorShown());
        EXPECT_TRUE(TakeEvents().empty());
        // The Delete case leaves a null pointer, with no slider to ask.
        if (slider) {
            EXPECT_FALSE(slider->IsDragging());
        }
    }
}

// The rows share one slider and their order matters, because the refused level is checked against
// what the row before it left.
TEST_F(SliderItemTest, TheLevelSetterClampsAndRefusesWhatIsNotANumber) {
    auto slider = Make(100);
    TakeEvents();
    struct Case {
        float level;
        bool ok;
        float value;
    };
    // The NaN row expects 0 because negative infinity has just clamped the value to the minimum; a
    // refused level must leave that in place.
    const Case cases[] = {{40.0f, true, 40.0f},
                          {-5.0f, true, 0.0f},
                          {250.0f, true, 100.0f},
                          {std::numeric_limits<float>::infinity(), true, 100.0f},
                          {-std::numeric_limits<float>::infinity(), true, 0.0f},
                          {std::nanf(""), false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(slider->SetLevel(c.level), c.ok);
        EXPECT_FLOAT_EQ(slider->GetLevel(), c.value);
        EXPECT_EQ(TakeEvents().size(), c.ok ? 1u : 0u);
        // Lets the thumb follow the value. With y 100 and height 100 its top edge has to stay
        // between 100 and 200.
        Frame(*slider, 0, false, false);
        EXPECT_GE(slider->GetThumb().GetY(), 100);
        EXPECT_LE(slider->GetThumb().GetY(), 200);
    }
}

} // namespace
