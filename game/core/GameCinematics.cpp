// Cinematic requests.
#include "game/core/Game.h"
#include "scene/video/VideoPlayer.h"

bool CGame::StartVideo(const char*, int, int, int, int, const char*, const char*) {
    return false;
}

void CGame::StopVideo() {}
