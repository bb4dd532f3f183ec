// Script functions of the menu: making and deleting it, its userdata, its pages and their scripts.
#include <string>

#include "game/core/Game.h"
#include "game/core/GameUi.h"
#include "game/script/ScriptApi.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptObjects.h"

IGameMenu* ScriptArgMenu(int n) {
    IGameMenu* menu = GetGame()->GetMenuPtr();
    if (!menu)
        return nullptr;
    void* named = ScriptArgObject(n, ScriptObjectKind::Menu);
    return named == static_cast<CPage*>(menu) ? menu : nullptr;
}

void ScriptCreateMenu() {
    ScriptPushStatus(GetGame()->CreateMenu());
}

void ScriptDestroyMenu() {
    GetGame()->DestroyMenu();
    ScriptPushStatus(true);
}

void ScriptGetMenuPtr() {
    IGameMenu* menu = GetGame()->GetMenuPtr();
    if (!menu) {
        // A userdata still, one that names nothing: every menu function given it answers -1.
        lua_pushusertag(nullptr, 0);
        return;
    }
    ScriptPushObject(static_cast<CPage*>(menu));
}

void ScriptActivatePage() {
    IGameMenu* menu = ScriptArgMenu(1);
    const char* page = ScriptArgString(2);
    if (!menu || !page) {
        ScriptPushStatus(false);
        return;
    }
    // The page script that asks may be cleared by the call: the key is copied first.
    const std::string key = page;
    ScriptPushStatus(menu->ActivatePage(key.c_str()));
}

void ScriptGetScriptPage() {
    IGameMenu* menu = ScriptArgMenu(1);
    const char* page = ScriptArgString(2);
    if (!menu || !page) {
        ScriptPushNumber(-1.0f);
        return;
    }
    const std::string key = page;
    ScriptPushNumber(static_cast<float>(menu->GetPageScript(key.c_str())));
}
