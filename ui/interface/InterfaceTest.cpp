/*
 * Drives the bar of a headless game by hand: mouse, buttons and clock are set for single updates,
 * and the results are read from the bar's own state, script globals, recorded script events and
 * screen pixels. The fixture adds the bar's files before it creates the bar, gives ownership of
 * the bar to the game, and registers a separate sound manager for dialogue voices. One part covers
 * layout, sliding and the ambience; another covers items moving between cells and the cursor; the
 * last covers subtitles, questions and answers. State carries over from update to update within a
 * test, so the times and the button edges given to consecutive updates matter.
 */
#include "ui/interface/Interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "game/script/ScriptManager.h"
#include "host/testing/HostTestSupport.h"
#include "media/sound/GameSound.h"
#include "media/sound/SoundLibrary.h"
#include "media/sound/SoundManager.h"
#include "scene/items/SpwItem.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"
#include "ui/interface/testing/InterfaceTestSupport.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// Id given to the parent script. Recorded events begin with the id of the script that received
// them, so "7 ..." went to the parent and "0 ..." to the bar's own script.
constexpr int kParent = 7;

// The bar of the headless game, with the scene services' fake answering its questions and recording
// its notifications. The bar is the game's, so the game's own calls reach it.
class InterfaceTest : public CUiTest {
protected:
    // The flag picks the 800 by 600 layout or the 640 by 480 one; sizes below are read from the
    // game so that the same helpers serve both.
    explicit InterfaceTest(bool largeScreen = true) : CUiTest(largeScreen) {}

    void SetUp() override {
        CUiTest::SetUp();
        CWarpItem::ResetPanorama();
        HostResetSoundTestState();
        CSoundManager::ResetSharedState();
        ASSERT_TRUE(InitGameSound(game->window.GetHandle()));
        AddInterfaceBarFiles([this](const std::string& name, const std::string& bytes) { Add(name, bytes); },
                             game->screenWidth, BarHeight());
        // A full-screen picture in plain blue, a colour that the bar does not use, so one pixel is
        // enough to tell that the preview was drawn.
        Add("Photo.jpg",
            UiJpegFile(game->screenWidth, game->screenHeight,
                       std::vector<std::uint32_t>(
                           static_cast<std::size_t>(game->screenWidth) * game->screenHeight, 0xFF0000F8)));
        ASSERT_TRUE(game->stringManager.Create(UiDataPath("Q4.bin").c_str()));
        ASSERT_TRUE(game->dialogManager.Create(UiDataPath("Dialog.bin").c_str()));
        auto made = std::make_unique<CInterface>();
        // The plain pointer is taken before the ownership moves to the game; afterwards the local
        // unique_ptr is empty.
        bar = made.get();
        game->interfaceBar = std::move(made);
        ASSERT_TRUE(bar->Create(BarHeight(), CInterface::kScriptFile));
        voices = std::make_unique<CSoundManager>();
        voices->Create();
        game->RegisterSoundManager(voices.get());
        // Creating the bar has already gone through the recording services; clearing here leaves
        // each test with its own calls only.
        services.calls.clear();
    }
    // Undoes SetUp in dependency order: the voice manager is unregistered before it is freed, the
    // bar goes while the sound device still exists, and the base class, which owns the game, comes
    // last. Voices may be null when SetUp stopped early at a failed assertion.
    void TearDown() override {
        if (voices) {
            game->UnregisterSoundManager(voices.get());
            voices.reset();
        }
        game->interfaceBar.reset();
        GetSoundLibrary().ReleaseDevice();
        HostResetSoundTestState();
        CSoundManager::ResetSharedState();
        CWarpItem::ResetPanorama();
        CUiTest::TearDown();
    }

    // 130 of 600 rows put the bar's top at 470, and 100 of 480 rows put it at 380; the camera
    // rectangles and slide offsets expected below follow from these.
    int BarHeight() { return game->dvdEdition ? 130 : 100; }
    int W() { return game->screenWidth; }
    int H() { return game->screenHeight; }
    // Cell i's corner and the middle of it, bar open.
    int CellX(int i) { return game->dvdEdition ? (116 + 52 * i) * 800 / 640 : 116 + 52 * i; }
    // Large positions are the small ones scaled in integers, fraction dropped: 433 * 600 / 480
    // gives 541, and cell 2 starts at (116 + 104) * 800 / 640 = 275.
    int CellY() { return game->dvdEdition ? 433 * 600 / 480 : 433; }
    int CellMid() { return game->dvdEdition ? 24 : 19; }

    // One update at the game time with the mouse and the left button (now, before).
    void Step(int timeMs, int x, int y, bool leftNow = false, bool leftBefore = false) {
        // The input must be in place before the update reads it. Buttons 7 (right mouse) and 3
        // (Space) are cleared afterwards, so a test that sets one gets a press lasting exactly one
        // update.
        SetInput(x, y, leftNow, leftBefore);
        bar->Update(timeMs);
        services.buttonNow[7] = services.buttonBefore[7] = false;
        services.buttonNow[3] = services.buttonBefore[3] = false;
    }
    // A press followed 20 ms later by the release. The second update matters too: it is the one
    // that moves a dropped item's sprite to its new cell.
    void ClickCell(int timeMs, int i) {
        Step(timeMs, CellX(i) + CellMid(), CellY() + CellMid(), true, false);
        Step(timeMs + 20, CellX(i) + CellMid(), CellY() + CellMid(), false, true);
    }
    // The held name as scripts see it, kept apart from GetHeldName() so that tests can check that
    // both agree.
    std::string Held() {
        std::string name;
        GetScriptGlobalString(CInterface::kHeldItemGlobal, name);
        return name;
    }
    std::vector<std::string> Cells(int count = 4) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back(bar->GetSlots()[static_cast<std::size_t>(i)].itemName);
        return names;
    }
    // Copied into a vector so that EXPECT_EQ compares the four numbers, not the pointers, and
    // prints them on failure. The order is left, top, right, bottom.
    static std::vector<int> CameraScreen() {
        const std::int32_t* r = CWarpItem::Settings().cameraScreen;
        return {r[0], r[1], r[2], r[3]};
    }
    static std::vector<int> DeadZone() {
        const std::int32_t* r = CWarpItem::Settings().deadZone;
        return {r[0], r[1], r[2], r[3]};
    }
    // Every item made here shares one sprite, one tooltip and cursor 5, whatever its name, so
    // items can be told apart by name but not by picture. The state decides whether it starts out
    // of the bar (0), in a cell (1) or held (2 or 3).
    bool AddKey(int state, const char* name = "Key", const char* preview = "") {
        return bar->AddItem(name, kTestKeyToolTip, UiDataPath("Key.spr").c_str(), state, 5, preview);
    }

    // Not owned: the game's interfaceBar holds the object, and this pointer is dead once TearDown
    // resets it.
    CInterface* bar = nullptr;
    std::unique_ptr<CSoundManager> voices;
};

