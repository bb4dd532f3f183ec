// The level, view and camera functions against a game that runs whole frames headless, on a level
// written by our writer whose first scene has a script and a zone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "engine/input/InputDispatch.h"
#include "engine/math/Camera.h"
#include "engine/math/Quaternion.h"
#include "engine/math/SceneNode.h"
#include "engine/platform/Task.h"
#include "game/core/GameServices.h"
#include "game/core/InputState.h"
#include "game/core/testing/FrameTestSupport.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "game/script/testing/ScriptTestSupport.h"
#include "lua32/LuaApi.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Scene.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
#include "tools/level/LevelWriter.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A cube of six greys, one per face.
std::string Cube(int n) {
    CCubeFileWriter writer;
    writer.width = static_cast<std::uint16_t>(n);
    writer.height = static_cast<std::uint16_t>(n);
    for (int i = 0; i < CCubeFileWriter::kFaceCount; ++i) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * n * 3,
                                      static_cast<std::uint8_t>(30 * i + 40));
        writer.SetFace(i, EncodeJpeg(rgb.data(), n, n, 3));
    }
    return writer.Build();
}

CQuaternion Shown() {
    CQuaternion q;
    GetPanoramaCamera().m_node.GetOrientation(q, SceneRoot());
    return q;
}

// The gate's script counts the clicks on its zone and answers with the global `answer`; with the
// global `reload` set, a click first loads the gate's level again.
constexpr const char* kGateScript = R"(GATE = {}
function GATE.Initialize() GateClicks = 0 end
function GATE.ZoneClicNotify(zone, over, click)
  if click == 1 then
    GateClicks = GateClicks + 1
    if reload then LoadLevel('C:\\Keep.lvl') end
    return answer
  end
  return 1
end
)";

// Windowed: the window has the focus, and the mouse is read.
CGameSettings WindowedSettings() {
    CGameSettings settings = CFrameTestGame::Settings();
    settings.fullScreen = false;
    return settings;
}

class ScriptApiSceneTest : public ::testing::Test {
protected:
    ScriptApiSceneTest() : m_game(WindowedSettings()) {}

    void SetUp() override {
        m_game.Add("Keep.cub", Cube(64));
        m_game.Add("Gate.scp", kGateScript);
        LevelZoneData door;
        door.name = "door";
        door.corners = {-6, -6, 10, 6, -6, 10, 6, 6, 10, -6, 6, 10};
        door.targetDecor = "yard";
        door.targetScene = "court";
        door.targetView = "";
        LevelViewData north;
        north.name = "north";
        north.fieldOfView = 1.2f;
        LevelViewData east = north;
        east.name = "east";
        CQuaternion turn;
        turn.FromAxisAngle(CVector3(0, 1, 0), kPi / 2);
        east.orientation = {turn.x, turn.y, turn.z, turn.w};

        LevelFile file;
        file.name = "keep";
        LevelDecor decor;
        decor.name = "yard";
        decor.scenes.push_back(
            {"gate",
             "C:\\Gate.scp",
             1.0f,
             {WarpItem("pano", "C:\\Keep.cub"), ZoneItem(door), ViewItem(north), ViewItem(east)}});
        decor.scenes.push_back({"court", "", 1.0f, {WarpItem("pano", "C:\\Keep.cub"), ViewItem(east)}});
        file.decors.push_back(decor);
        m_game.Add("Keep.lvl", BuildLevel(file));
        m_print.Start();
    }
    void TearDown() override { m_print.Stop(); }

    std::string Line(const std::string& source) { return m_print.Line(source); }

    // Frames as the program runs them: the window task's input and messages, then the game's frame.
    void Steps(int count) {
        for (int i = 0; i < count; ++i) {
            DXDispatch(m_windowTask);
            m_game.Frame();
        }
    }

    // Into the gate, looking north, with the pointer in the middle and the view locked.
    void EnterGate() {
        ASSERT_EQ(Line("print(LoadLevel('C:\\\\Keep.lvl'), SetStateLevel('keep', 'yard', 'gate', 'north'))"),
                  "0\t0");
        ASSERT_TRUE(m_game->levelChangePending);
        EXPECT_EQ(m_game->pendingScene, "gate");
        Line("LockCamera(1)");
        SetMousePosition(CPoint2D(400, 300));
        Steps(8);
        ASSERT_STREQ(m_game->GetCurSceneName(), "gate");
    }

    // A click of the left button in the middle of the screen, and the frames that follow it.
    void Click() {
        m_game.Display().QueueMouseButton(0, true);
        Steps(1);
        Steps(1);
        m_game.Display().QueueMouseButton(0, false);
        Steps(4);
    }

