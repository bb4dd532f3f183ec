#include "scene/base/testing/SceneServicesTestSupport.h"

CFakeSceneServices::CFakeSceneServices() {
    SetSceneGame(this);
    SetSceneScripts(this);
    SetSceneInterface(this);
}

CFakeSceneServices::~CFakeSceneServices() {
    SetSceneGame(nullptr);
    SetSceneScripts(nullptr);
    SetSceneInterface(nullptr);
}
