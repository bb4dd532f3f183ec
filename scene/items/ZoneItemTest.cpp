/*
 * Tests the zone item against fake scene services and the real panorama camera. The fixture aims
 * the camera at a square zone, Make builds the zone from the shared record, Frame sets the fake
 * mouse and runs one Update, and Heard returns the calls that Update caused. The tests cover
 * reading a record, creation, the mouse ray, the hit test, single frames from a table and longer
 * runs of frames. The zone switch and the panorama are class-wide, so the fixture resets them
 * around each test.
 */
#include "scene/items/ZoneItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "engine/math/Camera.h"
#include "engine/math/SceneNode.h"
#include "scene/base/LevelFileReader.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemRecord.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Scene.h"
#include "tools/level/LevelWriter.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class CZoneTestScene : public CScene {
public:
    void SetScriptIdForTest(int id) { m_scriptId = id; }
};

// The panorama camera over an 800 x 600 screen, looking along +z of the cube (identity), and a
// square zone of side 4 centred on that axis at z = 10.
class ZoneItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        CWarpItem::ResetPanorama();
        CZoneItem::SetActive(true);
        CCamera& camera = GetPanoramaCamera();
        const float centre[2] = {400.0f, 300.0f};
        camera.SetCenter(centre);
        const int clip[4] = {0, 599, 799, 0};
        camera.SetClipRect(clip);
        camera.SetFieldOfView(76.0f * kPi / 180.0f, 800, 600, 800, 600);
        camera.m_node.SetOrientation(SceneRoot(), CQuaternion(0.0f, 0.0f, 0.0f, 1.0f));

        rec.itemName = "door";
        rec.corners = {CVector3(-2, -2, 10), CVector3(2, -2, 10), CVector3(2, 2, 10), CVector3(-2, 2, 10)};
        rec.targetDecor = "manor";
        rec.targetScene = "hall";
        rec.targetView = "stairs";
        // Ten cursors make index 9, kLinkCursor, valid; a case that wants it missing lowers the
        // count to 9.
        services.cursorCount = 10;
    }
    void TearDown() override {
        CZoneItem::SetActive(true);
        CWarpItem::ResetPanorama();
    }

    // A zone of the record for the scene of script `scriptId`.
    std::unique_ptr<CZoneItem> Make(int scriptId) {
        // Creater reads the script id and the panorama once, so both are set before it runs.
        scene.SetScriptIdForTest(scriptId);
        scene.SetPanoramaItem(&warp);
        // The zone points into the fixture's rec, so a later change to rec.corners moves a zone
        // already made.
        return std::unique_ptr<CZoneItem>(CZoneItem::Creater(&rec, &scene));
    }

    // One frame: the left button now and before, the mouse over the zone's centre or outside it.
    void Frame(CZoneItem& zone, bool now, bool before, bool over) {
        services.buttonNow[CZoneItem::kLeftButton] = now;
        services.buttonBefore[CZoneItem::kLeftButton] = before;
        // (400, 300) is the camera centre, where the ray runs down the middle of the zone; (20,
        // 20) is near the upper left corner of the screen and misses it.
        services.mouseX = over ? 400 : 20;
        services.mouseY = over ? 300 : 20;
        zone.Update(time += 20);
    }

    // The zone notifications, links and cursor changes since the last call.
    std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        for (const std::string& call : services.calls) {
            // rfind with position 0 matches only at the start, so it works as a prefix test and
            // drops the other service calls.
            if (call.rfind("ZoneClicNotify", 0) == 0 || call.rfind("SetPendingLink", 0) == 0 ||
                call.rfind("SetCurrentCursor", 0) == 0)
                heard.push_back(call);
        }
        // Emptying the log makes the next call report only what came after this one.
        services.calls.clear();
        return heard;
    }

    CFakeSceneServices services;
    CZoneTestScene scene;
    CWarpItem warp;
    // Zones are locals of the tests, so they are gone before this record they point into.
    ZoneItemRecord rec;
    int time = 0;
};