class InterfaceSmallTest : public InterfaceTest {
protected:
    InterfaceSmallTest() : InterfaceTest(false) {}
};

// ---- Layout, opening and closing -------------------------------------------------------------------

TEST_F(InterfaceTest, CameraRectanglesFollowTheLargeLayoutStateAndCaller) {
    // Open, the camera ends at 600 - 130 = 470 and the dead zone runs to the last row, 599. Most
    // dead zone edges are the small layout's scaled by 1.25 and truncated: 150 gives 187, 490
    // gives 612, 380 gives 475.
    EXPECT_EQ(CameraScreen(), (std::vector<int>{0, 0, 800, 470}));
    EXPECT_EQ(DeadZone(), (std::vector<int>{187, 125, 612, 599}));
    bar->SetState(false);
    // No update has run since SetState, so the rectangles switch as soon as the state changes and
    // do not wait for the slide.
    EXPECT_EQ(CameraScreen(), (std::vector<int>{0, 0, 800, 600}));
    EXPECT_EQ(DeadZone(), (std::vector<int>{187, 125, 612, 475}));
    EXPECT_TRUE(bar->Lock(true, false));
    EXPECT_EQ(CameraScreen(), (std::vector<int>{0, 0, 800, 470}));
    EXPECT_EQ(DeadZone(), (std::vector<int>{187, 125, 612, 599}));
}

TEST_F(InterfaceSmallTest, CameraRectanglesFollowTheSmallLayoutStateAndCaller) {
    // After Create the small layout's camera ends at 639 and 379, yet after Lock it ends at 640
    // and 380. The two routes to an open bar write different edges, so merging them would change
    // one of these results.
    EXPECT_EQ(CameraScreen(), (std::vector<int>{0, 0, 639, 379}));
    EXPECT_EQ(DeadZone(), (std::vector<int>{150, 100, 490, 479}));
    bar->SetState(false);
    EXPECT_EQ(CameraScreen(), (std::vector<int>{0, 0, 640, 480}));
    EXPECT_EQ(DeadZone(), (std::vector<int>{150, 100, 490, 380}));
    EXPECT_TRUE(bar->Lock(true, false));
    EXPECT_EQ(CameraScreen(), (std::vector<int>{0, 0, 640, 380}));
    EXPECT_EQ(DeadZone(), (std::vector<int>{150, 100, 490, 479}));
    // The small layout keeps the cells as they stand and 38 pixels square.
    EXPECT_EQ(bar->GetSlots()[1].x, 168);
    EXPECT_EQ(bar->GetSlots()[1].y, 433);
}

TEST_F(InterfaceTest, CreateLaysOutTheButtonsCellsAndScript) {
    EXPECT_EQ(bar->GetButton(CInterface::kExit).GetX(), 3);
    EXPECT_EQ(bar->GetButton(CInterface::kExit).GetY(), 540);
    EXPECT_EQ(bar->GetButton(CInterface::kChronique).GetX(), 737);
    EXPECT_EQ(bar->GetButton(CInterface::kVisu).GetY(), 477);
    EXPECT_EQ(bar->GetButton(CInterface::kVisu).GetScriptId(), 0);
    EXPECT_EQ(bar->GetSlots()[0].x, 145);
    // Cell 7 starts at (116 + 52 * 7) * 800 / 640 = 600. Scaling the finished position, not the 52
    // pixel pitch, keeps rounding from adding up along the row.
    EXPECT_EQ(bar->GetSlots()[7].x, 600);
    EXPECT_EQ(bar->GetSlots()[0].y, 541);
    EXPECT_EQ(bar->GetBackground().GetY(), 600 - 130);
    EXPECT_EQ(bar->GetScriptId(), 0);
    EXPECT_EQ(services.scripts.count(0), 1u);
    EXPECT_NE(bar->GetSoundManager()->FindSound("Clic"), nullptr);
    EXPECT_EQ(game->soundManagers.count(bar->GetSoundManager()), 0u) << "registered through the services";
    EXPECT_EQ(services.soundManagers.count(bar->GetSoundManager()), 1u);
}

// Uses bars of its own beside the fixture's. Destroy must work on a bar whose Create failed
// halfway, and must leave none of its sound managers registered.
TEST_F(InterfaceTest, CreateFailsWithoutItsPictureOrScript) {
    CInterface other;
    services.addScriptResult = false;
    EXPECT_FALSE(other.Create(130, CInterface::kScriptFile));
    other.Destroy();
    EXPECT_TRUE(services.soundManagers.count(other.GetSoundManager()) == 0);
    CInterface noPicture;
    // Replaced only now, since the fixture's bar needed the readable picture during SetUp.
    Add("barre.tga", "not a picture");
    EXPECT_FALSE(noPicture.Create(130, ""));
}

