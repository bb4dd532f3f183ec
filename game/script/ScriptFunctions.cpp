#include "game/script/ScriptFunctions.h"

#include "host/FloatToInt.h"

// Each group of functions replaces ScriptFunctionNotBuilt with its handlers.
const ScriptFunction kScriptFunctions[kScriptFunctionCount] = {
    {"ExitGame", ScriptFunctionNotBuilt},
    {"AllocCursor", ScriptFunctionNotBuilt},
    {"SetMousePos", ScriptFunctionNotBuilt},
    {"CenterMouse", ScriptFunctionNotBuilt},
    {"Log", DoNothing},
    {"SetPosPlayer", ScriptFunctionNotBuilt},
    {"SetSpeed", ScriptFunctionNotBuilt},
    {"SetCurCamera", ScriptFunctionNotBuilt},
    {"GetCameraPosition", ScriptFunctionNotBuilt},
    {"GetCameraRotation", ScriptFunctionNotBuilt},
    {"GetCameraFOV", ScriptFunctionNotBuilt},
    {"Random", ScriptFunctionNotBuilt},
    {"LockCamera", ScriptFunctionNotBuilt},
    {"SetCameraView", ScriptFunctionNotBuilt},
    {"SetCameraScreen", ScriptFunctionNotBuilt},
    {"SetCameraDeadScreen", ScriptFunctionNotBuilt},
    {"GetCurLevelName", ScriptFunctionNotBuilt},
    {"GetCurLevelFileName", ScriptFunctionNotBuilt},
    {"GetCurDecorName", ScriptFunctionNotBuilt},
    {"GetCurSceneName", ScriptFunctionNotBuilt},
    {"SaveWarpState", ScriptFunctionNotBuilt},
    {"MessageBox", ScriptFunctionNotBuilt},
    {"CreateMask", ScriptFunctionNotBuilt},
    {"DestroyMask", ScriptFunctionNotBuilt},
    {"StartFadeToBlack", ScriptFunctionNotBuilt},
    {"SetStateFade", ScriptFunctionNotBuilt},
    {"SetTimeFade", ScriptFunctionNotBuilt},
    {"SetTimeSmoothView", ScriptFunctionNotBuilt},
    {"CreateColorFilter", ScriptFunctionNotBuilt},
    {"DestroyColorFilter", ScriptFunctionNotBuilt},
    {"SetSpwFPS", ScriptFunctionNotBuilt},
    {"SetMemoVar", ScriptFunctionNotBuilt},
    {"GetMemoVar", ScriptFunctionNotBuilt},
    {"CreateSound", ScriptFunctionNotBuilt},
    {"CreateStream", ScriptFunctionNotBuilt},
    {"DestroySound", ScriptFunctionNotBuilt},
    {"PlaySound", ScriptFunctionNotBuilt},
    {"PlayFadeSound", ScriptFunctionNotBuilt},
    {"PauseSound", ScriptFunctionNotBuilt},
    {"ResumeSound", ScriptFunctionNotBuilt},
    {"StopSound", ScriptFunctionNotBuilt},
    {"StopFadeSound", ScriptFunctionNotBuilt},
    {"SetVolumeSound", ScriptFunctionNotBuilt},
    {"GetVolumeSound", ScriptFunctionNotBuilt},
    {"SetPanningSound", ScriptFunctionNotBuilt},
    {"GetPanningSound", ScriptFunctionNotBuilt},
    {"SetVolumeSfx", ScriptFunctionNotBuilt},
    {"GetVolumeSfx", ScriptFunctionNotBuilt},
    {"SetVolumeVoice", ScriptFunctionNotBuilt},
    {"GetVolumeVoice", ScriptFunctionNotBuilt},
    {"SetVolumeAmbient", ScriptFunctionNotBuilt},
    {"GetVolumeAmbient", ScriptFunctionNotBuilt},
    {"SetCursor", ScriptFunctionNotBuilt},
    {"ChangeCursor", ScriptFunctionNotBuilt},
    {"ShowCursor", ScriptFunctionNotBuilt},
    {"LoadLevel", ScriptFunctionNotBuilt},
    {"SetStateLevel", ScriptFunctionNotBuilt},
    {"DestroyLevel", ScriptFunctionNotBuilt},
    {"DestroyAllLevel", ScriptFunctionNotBuilt},
    {"StartVideo", ScriptFunctionNotBuilt},
    {"StopAnimSprite", ScriptFunctionNotBuilt},
    {"PlayAnimSprite", ScriptFunctionNotBuilt},
    {"PauseAnimSprite", ScriptFunctionNotBuilt},
    {"CreateMenu", ScriptFunctionNotBuilt},
    {"DestroyMenu", ScriptFunctionNotBuilt},
    {"GetMenuPtr", ScriptFunctionNotBuilt},
    {"ActivatePage", ScriptFunctionNotBuilt},
    {"SetTxtTxtItem", ScriptFunctionNotBuilt},
    {"SetLinkTextLevel", ScriptFunctionNotBuilt},
    {"GetSliderLevel", ScriptFunctionNotBuilt},
    {"SetSliderLevel", ScriptFunctionNotBuilt},
    {"EnableItemMenu", ScriptFunctionNotBuilt},
    {"EnableItemGame", DoNothing},
    {"ShowItemMenu", ScriptFunctionNotBuilt},
    {"ShowItemGame", DoNothing},
    {"SetLinkTxtItem", ScriptFunctionNotBuilt},
    {"ChangeScriptPage", ScriptFunctionNotBuilt},
    {"GetScriptPage", ScriptFunctionNotBuilt},
    {"ChangeImageItem", ScriptFunctionNotBuilt},
    {"ResumeSoundMenu", ScriptFunctionNotBuilt},
    {"PauseSoundMenu", ScriptFunctionNotBuilt},
    {"CreateDatabase", ScriptFunctionNotBuilt},
    {"DestroyDatabase", ScriptFunctionNotBuilt},
    {"AddChapter", ScriptFunctionNotBuilt},
    {"AddSubChapter", ScriptFunctionNotBuilt},
    {"AddCard", ScriptFunctionNotBuilt},
    {"SetCurChapter", ScriptFunctionNotBuilt},
    {"SetCurSubChapter", ScriptFunctionNotBuilt},
    {"SetCard", ScriptFunctionNotBuilt},
    {"GetCard", ScriptFunctionNotBuilt},
    {"GetNextCard", ScriptFunctionNotBuilt},
    {"GetPrevCard", ScriptFunctionNotBuilt},
    {"StartPuzzle", ScriptFunctionNotBuilt},
    {"GetString", ScriptFunctionNotBuilt},
    {"PlayDialog", ScriptFunctionNotBuilt},
    {"PlayQuestionDialog", ScriptFunctionNotBuilt},
    {"StopDialog", ScriptFunctionNotBuilt},
    {"AddItemInterface", ScriptFunctionNotBuilt},
    {"SupItemInterface", ScriptFunctionNotBuilt},
    {"SetStateItemInterface", ScriptFunctionNotBuilt},
    {"SetParentScriptInterface", ScriptFunctionNotBuilt},
    {"SetStateInterface", ScriptFunctionNotBuilt},
    {"ResetItemInterface", ScriptFunctionNotBuilt},
    {"ShiftLeftItemInterface", ScriptFunctionNotBuilt},
    {"ShiftRightItemInterface", ScriptFunctionNotBuilt},
    {"SetBourseStateInterface", ScriptFunctionNotBuilt},
    {"SetBourseInterface", ScriptFunctionNotBuilt},
    {"GetBourseInterface", ScriptFunctionNotBuilt},
    {"LockInterface", ScriptFunctionNotBuilt},
    {"SaveGameSav", ScriptFunctionNotBuilt},
    {"RestaureGameSav", ScriptFunctionNotBuilt},
    {"SelectGameSav", ScriptFunctionNotBuilt},
    {"UpdateGameSav", ScriptFunctionNotBuilt},
    {"AddVariableSav", ScriptFunctionNotBuilt},
    {"UpdateTextSav", ScriptFunctionNotBuilt},
    {"GetTextSav", ScriptFunctionNotBuilt},
    {"QuickLoadSav", ScriptFunctionNotBuilt},
    {"QuickSaveSav", ScriptFunctionNotBuilt},
};

