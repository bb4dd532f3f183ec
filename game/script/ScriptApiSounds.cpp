// Script functions of sounds: the named sounds of the calling script's owner, the category volumes
// of the whole game and the menu's sounds.
#include <cstdint>
#include <string>

#include "game/core/Game.h"
#include "game/script/ScriptApi.h"
#include "game/script/ScriptFunctions.h"
#include "game/script/ScriptManager.h"
#include "media/sound/SoundManager.h"
#include "scene/base/Page.h"

namespace {

// The data file every sound made by "CreateSound" is loaded from.
constexpr const char* kCreateSoundFile = "00.APC";
// Inclusive upper end shared by volumes, both ends of a fade and panning.
constexpr std::uint32_t kMaxLevel = 100;
// Also the lowest loop count accepted: -1 and 0 pass the checks below, -2 is refused.
constexpr int kEndlessLoops = -1;
// Categories: effects, voices, ambience and music.
constexpr std::int32_t kCategoryCount = 3;

// Range checks read the truncated integer as unsigned: a negative value is out of range.
bool InRange(std::int32_t value, std::uint32_t max) {
    // One comparison covers both ends: with a maximum of 100, 0 and 100 pass, 101 fails, and -1
    // fails because it becomes 4294967295.
    return static_cast<std::uint32_t>(value) <= max;
}

// The calling script's owner's sound manager and the sound's name (arguments 1 and 2); false when
// either is missing.
bool OwnerSound(CSoundManager** manager, std::string* name) {
    // Each link may be missing: the argument may name no script, the script may have no owner, the
    // owner no sound manager. *manager is written in every case, *name only on success.
    CScript* script = ScriptArgScript(1);
    CPage* owner = script ? script->GetOwner() : nullptr;
    *manager = owner ? owner->GetSoundManager() : nullptr;
    const char* text = ScriptArgString(2);
    if (!*manager || !text)
        return false;
    *name = text;
    // The name is now a copy, so the caller no longer depends on the script's text while the
    // manager works.
    return true;
}

// For calls that carry no sound name, where OwnerSound would fail on the missing argument 2.
CSoundManager* OwnerSoundManager() {
    CScript* script = ScriptArgScript(1);
    CPage* owner = script ? script->GetOwner() : nullptr;
    return owner ? owner->GetSoundManager() : nullptr;
}

using SoundAction = bool (CSoundManager::*)(const char*);

// Shared body of the functions that need nothing but a name. The action's bool becomes the
// script's status, so a new action must have the same signature.
void OnOwnerSound(SoundAction action) {
    CSoundManager* manager = nullptr;
    std::string name;
    if (!OwnerSound(&manager, &name)) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus((manager->*action)(name.c_str()));
}

using CategoryVolume = float (*)();

// The volume belongs to the whole category and not to the owner, yet it is given only to a script
// whose owner has a sound manager; others get -1.
void PushCategoryVolume(CategoryVolume volume) {
    if (!OwnerSoundManager()) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(volume());
}

using GameVolume = void (CGame::*)(float);

// The volume is argument 1 here, with no script before it, while the matching getters expect the
// script there: SetVolumeSfx(50), but GetVolumeSfx(this).
void SetGameVolume(GameVolume set) {
    const std::int32_t volume = ScriptArgInt(1);
    if (!InRange(volume, kMaxLevel)) {
        ScriptPushStatus(false);
        return;
    }
    (GetGame()->*set)(static_cast<float>(volume));
    ScriptPushStatus(true);
}

} // namespace

void ScriptCreateSound() {
    const std::int32_t autoRemove = ScriptArgInt(3);
    const std::int32_t category = ScriptArgInt(4);
    CSoundManager* manager = nullptr;
    std::string name;
    // The flag must be exactly 0 or 1 after truncation; 2 is refused instead of counting as true.
    if (!OwnerSound(&manager, &name) || !InRange(autoRemove, 1)) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus(manager->AddSound(name.c_str(), kCreateSoundFile, category, autoRemove == 1, true));
}

// Unlike CreateSound, the script names the file to play, and a missing one fails the call before
// the manager is asked.
void ScriptCreateStream() {
    const char* file = ScriptArgString(3);
    const std::int32_t autoRemove = ScriptArgInt(4);
    const std::int32_t index = ScriptArgInt(5);
    CSoundManager* manager = nullptr;
    std::string name;
    if (!OwnerSound(&manager, &name) || !file || !InRange(autoRemove, 1) ||
        !InRange(index, kCategoryCount - 1)) {
        ScriptPushStatus(false);
        return;
    }
    const std::string path = file;
    // Scripts count stream categories from 0 and the manager is given them from 1: 0, 1 and 2
    // become 1, 2 and 3, and 3 is refused above.
    ScriptPushStatus(manager->AddStream(name.c_str(), path.c_str(), index + 1, autoRemove == 1));
}

void ScriptDestroySound() {
    OnOwnerSound(&CSoundManager::RemoveSound);
}

void ScriptPlaySound() {
    const std::int32_t loops = ScriptArgInt(3);
    CSoundManager* manager = nullptr;
    std::string name;
    // Checked before the manager is called, so a bad loop count starts nothing.
    if (!OwnerSound(&manager, &name) || loops < kEndlessLoops) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus(manager->PlaySound(name.c_str(), loops));
}