TEST_F(InterfaceTest, SlidesOnePixelPerTenMillisecondsAndLocks) {
    bar->SetState(false);
    EXPECT_TRUE(bar->IsSliding());
    Step(0, 400, 100);
    // The first update after SetState only sets the starting time, so nothing moves yet.
    EXPECT_EQ(bar->GetSlideOffset(), 0);
    Step(650, 400, 100);
    // 650 ms give 64 pixels, not 65, which fits a pixel taken only while more than ten
    // milliseconds are waiting: 64 pixels use 640 and 10 stay over. The next 650 ms make 660,
    // worth 65 pixels, hence 129 below.
    EXPECT_EQ(bar->GetSlideOffset(), 64);
    EXPECT_EQ(bar->GetBackground().GetY(), 470 + 64);
    EXPECT_EQ(bar->GetButton(CInterface::kExit).GetY(), 540 + 64);
    // The bar script's Update gets the milliseconds left over.
    EXPECT_EQ(services.CallsStartingWith("Update 0 ").back(), "Update 0 650");
    Step(1300, 400, 100);
    EXPECT_EQ(bar->GetSlideOffset(), 129);
    Step(1320, 400, 100);
    // The 20 ms added here would allow more than one pixel, but the offset stops at the bar's
    // height and the slide ends.
    EXPECT_EQ(bar->GetSlideOffset(), 130);
    EXPECT_FALSE(bar->IsSliding());
    EXPECT_EQ(bar->GetButton(CInterface::kPerso).GetY(), 477 + 130);

    // Open again with the right button; Space toggles too.
    services.buttonNow[7] = true;
    Step(2000, 400, 100);
    // IsOpen tells the wanted state, not the position: it is true at once, while the bar still has
    // 130 pixels to travel.
    EXPECT_TRUE(bar->IsOpen());
    Step(2010, 400, 100);
    Step(4000, 400, 100);
    EXPECT_EQ(bar->GetSlideOffset(), 0);
    services.buttonNow[3] = true;
    Step(4010, 400, 100);
    EXPECT_FALSE(bar->IsOpen());

    // Locked closed, the right button and SetState do nothing.
    EXPECT_TRUE(bar->Lock(false, true));
    // Lock jumps straight to the end position and cancels the slide Space has just started; no
    // update runs in between. Its first argument is open or closed, its second whether the state
    // may still be changed.
    EXPECT_EQ(bar->GetSlideOffset(), 130);
    EXPECT_FALSE(bar->IsSliding());
    EXPECT_EQ(bar->GetButton(CInterface::kExit).GetY(), 540 + 130);
    services.buttonNow[7] = true;
    Step(5000, 400, 100);
    bar->SetState(true);
    EXPECT_FALSE(bar->IsOpen());
    EXPECT_FALSE(bar->IsSliding());
    EXPECT_TRUE(bar->Lock(true, false));
    EXPECT_EQ(bar->GetSlideOffset(), 0);
    EXPECT_EQ(bar->GetBackground().GetY(), 470);

    // No slide while a dialogue line plays; an open bar asked to open does nothing.
    bar->SetState(true);
    EXPECT_FALSE(bar->IsSliding());
    ASSERT_TRUE(bar->PlayDialog(kTestLine, 1, 0xFFFFFFFF, voices.get()));
    bar->SetState(false);
    EXPECT_FALSE(bar->IsSliding());
}

// The slide clock also runs while the bar stands still. The times leap by two billion, reach
// INT_MAX and then fall back to 5, so a plain int sum would be at the edge of overflow; the clock
// must rest at its cap.
TEST_F(InterfaceTest, TheSlideClockStopsAtItsCap) {
    Step(0, 400, 100);
    Step(2000000000, 400, 100);
    Step(INT_MAX, 400, 100);
    Step(5, 400, 100);
    EXPECT_EQ(bar->GetSlideMs(), CInterface::kSlideMsCap);
    // Without a fresh clock the capped milliseconds would count towards this slide, and the bar
    // would reach its end in a single update.
    bar->SetState(false);
    Step(10, 400, 100);
    EXPECT_EQ(bar->GetSlideMs(), 0) << "a slide starts its clock afresh";
}

TEST_F(InterfaceTest, APressOnExitSilencesTheAmbienceUntilTheNextUpdate) {
    CSoundManager* decor = voices.get();
    ASSERT_TRUE(
        decor->AddSound("Ambiance", UiDataPath("V1.apc").c_str(), kSoundCategoryAmbience, false, true));
    ASSERT_TRUE(decor->PlaySound("Ambiance", 0));
    // The bar is given the address of the pointer, not the manager itself, so the variable must
    // stay alive for as long as the bar keeps it.
    bar->SetAmbianceSound(&decor);
    const CButtonItem& exitButton = bar->GetButton(CInterface::kExit);
    Step(0, exitButton.GetX() + 5, exitButton.GetY() + 5, true, false);
    EXPECT_TRUE(decor->FindSound("Ambiance")->IsPaused());
    const std::vector<std::string> events = TakeEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "0 Exit Clic 0 0"), events.end());
    Step(20, exitButton.GetX() + 5, exitButton.GetY() + 5, false, true);
    EXPECT_FALSE(decor->FindSound("Ambiance")->IsPaused());

    // Another slot holding the same manager does not clear the kept one; the kept slot does.
    CSoundManager* other = decor;
    // Clearing compares slot addresses. This slot holds the same manager at a different address,
    // so it must leave the registration alone.
    bar->ClearAmbianceSound(&other);
    Step(40, exitButton.GetX() + 5, exitButton.GetY() + 5, true, false);
    EXPECT_TRUE(decor->FindSound("Ambiance")->IsPaused());
    // Releases the button away from Exit so that the ambience resumes before the slot is cleared;
    // otherwise it would still be paused from the last press and the final check would mean
    // nothing.
    Step(60, 400, 100);
    bar->ClearAmbianceSound(&decor);
    Step(80, exitButton.GetX() + 5, exitButton.GetY() + 5, true, false);
    EXPECT_FALSE(decor->FindSound("Ambiance")->IsPaused());
}

TEST_F(InterfaceTest, ANewParentScriptPutsTheHeldItemBack) {
    // Coin occupies the first cell, so Key, held when the parent changes, has to find the next
    // free one.
    ASSERT_TRUE(AddKey(1, "Coin"));
    ASSERT_TRUE(AddKey(2));
    EXPECT_TRUE(bar->SetParentScript(kParent));
    EXPECT_EQ(bar->GetParentScript(), kParent);
    EXPECT_FALSE(bar->IsHolding());
    EXPECT_EQ(bar->FindEntry("Key")->state, 1);
    EXPECT_EQ(Cells(2), (std::vector<std::string>{"Coin", "Key"}));
}