TEST_F(ZoneItemTest, RecordReadsFromTheLevelFile) {
    CSceneDataInstall install;
    // The registry is global; a zone type left from another test would make the first Register
    // fail. The second call shows that a duplicate is refused.
    ResetItemTypeRegistry();
    ASSERT_TRUE(CZoneItem::Register());
    EXPECT_FALSE(CZoneItem::Register());
    EXPECT_EQ(ItemTypeRegistry().at("CZoneItem").recordSize, 112);

    LevelZoneData data;
    data.name = "door";
    // Twelve different values, x, y, z per corner, so a swapped or skipped one shows: corner 1's y
    // is entry 3 * 1 + 1 = 4, which holds 5.
    data.corners = {1, 2, 3, 4, 5, 6, 7, 8, 9, -10, -11, -12.5f};
    data.targetDecor = "manor";
    data.targetScene = "hall";
    data.targetView = "";
    CLevelBytes file;
    WriteItem(file, ZoneItem(data));
    // A marker behind the item: reading 99 back shows that the loader consumed exactly the item's
    // bytes.
    file.Int32(99);
    install.Add("zone.lvl", file.Bytes());
    int handle = 0;
    ASSERT_TRUE(install.files.Open(&handle, "C:\\zone.lvl", "rb"));

    CItemRecord entry;
    ASSERT_TRUE(CItem::LoadRecord(handle, &entry));
    std::int32_t next = 0;
    ReadLevelInt32(handle, next);
    EXPECT_EQ(next, 99);
    const auto* loaded = static_cast<const ZoneItemRecord*>(entry.typeRecord);
    EXPECT_EQ(loaded->itemName, "door");
    EXPECT_EQ(loaded->corners[0].x, 1.0f);
    EXPECT_EQ(loaded->corners[1].y, 5.0f);
    EXPECT_EQ(loaded->corners[3].x, -10.0f);
    EXPECT_EQ(loaded->corners[3].z, -12.5f);
    EXPECT_EQ(loaded->targetDecor, "manor");
    EXPECT_EQ(loaded->targetScene, "hall");
    EXPECT_EQ(loaded->targetView, "");
    install.files.Close(handle);
    entry.FreeTypeRecord();
    ResetItemTypeRegistry();
}

TEST_F(ZoneItemTest, CreaterNeedsThePanorama) {
    CSceneLogCapture log;
    scene.SetScriptIdForTest(4);
    // This comes before Make, which gives the scene its panorama and would hide the failure.
    EXPECT_EQ(CZoneItem::Creater(&rec, &scene), nullptr);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("Erreur ( CZoneItem \\ Creater )", 0), 0u);

    auto zone = Make(4);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetKind(), CItem::kKindNone);
    EXPECT_EQ(zone->GetName(), "door");
    EXPECT_EQ(zone->GetScriptId(), 4);
    EXPECT_FALSE(zone->GetNotify());
    EXPECT_EQ(zone->GetWarp(), &warp);
    // The zone points into the record.
    EXPECT_EQ(zone->GetCorners(), rec.corners.data());
    // These compare addresses, not texts, so a zone that copied its strings would fail.
    EXPECT_EQ(zone->GetTargetDecor(), rec.targetDecor.c_str());
    EXPECT_EQ(zone->GetTargetView(), rec.targetView.c_str());
    EXPECT_FALSE(zone->SetWarp(nullptr));
    EXPECT_EQ(zone->GetWarp(), &warp);

    zone->Destroy();
    EXPECT_EQ(zone->GetCorners(), nullptr);
    EXPECT_FALSE(zone->HitTest(400, 300));
}

TEST_F(ZoneItemTest, MouseRayThroughTheCamera) {
    const float centre[2] = {400.0f, 300.0f};
    CVector3 out;
    CZoneItem::MouseRay(centre, &out, true);
    EXPECT_NEAR(out.x, 0.0f, 1e-2f);
    EXPECT_NEAR(out.y, 0.0f, 1e-2f);
    // The camera isn't turned, so depth 1 / 0.0001 = 10000 lands on the cube's z axis; the coarse
    // ray gives 1 / 0.001 = 1000.
    EXPECT_NEAR(out.z, 10000.0f, 1.0f);
    CZoneItem::MouseRay(centre, &out, false);
    EXPECT_NEAR(out.z, 1000.0f, 0.1f);

    // Right of the centre and below it: +x and +y of the cube.
    const float lowerRight[2] = {600.0f, 450.0f};
    CZoneItem::MouseRay(lowerRight, &out, false);
    EXPECT_GT(out.x, 100.0f);
    EXPECT_GT(out.y, 100.0f);

    // Turned a quarter about y, the camera looks along +x of the cube.
    CQuaternion turn;
    turn.FromAxisAngle(CVector3(0, 1, 0), kPi / 2);
    GetPanoramaCamera().m_node.SetOrientation(SceneRoot(), turn);
    CZoneItem::MouseRay(centre, &out, true);
    EXPECT_NEAR(out.x, 10000.0f, 1.0f);
    EXPECT_NEAR(out.y, 0.0f, 1.0f);
    EXPECT_NEAR(out.z, 0.0f, 1.0f);
}

