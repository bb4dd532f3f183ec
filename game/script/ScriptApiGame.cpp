// Script functions of the game as a whole: quitting, random numbers, texts, puzzles, the message
// box, cursors and the mouse, the screen effects and the values kept in the ini file.
#include <cstdint>
#include <string>

#include "engine/platform/Point2D.h"
#include "game/core/Game.h"
#include "game/core/InputState.h"
#include "game/script/ScriptApi.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "host/CRuntime.h"
#include "scene/base/Page.h"

namespace {

// The largest value rand gives.
constexpr std::uint32_t kRandMax = 32767;
constexpr std::uint32_t kOpaque = 0xFF000000u;

// An opaque colour from three byte arguments starting at `first`.
std::uint32_t ColourArgs(int first) {
    return kOpaque + ScriptArgByte(first) * 65536u + ScriptArgByte(first + 1) * 256u +
           ScriptArgByte(first + 2);
}

} // namespace

void ScriptExitGame() {
    GetGame()->ExitGame();
}

void ScriptRandom() {
    // Unsigned 32-bit arithmetic as the game computes it: a negative n, or one above 131076,
    // wraps.
    const std::uint32_t n = static_cast<std::uint32_t>(ScriptArgInt(1));
    const std::uint32_t r = static_cast<std::uint32_t>(HostRand());
    ScriptPushNumber(static_cast<float>(n * r / kRandMax));
}

void ScriptGetString() {
    const std::uint32_t id = static_cast<std::uint32_t>(ScriptArgInt(1));
    ScriptPushString(GetGame()->stringManager.GetString(id));
}

void ScriptStartPuzzle() {
    GetGame()->StartPuzzle(ScriptArgString(1));
    ScriptPushStatus(true);
}

void ScriptMessageBox() {
    const std::int32_t scriptId = ScriptArgInt(1);
    const std::int32_t textId = ScriptArgInt(2);
    const bool ok = ScriptArgFlagOne(3);
    const bool cancel = ScriptArgFlagOne(4);
    if (scriptId == -1) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus(GetGame()->MessageBox(textId, ok, cancel, scriptId));
}

void ScriptAllocCursor() {
    ScriptPushStatus(GetGame()->AllocCursor(ScriptArgInt(1)));
}

void ScriptSetCursor() {
    const std::int32_t slot = ScriptArgInt(1);
    const char* file = ScriptArgString(2);
    if (!file) {
        ScriptPushStatus(false);
        return;
    }
    const std::string path = file;
    ScriptPushStatus(GetGame()->SetCursor(slot, path.c_str()));
}

void ScriptChangeCursor() {
    CGame* game = GetGame();
    const std::int32_t slot = ScriptArgInt(1);
    if (slot < 0 || slot >= game->cursorCount) {
        ScriptPushStatus(false);
        return;
    }
    game->currentCursor = slot;
    ScriptPushStatus(true);
}

void ScriptShowCursor() {
    GetGame()->ShowCursor(ScriptArgFlagOne(1));
    ScriptPushStatus(true);
}

void ScriptSetMousePos() {
    SetMousePosition(CPoint2D(ScriptArgInt(1), ScriptArgInt(2)));
    ScriptPushStatus(true);
}

void ScriptCenterMouse() {
    CGame* game = GetGame();
    SetMousePosition(CPoint2D(game->screenWidth >> 1, game->screenHeight >> 1));
    ScriptPushStatus(true);
}

void ScriptCreateMask() {
    const char* file = ScriptArgString(1);
    if (!file)
        return;
    const std::string path = file;
    GetGame()->CreateMask(path.c_str());
}

void ScriptDestroyMask() {
    GetGame()->DestroyMask();
}

void ScriptStartFadeToBlack() {
    CScript* script = ScriptArgScript(1);
    const std::int32_t time = ScriptArgInt(2);
    CPage* owner = script ? script->GetOwner() : nullptr;
    if (!owner || owner->GetScriptId() == -1) {
        ScriptPushStatus(false);
        return;
    }
    GetGame()->StartFadeToBlack(owner->GetScriptId(), time);
    ScriptPushStatus(true);
}

void ScriptSetStateFade() {
    GetGame()->SetStateFade(ScriptArgFlagOne(1));
    ScriptPushStatus(true);
}

void ScriptSetTimeFade() {
    const std::int32_t time = ScriptArgInt(1);
    ScriptPushStatus(time >= 1 && GetGame()->SetTimeFade(time));
}

void ScriptCreateColorFilter() {
    GetGame()->CreateColorFilter(ColourArgs(1));
}

void ScriptDestroyColorFilter() {
    GetGame()->DestroyColorFilter();
}

void ScriptGetMemoVar() {
    const char* key = ScriptArgString(1);
    std::string value;
    if (!key || !GetGame()->GetMemoVar(key, value)) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushString(value.c_str());
}

void ScriptSetMemoVar() {
    // A missing key or value would make the profile writer delete the whole section or the key:
    // both are refused.
    const char* key = ScriptArgString(1);
    const char* value = ScriptArgString(2);
    if (!key || !value) {
        ScriptPushStatus(false);
        return;
    }
    const std::string k = key;
    const std::string v = value;
    ScriptPushStatus(GetGame()->SetMemoVar(k.c_str(), v.c_str()));
}