// ---- Inventory ---------------------------------------------------------------------------------------

TEST_F(InterfaceTest, SetStateItemTable) {
    ASSERT_TRUE(AddKey(1));
    ASSERT_TRUE(AddKey(0, "Coin"));
    EXPECT_FALSE(AddKey(0)) << "a name is added once";
    EXPECT_FALSE(bar->AddItem("Bad", 1, UiDataPath("Missing.spr").c_str(), 0, 1, ""));
    EXPECT_EQ(bar->FindEntry("Bad"), nullptr);
    EXPECT_EQ(bar->FindEntry("Key")->toolTipText, "Une clef");
    EXPECT_FALSE(bar->SetStateItem("Nobody", 1));

    // Inside this test the name hides the fixture's Step(), and no update runs during the table:
    // the results come from SetStateItem alone.
    struct Step {
        const char* name;
        int state;
        bool result;
        std::vector<std::string> cells;
        std::string held;
        bool cursor;
        bool highlighted;
        // Stays at the item's cursor, 5, after the item is released. Only the interfaceCursor flag
        // is switched off, so the index means something only while that flag is set.
        int cursorIndex;
    };
    const Step steps[] = {
        {"Coin", 1, true, {"Key", "Coin", "", ""}, "", false, false, 0},
        // Held by the scripts, it keeps its cell, which shows nothing.
        {"Key", 2, true, {"Key", "Coin", "", ""}, "Key", true, false, 5},
        {"Key", 3, true, {"Key", "Coin", "", ""}, "Key", true, true, 5},
        {"Key", 1, true, {"Key", "Coin", "", ""}, "", false, false, 5},
        {"Coin", 3, true, {"Key", "Coin", "", ""}, "Coin", true, true, 5},
        // Put back again while the cursor is highlighted: still in one cell only.
        {"Key", 1, true, {"Key", "Coin", "", ""}, "Coin", true, true, 5},
        {"Coin", 0, true, {"Key", "", "", ""}, "", false, false, 5},
        {"Key", 0, true, {"", "", "", ""}, "", false, false, 5},
        {"Key", 7, true, {"", "", "", ""}, "", false, false, 5},
    };
    // The rows share one bar and each starts from the state the last one left, so their order is
    // part of the table. In the fifth row Coin becomes held, and the sixth puts Key back without
    // disturbing it.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.name) + " " + std::to_string(step.state));
        EXPECT_EQ(bar->SetStateItem(step.name, step.state), step.result);
        EXPECT_EQ(Cells(), step.cells);
        EXPECT_EQ(Held(), step.held);
        EXPECT_EQ(bar->GetHeldName(), step.held);
        EXPECT_EQ(game->interfaceCursor, step.cursor);
        EXPECT_EQ(game->interfaceCursorHighlighted, step.highlighted);
        EXPECT_EQ(game->interfaceCursorIndex, step.cursorIndex);
    }
    // A state without a meaning of its own is stored as given; the item is then neither in a cell
    // nor held.
    EXPECT_EQ(bar->FindEntry("Key")->state, 7);

    // Twenty cells: the 21st item stays in the inventory with state 1 but in no cell.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(AddKey(1, ("Item" + std::to_string(i)).c_str()));
    // Key and Coin gave up their cells in the table, so Item0 to Item19 fill all twenty. AddItem
    // returns false for the next one although its entry is made, so false does not mean that the
    // inventory is unchanged.
    EXPECT_FALSE(AddKey(1, "Item20"));
    ASSERT_NE(bar->FindEntry("Item20"), nullptr);
    EXPECT_EQ(bar->FindEntry("Item20")->state, 1);
    for (const CInventorySlot& slot : bar->GetSlots())
        EXPECT_NE(slot.itemName, "Item20");
}

