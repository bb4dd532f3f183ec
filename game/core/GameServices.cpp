// The game's services to scripts, puzzles and pages: cursor, current place, message box, fades, mask
// and colour filter; the view restored from the script globals; the scene services' fades, pending
// link and frame-presented flag.
#include "game/core/GameServices.h"

#include <new>
#include <string>

#include "game/core/Game.h"
#include "game/core/GameSceneServices.h"
#include "game/script/ScriptManager.h"
#include "lua32/LuaApi.h"
#include "scene/effects/ColorFilter.h"
#include "scene/effects/Fader.h"
#include "scene/items/SpwItem.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Level.h"

namespace {

// The colour the mask's picture shows through.
constexpr std::uint32_t kMaskTransparentColour = 0xFFFF00FF;
constexpr std::uint32_t kOpaque = 0xFF000000;

} // namespace

void ImportCurrentViewFromScript() {
    CGame* game = GetGame();
    if (!game)
        return;
    std::string file;
    std::string level;
    std::string decor;
    std::string scene;
    // The names are copied into std::strings inside the block, because Lua 3.2 drops its hold on
    // the objects fetched in a block when the block ends, and the loading steps below still need
    // the text.
    lua_beginblock();
    GetScriptGlobalString("CurLevelFile", file);
    GetScriptGlobalString("CurLevel", level);
    GetScriptGlobalString("CurDecor", decor);
    GetScriptGlobalString("CurScene", scene);
    lua_endblock();
    // The scripts of the scene entered run in between; the camera is read after them.
    if (!game->LoadLevel(file.c_str()) || !game->SetStateLevel(level.c_str()) ||
        !game->SetCurDecor(decor.c_str()) || !game->SetCurScene(scene.c_str()))
        return;
    static constexpr const char* kQuaternion[4] = {"CurViewQuaternion0", "CurViewQuaternion1",
                                                   "CurViewQuaternion2", "CurViewQuaternion3"};
    static constexpr const char* kTranslation[3] = {"CurViewTranslation0", "CurViewTranslation1",
                                                    "CurViewTranslation2"};
    float q[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float t[3] = {0.0f, 0.0f, 0.0f};
    float fov = 0.0f;
    lua_beginblock();
    for (int i = 0; i < 4; ++i)
        GetScriptGlobalNumber(kQuaternion[i], q[i]);
    for (int i = 0; i < 3; ++i)
        GetScriptGlobalNumber(kTranslation[i], t[i]);
    GetScriptGlobalNumber("CurViewFOV", fov);
    lua_endblock();
    // The four parts go in by the order of the globals' numbers, so the export must write them in
    // the same order.
    game->SetCurCamera(CQuaternion(q[0], q[1], q[2], q[3]), CVector3(t[0], t[1], t[2]), fov);
}

void CGame::ShowCursor(bool show) {
    input.cursorVisible = show;
    // The cursor coming back is not a turn of the view.
    input.skipOnce = true;
    // Both kinds of item are switched off whether the cursor comes or goes. Only a shown cursor
    // asks for them back, through a flag that is left for later instead of reactivating them here.
    CZoneItem::SetActive(false);
    CSpwItem::SetActive(false);
    if (show)
        zonesReactivatePending = true;
}

CLevel* CGame::GetCurLevel() const {
    // The flag is tested before the iterator, and an iterator at the end must not be dereferenced.
    // The map entry keeps ownership of the level, so the pointer lasts no longer than that entry.
    return hasCurrentLevel && currentLevel != levels.end() ? currentLevel->second.get() : nullptr;
}

const char* CGame::GetCurLevelName() const {
    const CLevel* level = GetCurLevel();
    return level ? level->GetName().c_str() : nullptr;
}

const char* CGame::GetCurLevelFileName() const {
    const CLevel* level = GetCurLevel();
    return level ? level->GetFilePath().c_str() : nullptr;
}

// Null has two causes: no current level, or a level without a current decor, as after
// SetStateLevel alone or while a puzzle runs in the 640x480 mode.
const char* CGame::GetCurDecorName() const {
    const CLevel* level = GetCurLevel();
    return level ? level->GetCurDecorName() : nullptr;
}

const char* CGame::GetCurSceneName() const {
    const CLevel* level = GetCurLevel();
    return level ? level->GetCurSceneName() : nullptr;
}

CScene* CGame::GetCurScene() const {
    const CLevel* level = GetCurLevel();
    return level ? level->GetCurScene() : nullptr;
}

// An open box is replaced: DestroyMessageBox closes it without the NotifyScript call that
// AnswerMessageBox makes. On true the new box is held in messageBox; on false the member is null
// again.
bool CGame::MessageBox(int textStringId, bool ok, bool cancel, int scriptId) {
    DestroyMessageBox();
    messageBox = MakeGameMessageBox();
    if (!messageBox)
        return false;
    if (messageBox->Create("MsgBox", stringManager.GetString(textStringId), ok, cancel, scriptId))
        return true;
    // A box that could not be built would hold the game with nothing to press.
    DestroyMessageBox();
    return false;
}

void CGame::DestroyMessageBox() {
    if (!messageBox)
        return;
    // The box moves to a local before Close, so code reached from Close finds no current box and
    // cannot close this one twice. The local deletes it on return.
    std::unique_ptr<IGameMessageBox> box = std::move(messageBox);
    box->Close();
}

void CGame::AnswerMessageBox() {
    if (!messageBox)
        return;
    // The box leaves the game first: a box the script opens from its answer takes its place.
    std::unique_ptr<IGameMessageBox> answered = std::move(messageBox);
    answered->NotifyScript();
    answered->Close();
}

// Refuses, changing nothing, while guard frames remain, without a fader, or while a fade is
// already under way. A time of -1 stands for defaultFadeMs. The state is read again after Start
// because a disabled fader stays Idle, and the caller must then get false.
bool CGame::StartFade(int capture, int time, int skip) {
    if (fadeGuardFrames > 0 || !fader || fader->GetState() != CFader::Idle)
        return false;
    if (time == -1)
        time = defaultFadeMs;
    // The count is kept in eight bits, so skip has to lie between 0 and 255; 256 would be stored
    // as 0.
    flipSkipFrames = static_cast<std::uint8_t>(skip);
    fader->Start(time, capture != 0);
    return fader->GetState() != CFader::Idle;
}

void CGame::StartFadeToBlack(int scriptId, int time) {
    if (!fader)
        return;
    if (fadeGuardFrames <= 0 && fader->GetState() == CFader::Idle)
        fader->StartFadeToBlack(time == -1 ? defaultFadeMs : time, scriptId);
    else
        fader->NotifyEnd(scriptId);
}

bool CGame::SetTimeFade(int time) {
    // A refused time keeps the old default. It also keeps out -1, which StartFade and
    // StartFadeToBlack read as a request for the default itself.
    if (time < 1)
        return false;
    defaultFadeMs = time;
    return true;
}

bool CGame::SetStateFade(bool enabled) {
    if (fader)
        fader->SetEnabled(enabled);
    return true;
}

bool CGame::CreateMask(const char* file) {
    // The old mask goes first, so when the factory gives nothing the game is left without a mask,
    // not with the previous picture.
    DestroyMask();
    mask = MakeGameMask();
    if (!mask)
        return false;
    return mask->CreateImage("Mask", file, &window, 0, 0, kMaskTransparentColour);
}

void CGame::DestroyMask() {
    if (!mask)
        return;
    std::unique_ptr<IGameMask> old = std::move(mask);
    old->Destroy();
}

bool CGame::CreateColorFilter(std::uint32_t colour) {
    // The filter object is made once and tinted again by later calls, so changing the colour needs
    // no DestroyColorFilter first.
    if (!colorFilter) {
        try {
            colorFilter = std::make_unique<CColorFilter>();
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The top byte is forced to full whatever the caller passed: 0x000010 becomes 0xFF000010.
    const std::uint32_t tint = colour | kOpaque;
    return colorFilter->Create(&tint);
}

void CGame::DestroyColorFilter() {
    if (!colorFilter)
        return;
    std::unique_ptr<CColorFilter> old = std::move(colorFilter);
    old->Destroy();
}

// ---- Scene services of the frame loop ------------------------------------------------------------

bool CGameSceneServices::StartFade(int capture, int duration, int frames) {
    return m_game.StartFade(capture, duration, frames);
}

bool CGameSceneServices::SetFramePresented() {
    m_game.skipNextFlip = true;
    return true;
}

// Only records the link and raises the flag for the frame loop; the place does not change during
// the call. Null names become empty strings, since a std::string cannot be assigned a null
// pointer. A second call before the loop acts replaces the first link.
bool CGameSceneServices::SetPendingLink(const char* decor, const char* scene, const char* view) {
    m_game.pendingDecor = decor ? decor : "";
    m_game.pendingScene = scene ? scene : "";
    m_game.pendingView = view ? view : "";
    m_game.levelChangePending = true;
    return true;
}
