// Level requests: loading, making current, queued changes and the deferred destruction.
#include "game/core/Game.h"
#include "scene/level/Level.h"

bool CGame::LoadLevel(const char*) {
    return false;
}

bool CGame::SetStateLevel(const char*) {
    return false;
}

bool CGame::SetCurDecor(const char*) {
    return false;
}

bool CGame::SetCurScene(const char*) {
    return false;
}

bool CGame::SetCameraView(const char*, bool) {
    return false;
}

bool CGame::SetCurCamera(const CQuaternion&, const CVector3&, float) {
    return false;
}

bool CGame::DestroyLevel(const char*) {
    return false;
}

bool CGame::DestroyAllLevel() {
    return false;
}

void CGame::DestroyPendingLevels() {
    if (levelToDestroy.empty()) {
        for (auto& [name, level] : levels) {
            if (level)
                level->DestroyDecors();
        }
        levels.clear();
        currentLevel = levels.end();
        hasCurrentLevel = false;
    } else {
        auto found = levels.find(levelToDestroy);
        if (found != levels.end()) {
            if (hasCurrentLevel && currentLevel == found) {
                hasCurrentLevel = false;
                currentLevel = levels.end();
            }
            if (found->second)
                found->second->DestroyDecors();
            levels.erase(found);
        }
    }
    levelDestroyPending = false;
}