TEST_F(ZoneItemTest, HitTestCastsTheRayAtTheTwoTriangles) {
    auto zone = Make(-1);
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->HitTest(400, 300));
    EXPECT_FALSE(zone->HitTest(20, 20));
    EXPECT_FALSE(zone->HitTest(400, 100));

    // Seen from the back (the corners wound the other way) the zone is still hit.
    std::swap(rec.corners[1], rec.corners[3]);
    // The zone sees the swap through its pointer into rec, without being made again.
    EXPECT_TRUE(zone->HitTest(400, 300));

    // Not coplanar: corner 3 pulled back; both triangles still count, each on its own plane.
    rec.corners = {CVector3(-2, -2, 10), CVector3(2, -2, 10), CVector3(2, 2, 10), CVector3(-2, 2, 14)};
    // Upper right: triangle (0, 1, 2) only; lower left: triangle (2, 3, 0) only.
    EXPECT_TRUE(zone->HitTest(440, 260));
    // The shared edge runs from (-2, -2) to (2, 2), where x equals y. This point has x below y,
    // which is corner 3's side.
    EXPECT_TRUE(zone->HitTest(370, 330));

    // Turned away, the zone is behind the camera.
    CQuaternion turn;
    turn.FromAxisAngle(CVector3(0, 1, 0), kPi);
    GetPanoramaCamera().m_node.SetOrientation(SceneRoot(), turn);
    EXPECT_FALSE(zone->HitTest(400, 300));
    // The camera faces the zone again, so the next miss can come only from the disabled flag.
    GetPanoramaCamera().m_node.SetOrientation(SceneRoot(), CQuaternion(0, 0, 0, 1));

    zone->SetEnabled(false);
    EXPECT_FALSE(zone->HitTest(400, 300));
    zone->SetEnabled(true);
    CZoneItem bare;
    // A default item has no panorama, which HitTest checks before the corners.
    EXPECT_FALSE(bare.HitTest(400, 300));
}

