/*
 * Ties the names that scripts call to their C++ handlers and gives those handlers a common way to
 * read arguments and return results. A handler takes no C++ parameters and returns nothing: it
 * reads its arguments from Lua by position, counted from 1, and pushes its results in the order
 * the script receives them. RegisterScriptFunctions has to run before a script that uses these
 * names is executed. The readers do not raise errors, so an absent argument shows up as 0 or null
 * and the handler decides what that means.
 */
#include "game/script/ScriptFunctions.h"

#include "game/script/ScriptApi.h"
#include "host/FloatToInt.h"
#include "lua32/Value.h"

// The names are part of the script language and are matched with case, so renaming one breaks the
// scripts that call it. The array has a fixed size: an entry too many does not compile, but one
// too few leaves a null name and handler that would still be registered. Change
// kScriptFunctionCount together with the list.
const ScriptFunction kScriptFunctions[kScriptFunctionCount] = {
    {"ExitGame", ScriptExitGame},
    {"AllocCursor", ScriptAllocCursor},
    {"SetMousePos", ScriptSetMousePos},
    {"CenterMouse", ScriptCenterMouse},
    {"Log", DoNothing},
    {"SetPosPlayer", ScriptSetPosPlayer},
    {"SetSpeed", ScriptSetSpeed},
    {"SetCurCamera", ScriptSetCurCamera},
    {"GetCameraPosition", ScriptGetCameraPosition},
    {"GetCameraRotation", ScriptGetCameraRotation},
    {"GetCameraFOV", ScriptGetCameraFOV},
    {"Random", ScriptRandom},
    {"LockCamera", ScriptLockCamera},
    {"SetCameraView", ScriptSetCameraView},
    {"SetCameraScreen", ScriptSetCameraScreen},
    {"SetCameraDeadScreen", ScriptSetCameraDeadScreen},
    {"GetCurLevelName", ScriptGetCurLevelName},
    {"GetCurLevelFileName", ScriptGetCurLevelFileName},
    {"GetCurDecorName", ScriptGetCurDecorName},
    {"GetCurSceneName", ScriptGetCurSceneName},
    {"SaveWarpState", ScriptSaveWarpState},
    {"MessageBox", ScriptMessageBox},
    {"CreateMask", ScriptCreateMask},
    {"DestroyMask", ScriptDestroyMask},
    {"StartFadeToBlack", ScriptStartFadeToBlack},
    {"SetStateFade", ScriptSetStateFade},
    {"SetTimeFade", ScriptSetTimeFade},
    {"SetTimeSmoothView", ScriptSetTimeSmoothView},
    {"CreateColorFilter", ScriptCreateColorFilter},
    {"DestroyColorFilter", ScriptDestroyColorFilter},
    {"SetSpwFPS", ScriptSetSpwFPS},
    {"SetMemoVar", ScriptSetMemoVar},
    {"GetMemoVar", ScriptGetMemoVar},
    {"CreateSound", ScriptCreateSound},
    {"CreateStream", ScriptCreateStream},
    {"DestroySound", ScriptDestroySound},
    {"PlaySound", ScriptPlaySound},
    {"PlayFadeSound", ScriptPlayFadeSound},
    {"PauseSound", ScriptPauseSound},
    {"ResumeSound", ScriptResumeSound},
    {"StopSound", ScriptStopSound},
    {"StopFadeSound", ScriptStopFadeSound},
    {"SetVolumeSound", ScriptSetVolumeSound},
    {"GetVolumeSound", ScriptGetVolumeSound},
    {"SetPanningSound", ScriptSetPanningSound},
    {"GetPanningSound", ScriptGetPanningSound},
    {"SetVolumeSfx", ScriptSetVolumeSfx},
    {"GetVolumeSfx", ScriptGetVolumeSfx},
    {"SetVolumeVoice", ScriptSetVolumeVoice},
    {"GetVolumeVoice", ScriptGetVolumeVoice},
    {"SetVolumeAmbient", ScriptSetVolumeAmbient},
    {"GetVolumeAmbient", ScriptGetVolumeAmbient},
    {"SetCursor", ScriptSetCursor},
    {"ChangeCursor", ScriptChangeCursor},
    {"ShowCursor", ScriptShowCursor},
    {"LoadLevel", ScriptLoadLevel},
    {"SetStateLevel", ScriptSetStateLevel},
    {"DestroyLevel", ScriptDestroyLevel},
    {"DestroyAllLevel", ScriptDestroyAllLevel},
    {"StartVideo", ScriptStartVideo},
    {"StopAnimSprite", ScriptStopAnimSprite},
    {"PlayAnimSprite", ScriptPlayAnimSprite},
    {"PauseAnimSprite", ScriptPauseAnimSprite},
    {"CreateMenu", ScriptCreateMenu},
    {"DestroyMenu", ScriptDestroyMenu},
    {"GetMenuPtr", ScriptGetMenuPtr},
    {"ActivatePage", ScriptActivatePage},
    {"SetTxtTxtItem", ScriptSetTxtTxtItem},
    {"SetLinkTextLevel", ScriptSetLinkTextLevel},
    {"GetSliderLevel", ScriptGetSliderLevel},
    {"SetSliderLevel", ScriptSetSliderLevel},
    {"EnableItemMenu", ScriptEnableItemMenu},
    {"EnableItemGame", DoNothing},
    {"ShowItemMenu", ScriptShowItemMenu},
    {"ShowItemGame", DoNothing},
    {"SetLinkTxtItem", ScriptSetLinkTxtItem},
    {"ChangeScriptPage", ScriptChangeScriptPage},
    {"GetScriptPage", ScriptGetScriptPage},
    {"ChangeImageItem", ScriptChangeImageItem},
    {"ResumeSoundMenu", ScriptResumeSoundMenu},
    {"PauseSoundMenu", ScriptPauseSoundMenu},
    {"CreateDatabase", ScriptCreateDatabase},
    {"DestroyDatabase", ScriptDestroyDatabase},
    {"AddChapter", ScriptAddChapter},
    {"AddSubChapter", ScriptAddSubChapter},
    {"AddCard", ScriptAddCard},
    {"SetCurChapter", ScriptSetCurChapter},
    {"SetCurSubChapter", ScriptSetCurSubChapter},
    {"SetCard", ScriptSetCard},
    {"GetCard", ScriptGetCard},
    {"GetNextCard", ScriptGetNextCard},
    {"GetPrevCard", ScriptGetPrevCard},
    {"StartPuzzle", ScriptStartPuzzle},
    {"GetString", ScriptGetString},
    {"PlayDialog", ScriptPlayDialog},
    {"PlayQuestionDialog", ScriptPlayQuestionDialog},
    {"StopDialog", ScriptStopDialog},
    {"AddItemInterface", ScriptAddItemInterface},
    {"SupItemInterface", ScriptSupItemInterface},
    {"SetStateItemInterface", ScriptSetStateItemInterface},
    {"SetParentScriptInterface", ScriptSetParentScriptInterface},
    {"SetStateInterface", ScriptSetStateInterface},
    {"ResetItemInterface", ScriptResetItemInterface},
    {"ShiftLeftItemInterface", ScriptShiftLeftItemInterface},
    {"ShiftRightItemInterface", ScriptShiftRightItemInterface},
    {"SetBourseStateInterface", ScriptSetBourseStateInterface},
    {"SetBourseInterface", ScriptSetBourseInterface},
    {"GetBourseInterface", ScriptGetBourseInterface},
    {"LockInterface", ScriptLockInterface},
    {"SaveGameSav", ScriptSaveGameSav},
    {"RestaureGameSav", ScriptRestaureGameSav},
    {"SelectGameSav", ScriptSelectGameSav},
    {"UpdateGameSav", ScriptUpdateGameSav},
    {"AddVariableSav", ScriptAddVariableSav},
    {"UpdateTextSav", ScriptUpdateTextSav},
    {"GetTextSav", ScriptGetTextSav},
    {"QuickLoadSav", ScriptQuickLoadSav},
    {"QuickSaveSav", ScriptQuickSaveSav},
};