// Letting go of a held item has to clear the bar's held name, the game's cursor flags and the
// script global together. If one stayed behind, a later click or draw would act on an item that is
// no longer there.
TEST_F(InterfaceTest, RemovingOrResettingTheHeldItemReleasesIt) {
    ASSERT_TRUE(AddKey(3));
    ASSERT_TRUE(game->interfaceCursor);
    EXPECT_TRUE(bar->SupItem("Key"));
    EXPECT_FALSE(bar->SupItem("Key"));
    EXPECT_FALSE(bar->IsHolding());
    EXPECT_FALSE(game->interfaceCursor);
    EXPECT_FALSE(game->interfaceCursorHighlighted);
    EXPECT_EQ(Held(), "");
    // A later drop reads no freed entry.
    ClickCell(100, 0);
    EXPECT_EQ(Cells(1), std::vector<std::string>{""});

    ASSERT_TRUE(AddKey(1, "Coin"));
    ASSERT_TRUE(AddKey(2));
    // Unlike SupItem, a reset keeps the entries: they go to state 0 and leave their cells, so Coin
    // can be shown again below without being added anew.
    bar->ResetItem();
    EXPECT_FALSE(game->interfaceCursor);
    EXPECT_FALSE(bar->IsItemHeld());
    EXPECT_EQ(Held(), "");
    EXPECT_EQ(Cells(2), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(bar->FindEntry("Coin")->state, 0);

    // A removed item's cell stays taken and shows nothing.
    ASSERT_TRUE(bar->SetStateItem("Coin", 1));
    EXPECT_TRUE(bar->SupItem("Coin"));
    EXPECT_EQ(Cells(1), std::vector<std::string>{"Coin"});
}

// Only the names move, round a ring of twenty. The left shift sends A from cell 0 to cell 19; the
// first right shift undoes that, and the second brings the empty last name to cell 0 and pushes A
// and B to cells 1 and 2.
TEST_F(InterfaceTest, ShiftsRotateTheTwentyNames) {
    ASSERT_TRUE(AddKey(1, "A"));
    ASSERT_TRUE(AddKey(1, "B"));
    bar->ShiftLeftItem();
    EXPECT_EQ(Cells(2), (std::vector<std::string>{"B", ""}));
    EXPECT_EQ(bar->GetSlots()[19].itemName, "A");
    bar->ShiftRightItem();
    bar->ShiftRightItem();
    EXPECT_EQ(Cells(3), (std::vector<std::string>{"", "A", "B"}));
    EXPECT_EQ(bar->GetSlots()[0].x, 145) << "the cells keep their places";
}

TEST_F(InterfaceTest, TakesAndDropsNeverBothOnOnePress) {
    ASSERT_TRUE(AddKey(1));
    ASSERT_TRUE(AddKey(1, "Coin"));
    Step(0, 400, 100);
    ClickCell(100, 0);
    EXPECT_EQ(bar->GetHeldName(), "Key");
    EXPECT_EQ(Held(), "Key");
    EXPECT_EQ(bar->FindEntry("Key")->state, 2);
    // A click empties the cell it takes from, whereas SetStateItem with state 2 leaves the name in
    // its cell. That is why the item can later be dropped somewhere else.
    EXPECT_EQ(Cells(3), (std::vector<std::string>{"", "Coin", ""}));
    EXPECT_EQ(game->interfaceCursorIndex, 5);
    EXPECT_TRUE(game->interfaceCursor);
    // A held item's sprite is parked left of the screen, so it is not seen in its former cell.
    EXPECT_LT(bar->FindEntry("Key")->sprite->GetX(), 0);

    // Held down over the same cell: no drop.
    Step(200, CellX(0) + 2, CellY() + 2, true, true);
    EXPECT_EQ(Cells(1), std::vector<std::string>{""});
    // An occupied cell keeps the item held.
    ClickCell(300, 1);
    // There is no swapping: the click neither takes Coin nor drops Key.
    EXPECT_EQ(bar->GetHeldName(), "Key");
    // An empty one takes it.
    ClickCell(400, 2);
    EXPECT_EQ(Cells(3), (std::vector<std::string>{"", "Coin", "Key"}));
    EXPECT_FALSE(bar->IsHolding());
    EXPECT_EQ(Held(), "");
    EXPECT_EQ(bar->FindEntry("Key")->state, 1);
    // A drop by mouse sets the cursor index back to 0, unlike a release through SetStateItem,
    // which leaves it at the item's cursor.
    EXPECT_EQ(game->interfaceCursorIndex, 0);
    EXPECT_EQ(bar->FindEntry("Key")->sprite->GetX(), CellX(2)) << "placed at its cell by the next update";
    // An empty cell with nothing held does nothing.
    ClickCell(500, 3);
    EXPECT_FALSE(bar->IsHolding());
    EXPECT_EQ(bar->GetSoundManager()->FindSound("Clic")->GetCategory(), kSoundCategoryEffects);
}

TEST_F(InterfaceTest, TheClickComesBackAfterTheGameEmptiedTheManagers) {
    ASSERT_TRUE(AddKey(1));
    Step(0, 400, 100);
    // The bar's own manager is among these, so its loaded click sound goes as well. The bar has to
    // look the sound up at each click and load it again, not rely on what Create loaded.
    for (CSoundManager* manager : services.soundManagers)
        manager->RemoveAll();
    ASSERT_EQ(bar->GetSoundManager()->FindSound("Clic"), nullptr);
    ClickCell(100, 0);
    ASSERT_NE(bar->GetSoundManager()->FindSound("Clic"), nullptr);
    EXPECT_TRUE(bar->GetSoundManager()->FindSound("Clic")->IsPlaying());
}

TEST_F(InterfaceTest, ADropOnTheViewerOpensThePreviewUntilAClickOrSpace) {
    ASSERT_TRUE(AddKey(1, "Key", UiDataPath("Photo.jpg").c_str()));
    Step(0, 400, 100);
    ClickCell(100, 0);
    ASSERT_TRUE(bar->IsHolding());
    const CButtonItem& visu = bar->GetButton(CInterface::kVisu);
    services.calls.clear();
    Step(200, visu.GetX() + 5, visu.GetY() + 5, true, false);
    Step(220, visu.GetX() + 5, visu.GetY() + 5, false, true);
    std::vector<std::string> previews;
    // Press and release may send other events too, so only the preview ones are kept; a single
    // entry shows that the two updates open it once.
    for (const std::string& event : TakeEvents()) {
        if (event.find("Preview") != std::string::npos)
            previews.push_back(event);
    }
    EXPECT_EQ(previews, std::vector<std::string>{"0 Key Preview 0 0"});
    EXPECT_TRUE(bar->IsPreviewShown());
    EXPECT_TRUE(bar->IsHolding()) << "the item stays held";
    EXPECT_FALSE(game->input.cursorVisible);
    FillScreen(0);
    bar->Draw(&Screen(), false);
    // The point lies inside the bar's area, so blue here means that the bar was left out, not
    // merely drawn around.
    EXPECT_EQ(Pixel(400, 590), UiPixel565(0xFF0000F8)) << "only the preview is drawn";

    Step(300, 10, 10, true, false);
    EXPECT_FALSE(bar->IsPreviewShown());
    EXPECT_TRUE(game->input.cursorVisible);

    // Closing the preview did not release Key, so it can be dropped on the viewer a second time
    // without being taken again.
    Step(400, visu.GetX() + 5, visu.GetY() + 5, true, false);
    Step(420, visu.GetX() + 5, visu.GetY() + 5, false, true);
    ASSERT_TRUE(bar->IsPreviewShown());
    services.buttonNow[3] = true;
    Step(500, 10, 10);
    EXPECT_FALSE(bar->IsPreviewShown());
}

TEST_F(InterfaceTest, FocusIsSentOncePerCrossingToBothScripts) {
    bar->SetParentScript(kParent);
    Step(0, 400, 100);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(CZoneItem::IsActive());
    Step(10, 400, 500);
    Step(20, 410, 510);
    // Two updates inside the bar give one event for each script, the bar's own first and the
    // parent second. The last number is 1 on entering and 0 on leaving; starting outside, at time
    // 0, sends nothing.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"0 Interface Focus 0 1", "7 Interface Focus 0 1"}));
    EXPECT_TRUE(bar->IsMouseInBar());
    // Zones and Spw items are switched off while the mouse is in the bar, so a click on a cell
    // cannot also act on the scene behind it.
    EXPECT_FALSE(CZoneItem::IsActive());
    EXPECT_FALSE(CSpwItem::IsActive());
    EXPECT_TRUE(game->interfaceCursor);
    EXPECT_EQ(game->interfaceCursorIndex, 0);
    Step(30, 400, 300);
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"0 Interface Focus 0 0", "7 Interface Focus 0 0"}));
    EXPECT_TRUE(CZoneItem::IsActive());
    EXPECT_FALSE(game->interfaceCursor);
}

