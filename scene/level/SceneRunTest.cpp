// A level written by our level writer, with a cube from our cube writer, entered, clicked and left
// headless at 800 x 600 through the fake services, as the game drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/items/SpwItem.h"
#include "scene/items/ViewItem.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Level.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/level/LevelWriter.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// File face i is one grey of red 40 i + 20, so that the face under the screen's centre shows.
std::string GreyCube(int n) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(n);
    writer.height = static_cast<std::uint16_t>(n);
    for (int i = 0; i < CCubeFileWriter::kFaceCount; ++i) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3, 0);
        for (std::size_t p = 0; p < rgb.size(); p += 3)
            rgb[p] = static_cast<std::uint8_t>(40 * i + 20);
        writer.SetFace(i, EncodeJpeg(rgb.data(), n, n, 3));
    }
    return writer.Build();
}

// The red of a 5-6-5 pixel on the 8-bit scale.
int Red(std::uint16_t pixel) {
    return (pixel >> 11) << 3;
}

class SceneRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        CWarpItem::ResetPanorama();
        CZoneItem::SetActive(true);
        ResetItemTypeRegistry();
        // In the game's order.
        ASSERT_TRUE(CWarpItem::Register());
        ASSERT_TRUE(CSpwItem::Register());
        ASSERT_TRUE(CZoneItem::Register());
        ASSERT_TRUE(CViewItem::Register());
        services.backBuffer = &backBuffer;
        services.cursorCount = 12;
    }
    void TearDown() override {
        level.reset();
        ResetItemTypeRegistry();
        CWarpItem::ResetPanorama();
    }

    // One frame as the game runs it: the change it was asked for, the scene's update, draw and
    // after-draw.
    void Frame(bool buttonDown, bool buttonBefore) {
        if (services.pendingLink) {
            services.pendingLink = false;
            ASSERT_TRUE(level->SetCurDecor(services.linkDecor.c_str()));
            ASSERT_TRUE(level->SetCurScene(services.linkScene.c_str()));
            if (!services.linkView.empty()) {
                ASSERT_TRUE(level->SetCameraView(services.linkView.c_str(), false));
            }
        }
        services.buttonNow[CZoneItem::kLeftButton] = buttonDown;
        services.buttonBefore[CZoneItem::kLeftButton] = buttonBefore;
        CScene* scene = level->GetCurScene();
        ASSERT_NE(scene, nullptr);
        time += 40;
        scene->Update(time);
        scene->Draw(&backBuffer, false);
        scene->AfterDraw();
    }

    CFakeSceneServices services;
    CSceneDataInstall install;
    CMemorySurface backBuffer{800, 600, 800, PixelFormatId::R5G6B5};
    std::unique_ptr<CLevel> level;
    int time = 0;
};

