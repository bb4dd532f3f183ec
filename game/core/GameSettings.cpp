// The game's settings services: the values the scripts keep in the ini file, the registered sound
// managers and the three category volumes.
#include <cstring>
#include <string>

#include "engine/platform/DebugLog.h"
#include "game/core/Game.h"
#include "host/Profile.h"
#include "media/sound/SoundManager.h"

namespace {

constexpr const char* kSectionOption = "OPTION";
constexpr int kIniBufferSize = 260;
// The longest value a read gives back whole.
constexpr std::size_t kMaxMemoValue = kIniBufferSize - 1;

// A key that would change the file's structure: empty, holding '=' or ']', or starting a section or
// a comment.
bool IsSafeKey(const char* key) {
    if (!key || !*key)
        return false;
    if (key[0] == '[' || key[0] == ';')
        return false;
    return std::strpbrk(key, "=]\r\n") == nullptr;
}

} // namespace

bool CGame::GetMemoVar(const char* key, std::string& value) const {
    value.clear();
    // A null key would list the section's keys.
    if (!key)
        return false;
    char buffer[kIniBufferSize] = {};
    GetPrivateProfileStringA(kSectionOption, key, "", buffer, sizeof buffer, iniPath.c_str());
    value = buffer;
    return !value.empty();
}

bool CGame::SetMemoVar(const char* key, const char* value) {
    if (!IsSafeKey(key)) {
        std::string line = "Erreur ( CGame \\ SetMemoVar ) : Cle refusee : ";
        line += key ? key : "";
        DebugLogWrite(line.c_str());
        return false;
    }
    if (!value)
        return WritePrivateProfileStringA(kSectionOption, key, nullptr, iniPath.c_str()) != FALSE;
    std::string text(value, strnlen(value, kMaxMemoValue));
    return WritePrivateProfileStringA(kSectionOption, key, text.c_str(), iniPath.c_str()) != FALSE;
}

bool CGame::RegisterSoundManager(CSoundManager* manager) {
    if (manager)
        soundManagers.insert(manager);
    return true;
}

bool CGame::UnregisterSoundManager(CSoundManager* manager) {
    // The bar may still point at it as the sound manager of its question.
    if (interfaceBar)
        interfaceBar->ForgetSoundManager(manager);
    return soundManagers.erase(manager) != 0;
}

void CGame::SetVolumeSfx(float volume) {
    for (CSoundManager* manager : soundManagers)
        manager->SetSfxVolume(volume);
}

void CGame::SetVolumeVoice(float volume) {
    for (CSoundManager* manager : soundManagers)
        manager->SetVoiceVolume(volume);
}

void CGame::SetVolumeAmbient(float volume) {
    for (CSoundManager* manager : soundManagers)
        manager->SetAmbientVolume(volume);
}