TEST_F(ZoneItemTest, OneUpdateGivesTheNotificationsTheLinkAndTheCursor) {
    // One row per frame: the state before it, the input, and the exact calls and hover state
    // expected after. A notification reads script id, zone name, over, click.
    struct Case {
        const char* name;
        int script;
        bool hoveredBefore;
        bool now;
        bool before;
        bool over;
        bool active;
        bool cursorVisible;
        bool scriptAnswer;
        int cursorCount;
        std::vector<std::string> heard;
        bool hoveredAfter;
    };
    // The press cases differ in who decides: with a script its answer allows the link, and with -1
    // the link and the cursor follow at once. The refused press starts hovered to show that a
    // scripted click clears the state even then. With 9 cursors the count isn't above kLinkCursor,
    // so no cursor is set.
    const std::vector<Case> cases = {
        {"press, script says yes",
         3,
         false,
         true,
         false,
         true,
         true,
         true,
         true,
         10,
         {"ZoneClicNotify 3 door 1 1", "SetPendingLink manor hall stairs"},
         false},
        {"press, script says no",
         3,
         true,
         true,
         false,
         true,
         true,
         true,
         false,
         10,
         {"ZoneClicNotify 3 door 1 1"},
         false},
        {"press, no script",
         -1,
         false,
         true,
         false,
         true,
         true,
         true,
         true,
         10,
         {"SetPendingLink manor hall stairs", "SetCurrentCursor 9"},
         false},
        {"over, no script",
         -1,
         false,
         false,
         false,
         true,
         true,
         true,
         true,
         10,
         {"SetCurrentCursor 9"},
         true},
        {"over, no script, 9 cursors", -1, false, false, false, true, true, true, true, 9, {}, true},
        {"enter with the button held",
         3,
         false,
         true,
         true,
         true,
         true,
         true,
         true,
         10,
         {"ZoneClicNotify 3 door 1 0"},
         true},
        {"enter on release",
         3,
         false,
         false,
         true,
         true,
         true,
         true,
         true,
         10,
         {"ZoneClicNotify 3 door 1 0"},
         true},
        {"still over", 3, true, false, false, true, true, true, true, 10, {}, true},
        {"leave", 3, true, false, false, false, true, true, true, 10, {"ZoneClicNotify 3 door 0 0"}, false},
        {"leave, no script", -1, true, false, false, false, true, true, true, 10, {}, false},
        {"press outside", 3, false, true, false, false, true, true, true, 10, {}, false},
        {"zones off while over",
         3,
         true,
         true,
         false,
         true,
         false,
         true,
         true,
         10,
         {"ZoneClicNotify 3 door 0 0"},
         false},
        {"zones off, no script", -1, true, true, false, true, false, true, true, 10, {}, false},
        {"cursor hidden", 3, false, true, false, true, true, false, true, 10, {}, false},
        {"cursor hidden while over", 3, true, true, false, true, true, false, true, 10, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hover frame below needs the zones on and the cursor visible, and an earlier row may
        // have left either off.
        CZoneItem::SetActive(true);
        services.cursorVisible = true;
        services.cursorCount = c.cursorCount;
        services.zoneClicResult = c.scriptAnswer;
        auto zone = Make(c.script);
        ASSERT_NE(zone, nullptr);
        if (c.hoveredBefore)
            Frame(*zone, false, false, true);
        ASSERT_EQ(zone->IsHovered(), c.hoveredBefore);
        Heard();

        CZoneItem::SetActive(c.active);
        services.cursorVisible = c.cursorVisible;
        Frame(*zone, c.now, c.before, c.over);
        EXPECT_EQ(Heard(), c.heard);
        EXPECT_EQ(zone->IsHovered(), c.hoveredAfter);
    }
}

TEST_F(ZoneItemTest, SequencesOfFrames) {
    auto zone = Make(3);
    ASSERT_NE(zone, nullptr);

    // Holding the button over the zone clicks once; after the click the pointer enters again.
    Frame(*zone, true, false, true);
    // The press set m_hovered to false, so this held frame enters with 1 0; the two after it find
    // the zone hovered and send nothing.
    Frame(*zone, true, true, true);
    Frame(*zone, true, true, true);
    Frame(*zone, false, true, true);
    EXPECT_EQ(Heard(),
              (std::vector<std::string>{"ZoneClicNotify 3 door 1 1", "SetPendingLink manor hall stairs",
                                        "ZoneClicNotify 3 door 1 0"}));

    // Pressed outside and moved in with the button held: enter only.
    Frame(*zone, false, false, false);
    // The press is spent outside: on the next frame downBefore is already true, so moving in can't
    // click.
    Frame(*zone, true, false, false);
    Frame(*zone, true, true, true);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"ZoneClicNotify 3 door 0 0", "ZoneClicNotify 3 door 1 0"}));

    // Switching the zones off leaves once, then nothing; switched on again, the pointer enters.
    CZoneItem::SetActive(false);
    Frame(*zone, false, false, true);
    // A press while the zones are off returns before the hit test, and the leave was already sent.
    Frame(*zone, true, false, true);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"ZoneClicNotify 3 door 0 0"}));
    CZoneItem::SetActive(true);
    Frame(*zone, false, false, true);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"ZoneClicNotify 3 door 1 0"}));

    // Without a panorama the ray meets nothing.
    CZoneItem bare;
    // The corners and the script id are valid, so only the missing panorama can explain the
    // silence.
    ASSERT_TRUE(bare.Create("bare", rec.corners.data(), "a", "b", ""));
    bare.SetScriptId(3);
    Frame(bare, true, false, true);
    EXPECT_EQ(Heard(), (std::vector<std::string>{}));
}

} // namespace