TEST_F(InterfaceTest, ThePurseTakesTheCursorAndTheCells) {
    ASSERT_TRUE(AddKey(1));
    SetScriptGlobalNumber("Bourse", 12.75f);
    bar->SetBourseState(true);
    EXPECT_FALSE(bar->IsPurseActive()) << "only while the purse is usable";
    // Two separate switches: SetBourse makes the purse usable, and only then can SetBourseState
    // take it in hand. Making it unusable, at the end, drops it as well.
    bar->SetBourse(true);
    bar->SetBourseState(true);
    ASSERT_TRUE(bar->GetBourse());
    Step(0, CellX(0) + 5, CellY() + 5);
    EXPECT_EQ(game->interfaceCursorIndex, CInterface::kPurseCursor);
    EXPECT_FALSE(bar->IsToolTipShown());
    ClickCell(100, 0);
    EXPECT_FALSE(bar->IsHolding());
    // The global holds 12.75, and the tooltip shows the whole part only.
    EXPECT_EQ(bar->GetButton(CInterface::kBourse).GetToolTip()->GetText(), "12");
    Step(200, 400, 100);
    EXPECT_TRUE(game->interfaceCursor) << "the purse keeps the cursor outside";
    bar->SetBourse(false);
    EXPECT_FALSE(bar->IsPurseActive());
    EXPECT_FALSE(bar->GetButton(CInterface::kBourse).IsEnabled());
}

TEST_F(InterfaceTest, ACellShowsItsTooltipKeptOnTheScreen) {
    ASSERT_TRUE(AddKey(1));
    Step(0, CellX(0) + 5, CellY() + 5);
    ASSERT_TRUE(bar->IsToolTipShown());
    const CTxtItem& tip = bar->GetToolTip();
    EXPECT_EQ(tip.GetText(), "Une clef");
    // The tip must stay at least 5 pixels inside the edges; the first cell is near the left and
    // bottom of the screen, where it would otherwise run over.
    EXPECT_GE(tip.GetX(), 5);
    EXPECT_LE(tip.GetY() + tip.GetHeight(), 600 - 5);
    // White beforehand, so that the black box differs from a pixel that was never drawn.
    FillScreen(0xFFFF);
    bar->Draw(&Screen(), false);
    EXPECT_EQ(Pixel(tip.GetX() - 2, tip.GetY() - 2), 0) << "the black box";
    EXPECT_EQ(Pixel(CellX(1) + 5, CellY() + 5), UiPixel565(kTestBarColour));
    EXPECT_EQ(Pixel(CellX(0) + 2, CellY() + 38), UiSpritePixel565(kTestKeyColour));
    EXPECT_EQ(Pixel(5, 545), UiSpritePixel565(kTestButtonColour));

    bar->SetHidden(true);
    FillScreen(0xFFFF);
    bar->Draw(&Screen(), false);
    EXPECT_EQ(Pixel(400, 590), 0xFFFF);
}

// ---- Dialogue -----------------------------------------------------------------------------------------

TEST_F(InterfaceTest, QuestionLayoutForNoneToFourAnswers) {
    struct Case {
        std::vector<int> answers;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0, 20}},
        {{21, 0, 0, 0}, {0, 0, 0, 20, 21}},
        {{21, 22, 0, 0}, {0, 0, 20, 21, 22}},
        {{21, 22, 23, 0}, {0, 20, 21, 22, 23}},
        {{21, 22, 23, 24}, {20, 21, 22, 23, 24}},
        // Zeros before given answers: the given ones come first.
        {{0, 22, 0, 21}, {0, 0, 20, 22, 21}},
    };
    for (const Case& c : cases) {
        const int given = 4 - static_cast<int>(std::count(c.answers.begin(), c.answers.end(), 0));
        SCOPED_TRACE(given);
        ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, c.answers.data(), 0xFF00FF00, 0xFFFFFFFF,
                                            0xFFFF0000, voices.get()));
        // Each case plays voice 20 again, and a line whose voice is still in its manager can be
        // refused, so the manager is emptied between cases.
        voices->RemoveAll();
        ASSERT_TRUE(bar->IsQuestionShown());
        for (int i = 0; i < 5; ++i) {
            const CAnswerLine& line = bar->GetLine(i);
            EXPECT_EQ(line.dialogId, c.ids[static_cast<std::size_t>(i)]) << i;
            EXPECT_EQ(line.blank, i < 4 - given) << i;
            EXPECT_EQ(line.kind, i > 4 - given ? CInterface::kKindAnswer : 0) << i;
        }
        EXPECT_EQ(bar->GetLine(4 - given).text.GetText(), "Que voulez-vous ?");
        // The last line is fixed 16 pixels above the bottom, and each line above is placed from
        // the one below it, by its own height plus 2.
        EXPECT_EQ(bar->GetLine(4).text.GetY(), 600 - bar->GetLine(4).text.GetHeight() - 16);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bar->GetLine(i).text.GetY(),
                      bar->GetLine(i + 1).text.GetY() - bar->GetLine(i).text.GetHeight() - 2);

        FillScreen(0xFFFF);
        bar->Draw(&Screen(), false);
        const int top = given == 0 ? 600 - 11 - 5 : bar->GetLine(5 - given).text.GetY() - 5;
        EXPECT_EQ(Pixel(2, top), 0);
        EXPECT_EQ(Pixel(2, top - 1), 0xFFFF);
        EXPECT_EQ(Pixel(799, 599), 0);
    }
    // A question locks the camera and switches the zones off; StopDialog must undo both or the
    // scene would stay without response afterwards.
    EXPECT_TRUE(CWarpItem::Settings().cameraLocked);
    EXPECT_FALSE(CZoneItem::IsActive());
    bar->StopDialog();
    EXPECT_FALSE(CWarpItem::Settings().cameraLocked);
    EXPECT_TRUE(CZoneItem::IsActive());
}

