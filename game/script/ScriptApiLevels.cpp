// Script functions of levels, views, the panorama camera, face animations and cinematics.
#include <cstring>
#include <string>

#include "engine/math/Camera.h"
#include "engine/math/Quaternion.h"
#include "engine/math/SceneNode.h"
#include "engine/math/Vector3.h"
#include "game/core/Game.h"
#include "game/script/ScriptApi.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "lua32/LuaApi.h"
#include "scene/items/SpwItem.h"
#include "scene/items/WarpItem.h"
#include "scene/level/Scene.h"

namespace {

// Item and animation names are copied into buffers of this size by the scene.
constexpr std::size_t kAnimNameBuffer = 256;

// Lets an omitted argument be built into a std::string, which may not be constructed from a null
// pointer.
const char* TextOrEmpty(const char* text) {
    return text ? text : "";
}

// The view of a scene's panorama; the identity at the origin and no field of view without one.
struct CameraView {
    CVector3 position{0.0f, 0.0f, 0.0f};
    CQuaternion orientation{0.0f, 0.0f, 0.0f, 1.0f};
    float fov = 0.0f;
};

// The scene decides only whether there is a view. The numbers come from the one panorama camera,
// whichever scene is passed, and are taken relative to SceneRoot().
CameraView ViewOf(const CScene* scene) {
    CameraView view;
    if (!scene || !scene->GetPanoramaItem())
        return view;
    CCamera& camera = GetPanoramaCamera();
    camera.m_node.GetPosition(view.position, SceneRoot());
    camera.m_node.GetOrientation(view.orientation, SceneRoot());
    view.fov = camera.m_fieldOfView;
    return view;
}

// The scene the camera functions look at: the calling script's owner when the first argument is a
// userdata, else the current scene. False when the userdata names no script, or a script whose
// owner is not a scene (a menu page's script must not pass its `this`).
bool CameraScene(const CScene** scene) {
    // The type is tested before the script is looked up, so a userdata that names no script fails
    // here instead of quietly falling back to the current scene.
    if (lua_isuserdata(lua_getparam(1))) {
        CScript* script = ScriptArgScript(1);
        if (!script)
            return false;
        *scene = dynamic_cast<const CScene*>(script->GetOwner());
        return *scene != nullptr;
    }
    *scene = GetGame()->GetCurScene();
    // True even when the game has no current scene: *scene is then null, ViewOf gives its
    // defaults, and GetCameraFOV for example answers 0 and 0 rather than -1.
    return true;
}

// The page that owns the calling script (argument 1); null without one.
CPage* OwnerPage() {
    CScript* script = ScriptArgScript(1);
    return script ? script->GetOwner() : nullptr;
}

// The strict comparison leaves room for the terminating zero: a name of 255 characters passes, one
// of 256 is refused.
bool AnimNameFits(const char* name) {
    return name && std::strlen(name) < kAnimNameBuffer;
}

// A null value still writes the global, as nil, so that a text stored by an earlier call does not
// linger. lua_setglobal takes the value just pushed, hence the push comes first.
void SetTextGlobal(const char* name, const char* value) {
    if (value)
        lua_pushstring(value);
    else
        lua_pushnil();
    lua_setglobal(name);
}

void SetNumberGlobal(const char* name, float value) {
    lua_pushnumber(value);
    lua_setglobal(name);
}

// Script arguments count from 1 and the array from 0, so arguments 1 to 4 land in rect[0] to
// rect[3] in the order given.
void ReadRect(std::int32_t rect[4]) {
    for (int i = 0; i < 4; ++i)
        rect[i] = ScriptArgInt(i + 1);
}

} // namespace

void ScriptLoadLevel() {
    const char* file = ScriptArgString(1);
    ScriptPushStatus(file && GetGame()->LoadLevel(file));
}

// Switches the level at once but only notes the place within it. SetStateLevel('keep', 'yard',
// 'gate', 'north') leaves "yard", "gate" and "north" pending, and a later frame enters the scene.
void ScriptSetStateLevel() {
    CGame* game = GetGame();
    const char* level = TextOrEmpty(ScriptArgString(1));
    // Copied before anything runs: the texts belong to the script state.
    std::string decor = TextOrEmpty(ScriptArgString(2));
    std::string scene = TextOrEmpty(ScriptArgString(3));
    std::string view = TextOrEmpty(ScriptArgString(4));
    // The pending fields are written only after the game accepts the level, so a refused one
    // leaves an earlier pending change as it was.
    if (!game->SetStateLevel(level)) {
        ScriptPushStatus(false);
        return;
    }
    game->pendingDecor = decor;
    game->pendingScene = scene;
    game->pendingView = view;
    game->levelChangePending = true;
    ScriptPushStatus(true);
}

