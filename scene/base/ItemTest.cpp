/*
 * Checks CItem and CPage by calling them directly and reading the result back through their
 * getters. Tests that hold a CFakeSceneServices see an 800 x 600 screen and a record of the script
 * calls as text. The others run on the default services, whose calls report failure, so the screen
 * size stays at 640 x 480. The size is taken inside Create and Init, so the fake must exist before
 * those calls.
 */
#include "scene/base/Item.h"

#include <gtest/gtest.h>

#include "scene/base/Page.h"
#include "scene/base/testing/SceneServicesTestSupport.h"

namespace {

// CPage leaves Update and Draw pure, so a page needs both before it can be created. Nothing else
// is overridden, which lets the tests see the base class's own answers.
class CTestPage : public CPage {
public:
    void Update(int) override {}
    void Draw(CDirectDrawSurface*, bool) override {}
};

TEST(ItemTest, ConstructionDefaults) {
    CItem item;
    EXPECT_EQ(item.GetLastUpdateTime(), -1);
    EXPECT_EQ(item.GetElapsed(), 0);
    EXPECT_EQ(item.GetKind(), CItem::kKindNone);
    EXPECT_TRUE(item.IsVisible());
    EXPECT_TRUE(item.IsEnabled());
    EXPECT_FALSE(item.GetNotify());
    EXPECT_EQ(item.GetScriptId(), -1);
    EXPECT_EQ(item.GetOwner(), nullptr);
    EXPECT_EQ(item.GetScreenWidth(), 640);
    EXPECT_EQ(item.GetScreenHeight(), 480);
}

TEST(ItemTest, CreateSetsTheRectangleAndTakesTheGameScreenSize) {
    CFakeSceneServices services;
    CItem item;
    ASSERT_TRUE(item.Create("door", 10, 20, 30, 40));
    EXPECT_EQ(item.GetName(), "door");
    EXPECT_EQ(item.GetX(), 10);
    EXPECT_EQ(item.GetY(), 20);
    EXPECT_EQ(item.GetWidth(), 30);
    EXPECT_EQ(item.GetHeight(), 40);
    EXPECT_EQ(item.GetRect().left, 10);
    EXPECT_EQ(item.GetRect().top, 20);
    EXPECT_EQ(item.GetRect().right, 40);
    EXPECT_EQ(item.GetRect().bottom, 60);
    EXPECT_EQ(item.GetScreenWidth(), 800);
    EXPECT_EQ(item.GetScreenHeight(), 600);
}

TEST(ItemTest, WithoutAGameTheScreenSizeStays) {
    CItem item;
    // A null name is accepted and becomes the empty name; the call still succeeds.
    ASSERT_TRUE(item.Create(nullptr, 0, 0, 1, 1));
    EXPECT_EQ(item.GetName(), "");
    EXPECT_EQ(item.GetScreenWidth(), 640);
    EXPECT_EQ(item.GetScreenHeight(), 480);
}

TEST(ItemTest, ElapsedIsZeroAtTheFirstUpdateAfterConstructionOrDestroy) {
    CItem item;
    item.Create("a", 5, 6, 7, 8);
    // A last update time of -1 means that there is no earlier update to measure from, so the first
    // one gives 0 whatever the clock says. The second gives 1016 - 1000 = 16.
    item.Update(1000);
    EXPECT_EQ(item.GetElapsed(), 0);
    item.Update(1016);
    EXPECT_EQ(item.GetElapsed(), 16);
    EXPECT_EQ(item.GetLastUpdateTime(), 1016);

    item.Destroy();
    EXPECT_EQ(item.GetLastUpdateTime(), -1);
    EXPECT_EQ(item.GetElapsed(), 0);
    EXPECT_EQ(item.GetWidth(), 0);
    EXPECT_EQ(item.GetHeight(), 0);
    // Position, rectangle and name stay.
    EXPECT_EQ(item.GetX(), 5);
    EXPECT_EQ(item.GetRect().right, 12);
    EXPECT_EQ(item.GetName(), "a");

    // Destroy has put the time back to -1, so the jump from 1016 to 5000 does not count as elapsed
    // time. Measuring starts again here, and 5040 - 5000 gives 40.
    item.Update(5000);
    EXPECT_EQ(item.GetElapsed(), 0);
    item.Update(5040);
    EXPECT_EQ(item.GetElapsed(), 40);
}

TEST(ItemTest, ElapsedFollowsTheClockAcrossItsWrap) {
    CItem item;
    item.Update(0x7FFFFFF0);
    // The clock passes from the largest positive int to a negative one: 0x10 ms up to 0x80000000
    // and 0x10 after it make 0x20. The difference has to be taken modulo 2^32, because a plain int
    // subtraction would overflow here. A negative time is therefore a valid clock value.
    item.Update(static_cast<int>(0x80000010u));
    EXPECT_EQ(item.GetElapsed(), 0x20);
}

TEST(ItemTest, HitTestIncludesBothEdges) {
    CItem item;
    item.Create("zone", 10, 20, 30, 40); // rectangle 10..40 x 20..60
    struct Case {
        int x;
        int y;
        bool hit;
    };
    // The right and bottom edges count as inside, so a zone of width 30 at x = 10 answers for the
    // 31 columns 10 to 40. The misses at 41, 61, 9 and 19 each lie one pixel beyond one edge.
    const Case cases[] = {
        {10, 20, true},  {40, 60, true}, {25, 40, true},  {41, 40, false},
        {25, 61, false}, {9, 40, false}, {25, 19, false}, {40, 20, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(item.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;

    item.SetVisible(false);
    EXPECT_FALSE(item.HitTest(25, 40));
    // Made visible again so that the next check fails for the disabled state alone.
    item.SetVisible(true);
    item.SetEnabled(false);
    EXPECT_FALSE(item.HitTest(25, 40));
}

TEST(ItemTest, SetSizeAfterSetPositionKeepsTheCorner) {
    CItem item;
    item.Create("a", 0, 0, 10, 10);
    item.SetPosition(100, 200);
    EXPECT_EQ(item.GetRect().left, 100);
    EXPECT_EQ(item.GetRect().right, 110);
    // The size applies to the corner after the move: 100 + 5 = 105 and 200 + 7 = 207. Working from
    // the corner given to Create would put the right edge at 5.
    item.SetSize(5, 7);
    EXPECT_EQ(item.GetRect().left, 100);
    EXPECT_EQ(item.GetRect().top, 200);
    EXPECT_EQ(item.GetRect().right, 105);
    EXPECT_EQ(item.GetRect().bottom, 207);
}

TEST(ItemTest, ActionNotifyGoesToTheItemsScript) {
    CFakeSceneServices services;
    CItem item;
    item.Create("door", 0, 0, 1, 1);

    // Notify off: nothing is sent.
    item.SetScriptId(3);
    EXPECT_FALSE(item.ActionNotify("Clic", 1, 2));
    EXPECT_TRUE(services.CallsStartingWith("ActionNotify").empty());

    // No script: true, nothing sent.
    CTestPage owner;
    item.SetNotify(true, &owner);
    EXPECT_EQ(item.GetOwner(), &owner);
    // Two cases send nothing but differ in their result: notify off gives false, while notify on
    // without a script gives true. A caller cannot take true to mean that a script ran.
    item.SetScriptId(-1);
    EXPECT_TRUE(item.ActionNotify("Clic", 1, 2));
    EXPECT_TRUE(services.CallsStartingWith("ActionNotify").empty());

    // A script: the manager's answer comes back.
    item.SetScriptId(3);
    EXPECT_TRUE(item.ActionNotify("Clic", 1, 2));
    // Turning the fake's answer to false shows that the result is passed on and is not a constant.
    // Each recorded line holds the script id, the item's name, the action and the two values, in
    // call order.
    services.actionNotifyResult = false;
    EXPECT_FALSE(item.ActionNotify("Focus", 0, -1));
    EXPECT_EQ(services.CallsStartingWith("ActionNotify"),
              (std::vector<std::string>{"ActionNotify 3 door Clic 1 2", "ActionNotify 3 door Focus 0 -1"}));
}

TEST(ItemTest, ActionNotifyWithoutScriptManagerFails) {
    CItem item;
    item.Create("door", 0, 0, 1, 1);
    // Notify is on and a script id is set, so the only thing lacking is an installed script
    // service. The default one answers false to its notify calls.
    item.SetNotify(true, nullptr);
    item.SetScriptId(3);
    EXPECT_FALSE(item.ActionNotify("Clic", 0, 0));
}

TEST(PageTest, InitStoresNamesVolumeAndScreenSize) {
    CTestPage page;
    EXPECT_EQ(page.GetScriptId(), -1);
    EXPECT_EQ(page.GetVolume(), 100.0f);
    EXPECT_EQ(page.GetScreenWidth(), 640);
    EXPECT_FALSE(page.IsFinished());

    // Installed after the page is built, because the constructor does not ask for the screen size.
    // The width goes from 640 to 800 only through Init.
    CFakeSceneServices services;
    ASSERT_TRUE(page.Init("menu", "Menu.scp", 0.5f));
    EXPECT_EQ(page.GetName(), "menu");
    EXPECT_EQ(page.GetScriptFile(), "Menu.scp");
    EXPECT_EQ(page.GetVolume(), 0.5f);
    EXPECT_EQ(page.GetScreenWidth(), 800);
    EXPECT_EQ(page.GetScreenHeight(), 600);

    // A null script file keeps the one there is.
    ASSERT_TRUE(page.Init("other", nullptr, 1.0f));
    // The same call replaces the name and the volume; only a null script file is skipped. A null
    // name would instead become the empty name.
    EXPECT_EQ(page.GetScriptFile(), "Menu.scp");

    page.SetFinished();
    EXPECT_TRUE(page.IsFinished());
}

TEST(PageTest, PagesWithoutAnimationsAnswerTheAnimationCalls) {
    CTestPage page;
    EXPECT_FALSE(page.PlayAnimSprite("a", "b", 0));
    EXPECT_EQ(page.StopAnimSprite("a"), 0);
    EXPECT_FALSE(page.PauseAnimSprite("a", true));
}

} // namespace