// The state has to be open before a global can be set in it. Each handler becomes an ordinary
// global function without upvalues, so a script that assigns to the same name replaces it.
void RegisterScriptFunctions() {
    lua_open();
    for (const ScriptFunction& function : kScriptFunctions) {
        lua_pushcclosure(function.handler, 0);
        lua_setglobal(function.name);
    }
}

// Pushes no result, so a script that uses the value of such a call gets nil and not a status.
void DoNothing() {}

// The script sees the same -1 that ScriptPushStatus gives for a failure.
void ScriptFunctionNotBuilt() {
    lua_pushnumber(-1);
}

// Lua gives 0 for an absent argument or one that is not a number, so a caller cannot tell these
// from a real 0. A text that reads as a number, such as '12', is converted.
float ScriptArgNumber(int n) {
    return lua_getnumber(lua_getparam(n));
}

// The conversion goes through FloatToInt32 because a plain cast of a float outside the integer
// range is undefined in C++.
std::int32_t ScriptArgInt(int n) {
    return FloatToInt32(ScriptArgNumber(n));
}

// Values wrap and are not clamped: 256 gives 0, 300 gives 44 and -1 gives 255.
std::uint8_t ScriptArgByte(int n) {
    return static_cast<std::uint8_t>(ScriptArgInt(n) & 0xFF);
}