TEST_F(SceneRunTest, AClickOnAZoneTakesThePlayerToTheNextSceneAtItsView) {
    install.Add("Hall.cub", GreyCube(64));

    LevelZoneData door;
    door.name = "door";
    // A square on the front face around the axis.
    door.corners = {-3, -3, 10, 3, -3, 10, 3, 3, 10, -3, 3, 10};
    door.targetDecor = "manor";
    door.targetScene = "library";
    door.targetView = "shelf";
    LevelViewData shelf;
    shelf.name = "shelf";
    CQuaternion turn;
    turn.FromAxisAngle(CVector3(0, 1, 0), kPi / 2);
    shelf.orientation = {turn.x, turn.y, turn.z, turn.w};
    shelf.fieldOfView = 60.0f * kPi / 180.0f;
    LevelZoneData back = door;
    back.name = "back";
    back.targetScene = "hall";
    back.targetView = "";

    LevelFile file;
    file.name = "manor";
    LevelDecor decor;
    decor.name = "manor";
    decor.scenes.push_back({"hall", "", 1.0f, {WarpItem("pano", "C:\\Hall.cub"), ZoneItem(door)}});
    decor.scenes.push_back({"library",
                            "library.scp",
                            0.5f,
                            {WarpItem("pano", "C:\\Hall.cub"), ViewItem(shelf), ZoneItem(back)}});
    file.decors.push_back(decor);
    install.Add("Manor.lvl", BuildLevel(file));
    std::string name;
    ASSERT_TRUE(CLevel::Load("C:\\Manor.lvl", name, level));
    ASSERT_EQ(name, "manor");

    services.pendingLink = true;
    services.linkDecor = "manor";
    services.linkScene = "hall";
    services.mouseX = 20;
    services.mouseY = 20;
    Frame(false, false);
    ASSERT_STREQ(level->GetCurSceneName(), "hall");
    // Straight ahead lies file face 4 (the mesh's front).
    EXPECT_NEAR(Red(backBuffer.At(400, 300)), 180, 8);

    // Over the zone the link cursor shows; a press sets the pending link.
    services.mouseX = 400;
    services.mouseY = 300;
    Frame(false, false);
    EXPECT_EQ(services.currentCursor, CZoneItem::kLinkCursor);
    EXPECT_FALSE(services.pendingLink);
    Frame(true, false);
    ASSERT_TRUE(services.pendingLink);
    EXPECT_EQ(services.linkScene, "library");
    EXPECT_EQ(services.linkView, "shelf");
    EXPECT_TRUE(services.CallsStartingWith("ZoneClicNotify").empty()) << "the hall has no script";

    // The next frame moves to the library, turned to the shelf: file face 3 (the mesh's right).
    services.calls.clear();
    Frame(true, true);
    ASSERT_STREQ(level->GetCurSceneName(), "library");
    CScene* library = level->GetCurScene();
    EXPECT_EQ(library->GetScriptId(), 0);
    EXPECT_EQ(services.CallsStartingWith("AddScript"), (std::vector<std::string>{"AddScript 0 library.scp"}));
    EXPECT_EQ(services.CallsStartingWith("Update 0"), (std::vector<std::string>{"Update 0 0"}));
    EXPECT_NEAR(Red(backBuffer.At(400, 300)), 140, 8);
    EXPECT_FLOAT_EQ(GetPanoramaCamera().m_fieldOfView, shelf.fieldOfView);
    CQuaternion shown;
    GetPanoramaCamera().m_node.GetOrientation(shown, SceneRoot());
    EXPECT_NEAR(std::abs(shown.y), std::abs(turn.y), 1e-5f);

    // The library's zone faces the front, now behind: the pointer is over nothing there.
    Frame(false, true);
    EXPECT_TRUE(services.CallsStartingWith("ZoneClicNotify").empty());
    // Turned back to it, the library's script hears the pointer enter and the click, and says no.
    const CQuaternion front(0, 0, 0, 1);
    const CVector3 origin(0, 0, 0);
    level->SetCurrentView(&front, &origin, shelf.fieldOfView);
    services.zoneClicResult = false;
    Frame(false, false);
    Frame(true, false);
    EXPECT_EQ(services.CallsStartingWith("ZoneClicNotify"),
              (std::vector<std::string>{"ZoneClicNotify 0 back 1 0", "ZoneClicNotify 0 back 1 1"}));
    EXPECT_FALSE(services.pendingLink);

    services.calls.clear();
    level->ExportCurrentView();
    ASSERT_EQ(services.calls.size(), 1u);
    EXPECT_EQ(
        services.calls[0].rfind("ExportCurrentViewToScript C:\\Manor.lvl manor manor library 0 0 0 1", 0), 0u)
        << services.calls[0];

    // Leaving the level removes the script and the items.
    services.calls.clear();
    EXPECT_TRUE(level->LeaveCurDecor());
    EXPECT_EQ(services.CallsStartingWith("RemoveScript"), (std::vector<std::string>{"RemoveScript 0"}));
    for (const auto& entry : library->GetItemRecords())
        EXPECT_EQ(entry->item, nullptr);
    EXPECT_EQ(install.OpenFiles(), 0u);
}

} // namespace
