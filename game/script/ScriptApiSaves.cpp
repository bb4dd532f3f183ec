// Script functions of the saved games; each gives -1 while the game has no save manager.
#include <cstdint>
#include <string>

#include "game/core/Game.h"
#include "game/core/SaveManager.h"
#include "game/script/ScriptApi.h"
#include "game/script/ScriptFunctions.h"
#include "lua32/LuaApi.h"

namespace {

// The quick slot, and the title string id of a quick save.
constexpr std::uint32_t kQuickSlot = 0;
constexpr int kQuickTitle = 0;

// The game keeps ownership; the pointer is fetched anew by each function and is null when there is
// no manager.
CSaveManager* Saves() {
    return GetGame()->saveManager.get();
}

// The conversion wraps, so slot -1 reaches the save manager as 4294967295. No range is checked
// here.
std::uint32_t SlotArg() {
    return static_cast<std::uint32_t>(ScriptArgInt(1));
}

} // namespace

void ScriptSaveGameSav() {
    CSaveManager* saves = Saves();
    ScriptPushStatus(saves && saves->SaveGameSav(SlotArg(), ScriptArgInt(2)));
}

void ScriptRestaureGameSav() {
    CSaveManager* saves = Saves();
    ScriptPushStatus(saves && saves->RestaureGameSav(SlotArg()));
}

void ScriptSelectGameSav() {
    CSaveManager* saves = Saves();
    ScriptPushStatus(saves && saves->SelectGameSav(SlotArg()));
}

// Registers a global by name, with the type taken from its value at this moment. The script must
// therefore set the global to a number or a text first; nil or a table gives -1.
void ScriptAddVariableSav() {
    CSaveManager* saves = Saves();
    const char* name = ScriptArgString(1);
    if (!saves || !name) {
        ScriptPushStatus(false);
        return;
    }
    const std::string global = name;
    int type = 0;
    // The object from lua_getglobal belongs to this block, so only the plain type number is
    // carried out of it.
    lua_beginblock();
    switch (ScriptValueKindOf(lua_getglobal(global.c_str()))) {
    case ScriptValueKind::Number:
        type = CSaveManager::kTypeNumber;
        break;
    case ScriptValueKind::Text:
        type = CSaveManager::kTypeString;
        break;
    case ScriptValueKind::Other:
        break;
    }
    lua_endblock();
    // Type 0 means that the value was neither number nor text, and the save manager is then not
    // asked.
    ScriptPushStatus(type != 0 && saves->AddVariableSav(global.c_str(), type));
}

void ScriptUpdateGameSav() {
    CSaveManager* saves = Saves();
    ScriptPushStatus(saves && saves->UpdateGameSav());
}

void ScriptUpdateTextSav() {
    CSaveManager* saves = Saves();
    if (saves)
        saves->UpdateTextSav();
    ScriptPushStatus(saves != nullptr);
}

void ScriptGetTextSav() {
    CSaveManager* saves = Saves();
    if (!saves) {
        ScriptPushNumber(-1.0f);
        return;
    }
    // Success gives a text and failure the number -1, so a script tells them apart by type.
    const std::string text = saves->GetTextSav();
    ScriptPushString(text.c_str());
}

// The same path as SaveGameSav(0, 0): a quick save is an ordinary save in slot 0, and QuickLoadSav
// restores that slot.
void ScriptQuickSaveSav() {
    CSaveManager* saves = Saves();
    ScriptPushStatus(saves && saves->SaveGameSav(kQuickSlot, kQuickTitle));
}

void ScriptQuickLoadSav() {
    CSaveManager* saves = Saves();
    ScriptPushStatus(saves && saves->RestaureGameSav(kQuickSlot));
}
