// Level requests: loading a level file, making a level current, the decor, scene and camera changes,
// and the deferred destruction of levels.
//
// A level is never freed while its own code may be running: one replaced by a new load, or released
// by the disc prompt from inside a file open, is set aside and freed at the start of the next frame.
#include <string>
#include <utility>

#include "game/core/Game.h"
#include "scene/effects/Fader.h"
#include "scene/level/Level.h"

namespace {

void FreeLevel(std::unique_ptr<CLevel> level) {
    if (level)
        level->DestroyDecors();
}

} // namespace

bool CGame::LoadLevel(const char* file) {
    if (!file)
        return false;
    std::string name;
    std::unique_ptr<CLevel> level;
    if (!CLevel::Load(file, name, level) || !level)
        return false;
    auto found = levels.find(name);
    if (found == levels.end()) {
        levels.emplace(name, std::move(level));
        return true;
    }
    // The level of that name is replaced. It may be the one whose script asks for the load, so it
    // is only set aside here. The entry stays, and with it the current level when it was this one:
    // the new level is current, with no decor entered yet.
    retiredLevels.push_back(std::move(found->second));
    found->second = std::move(level);
    return true;
}

bool CGame::SetStateLevel(const char* name) {
    if (!name)
        return false;
    auto found = levels.find(name);
    if (found == levels.end())
        return false;
    currentLevel = found;
    hasCurrentLevel = true;
    return true;
}

bool CGame::SetCurDecor(const char* name) {
    CLevel* level = GetCurLevel();
    return level && level->SetCurDecor(name);
}

bool CGame::SetCurScene(const char* name) {
    CLevel* level = GetCurLevel();
    return level && level->SetCurScene(name);
}

bool CGame::SetCameraView(const char* view, bool smooth) {
    if (!smooth && fader && fader->GetState() == CFader::Idle)
        StartFade(0, -1, 0);
    CLevel* level = GetCurLevel();
    return level && level->SetCameraView(view, smooth);
}

bool CGame::SetCurCamera(const CQuaternion& orientation, const CVector3& position, float fov) {
    pendingOrientation = orientation;
    pendingPosition = position;
    pendingFov = fov;
    cameraPending = true;
    return true;
}

bool CGame::DestroyLevel(const char* name) {
    if (!name || levels.find(name) == levels.end())
        return false;
    levelToDestroy = name;
    levelDestroyPending = true;
    return true;
}

bool CGame::DestroyAllLevel() {
    levelToDestroy.clear();
    levelDestroyPending = true;
    return true;
}

void CGame::DestroyPendingLevels() {
    // The levels leave the map before they are destroyed: their scripts' UnInitialize may ask for
    // levels again.
    if (levelToDestroy.empty()) {
        std::map<std::string, std::unique_ptr<CLevel>> doomed;
        doomed.swap(levels);
        currentLevel = levels.end();
        hasCurrentLevel = false;
        for (auto& [name, level] : doomed)
            FreeLevel(std::move(level));
        if (!discPromptActive)
            FreeRetiredLevels();
    } else {
        auto found = levels.find(levelToDestroy);
        if (found != levels.end()) {
            if (hasCurrentLevel && currentLevel == found) {
                hasCurrentLevel = false;
                currentLevel = levels.end();
            }
            std::unique_ptr<CLevel> level = std::move(found->second);
            levels.erase(found);
            FreeLevel(std::move(level));
        }
    }
    levelDestroyPending = false;
}

void CGame::RetireAllLevels() {
    for (auto& [name, level] : levels)
        retiredLevels.push_back(std::move(level));
    levels.clear();
    currentLevel = levels.end();
    hasCurrentLevel = false;
    levelDestroyPending = false;
}

void CGame::FreeRetiredLevels() {
    while (!retiredLevels.empty()) {
        std::unique_ptr<CLevel> level = std::move(retiredLevels.back());
        retiredLevels.pop_back();
        FreeLevel(std::move(level));
    }
}