    CFrameTestGame m_game;
    CTask m_windowTask;
    CScriptPrintCapture m_print;
};

TEST_F(ScriptApiSceneTest, TheCurrentPlaceAndItsCameraAsTheScriptsSeeThem) {
    EXPECT_EQ(Line("print(GetCurSceneName())"), "nil") << "before the first level";
    EnterGate();
    EXPECT_EQ(Line("print(GetCurLevelName(), GetCurLevelFileName(), GetCurDecorName(), GetCurSceneName())"),
              "keep\tC:\\Keep.lvl\tyard\tgate");
    // The scene's own this is a scene.
    EXPECT_EQ(Line("ok, fov = GetCameraFOV(GATE.this)  print(ok, fov)"), "0\t1.200000047683716");
    EXPECT_EQ(Line("ok, x, y, z, w = GetCameraRotation(GATE.this)  print(ok, x, y, z, w)"), "0\t0\t0\t0\t1");

    // The smooth flag is truncated first: 0.5 cuts at once, 1 moves smoothly.
    EXPECT_EQ(Line("print(SetCameraView('east', 0.5))"), "0");
    m_game.Frames(3);
    CScene* scene = m_game->GetCurScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_FALSE(scene->GetPanoramaItem()->IsSmoothMoving());
    EXPECT_NEAR(std::abs(Shown().y), std::sin(kPi / 4), 1e-5f);
    EXPECT_EQ(Line("print(SetCameraView('north', 1))"), "0");
    EXPECT_TRUE(scene->GetPanoramaItem()->IsSmoothMoving());
    EXPECT_EQ(Line("print(SetCameraView('nowhere', 0))"), "-1");
}

TEST_F(ScriptApiSceneTest, ASavedViewComesBackExactlyAfterALevelChange) {
    EnterGate();
    // An odd view, set through the pending camera.
    ASSERT_EQ(Line("print(SetCurCamera(GATE.this, 0, 0.2588190451, 0, 0.9659258263, 0, 0, 0, 1.1))"), "0");
    m_game.Frames(3);
    const CQuaternion saved = Shown();
    Line("SaveWarpState()");
    EXPECT_EQ(Line("print(CurLevelFile, CurLevel, CurDecor, CurScene)"), "C:\\Keep.lvl\tkeep\tyard\tgate");

    ASSERT_EQ(Line("print(SetStateLevel('keep', 'yard', 'court', 'east'))"), "0");
    m_game.Frames(3);
    ASSERT_STREQ(m_game->GetCurSceneName(), "court");

    ImportCurrentViewFromScript();
    m_game.Frames(3);
    ASSERT_STREQ(m_game->GetCurSceneName(), "gate");
    const CQuaternion back = Shown();
    EXPECT_EQ(back.x, saved.x);
    EXPECT_EQ(back.y, saved.y);
    EXPECT_EQ(back.z, saved.z);
    EXPECT_EQ(back.w, saved.w);
    EXPECT_EQ(GetPanoramaCamera().m_fieldOfView, 1.1f);
}

TEST_F(ScriptApiSceneTest, AZoneTakesItsOwnJumpOnlyWhenItsScriptLetsIt) {
    EnterGate();
    // Refused: the click reaches the script, the player stays at the gate.
    Line("answer = nil");
    Click();
    EXPECT_EQ(Line("print(GateClicks)"), "1");
    EXPECT_STREQ(m_game->GetCurSceneName(), "gate");
    // Let through: the zone leads to the court.
    Line("answer = 1");
    Click();
    EXPECT_STREQ(m_game->GetCurSceneName(), "court");
}

TEST_F(ScriptApiSceneTest, ALevelLoadedAgainUnderItsNameStaysCurrentAndTheZoneLeadsIntoIt) {
    EnterGate();
    const CLevel* old = m_game->GetCurLevel();
    // The gate's own script loads its level again from inside the click, then lets the zone jump.
    Line("answer = 1  reload = 1");
    Click();
    EXPECT_EQ(Line("print(GateClicks)"), "1");
    ASSERT_EQ(m_game->levels.size(), 1u);
    EXPECT_NE(m_game->GetCurLevel(), old);
    EXPECT_EQ(m_game->GetCurLevel(), m_game->levels.begin()->second.get());
    EXPECT_TRUE(m_game->retiredLevels.empty());
    EXPECT_EQ(Line("print(GetCurLevelName(), GetCurDecorName(), GetCurSceneName())"), "keep\tyard\tcourt");

    // Loaded again from outside a scene: the level stays current, with no place entered yet.
    EXPECT_EQ(Line("print(LoadLevel('C:\\\\Keep.lvl'), GetCurLevelName(), GetCurDecorName())"),
              "0\tkeep\tnil");
}

} // namespace