void ScriptDestroyLevel() {
    // Any other argument ends the call with no result at all, not even -1, so a script that tests
    // the answer sees nil.
    if (!lua_isstring(lua_getparam(1)))
        return;
    ScriptPushStatus(GetGame()->DestroyLevel(ScriptArgString(1)));
}

void ScriptDestroyAllLevel() {
    ScriptPushStatus(GetGame()->DestroyAllLevel());
}

void ScriptGetCurLevelName() {
    ScriptPushString(GetGame()->GetCurLevelName());
}

void ScriptGetCurLevelFileName() {
    ScriptPushString(GetGame()->GetCurLevelFileName());
}

void ScriptGetCurDecorName() {
    ScriptPushString(GetGame()->GetCurDecorName());
}

// Before the first level is entered the script gets nil here, not an empty text.
void ScriptGetCurSceneName() {
    ScriptPushString(GetGame()->GetCurSceneName());
}

void ScriptSetCameraView() {
    const char* view = ScriptArgString(1);
    // The argument is truncated to an integer before the test: 0.5 becomes 0 and cuts to the view
    // at once, 1 moves there smoothly.
    const bool smooth = ScriptArgInt(2) != 0;
    if (!view || !*view) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus(GetGame()->SetCameraView(view, smooth));
}

void ScriptSetCurCamera() {
    // The script is needed but not used further, and its owner need not be a scene, unlike in the
    // functions that read the camera.
    if (!ScriptArgScript(1)) {
        ScriptPushStatus(false);
        return;
    }
    // The order is x, y, z, w, with w last as in CameraView's identity. Arguments 0, 0.2588, 0,
    // 0.9659 are a turn of 30 degrees about the y axis, being the sine and cosine of 15.
    const CQuaternion q(ScriptArgNumber(2), ScriptArgNumber(3), ScriptArgNumber(4), ScriptArgNumber(5));
    const CVector3 t(ScriptArgNumber(6), ScriptArgNumber(7), ScriptArgNumber(8));
    GetGame()->SetCurCamera(q, t, ScriptArgNumber(9));
    ScriptPushStatus(true);
}

void ScriptGetCameraPosition() {
    const CScene* scene = nullptr;
    if (!CameraScene(&scene)) {
        ScriptPushStatus(false);
        return;
    }
    const CameraView view = ViewOf(scene);
    // Success gives four results, the status 0 and then x, y, z, while failure gives the single
    // -1. A script must check the first value before it uses the others.
    ScriptPushNumber(0.0f);
    ScriptPushNumber(view.position.x);
    ScriptPushNumber(view.position.y);
    ScriptPushNumber(view.position.z);
}

void ScriptGetCameraRotation() {
    const CScene* scene = nullptr;
    if (!CameraScene(&scene)) {
        ScriptPushStatus(false);
        return;
    }
    const CameraView view = ViewOf(scene);
    // The status precedes the quaternion, so an unturned camera answers 0, 0, 0, 0, 1: the status,
    // then x, y, z and w.
    ScriptPushNumber(0.0f);
    ScriptPushNumber(view.orientation.x);
    ScriptPushNumber(view.orientation.y);
    ScriptPushNumber(view.orientation.z);
    ScriptPushNumber(view.orientation.w);
}

void ScriptGetCameraFOV() {
    const CScene* scene = nullptr;
    if (!CameraScene(&scene)) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushNumber(0.0f);
    // The value keeps float precision: a view of 1.2 prints in a script as 1.200000047683716.
    ScriptPushNumber(ViewOf(scene).fov);
}

