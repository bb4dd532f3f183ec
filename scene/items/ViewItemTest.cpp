/*
 * Checks the view item from registration through loading to creation, against level bytes made in
 * memory. The fixture empties the program-wide type registry around each test and registers the
 * type anew, and Open installs the bytes as a file and returns a handle for the loaders. One test
 * takes the whole path through the generic item loader; the others call the type's own functions.
 */
#include "scene/items/ViewItem.h"

#include <gtest/gtest.h>

#include <memory>

#include "scene/base/LevelFileReader.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemRecord.h"
#include "scene/items/ItemTypeRegistry.h"
#include "tools/level/LevelWriter.h"

namespace {

class ViewItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared first because a second registration of the same type fails, which would stop the
        // set-up.
        ResetItemTypeRegistry();
        ASSERT_TRUE(CViewItem::Register());
    }
    void TearDown() override { ResetItemTypeRegistry(); }

    int Open(const std::string& bytes) {
        install.Add("views.lvl", bytes);
        int handle = 0;
        EXPECT_TRUE(install.files.Open(&handle, "C:\\views.lvl", "rb"));
        return handle;
    }

    CSceneDataInstall install;
};

TEST_F(ViewItemTest, RegistersOnceWithItsRecordSize) {
    // SetUp has registered the type already, so this is the second attempt.
    EXPECT_FALSE(CViewItem::Register());
    EXPECT_EQ(ItemTypeRegistry().at("CViewItem").recordSize, 48);
}

TEST_F(ViewItemTest, AViewRoundTripsThroughTheLevelFile) {
    LevelViewData view;
    view.name = "Fenetre";
    // The squares add up to 0.95, so the exact comparisons below also show that loading does not
    // normalise the quaternion.
    view.orientation = {0.1f, -0.2f, 0.3f, 0.9f};
    view.translation = {1.5f, -2.0f, 1e-3f};
    view.fieldOfView = 1.2217f;
    CLevelBytes out;
    WriteItem(out, ViewItem(view));
    int handle = Open(out.Bytes());

    CItemRecord entry;
    ASSERT_TRUE(CItem::LoadRecord(handle, &entry));
    // Nothing may remain: the loader has to consume exactly what the writer produced.
    EXPECT_FALSE(LevelDataLeft(handle));
    const auto* rec = static_cast<const ViewItemRecord*>(entry.typeRecord);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->name, "Fenetre");
    EXPECT_EQ(rec->orientation.x, 0.1f);
    EXPECT_EQ(rec->orientation.y, -0.2f);
    EXPECT_EQ(rec->orientation.z, 0.3f);
    EXPECT_EQ(rec->orientation.w, 0.9f);
    EXPECT_EQ(rec->translation.x, 1.5f);
    EXPECT_EQ(rec->translation.y, -2.0f);
    EXPECT_EQ(rec->translation.z, 1e-3f);
    EXPECT_EQ(rec->fieldOfView, 1.2217f);

    std::unique_ptr<CItem> item(entry.create(entry.typeRecord, nullptr));
    ASSERT_NE(item, nullptr);
    auto* viewItem = static_cast<CViewItem*>(item.get());
    EXPECT_EQ(viewItem->GetKind(), CItem::kKindView);
    EXPECT_EQ(viewItem->GetName(), "Fenetre");
    // The same address, not just equal contents: the item refers to the entry's record.
    EXPECT_EQ(viewItem->GetRecord(), rec);
    EXPECT_EQ(viewItem->GetScriptId(), -1);
    EXPECT_FALSE(viewItem->GetNotify());
    EXPECT_FALSE(viewItem->HitTest(0, 0));
}

TEST_F(ViewItemTest, ACutShortViewKeepsTheDefaultsOfWhatIsMissing) {
    // Only the name and the first two floats are there.
    CLevelBytes data;
    data.Text("v").Float(0.5f).Float(0.25f);
    int handle = Open(data.Bytes());
    ViewItemRecord* rec = nullptr;
    ASSERT_TRUE(CViewItem::LoadRecord(handle, &rec));
    // LoadRecord allocates with new and the caller owns the result.
    std::unique_ptr<ViewItemRecord> owned(rec);
    EXPECT_EQ(rec->orientation.x, 0.5f);
    EXPECT_EQ(rec->orientation.y, 0.25f);
    EXPECT_EQ(rec->orientation.z, 0.0f);
    EXPECT_EQ(rec->orientation.w, 1.0f);
    EXPECT_EQ(rec->fieldOfView, 0.0f);
}

TEST_F(ViewItemTest, AViewWithFieldOfViewZeroIsStillCreated) {
    ViewItemRecord rec;
    // The record lives on the stack, which works because the item does not free it.
    std::unique_ptr<CViewItem> item(CViewItem::Creater(&rec, nullptr));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetName(), "");
    item->Destroy();
    EXPECT_EQ(item->GetRecord(), &rec);
    CViewItem::FreeRecord(nullptr);
}

} // namespace
