/*
 * Plays the dressing page through a test bench: script variables go in, clicks follow, and the
 * page's state or the variables it writes on exit are checked. Start sets the seven inputs and
 * opens the page, ClickSlot and ClickPicture take and put on a garment or costume, and Exit leaves
 * the page and reads the results back from a quick save. The three output variables are filled
 * with a marker value first, so a test can tell a written 0 from a variable left alone.
 */
#include "puzzles/habit/HabitPuzzle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "puzzles/testing/PuzzleTestSupport.h"
#include "ui/interface/testing/InterfaceTestSupport.h"

namespace {

using Mode = CHabitPuzzle::Mode;

constexpr const char* kFlag = CHabitPuzzle::kCharacterFlag;
// A marker that no expected result uses. An output that still reads -7 after Exit was not written
// by the page.
constexpr float kUnset = -7.0f;
// The order matters: Exit returns its values in this order, so index 0 is the character's flag, 1
// is bMarmiton and 2 is the costume variable.
const char* const kWritten[] = {CHabitPuzzle::kCharacterFlag, "bMarmiton", "QC3Q02UW16"};

// The tests fill this by position, so the field order is part of every case. For example {true,
// false, true} means C2Q01 set, C3Q01 clear and gloves owned, with the rest false.
struct Inputs {
    bool c2 = false;
    bool c3 = false;
    bool gloves = false;
    bool hat = false;
    bool sword = false;
    bool apron = false;
    bool eight = false;
};

class HabitTest : public CPuzzleTest {
protected:
    void SetUp() override {
        AddInterfaceBarFiles(
            [this](const std::string& name, const std::string& bytes) { bench.Add(name, bytes); }, 640, 100);
        ASSERT_TRUE(bench.AddPuzzleData("Clothe"));
        // Exit reads the outputs back from a quick save, so they are registered with the save
        // manager before any page starts.
        for (const char* name : kWritten)
            ASSERT_TRUE(bench->saveManager->AddVariableSav(name, 1));
    }
    // QC3Q02UW16 is both an input and an output. It holds the input while the page starts and gets
    // the marker only afterwards, whereas the two pure outputs can be marked beforehand.
    void Start(const Inputs& in) {
        bench.SetNumber("C2Q01", in.c2 ? 1.0f : 0.0f);
        bench.SetNumber("C3Q01", in.c3 ? 1.0f : 0.0f);
        bench.SetNumber("ItemGants", in.gloves ? 1.0f : 0.0f);
        bench.SetNumber("ItemChapeau", in.hat ? 1.0f : 0.0f);
        bench.SetNumber("ItemEpee", in.sword ? 1.0f : 0.0f);
        bench.SetNumber("ItemTablier", in.apron ? 1.0f : 0.0f);
        bench.SetNumber("QC3Q02UW16", in.eight ? 1.0f : 0.0f);
        for (const char* name : {kFlag, "bMarmiton"})
            bench.SetNumber(name, kUnset);
        ASSERT_TRUE(bench.Start("Clothe"));
        ASSERT_NE(Page(), nullptr);
        // Only what the page writes afterwards differs from these.
        bench.SetNumber("QC3Q02UW16", kUnset);
    }
    CHabitPuzzle* Page() { return bench.PuzzleAs<CHabitPuzzle>(); }
    // Slots are 52 pixels square, so an offset of 26 hits the middle wherever the page has placed
    // the slot.
    void ClickSlot(int k) {
        const CHabitPuzzle::Slot& s = Page()->GetSlot(k);
        bench.Click(s.left + 26, s.top + 26);
    }
    // This is the centre of the 640 by 400 picture area, where a click puts on whatever is
    // selected.
    void ClickPicture() { bench.Click(320, 200); }
    // Presses Exit, runs until the page has gone, and reads the three variables back from a quick save.
    std::vector<float> Exit() {
        // A y of 440 lies below the 400 pixel picture, on the imitation bar.
        bench.Click(10, 440);
        EXPECT_TRUE(bench.RunUntil([this] { return bench.Puzzle() == nullptr; }, 400));
        EXPECT_TRUE(bench.QuickSaveReadBack());
        std::vector<float> out;
        for (const char* name : kWritten)
            out.push_back(bench.Number(name));
        return out;
    }
};

// Neither story variable gives garment mode, C2Q01 alone the fixed outfit, and C3Q01 costume mode
// whether or not C2Q01 is set. The last slot is the number of choices minus one: three garments
// owned give 2, two costumes 1, eight costumes 7, and nothing owned -1. With C3Q01 alone it still
// follows the garments owned, and the eight costume input has no effect.
TEST_F(HabitTest, ModesAndSlotsFromTheSixInputs) {
    struct Case {
        Inputs in;
        Mode mode;
        int lastSlot;
        bool eight;
    };
    const Case cases[] = {
        {{}, Mode::kGarmentMode, -1, false},
        {{false, false, true, true, false, true}, Mode::kGarmentMode, 2, false},
        {{true, false, true}, Mode::kFixedMode, 0, false},
        {{true, true, false, false, false, false, false}, Mode::kCostumeMode, 1, false},
        {{true, true, true, true, true, true, true}, Mode::kCostumeMode, 7, true},
        {{false, true, true, false, true}, Mode::kCostumeMode, 1, false},
        {{false, true, false, false, false, false, true}, Mode::kCostumeMode, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        Start(c.in);
        EXPECT_EQ(Page()->GetMode(), c.mode);
        EXPECT_EQ(Page()->GetLastSlot(), c.lastSlot);
        EXPECT_EQ(Page()->IsEightCostumes(), c.eight);
        // The fixed outfit counts gloves and sword as worn even though its case owns only the
        // gloves.
        const bool fixed = c.mode == Mode::kFixedMode;
        EXPECT_EQ(Page()->IsWorn(CHabitPuzzle::kGloves), fixed);
        EXPECT_EQ(Page()->IsWorn(CHabitPuzzle::kSword), fixed);
        EXPECT_FALSE(Page()->IsWorn(CHabitPuzzle::kApron));
    }
}

TEST_F(HabitTest, GarmentsExcludeTheApron) {
    Start({false, false, true, true, true, true});
    for (int g : {CHabitPuzzle::kGloves, CHabitPuzzle::kHat, CHabitPuzzle::kSword}) {
        ClickSlot(g);
        EXPECT_EQ(Page()->GetSelected(), g);
        ClickPicture();
        EXPECT_EQ(Page()->GetSelected(), -1);
    }
    // A worn garment cannot be taken again.
    ClickSlot(CHabitPuzzle::kHat);
    EXPECT_EQ(Page()->GetSelected(), -1);
    // The apron replaces the other three garments together, and any one of them replaces the
    // apron, as the sword shows below.
    ClickSlot(CHabitPuzzle::kApron);
    ClickPicture();
    EXPECT_TRUE(Page()->IsWorn(CHabitPuzzle::kApron));
    for (auto g : {CHabitPuzzle::kGloves, CHabitPuzzle::kHat, CHabitPuzzle::kSword})
        EXPECT_FALSE(Page()->IsWorn(g));
    ClickSlot(CHabitPuzzle::kSword);
    ClickPicture();
    EXPECT_TRUE(Page()->IsWorn(CHabitPuzzle::kSword));
    EXPECT_FALSE(Page()->IsWorn(CHabitPuzzle::kApron));
}

// With something selected, a click on any slot only drops the selection. Going from slot 0 to slot
// 1 therefore takes a third click, and clicking slot 1 twice also ends with -1.
TEST_F(HabitTest, ASecondSlotClearsTheSelectionAndThePictureAloneDoesNothing) {
    Start({false, false, true, true, true, true});
    ClickPicture();
    EXPECT_EQ(Page()->GetSelected(), -1);
    EXPECT_FALSE(Page()->IsWorn(CHabitPuzzle::kGloves));
    ClickSlot(0);
    ClickSlot(1);
    EXPECT_EQ(Page()->GetSelected(), -1);
    ClickSlot(1);
    ClickSlot(1);
    EXPECT_EQ(Page()->GetSelected(), -1);
}

TEST_F(HabitTest, WithTwoGarmentsOwnedOnlyTheirSlotsReact) {
    // Hat and apron: slots 1 and 3. Slot 0 (gloves, not owned) stays dead; slot 3 is reachable.
    Start({false, false, false, true, false, true});
    ClickSlot(0);
    EXPECT_EQ(Page()->GetSelected(), -1);
    ClickSlot(2);
    EXPECT_EQ(Page()->GetSelected(), -1);
    ClickSlot(3);
    EXPECT_EQ(Page()->GetSelected(), CHabitPuzzle::kApron);
    // This click drops the apron, so that the next one can select the hat.
    ClickSlot(3);
    ClickSlot(1);
    EXPECT_EQ(Page()->GetSelected(), CHabitPuzzle::kHat);
    ClickPicture();
    EXPECT_TRUE(Page()->IsWorn(CHabitPuzzle::kHat));
    ClickSlot(0);
    ClickPicture();
    EXPECT_FALSE(Page()->IsWorn(CHabitPuzzle::kGloves));
    // Gloves not owned: wearing hat alone never sets the character's flag.
    const std::vector<float> written = Exit();
    // Both variables held -7 before the exit, so 0 proves that garment mode writes them even when
    // the answer is no.
    EXPECT_EQ(written[0], 0.0f);
    EXPECT_EQ(written[1], 0.0f);
}

TEST_F(HabitTest, CostumeChoice) {
    Start({true, true, false, false, false, false, true});
    // Costume 0 is chosen at the start and cannot be taken.
    ClickSlot(0);
    EXPECT_EQ(Page()->GetSelected(), -1);
    ClickSlot(5);
    EXPECT_EQ(Page()->GetSelected(), 5);
    ClickPicture();
    EXPECT_EQ(Page()->GetChosenCostume(), 5);
    // Costume 1 is the apron, so choosing it also sets the apron's worn state, and leaving it for
    // costume 7 clears that state.
    ClickSlot(1);
    ClickPicture();
    EXPECT_EQ(Page()->GetChosenCostume(), 1);
    EXPECT_TRUE(Page()->IsWorn(CHabitPuzzle::kApron));
    ClickSlot(7);
    ClickPicture();
    EXPECT_FALSE(Page()->IsWorn(CHabitPuzzle::kApron));
}

// Garment mode writes both flags as 0 or 1. The fixed outfit writes nothing. Costume mode with
// both story variables sets bMarmiton only for costume 1, and with eight costumes it also writes 2
// for costume 2 and 1 for the others tried. With C3Q01 alone nothing is written, even after
// clicks.
TEST_F(HabitTest, ExitWritesByMode) {
    enum Action { kNone, kWearThree, kWearApron, kCostume1, kCostume2, kCostume3 };
    struct Case {
        Inputs in;
        Action action;
        float flag;
        float marmiton;
        float costumes;
    };
    const Inputs owned{false, false, true, true, true, true};
    const Inputs eight{true, true, false, false, false, false, true};
    const Inputs two{true, true};
    const Case cases[] = {
        {owned, kNone, 0.0f, 0.0f, kUnset},
        {owned, kWearThree, 1.0f, 0.0f, kUnset},
        {owned, kWearApron, 0.0f, 1.0f, kUnset},
        {{true, false, true, true, true, true}, kNone, kUnset, kUnset, kUnset},
        {eight, kNone, kUnset, kUnset, 1.0f},
        {eight, kCostume2, kUnset, kUnset, 2.0f},
        {eight, kCostume1, kUnset, 1.0f, 1.0f},
        {eight, kCostume3, kUnset, kUnset, 1.0f},
        {two, kNone, kUnset, kUnset, kUnset},
        {two, kCostume1, kUnset, 1.0f, kUnset},
        {{false, true, true, true, true, true, true}, kCostume1, kUnset, kUnset, kUnset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        Start(c.in);
        switch (c.action) {
        case kNone:
            break;
        case kWearThree:
            for (int g = 0; g < 3; ++g) {
                ClickSlot(g);
                ClickPicture();
            }
            break;
        case kWearApron:
            ClickSlot(CHabitPuzzle::kApron);
            ClickPicture();
            break;
        case kCostume1:
        case kCostume2:
        case kCostume3:
            // The costume actions must stay consecutive in the enum, because the slot comes from
            // their distance: kCostume3 gives 2 + 1 = 3.
            ClickSlot(c.action - kCostume1 + 1);
            ClickPicture();
            break;
        }
        const std::vector<float> written = Exit();
        EXPECT_EQ(written[0], c.flag);
        EXPECT_EQ(written[1], c.marmiton);
        EXPECT_EQ(written[2], c.costumes);
    }
}

TEST_F(HabitTest, AMissingSpriteFailsTheStart) {
    // One missing sprite file must make the whole start fail rather than leave a page with a gap.
    bench.Remove("isword.spr");
    bench.SetNumber("C2Q01", 0.0f);
    EXPECT_FALSE(bench.Start("Clothe"));
}

} // namespace
