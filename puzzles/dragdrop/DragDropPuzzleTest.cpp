// The drag-and-drop base on plain items: the quad test, the label placements, taking, carrying and
// dropping, motions, the wait before the puzzle's own logic, labels and their boxes, and hooks that
// change the records while the base walks them.
#include "puzzles/dragdrop/DragDropPuzzle.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "ui/items/ImageItem.h"
#include "ui/items/TxtItem.h"
#include "ui/testing/UiTestSupport.h"

namespace {

// Takes the corners in order around the shape, p0 to p3. Handing them over crosswise would make
// edges out of the diagonals, and the quad would no longer be convex.
CDropQuad Quad(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
    return CDropQuad{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
}

TEST(DragDropQuadTest, PointsAgainstQuadsInBothWindingsWithEdgesInside) {
    struct Case {
        const char* what;
        CDropQuad quad;
        int x;
        int y;
        bool inside;
    };
    // The same square in both windings: seen from its inside, the signs that EdgeSide gives for
    // one are the opposite of those for the other. The test therefore has to compare a point's
    // side with the centroid's side and cannot demand a fixed sign.
    const CDropQuad square = Quad(10, 10, 20, 10, 20, 20, 10, 20);
    const CDropQuad reversed = Quad(10, 10, 10, 20, 20, 20, 20, 10);
    // No side is parallel to an axis, so a bounding box check would not do. For (38, 30) and the
    // edge (40, 10) to (30, 40) the cross product is -10 * 20 - 30 * -2 = -140, while the centroid
    // (15, 20) gives 650: opposite signs, so the point is outside.
    const CDropQuad slanted = Quad(0, 0, 40, 10, 30, 40, -10, 30);
    // p0 = p1: the first edge has no direction and rules nothing out.
    const CDropQuad triangle = Quad(0, 0, 0, 0, 20, 0, 0, 20);
    // Corners 2^20 apart: the cross products need more than 32 bits.
    const CDropQuad huge =
        Quad(-1'000'000, -1'000'000, 1'000'000, -1'000'000, 1'000'000, 1'000'000, -1'000'000, 1'000'000);
    // Zero counts as inside: (10, 10) on the triangle's long edge gives -20 * 10 - 20 * -10 = 0,
    // and (11, 11) gives -40 against the centroid's 200. In the last case even the difference
    // between the point and a corner leaves 32 bits, so the operands must be widened before they
    // are subtracted.
    const Case cases[] = {
        {"centre", square, 15, 15, true},
        {"centre, other winding", reversed, 15, 15, true},
        {"left of it", square, 9, 15, false},
        {"left of it, other winding", reversed, 9, 15, false},
        {"on the top edge", square, 15, 10, true},
        {"on the right edge", reversed, 20, 15, true},
        {"a corner", square, 20, 20, true},
        {"a corner, other winding", reversed, 10, 10, true},
        {"past a corner diagonally", square, 21, 21, false},
        {"inside a slanted quad", slanted, 15, 15, true},
        {"beyond its slanted edge", slanted, 38, 30, false},
        {"on the slanted edge", slanted, 20, 5, true},
        {"degenerate first edge: inside", triangle, 5, 5, true},
        {"degenerate first edge: on the long edge", triangle, 10, 10, true},
        {"degenerate first edge: outside", triangle, 11, 11, false},
        {"far corners: inside", huge, 999'999, -999'999, true},
        {"far corners: outside", huge, 1'000'001, 0, false},
        {"far point", square, INT_MAX, INT_MIN, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDragDropPuzzle::PointInQuad(c.x, c.y, c.quad), c.inside) << c.what;
    // P lies at (0, 1), then at (0, -1), then on the line itself, with A at the origin and B at
    // (1, 0). With y growing downwards, a positive value means below a line that runs to the
    // right.
    EXPECT_GT(CDragDropPuzzle::EdgeSide(0, 1, 0, 0, 1, 0), 0);
    EXPECT_LT(CDragDropPuzzle::EdgeSide(0, -1, 0, 0, 1, 0), 0);
    EXPECT_EQ(CDragDropPuzzle::EdgeSide(5, 0, 0, 0, 1, 0), 0);
}

// A puzzle of plain items that records its hooks; each hook may run an action of the test.
class CProbePuzzle : public CDragDropPuzzle {
public:
    int UpdateLogic() override {
        calls.push_back("Logic");
        return 0;
    }
    // The call is logged, with the item's name, before the test's action runs, because the action
    // may clear the page and let go of the item. With no action set, the hook only logs.
    void OnTake(CItem* item) override {
        calls.push_back("Take " + item->GetName());
        if (onTake)
            onTake(item);
    }
    void OnOver(CItem* item) override {
        calls.push_back("Over " + item->GetName());
        if (onOver)
            onOver(item);
    }
    void OnDrop(CItem* item) override {
        calls.push_back("Drop " + item->GetName());
        if (onDrop)
            onDrop(item);
    }
    // Hands out the log and leaves it empty, so each expectation covers just the frames since the
    // last call. It has nothing to do with OnTake.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    using CDragDropPuzzle::heldItem;
    using CDragDropPuzzle::waitMs;

    std::vector<std::string> calls;
    std::function<void(CItem*)> onTake;
    std::function<void(CItem*)> onOver;
    std::function<void(CItem*)> onDrop;
};

// The page is a member of this class, so it is destroyed before the CPuzzleTest part of the
// fixture.
class DragDropPuzzleTest : public CPuzzleTest {
protected:
    void SetUp() override {
        // Without a background file no record 0 is made for a picture, so the first item a test
        // adds gets index 0. If this assertion fails, the test body is not run.
        ASSERT_TRUE(page.Create("Probe", nullptr));
        page.calls.clear();
    }

    // A plain item of w x h at (x, y).
    std::size_t Add(const char* name, int x, int y, int w, int h, bool visible = true) {
        // Allocated bare because AddItem takes ownership; the page frees it, and the tests reach
        // it again through the returned index.
        CItem* item = new CItem;
        item->Create(name, x, y, w, h);
        return page.AddItem(item, visible);
    }
    void Zone(std::size_t index, std::vector<CDropQuad> quads) {
        auto zone = std::make_unique<CDropZone>();
        zone->quads = std::move(quads);
        page.SetDropZone(index, std::move(zone));
    }
    // The page's frame at `time` with this input, as the game's snapshot gives it.
    void Step(int time, int x, int y, bool down, bool wasDown) {
        // Both the current and the previous button state are written by hand, so a release needs
        // no earlier frame with the button down. Only Update runs here; tests of label drawing
        // call Draw themselves.
        CGame* game = bench.operator->();
        game->input.mouse.x = x;
        game->input.mouse.y = y;
        game->input.buttons[CInputState::kButtonMouseLeft].current = down;
        game->input.buttons[CInputState::kButtonMouseLeft].previous = wasDown;
        page.Update(time);
    }
    // A release at (x, y) at `time`.
    void Release(int time, int x, int y) { Step(time, x, y, false, true); }

    CProbePuzzle page;
};

TEST_F(DragDropPuzzleTest, AnItemIsTakenOnTheReleaseAndDroppedOnALaterReleaseInItsZone) {
    const std::size_t plain = Add("plain", 0, 0, 50, 50);
    const std::size_t tool = Add("tool", 100, 100, 20, 10);
    Zone(tool, {Quad(300, 300, 400, 300, 400, 400, 300, 400)});
    (void)plain;

    // An item without a zone is never taken.
    Release(0, 10, 10);
    EXPECT_EQ(page.heldItem, nullptr);
    // The press alone does nothing.
    Step(40, 110, 105, true, false);
    EXPECT_EQ(page.heldItem, nullptr);
    page.Take();
    // The release takes it; in that frame it neither moves nor meets its quads, even with the mouse
    // in one.
    page.GetItem(tool)->SetPosition(290, 290);
    Release(80, 300, 300);
    EXPECT_EQ(page.heldItem, page.GetItem(tool));
    EXPECT_EQ(page.Take(), (std::vector<std::string>{"Take tool", "Logic"}));
    EXPECT_EQ(page.GetItem(tool)->GetX(), 290);
    // Carried: centred on the mouse.
    Step(120, 51, 61, false, false);
    // Centred means the mouse minus half the size: 51 - 20 / 2 = 41 across and 61 - 10 / 2 = 56
    // down.
    EXPECT_EQ(page.GetItem(tool)->GetX(), 41);
    EXPECT_EQ(page.GetItem(tool)->GetY(), 56);
    // A release outside every quad keeps it in hand.
    Release(160, 200, 200);
    EXPECT_EQ(page.heldItem, page.GetItem(tool));
    // Two frames have passed since the log was last emptied, the carrying one and the release at
    // (200, 200). Neither point lies in the quad, so each frame logs the logic alone.
    EXPECT_EQ(page.Take(), (std::vector<std::string>{"Logic", "Logic"}));
    // Over a quad without a release: hovering only; the release inside drops it.
    Step(200, 350, 350, false, false);
    EXPECT_EQ(page.Take(), (std::vector<std::string>{"Over tool", "Logic"}));
    Release(240, 350, 350);
    EXPECT_EQ(page.heldItem, nullptr);
    EXPECT_EQ(page.GetHeldZone(), nullptr);
    // Hovering is reported in the frame of the drop too, and before it, so a derived puzzle sees
    // OnOver and then OnDrop for the same quad.
    EXPECT_EQ(page.Take(), (std::vector<std::string>{"Over tool", "Drop tool", "Logic"}));
    // The item followed the mouse before it was dropped and stays there: 350 - 20 / 2 = 340.
    EXPECT_EQ(page.GetItem(tool)->GetX(), 340);
}

TEST_F(DragDropPuzzleTest, TwoOverlappingQuadsHoverTwiceAndDropOnce) {
    const std::size_t tool = Add("tool", 0, 0, 10, 10);
    // The quads share the strip from x 50 to 100, where the mouse at x 75 lies. A hover is
    // reported once per quad, but the drop in the first quad empties the hand and ends the walk,
    // so the second quad reports nothing.
    Zone(tool, {Quad(0, 100, 100, 100, 100, 200, 0, 200), Quad(50, 100, 150, 100, 150, 200, 50, 200)});
    Release(0, 5, 5);
    page.Take();
    Step(40, 75, 150, false, false);
    EXPECT_EQ(page.Take(), (std::vector<std::string>{"Over tool", "Over tool", "Logic"}));
    Release(80, 75, 150);
    EXPECT_EQ(page.Take(), (std::vector<std::string>{"Over tool", "Drop tool", "Logic"}));
}

TEST_F(DragDropPuzzleTest, AMotionEndsOnItsTargetAndAnotherWaitsForIt) {
    const std::size_t item = Add("item", 0, 0, 10, 10);
    page.MoveTo(item, 100, 50, 500);
    // Ignored while the first one runs.
    page.MoveTo(item, 999, 999, 100);
    // 100 pixels in 500 ms make 40 per frame of 200 ms, and 50 make 20. The first frame only sets
    // the clock. The fourth would reach 120, but just 100 ms are left, so the item stops on 100.
    // The fifth shows that the second MoveTo was dropped, not queued.
    const int expectedX[] = {0, 40, 80, 100, 100};
    const int expectedY[] = {0, 20, 40, 50, 50};
    for (int frame = 0; frame < 5; ++frame) {
        Step(1000 + 200 * frame, 0, 0, false, false);
        EXPECT_EQ(page.GetItem(item)->GetX(), expectedX[frame]) << frame;
        EXPECT_EQ(page.GetItem(item)->GetY(), expectedY[frame]) << frame;
    }
    // The finished motion is freed, and that is what lets MoveTo accept a new one.
    EXPECT_EQ(page.GetRecord(item)->motion, nullptr);
    // A new motion may start now; one of no time puts the item there at once.
    page.MoveTo(item, -7, 13, 0);
    EXPECT_EQ(page.GetItem(item)->GetX(), -7);
    EXPECT_EQ(page.GetItem(item)->GetY(), 13);
    EXPECT_EQ(page.GetRecord(item)->motion, nullptr);
    // Bad indices do nothing.
    page.MoveTo(99, 0, 0, 10);
    // The index is out of range, yet the page still takes the zone over and frees it, so the bare
    // allocation has an owner.
    page.SetDropZone(99, new CDropZone);
    page.SetDropZone(item, static_cast<CDropZone*>(nullptr));
    EXPECT_EQ(page.GetRecord(item)->dropZone, nullptr);
}

TEST_F(DragDropPuzzleTest, TheLogicWaitsUntilTheCountdownHasRunOut) {
    // Frame 1 has no earlier time to measure from. Frames 2 to 6 use up the 500 ms, and the logic
    // first runs in the frame after that.
    page.waitMs = 500;
    int firstLogic = 0;
    for (int frame = 1; frame <= 8 && firstLogic == 0; ++frame) {
        Step(100 * frame, 0, 0, false, false);
        // The page holds no items, so no hook but the logic can fill the log.
        if (!page.Take().empty())
            firstLogic = frame;
    }
    EXPECT_EQ(firstLogic, 7) << "the first frame counts no time, so the sixth frame of 100 ms is the 7th";
}

TEST_F(DragDropPuzzleTest, AfterAFirstFrameTheSixthFrameOfAHundredMsRunsTheLogic) {
    // This frame gives the page its last time. Frame 1 of the loop then counts its full 100 ms,
    // the wait is used up in frame 5, and the logic comes one frame earlier than in the test
    // above.
    Step(0, 0, 0, false, false);
    page.Take();
    page.waitMs = 500;
    int firstLogic = 0;
    for (int frame = 1; frame <= 8 && firstLogic == 0; ++frame) {
        Step(100 * frame, 0, 0, false, false);
        if (!page.Take().empty())
            firstLogic = frame;
    }
    EXPECT_EQ(firstLogic, 6);
}

TEST_F(DragDropPuzzleTest, LabelsArePlacedAroundTheItem) {
    const std::size_t item = Add("item", 100, 200, 40, 30);
    page.SetLabel(item, "Label", false, 0, 5, 0xFF00FF00);
    ASSERT_NE(page.GetRecord(item)->label, nullptr);
    CTxtItem* text = page.GetRecord(item)->label->text.get();
    // The label's size is read back instead of written down, since it depends on the font; the
    // expected places below are built from it.
    const int lw = text->GetWidth();
    const int lh = text->GetHeight();
    ASSERT_GT(lw, 0);
    ASSERT_GT(lh, 0);
    struct Case {
        int placement;
        int x;
        int y;
    };
    const int ix = 100, iy = 200, iw = 40, ih = 30, m = 5;
    // 0 to 2 lie above the item, 3 to 5 below, 6 on its middle with no margin, 7, 9 and 10 to its
    // left, 8, 11 and 12 to its right. For example, 3 has its top at 200 + 30 + 5 = 235, and 8 its
    // left at 100 + 40 + 5 = 145.
    const Case cases[] = {
        {0, ix + (iw - lw) / 2, iy - m - lh},
        {1, ix + iw - lw, iy - m - lh},
        {2, ix, iy - m - lh},
        {3, ix + (iw - lw) / 2, iy + ih + m},
        {4, ix + iw - lw, iy + ih + m},
        {5, ix, iy + ih + m},
        {6, ix + (iw - lw) / 2, iy + (ih - lh) / 2},
        {7, ix - m - lw, iy + (ih - lh) / 2},
        {8, ix + iw + m, iy + (ih - lh) / 2},
        {9, ix - m - lw, iy},
        {10, ix - m - lw, iy + ih - lh},
        {11, ix + iw + m, iy},
        {12, ix + iw + m, iy + ih - lh},
    };
    for (const Case& c : cases) {
        // Moved away first, so that a placement which sets nothing cannot pass on the position
        // left by the case before it.
        text->SetPosition(-1, -1);
        CDragDropPuzzle::PlaceLabel(text, page.GetItem(item), c.placement, m);
        EXPECT_EQ(text->GetX(), c.x) << c.placement;
        EXPECT_EQ(text->GetY(), c.y) << c.placement;
    }
    // Beyond 12 the label stays where it is.
    text->SetPosition(3, 4);
    CDragDropPuzzle::PlaceLabel(text, page.GetItem(item), 13, m);
    EXPECT_EQ(text->GetX(), 3);
    EXPECT_EQ(text->GetY(), 4);
}

TEST_F(DragDropPuzzleTest, ALabelBoxIsClampedAtEachEdgeButItsTextIsNot) {
    struct Case {
        const char* edge;
        int x;
        int y;
        int placement;
    };
    // Each item stands so near an edge that its label falls beyond it: on the right the text
    // starts at 630 + 10 + 5 = 645, at the bottom at 470 + 10 + 5 = 485.
    const Case cases[] = {
        {"left", 0, 200, 7},
        {"top", 300, 0, 0},
        {"right", 630, 200, 8},
        {"bottom", 300, 470, 3},
    };
    for (const Case& c : cases) {
        page.Clear();
        const std::size_t item = Add("item", c.x, c.y, 10, 10);
        page.SetLabel(item, "A long label", false, c.placement, 5, 0xFF00FF00);
        bench.Frame();
        page.Draw(&CDirectDrawWindow::BackBuffer, false);
        const CTxtItem* text = page.GetRecord(item)->label->text.get();
        const CImageRect& box = page.GetLabelRect();
        SCOPED_TRACE(c.edge);
        // The box is the text's rectangle grown by 2 pixels on each side. Left and top are held
        // only at 0, right and bottom only at 639 and 479, so in the "right" case left stays 643
        // while right becomes 639.
        EXPECT_EQ(box.left, std::max(text->GetX() - 2, 0));
        EXPECT_EQ(box.top, std::max(text->GetY() - 2, 0));
        EXPECT_EQ(box.right, std::min(text->GetX() + text->GetWidth() + 2, 639));
        EXPECT_EQ(box.bottom, std::min(text->GetY() + text->GetHeight() + 2, 479));
        // Makes sure that the clamp took effect in the case at hand; without it, a label that fits
        // on the screen would pass the four checks above.
        const bool outside = text->GetX() < 2 || text->GetY() < 2 ||
                             text->GetX() + text->GetWidth() + 2 > 639 ||
                             text->GetY() + text->GetHeight() + 2 > 479;
        EXPECT_TRUE(outside) << "the text itself stays beyond the edge";
        // The text is drawn white, whatever colour it was given.
        EXPECT_EQ(text->GetColour(), 0xFFFFFFFFu);
    }
}

TEST_F(DragDropPuzzleTest, AHoverOnlyLabelShowsOnlyOverAVisibleItem) {
    const std::size_t shown = Add("shown", 100, 100, 20, 20);
    const std::size_t hidden = Add("hidden", 300, 300, 20, 20, false);
    page.SetLabel(shown, "Shown", true, 3, 5, 0xFF00FF00);
    page.SetLabel(hidden, "Hidden", true, 3, 5, 0xFF00FF00);
    const CTxtItem* hiddenText = page.GetRecord(hidden)->label->text.get();
    const CTxtItem* shownText = page.GetRecord(shown)->label->text.get();
    const int hiddenX = hiddenText->GetX();
    // Inside the hidden item and far from the shown one, so neither label may be drawn, and the
    // label box keeps the zeros it started with.
    bench->input.mouse = CPoint2D(310, 310);
    page.Draw(&CDirectDrawWindow::BackBuffer, false);
    EXPECT_EQ(hiddenText->GetX(), hiddenX) << "never placed";
    EXPECT_EQ(page.GetLabelRect().left, 0);
    EXPECT_EQ(page.GetLabelRect().right, 0);
    bench->input.mouse = CPoint2D(110, 110);
    page.Draw(&CDirectDrawWindow::BackBuffer, false);
    // Placement 3 with margin 5 puts the text at 100 + 20 + 5 = 125; its box starts 2 pixels
    // higher.
    EXPECT_EQ(shownText->GetY(), 125);
    EXPECT_EQ(page.GetLabelRect().top, 123);
}

TEST_F(DragDropPuzzleTest, RecordOperationsRefuseNullsAndBadIndices) {
    EXPECT_EQ(page.FindItem(nullptr), -1);
    // 0 is also the index of a first real item, so the result alone does not tell a refusal; the
    // record count does.
    EXPECT_EQ(page.AddItem(static_cast<CItem*>(nullptr), true), 0u);
    EXPECT_EQ(page.GetRecordCount(), 0u);
    const std::size_t item = Add("item", 0, 0, 5, 5);
    EXPECT_EQ(page.FindItem(page.GetItem(item)), 0);
    CItem other;
    EXPECT_EQ(page.FindItem(&other), -1);
    page.SetLabel(item, nullptr, false, 0, 0, 0);
    page.SetLabel(7, "x", false, 0, 0, 0);
    EXPECT_EQ(page.GetRecord(item)->label, nullptr);
    page.RemoveLabel(7);
    page.RemoveLabel(item);
}

TEST_F(DragDropPuzzleTest, HooksThatChangeTheRecordsDuringTheWalkLeaveItSound) {
    const std::size_t a = Add("a", 0, 0, 10, 10);
    const std::size_t b = Add("b", 0, 0, 10, 10);
    Zone(a, {Quad(100, 100, 200, 100, 200, 200, 100, 200), Quad(100, 100, 200, 100, 200, 200, 100, 200)});
    // This quad holds the release point (5, 5), and `b` lies under it as well. Only `a` may be
    // taken in that frame.
    Zone(b, {Quad(0, 0, 50, 0, 50, 50, 0, 50)});
    // Taking `a` adds records and labels; the walk goes on over the grown list.
    page.onTake = [&](CItem*) {
        // Twenty more records can make the vector move its storage, so the base may not keep a
        // reference or iterator to a record across a hook.
        for (int i = 0; i < 20; ++i)
            Add("extra", 500, 500, 1, 1);
        page.SetLabel(a, "label", true, 0, 0, 0);
    };
    Release(0, 5, 5);
    EXPECT_EQ(page.heldItem, page.GetItem(a));
    page.Take();
    // Hovering replaces the held zone with a bigger one: the walk reads the new zone.
    page.onOver = [&](CItem*) {
        auto zone = std::make_unique<CDropZone>();
        for (int i = 0; i < 10; ++i)
            zone->Add(Quad(100, 100, 200, 100, 200, 200, 100, 200));
        page.onOver = nullptr;
        page.SetDropZone(a, std::move(zone));
    };
    Step(40, 150, 150, false, false);
    // The held zone must follow the replacement, or it would point to the zone that was just given
    // up.
    EXPECT_EQ(page.GetHeldZone(), page.GetRecord(a)->dropZone.get());
    EXPECT_EQ(page.Take().size(), 11u)
        << "one hover in the old zone, then quads 1 to 9 of the new one, the logic";
    // Dropping clears every record: the walk stops right after the hook.
    page.onDrop = [&](CItem*) { page.Clear(); };
    Release(80, 150, 150);
    EXPECT_EQ(page.GetRecordCount(), 0u);
    EXPECT_EQ(page.heldItem, nullptr);
    // A hover that lets go of everything ends the walk before any drop.
    const std::size_t c = Add("c", 0, 0, 10, 10);
    // Two equal quads under the release point: a walk that went on after the hook cleared the page
    // would log a second hover or a drop. The logic still runs, so it must cope with an empty
    // page.
    Zone(c, {Quad(0, 0, 50, 0, 50, 50, 0, 50), Quad(0, 0, 50, 0, 50, 50, 0, 50)});
    page.onDrop = nullptr;
    Release(120, 5, 5);
    page.Take();
    page.onOver = [&](CItem*) { page.Clear(); };
    Release(160, 5, 5);
    EXPECT_EQ(page.Take(), (std::vector<std::string>{"Over c", "Logic"}));
}

TEST_F(DragDropPuzzleTest, CreateShowsTheBackgroundAndClearGivesTheCursorBack) {
    bench.Add("Back.jpg", UiJpegFile(64, 48, std::vector<std::uint32_t>(64 * 48, 0xFF102030)));
    // Hidden before Create, which saves the flag, and shown again later, so the hidden cursor
    // after Clear can only come from the saved value.
    bench->ShowCursor(false);
    CProbePuzzle other;
    ASSERT_TRUE(other.Create("Other", "C:\\Back.jpg"));
    EXPECT_EQ(other.GetName(), "Other");
    EXPECT_EQ(other.GetScriptFile(), "Other");
    ASSERT_EQ(other.GetRecordCount(), 1u);
    // The background pointer and record 0 are the same object; the record owns it, so the pointer
    // is good only as long as the record.
    EXPECT_EQ(other.GetItem(0), static_cast<CItem*>(other.GetBackground()));
    EXPECT_EQ(other.GetItem(0)->GetName(), "Background");
    EXPECT_EQ(other.GetItem(0)->GetWidth(), 64);
    bench->ShowCursor(true);
    other.Clear();
    EXPECT_FALSE(bench->input.cursorVisible) << "the flag saved by Create";
    CProbePuzzle missing;
    EXPECT_FALSE(missing.Create("Missing", "C:\\Nowhere.jpg"));
}

} // namespace