// Only 1 counts as true; 2, 0.5, -1 and an absent argument are all false. Swapping this for
// ScriptArgFlagNonZero changes what existing scripts do.
bool ScriptArgFlagOne(int n) {
    return ScriptArgNumber(n) == 1.0f;
}

// Here 2, 0.5 and -1 are all true, and an absent argument is false because it reads as 0.
bool ScriptArgFlagNonZero(int n) {
    return ScriptArgNumber(n) != 0.0f;
}

// Gives null for an absent argument or one that is neither text nor number. Lua turns a number
// into text in place, so its tag changes: ask ScriptValueKindOf first if the difference matters.
// The text belongs to Lua, so copy it to keep it beyond the call.
const char* ScriptArgString(int n) {
    return lua_getstring(lua_getparam(n));
}

// The result is an untyped pointer, so the kind is what makes the caller's cast right: it must
// name the type under which the object was entered.
void* ScriptArgObject(int n, ScriptObjectKind kind) {
    return ScriptObjectFrom(lua_getparam(n), kind);
}

CScript* ScriptArgScript(int n) {
    return static_cast<CScript*>(ScriptArgObject(n, ScriptObjectKind::Script));
}

// Goes by the stored type and not by what could be converted: 12 is a Number, while '12' is Text.
// Nil, tables, functions and userdata are Other.
ScriptValueKind ScriptValueKindOf(lua_Object object) {
    switch (lua_tag(object)) {
    case lua32::kTagNumber:
        return ScriptValueKind::Number;
    case lua32::kTagString:
        return ScriptValueKind::Text;
    default:
        return ScriptValueKind::Other;
    }
}

void ScriptPushNumber(float value) {
    lua_pushnumber(value);
}

// Lua makes its own copy of the text, so the caller's buffer may go afterwards. A null pointer
// becomes nil.
void ScriptPushString(const char* text) {
    lua_pushstring(text);
}

// Success is 0 and failure -1. Both count as true in Lua, where only nil is false, so a script has
// to compare the number.
void ScriptPushStatus(bool ok) {
    lua_pushnumber(ok ? 0.0f : -1.0f);
}

// The address must be the one the object was entered under. Convert to that base class before
// calling, because the conversion to void* keeps whatever address it is given.
void ScriptPushObject(const void* object) {
    PushScriptObject(object);
}
