// The in-game disc prompt raised from a file open inside a scene's update: it runs whole frames until
// the disc is in a drive, frees nothing that the open's caller still stands in, and the view comes
// back at the next frames.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "game/core/testing/FrameTestSupport.h"
#include "host/MessageBox.h"
#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "scene/base/Item.h"
#include "scene/effects/Fader.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/level/Level.h"
#include "scene/level/Scene.h"
#include "tools/level/LevelWriter.h"

namespace {

// An item whose update runs what the test puts here.
std::function<void(CItem&)> gProbeUpdate;

class CProbeItem : public CItem {
public:
    void Update(int) override {
        if (gProbeUpdate)
            gProbeUpdate(*this);
    }
};

bool RegisterProbe() {
    if (ItemTypeRegistry().count("CProbeItem"))
        return true;
    return CItem::RegisterType(
        "CProbeItem",
        [](int, void** record) {
            *record = nullptr;
            return true;
        },
        [](const void*, CScene* scene) -> CItem* {
            auto* item = new CProbeItem;
            item->Create("probe", 0, 0, 1, 1);
            (void)scene;
            return item;
        },
        [](void*) {}, 0);
}

class GameDiscPromptTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterProbe());
        SetGameMessageBoxFactory([] { return std::unique_ptr<IGameMessageBox>(new CFrameMessageBox); });
        t->fadeGuardFrames = 0;
        t->fader->SetEnabled(false);
        t->interfaceBar = std::make_unique<CFrameInterfaceBar>();
    }
    void TearDown() override {
        gProbeUpdate = nullptr;
        SetGameMessageBoxFactory(nullptr);
    }

    CFrameTestGame t;
};

TEST_F(GameDiscPromptTest, APromptFromAFileOpenInASceneUpdateFreesNothingUnderItAndTheViewComesBack) {
    // The hall holds the probe; the file it opens lies on disc 2, which is not in the drive.
    t.AddManor();
    LevelFile file;
    file.name = "manor";
    LevelDecor decor;
    decor.name = "house";
    decor.scenes.push_back(
        {"hall", "", 1.0f, {WarpItem("pano", "C:\\Hall.cub"), RawItem("probe", "CProbeItem", "")}});
    file.decors.push_back(decor);
    t.Add("Manor.lvl", BuildLevel(file));
    t.AddOnDisc("Far.txt", "far away", 1);
    t.SetDiscMarker(2, false);
    ASSERT_TRUE(t.EnterManor());
    CQuaternion turned;
    turned.FromAxisAngle(CVector3(0, 1, 0), 0.7f);
    const CVector3 origin(0, 0, 0);
    t->GetCurLevel()->SetCurrentView(&turned, &origin, 1.0f);
    // Disc 1 is in the drive, as Create left it.
    t->currentDisc = 1;
    t->fileManager.SetCurrentCd(1);
    t.Frame();

    // The player presses Ok at once without the disc, which changes nothing; then puts the disc in
    // and presses Ok again.
    int boxUpdates = 0;
    CFrameMessageBox::onUpdate = [&] {
        ++boxUpdates;
        if (boxUpdates == 3)
            t.SetDiscMarker(2, true);
        if (boxUpdates == 1 || boxUpdates == 3)
            CFrameMessageBox::nextState = IGameMessageBox::kStateOk;
    };
    std::string read;
    bool probed = false;
    gProbeUpdate = [&](CItem& item) {
        if (probed)
            return;
        probed = true;
        CScene* scene = t->GetCurScene();
        ASSERT_NE(scene, nullptr);
        int handle = 0;
        ASSERT_TRUE(GetFileManager()->Open(&handle, "C:\\Far.txt", "rb"));
        char buffer[16] = {};
        const std::size_t got = GetFileManager()->Read(handle, buffer, sizeof buffer);
        GetFileManager()->Close(handle);
        read.assign(buffer, got);
        // Back in the update: the item, its scene and its level are still there (the sanitizer
        // would stop here otherwise), though no level is current any more.
        EXPECT_EQ(item.GetName(), "probe");
        EXPECT_EQ(scene->GetName(), "hall");
        EXPECT_TRUE(scene->IsEntered());
        EXPECT_TRUE(t->levels.empty());
        EXPECT_EQ(t->retiredLevels.size(), 1u);
        EXPECT_TRUE(t->restoreViewPending);
    };

    FrameCalls().clear();
    t.Frame();
    EXPECT_TRUE(probed);
    EXPECT_EQ(read, "far away");
    EXPECT_EQ(boxUpdates, 3);
    EXPECT_EQ(t->currentDisc, 2);
    EXPECT_FALSE(CGame::discPromptActive);
    EXPECT_FALSE(t->discRequestPending);
    EXPECT_EQ(t->messageBox, nullptr);
    // Ok only, no script to tell (the text is string 931, absent from this install).
    EXPECT_EQ(FrameCallsStartingWith("Box Create"),
              (std::vector<std::string>{"Box Create MsgBox (null) 1 0 -1"}));
    EXPECT_EQ(FrameCallsStartingWith("Bar StopDialog").size(), 1u);
    EXPECT_TRUE(t->interfaceBar->IsHidden());

    // The next frame frees the old level, then brings the view back from the script globals.
    t.Frame();
    EXPECT_TRUE(t->retiredLevels.empty());
    EXPECT_FALSE(t->restoreViewPending);
    EXPECT_FALSE(t->interfaceBar->IsHidden());
    EXPECT_STREQ(t->GetCurLevelName(), "manor");
    EXPECT_STREQ(t->GetCurDecorName(), "house");
    EXPECT_STREQ(t->GetCurSceneName(), "hall");
    t.Frame();
    CQuaternion q;
    CVector3 p;
    float fov = 0;
    ASSERT_NE(t->GetCurScene(), nullptr);
    t->GetCurScene()->GetCurrentView(&q, &p, &fov);
    EXPECT_NEAR(q.y, turned.y, 1e-5f);
    EXPECT_NEAR(q.w, turned.w, 1e-5f);
}

TEST_F(GameDiscPromptTest, WithoutABoxOfItsOwnThePromptUsesTheStartUpBox) {
    SetGameMessageBoxFactory(nullptr);
    t.SetDiscMarker(2, false);
    int asked = 0;
    HostSetMessageBoxResponder([&](HWND, const std::string&, const std::string& caption, UINT type) {
        EXPECT_EQ(caption, "Belvarenne II");
        EXPECT_EQ(type, MB_OK | MB_ICONEXCLAMATION);
        if (++asked == 2)
            t.SetDiscMarker(2, true);
        return IDOK;
    });
    CGame::OnDiscChange(1, t.game.get());
    HostSetMessageBoxResponder(nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(t->currentDisc, 2);
    EXPECT_FALSE(CGame::discPromptActive);
}

} // namespace
