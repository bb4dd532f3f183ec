/*
 * Checks when released objects are deleted and how item lists behave when an item changes its list
 * during its own update. CNotingItem writes each update, draw and deletion to g_log, so the tests
 * compare the exact order of events. Most run an action inside Update or release objects directly,
 * then call CReleaseList::Empty to stand in for the end of a frame.
 */
#include "scene/base/ReleaseList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene/base/Item.h"

namespace {

// Shared by all tests, as destructors have no other way to report. It must outlive the items,
// whose deletion writes to it.
std::vector<std::string> g_log;

// An item that notes its updates and deletion and runs a test's action inside its Update.
class CNotingItem : public CItem {
public:
    // Gives the item its name at once, since CItemList::Find looks at the item's own name.
    explicit CNotingItem(const char* name) { CItem::Create(name, 0, 0, 1, 1); }
    ~CNotingItem() override { g_log.push_back("delete " + m_name); }
    void Update(int timeMs) override {
        g_log.push_back("update " + m_name);
        if (onUpdate)
            onUpdate();
        // Still alive here whatever the action did to the list.
        m_lastUpdateTime = timeMs;
    }
    void Draw(CDirectDrawSurface*, bool) override { g_log.push_back("draw " + m_name); }
    std::function<void()> onUpdate;
};

// Releases another object from its destructor, as a menu releases its pages' items.
struct CChained {
    ~CChained() {
        g_log.push_back("delete chained");
        // Runs while Empty is going through its batch, so this item has to wait for the next
        // round.
        CReleaseList::Release(std::make_unique<CNotingItem>("inner"));
    }
};

class ReleaseListTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    // Runs after the test's local lists are gone and deletes what still waits, so it cannot show
    // up in the next test's log.
    void TearDown() override { CReleaseList::Empty(); }
};

TEST_F(ReleaseListTest, EmptyDeletesOldestFirstAndWhatDeletionsRelease) {
    CReleaseList::Release(std::make_unique<CNotingItem>("a"));
    CReleaseList::Release(std::make_unique<CChained>());
    CReleaseList::Release(std::unique_ptr<CNotingItem>());
    CReleaseList::Release(std::make_unique<CNotingItem>("b"));
    EXPECT_EQ(CReleaseList::GetCount(), 3u);
    EXPECT_TRUE(g_log.empty());
    CReleaseList::Empty();
    // "inner" comes last although its parent was second: a, chained and b form the first batch,
    // and inner arrives while that batch is being deleted. The empty pointer released above is not
    // counted, hence 3.
    EXPECT_EQ(g_log, (std::vector<std::string>{"delete a", "delete chained", "delete b", "delete inner"}));
    EXPECT_EQ(CReleaseList::GetCount(), 0u);
}

TEST_F(ReleaseListTest, NamesAreUniqueAndExact) {
    CItemList list;
    auto* first = new CNotingItem("Ok");
    ASSERT_TRUE(list.Add("Ok", first));
    // Lives on the stack, so a list that took it would later delete memory it does not own.
    CNotingItem duplicate("Ok");
    EXPECT_FALSE(list.Add("Ok", &duplicate)); // refused and left to its owner
    EXPECT_FALSE(list.Add("Null", nullptr));
    auto* other = new CNotingItem("ok");
    EXPECT_TRUE(list.Add("ok", other));
    EXPECT_EQ(list.Find("Ok"), first);
    EXPECT_EQ(list.Find("ok"), other);
    EXPECT_EQ(list.Find("OK"), nullptr);
    EXPECT_EQ(list.Find(nullptr), nullptr);
    EXPECT_EQ(list.GetCount(), 2u);
}

TEST_F(ReleaseListTest, AnItemClearingItsListFinishesItsUpdateAndTheLoopStops) {
    CItemList list;
    auto* a = new CNotingItem("a");
    auto* b = new CNotingItem("b");
    auto* c = new CNotingItem("c");
    list.Add("a", a);
    list.Add("b", b);
    list.Add("c", c);
    // b clears the list and refills it at once, as a page activated again from its own item does.
    b->onUpdate = [&list] {
        // The running function is stored in b itself. Deleting b right here would destroy it
        // before the next line could add "d".
        list.Clear();
        list.Add("d", new CNotingItem("d"));
    };
    const std::uint32_t before = list.GetGeneration();
    EXPECT_FALSE(list.Update(40));
    EXPECT_NE(list.GetGeneration(), before);
    // Neither c, which left the list, nor d, which joined it, is updated in this pass.
    EXPECT_EQ(g_log, (std::vector<std::string>{"update a", "update b"}));
    EXPECT_EQ(b->GetLastUpdateTime(), 40); // b lived through its own call
    EXPECT_EQ(list.GetCount(), 1u);
    g_log.clear();
    CReleaseList::Empty();
    EXPECT_EQ(g_log, (std::vector<std::string>{"delete a", "delete b", "delete c"}));

    g_log.clear();
    // The refilled list runs to its end and gives true, as nothing leaves it this time.
    EXPECT_TRUE(list.Update(80));
    list.Draw(nullptr, false);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update d", "draw d"}));
}

TEST_F(ReleaseListTest, RemovingAnItemIsDeferredAndStopsTheLoop) {
    CItemList list;
    auto* a = new CNotingItem("a");
    auto* b = new CNotingItem("b");
    list.Add("a", a);
    list.Add("b", b);
    // Removing a moves b to index 0 and leaves one item, so the loop would end at index 1 and
    // report true with b skipped. The generation check gives false instead.
    a->onUpdate = [&list, a] { EXPECT_TRUE(list.Remove(a)); };
    EXPECT_FALSE(list.Update(0));
    // The list no longer holds a, so it is not released a second time, which would delete it
    // twice.
    EXPECT_FALSE(list.Remove(a));
    EXPECT_EQ(list.Find("a"), nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"update a"}));
    CReleaseList::Empty();
    EXPECT_EQ(g_log.back(), "delete a");
    g_log.clear();
    EXPECT_TRUE(list.Update(0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"update b"}));
}

TEST_F(ReleaseListTest, AListDeletesWhatItStillHoldsAtOnce) {
    {
        // The inner block ends the list before the checks. The count of 0 then shows that its
        // destructor deletes directly and does not use the release list.
        CItemList list;
        list.Add("a", new CNotingItem("a"));
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"delete a"}));
    EXPECT_EQ(CReleaseList::GetCount(), 0u);
}

} // namespace
