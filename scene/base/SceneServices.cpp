/*
 * Keeps one pointer for each service and gives out the installed object, or a default with the
 * base class's do-nothing calls while the pointer is null.
 */
#include "scene/base/SceneServices.h"

namespace {

ISceneGame gDefaultGame;
ISceneScripts gDefaultScripts;
ISceneInterface gDefaultInterface;

ISceneGame* gGame = nullptr;
ISceneScripts* gScripts = nullptr;
ISceneInterface* gInterface = nullptr;

} // namespace

ISceneGame& SceneGame() {
    // Chosen anew on each call; a stored reference would miss a later SetSceneGame.
    return gGame ? *gGame : gDefaultGame;
}

ISceneScripts& SceneScripts() {
    return gScripts ? *gScripts : gDefaultScripts;
}

ISceneInterface& SceneInterface() {
    return gInterface ? *gInterface : gDefaultInterface;
}

void SetSceneGame(ISceneGame* game) {
    gGame = game;
}

void SetSceneScripts(ISceneScripts* scripts) {
    gScripts = scripts;
}

void SetSceneInterface(ISceneInterface* ui) {
    gInterface = ui;
}