void RegisterScriptFunctions() {
    lua_open();
    for (const ScriptFunction& function : kScriptFunctions) {
        lua_pushcclosure(function.handler, 0);
        lua_setglobal(function.name);
    }
}

void DoNothing() {}

void ScriptFunctionNotBuilt() {
    lua_pushnumber(-1);
}

float ScriptArgNumber(int n) {
    return lua_getnumber(lua_getparam(n));
}

std::int32_t ScriptArgInt(int n) {
    return FloatToInt32(ScriptArgNumber(n));
}

std::uint8_t ScriptArgByte(int n) {
    return static_cast<std::uint8_t>(ScriptArgInt(n) & 0xFF);
}

bool ScriptArgFlagOne(int n) {
    return ScriptArgNumber(n) == 1.0f;
}

bool ScriptArgFlagNonZero(int n) {
    return ScriptArgNumber(n) != 0.0f;
}

const char* ScriptArgString(int n) {
    return lua_getstring(lua_getparam(n));
}

void* ScriptArgObject(int n, ScriptObjectKind kind) {
    return ScriptObjectFrom(lua_getparam(n), kind);
}

CScript* ScriptArgScript(int n) {
    return static_cast<CScript*>(ScriptArgObject(n, ScriptObjectKind::Script));
}

void ScriptPushNumber(float value) {
    lua_pushnumber(value);
}

void ScriptPushString(const char* text) {
    lua_pushstring(text);
}

void ScriptPushStatus(bool ok) {
    lua_pushnumber(ok ? 0.0f : -1.0f);
}

void ScriptPushObject(const void* object) {
    PushScriptObject(object);
}