// Leaves the current place and view in Lua globals, where they outlast a level change.
// ImportCurrentViewFromScript brings them back, so the global names are a contract and cannot be
// changed here alone.
void ScriptSaveWarpState() {
    CGame* game = GetGame();
    const CameraView view = ViewOf(game->GetCurScene());
    // Paired with lua_endblock below; a return added between the two would leave the block open.
    lua_beginblock();
    SetTextGlobal("CurLevelFile", game->GetCurLevelFileName());
    SetTextGlobal("CurLevel", game->GetCurLevelName());
    SetTextGlobal("CurDecor", game->GetCurDecorName());
    SetTextGlobal("CurScene", game->GetCurSceneName());
    // The suffixes 0 to 3 stand for x, y, z, w. Floats are stored unrounded, so the restored
    // orientation equals the saved one exactly.
    SetNumberGlobal("CurViewQuaternion0", view.orientation.x);
    SetNumberGlobal("CurViewQuaternion1", view.orientation.y);
    SetNumberGlobal("CurViewQuaternion2", view.orientation.z);
    SetNumberGlobal("CurViewQuaternion3", view.orientation.w);
    SetNumberGlobal("CurViewTranslation0", view.position.x);
    SetNumberGlobal("CurViewTranslation1", view.position.y);
    SetNumberGlobal("CurViewTranslation2", view.position.z);
    SetNumberGlobal("CurViewFOV", view.fov);
    lua_endblock();
}

void ScriptSetPosPlayer() {
    CWarpItem::SetPosPlayer(ScriptArgNumber(1), ScriptArgNumber(2));
}

void ScriptSetSpeed() {
    CWarpItem::SetSpeed(ScriptArgNumber(1));
}

void ScriptLockCamera() {
    CWarpItem::LockCamera(ScriptArgFlagOne(1));
}

void ScriptSetCameraScreen() {
    std::int32_t rect[4];
    ReadRect(rect);
    // The array ends with this function, so the callee has to use or copy the four numbers during
    // the call.
    CWarpItem::SetCameraScreen(rect);
}

void ScriptSetCameraDeadScreen() {
    std::int32_t rect[4];
    ReadRect(rect);
    CWarpItem::SetCameraDeadScreen(rect);
}

void ScriptSetTimeSmoothView() {
    ScriptPushStatus(CWarpItem::SetTimeSmoothView(ScriptArgInt(1)));
}

void ScriptPlayAnimSprite() {
    CPage* owner = OwnerPage();
    const char* item = ScriptArgString(2);
    const char* animation = ScriptArgString(3);
    if (!owner || !AnimNameFits(item) || !AnimNameFits(animation)) {
        ScriptPushStatus(false);
        return;
    }
    // The frame is taken only from a number: a text, even one that reads as a number, plays from
    // the animation's default.
    const int frame = ScriptValueKindOf(lua_getparam(4)) == ScriptValueKind::Number ? ScriptArgInt(4) : -1;
    // The texts belong to the script state, so the owner is given copies that last for the whole
    // call.
    const std::string itemName = item;
    const std::string animationName = animation;
    ScriptPushStatus(owner->PlayAnimSprite(itemName.c_str(), animationName.c_str(), frame));
}

void ScriptStopAnimSprite() {
    CPage* owner = OwnerPage();
    const char* item = ScriptArgString(2);
    if (!owner || !AnimNameFits(item)) {
        ScriptPushNumber(-1.0f);
        return;
    }
    const std::string itemName = item;
    // The owner's own number is passed on instead of a 0 or -1 status; the -1 above stands for a
    // missing owner or an unfit name.
    ScriptPushNumber(static_cast<float>(owner->StopAnimSprite(itemName.c_str())));
}

void ScriptPauseAnimSprite() {
    CPage* owner = OwnerPage();
    const char* item = ScriptArgString(2);
    const bool pause = ScriptArgFlagNonZero(3);
    if (!owner || !AnimNameFits(item)) {
        ScriptPushStatus(false);
        return;
    }
    const std::string itemName = item;
    ScriptPushStatus(owner->PauseAnimSprite(itemName.c_str(), pause));
}

void ScriptSetSpwFPS() {
    CSpwItem::SetFPS(ScriptArgInt(1));
}

void ScriptStartVideo() {
    const char* name = ScriptArgString(1);
    if (!name) {
        ScriptPushStatus(false);
        return;
    }
    const std::string file = name;
    // Subtitles and timing may be omitted and are then passed as empty texts; only a missing video
    // name fails the call.
    const std::string subtitles = TextOrEmpty(ScriptArgString(2));
    const std::string timing = TextOrEmpty(ScriptArgString(3));
    // The pointers are good only until this function returns, so whatever the game keeps for the
    // playing video must be copied inside StartVideo.
    ScriptPushStatus(GetGame()->StartVideo(file.c_str(), -1, -1, -1, -1, subtitles.c_str(), timing.c_str()));
}