void ScriptStopSound() {
    OnOwnerSound(&CSoundManager::StopSound);
}

void ScriptPauseSound() {
    OnOwnerSound(&CSoundManager::PauseSound);
}

void ScriptResumeSound() {
    OnOwnerSound(&CSoundManager::ResumeSound);
}

void ScriptPlayFadeSound() {
    const std::int32_t duration = ScriptArgInt(3);
    const std::int32_t from = ScriptArgInt(4);
    const std::int32_t to = ScriptArgInt(5);
    const std::int32_t loops = ScriptArgInt(6);
    CSoundManager* manager = nullptr;
    std::string name;
    if (!OwnerSound(&manager, &name) || !InRange(from, kMaxLevel) || !InRange(to, kMaxLevel) ||
        loops < kEndlessLoops) {
        ScriptPushStatus(false);
        return;
    }
    // The casts cannot change a value, since both levels have passed the range check and lie in 0
    // to 100. The duration goes to the manager as the script gave it.
    ScriptPushStatus(manager->PlayFade(name.c_str(), duration, static_cast<std::uint32_t>(from),
                                       static_cast<std::uint32_t>(to), loops));
}

// Takes the same arguments as PlayFadeSound up to the target level, but no loop count.
void ScriptStopFadeSound() {
    const std::int32_t duration = ScriptArgInt(3);
    const std::int32_t from = ScriptArgInt(4);
    const std::int32_t to = ScriptArgInt(5);
    CSoundManager* manager = nullptr;
    std::string name;
    if (!OwnerSound(&manager, &name) || !InRange(from, kMaxLevel) || !InRange(to, kMaxLevel)) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus(manager->StopFade(name.c_str(), duration, static_cast<std::uint32_t>(from),
                                       static_cast<std::uint32_t>(to)));
}

void ScriptSetVolumeSound() {
    const std::int32_t volume = ScriptArgInt(3);
    CSoundManager* manager = nullptr;
    std::string name;
    if (!OwnerSound(&manager, &name) || !InRange(volume, kMaxLevel)) {
        ScriptPushStatus(false);
        return;
    }
    // Safe to make unsigned only after the check above; without it -1 would arrive as a huge
    // volume.
    ScriptPushStatus(manager->SetVolume(name.c_str(), static_cast<std::uint32_t>(volume)));
}

void ScriptSetPanningSound() {
    const std::int32_t pan = ScriptArgInt(3);
    CSoundManager* manager = nullptr;
    std::string name;
    // Panning uses the scale of the volumes, 0 to 100, so a negative pan is refused rather than
    // taken as one side.
    if (!OwnerSound(&manager, &name) || !InRange(pan, kMaxLevel)) {
        ScriptPushStatus(false);
        return;
    }
    ScriptPushStatus(manager->SetPan(name.c_str(), pan));
}

void ScriptGetVolumeSound() {
    CSoundManager* manager = nullptr;
    std::string name;
    if (!OwnerSound(&manager, &name)) {
        // This -1 means a missing owner, manager or name argument. For a name the manager does not
        // know, the script gets whatever GetVolume answers.
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(static_cast<float>(manager->GetVolume(name.c_str())));
}

void ScriptGetPanningSound() {
    CSoundManager* manager = nullptr;
    std::string name;
    if (!OwnerSound(&manager, &name)) {
        ScriptPushNumber(-1.0f);
        return;
    }
    ScriptPushNumber(static_cast<float>(manager->GetPan(name.c_str())));
}

void ScriptSetVolumeSfx() {
    SetGameVolume(&CGame::SetVolumeSfx);
}

void ScriptSetVolumeVoice() {
    SetGameVolume(&CGame::SetVolumeVoice);
}

void ScriptSetVolumeAmbient() {
    SetGameVolume(&CGame::SetVolumeAmbient);
}

// Read from the sound manager class directly, whereas the setter goes through the game.
void ScriptGetVolumeSfx() {
    PushCategoryVolume(&CSoundManager::GetSfxVolume);
}

void ScriptGetVolumeVoice() {
    PushCategoryVolume(&CSoundManager::GetVoiceVolume);
}

void ScriptGetVolumeAmbient() {
    PushCategoryVolume(&CSoundManager::GetAmbientVolume);
}

void ScriptPauseSoundMenu() {
    IGameMenu* menu = GetGame()->GetMenuPtr();
    const char* name = ScriptArgString(1);
    if (!menu) {
        ScriptPushStatus(false);
        return;
    }
    // A missing name is passed to the menu as an empty text and does not fail the call, unlike the
    // sounds of an owner.
    const std::string sound = name ? name : "";
    menu->PauseSound(sound.c_str());
    // Says only that there was a menu to ask, not that a sound of this name was paused.
    ScriptPushStatus(true);
}

// Follows the same rules as PauseSoundMenu, so a script can hand both the same argument.
void ScriptResumeSoundMenu() {
    IGameMenu* menu = GetGame()->GetMenuPtr();
    const char* name = ScriptArgString(1);
    if (!menu) {
        ScriptPushStatus(false);
        return;
    }
    const std::string sound = name ? name : "";
    menu->ResumeSound(sound.c_str());
    ScriptPushStatus(true);
}