TEST_F(InterfaceTest, VoicesAreNamedByTheDecimalIdInTheVoiceCategory) {
    ASSERT_TRUE(bar->PlayDialog(kTestLine, 0, 0xFFFFFF00, voices.get()));
    CSound* voice = voices->FindSound("10");
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->GetCategory(), kSoundCategoryVoices);
    EXPECT_TRUE(voice->IsAutoRemove());
    EXPECT_TRUE(voice->IsPlaying());
    EXPECT_EQ(bar->GetSubtitle().GetText(), "Bonjour voyageur");
    EXPECT_EQ(bar->GetSubtitle().GetY(), 5);
    EXPECT_FALSE(game->input.cursorVisible);
    // The same line again while its voice is there: refused, subtitle shown.
    EXPECT_FALSE(bar->PlayDialog(kTestLine, 1, 0xFFFFFF00, voices.get()));
    EXPECT_TRUE(bar->IsDialoguePlaying());
    // Although the call returned false, the subtitle has moved from the top (place 0) to the
    // bottom (place 1), so a false result does not mean that nothing changed on the screen.
    EXPECT_EQ(bar->GetSubtitle().GetY(), 600 - bar->GetSubtitle().GetHeight() - 6);
    EXPECT_FALSE(bar->PlayDialog(kTestLine, 1, 0xFFFFFF00, nullptr));
    // A place other than 0 and 1 keeps the subtitle where it was; its band lies around it.
    const int y = bar->GetSubtitle().GetY();
    voices->RemoveAll();
    ASSERT_TRUE(bar->PlayDialog(kTestLine, kTestLine, 0xFFFFFF00, voices.get()));
    EXPECT_EQ(bar->GetSubtitle().GetY(), y);
    FillScreen(0xFFFF);
    bar->Draw(&Screen(), false);
    EXPECT_EQ(Pixel(2, y - 5), 0);
    EXPECT_EQ(Pixel(2, y - 6), 0xFFFF);

    // A question id of 0 plays no voice.
    voices->RemoveAll();
    const int answers[4] = {21, 22, 0, 0};
    EXPECT_TRUE(bar->PlayQuestionDialog(0, answers, 0, 0, 0, voices.get()));
    EXPECT_TRUE(voices->GetSounds().empty());
    // Without a manager no voice can be played and the result is false, but the question remains
    // on the screen.
    EXPECT_FALSE(bar->PlayQuestionDialog(kTestQuestion, answers, 0, 0, 0, nullptr));
    EXPECT_TRUE(bar->IsQuestionShown());
}

TEST_F(InterfaceTest, SubtitleStateZeroDrawsNothingWhileTheVoicePlays) {
    ASSERT_TRUE(SetScriptGlobalNumber("SubtitleState", 0.0f));
    ASSERT_TRUE(bar->PlayDialog(kTestLine, 1, 0xFFFFFF00, voices.get()));
    // The global is read during the update, so a change made by a script shows in the next draw
    // only after one.
    Step(0, 400, 100);
    EXPECT_FALSE(bar->AreSubtitlesOn());
    FillScreen(0xFFFF);
    bar->Draw(&Screen(), false);
    EXPECT_EQ(Pixel(400, 590), 0xFFFF) << "neither subtitle nor bar";
    EXPECT_TRUE(voices->FindSound("10")->IsPlaying());

    ASSERT_TRUE(SetScriptGlobalNumber("SubtitleState", 1.0f));
    Step(10, 400, 100);
    // The screen is not refilled here; it is still white from the draw that showed nothing, so the
    // black band comes from this draw.
    bar->Draw(&Screen(), false);
    EXPECT_EQ(Pixel(400, 599), 0) << "the band";
}

TEST_F(InterfaceTest, HoverColoursTheAnswerUnderTheMouse) {
    const int answers[4] = {21, 22, 23, 0};
    ASSERT_TRUE(
        bar->PlayQuestionDialog(kTestQuestion, answers, 0xFF00FF00, 0xFFFFFFFF, 0xFFFF0000, voices.get()));
    const CAnswerLine& second = bar->GetLine(3);
    Step(0, 20, second.text.GetY() + 2);
    EXPECT_EQ(bar->GetLine(2).text.GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(second.text.GetColour(), 0xFFFF0000u);
    EXPECT_EQ(bar->GetLine(4).text.GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(bar->GetLine(1).text.GetColour(), 0xFF00FF00u) << "the question keeps its colour";
    Step(10, 20, 100);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(bar->GetLine(i).text.GetColour(), 0xFFFFFFFFu) << i;
}

// The spacing of two units leaves one row outside both boxes of two neighbouring answers: that row
// is the upper answer's, so a pointer between two answers always has one lit and answers it. The
// row under the last answer and the row above the first stay outside.
TEST_F(InterfaceTest, TheRowBetweenTwoAnswersLightsAndAnswersTheUpperOne) {
    bar->SetParentScript(kParent);
    const int answers[4] = {21, 22, 0, 0};
    ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, answers, 0, 0xFFFFFFFF, 0xFFFF0000, voices.get()));
    const CAnswerLine& upper = bar->GetLine(3);
    const CAnswerLine& lower = bar->GetLine(4);
    // A box includes the row at y plus height. If the upper answer starts at 500 with height 20,
    // its box ends at 520, the lower one starts at 522, and 521 belongs to neither.
    const int between = lower.text.GetY() - 1;
    ASSERT_EQ(between, upper.text.GetY() + upper.text.GetHeight() + 1);
    Step(0, 20, between);
    EXPECT_EQ(upper.text.GetColour(), 0xFFFF0000u);
    EXPECT_EQ(lower.text.GetColour(), 0xFFFFFFFFu);
    for (const int outside : {upper.text.GetY() - 1, lower.text.GetY() + lower.text.GetHeight() + 1}) {
        Step(10, 20, outside);
        EXPECT_EQ(upper.text.GetColour(), 0xFFFFFFFFu) << outside;
        EXPECT_EQ(lower.text.GetColour(), 0xFFFFFFFFu) << outside;
    }
    Step(20, 20, between);
    services.calls.clear();
    Step(30, 20, between, true, false);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"7 Dialog Answer 0 21"});
    bar->StopDialog();
}

// The row under an answer is the answer's only when the next line holds an answer too: under an
// answer that has no answer below it, that row lies in no answer and lights nothing.
TEST_F(InterfaceTest, TheRowUnderAnAnswerAboveALineWithoutAnAnswerLightsNothing) {
    bar->SetParentScript(kParent);
    const int answers[4] = {21, 22, 0, 0};
    ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, answers, 0, 0xFFFFFFFF, 0xFFFF0000, voices.get()));
    // Writable access to the lines, needed because a question laid out by the normal call never
    // has an answer above a line that holds none.
    CAnswerLine& upper = bar->LineForTest(3);
    CAnswerLine& lower = bar->LineForTest(4);
    const int below = upper.text.GetY() + upper.text.GetHeight() + 1;
    ASSERT_FALSE(upper.text.HitTest(20, below));
    ASSERT_FALSE(lower.text.HitTest(20, below));
    // Only the kind changes; text and position stay, so the missing highlight can come from
    // nothing but the line below no longer being an answer.
    lower.kind = 0;
    Step(0, 20, below);
    EXPECT_EQ(upper.text.GetColour(), 0xFFFFFFFFu);
    services.calls.clear();
    Step(10, 20, below, true, false);
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{});
    EXPECT_TRUE(bar->IsQuestionShown());
    // With an answer below again, the row is the upper answer's.
    lower.kind = CInterface::kKindAnswer;
    Step(20, 20, below);
    EXPECT_EQ(upper.text.GetColour(), 0xFFFF0000u);
    bar->StopDialog();
}

struct CallbackRecord {
    std::string kind;
    float number = 0.0f;
    void* object = nullptr;
};

// Matches the bar's callback signature. The object comes back as the untyped pointer given to
// SetAnswerCallback, so that pointer must be a live CallbackRecord.
void RecordAnswer(const char* kind, const char* event, void* object, float number) {
    auto* record = static_cast<CallbackRecord*>(object);
    record->kind = std::string(kind) + " " + event;
    record->number = number;
    record->object = object;
}

TEST_F(InterfaceTest, AnAnswerGoesToTheParentWhichAcceptsOrRefusesIt) {
    for (const bool accepts : {true, false}) {
        SCOPED_TRACE(accepts);
        voices->RemoveAll();
        // Lives for one pass of the loop while the bar keeps its address. The next pass replaces
        // it, and the callback is cleared after the loop so that the bar does not keep the address
        // of a dead record.
        CallbackRecord record;
        bar->SetAnswerCallback(RecordAnswer, &record);
        bar->SetParentScript(kParent);
        // What the fake returns for the parent's ActionNotify. True keeps the question up, plays
        // the answer's voice and freezes the mouse; false closes the question and plays nothing.
        // The question's own voice stops either way.
        services.actionNotifyResult = accepts;
        const int answers[4] = {21, 22, 0, 0};
        ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, answers, 0, 0, 0xFFFF0000, voices.get()));
        ASSERT_TRUE(voices->FindSound("20")->IsPlaying());
        const CAnswerLine& first = bar->GetLine(3);
        Step(0, 20, first.text.GetY() + 2);
        services.calls.clear();
        Step(10, 20, first.text.GetY() + 2, true, false);
        EXPECT_EQ(TakeEvents(), std::vector<std::string>{"7 Dialog Answer 0 21"});
        EXPECT_EQ(record.kind, "Dialog Answer");
        EXPECT_EQ(record.number, 21.0f);
        // A stopped voice may already have left its manager, so a missing sound counts as stopped
        // too.
        EXPECT_FALSE(voices->FindSound("20") && voices->FindSound("20")->IsPlaying()) << "question stopped";
        EXPECT_EQ(bar->IsQuestionShown(), accepts);
        EXPECT_EQ(voices->FindSound("21") != nullptr, accepts);
        EXPECT_EQ(game->input.mouseFrozen, false) << "the fake freezes, not the game";
        EXPECT_EQ(services.mouseFrozen, accepts);
        bar->StopDialog();
        // Undone by hand: the fake would otherwise carry the frozen mouse of the accepted answer
        // into the refused one.
        services.mouseFrozen = false;
    }
    bar->SetAnswerCallback(nullptr, nullptr);
}

TEST_F(InterfaceTest, AnAnswerAfterItsManagerDiedRunsClean) {
    auto scene = std::make_unique<CSoundManager>();
    scene->Create();
    game->RegisterSoundManager(scene.get());
    const int answers[4] = {21, 0, 0, 0};
    ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, answers, 0, 0, 0, scene.get()));
    // The level changes: the scene's manager goes.
    game->UnregisterSoundManager(scene.get());
    scene.reset();
    EXPECT_EQ(bar->GetDialogueSounds(), nullptr);
    const CAnswerLine& line = bar->GetLine(4);
    Step(0, 20, line.text.GetY() + 2, true, false);
    EXPECT_TRUE(bar->IsQuestionShown());

    // StopDialog forgets the manager too.
    ASSERT_TRUE(bar->PlayQuestionDialog(kTestQuestion, answers, 0, 0, 0, voices.get()));
    bar->StopDialog();
    EXPECT_EQ(bar->GetDialogueSounds(), nullptr);
}

} // namespace
