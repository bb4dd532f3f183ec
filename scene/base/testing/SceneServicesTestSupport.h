// A recording fake of the scene services for tests: every call is appended to a log as one text line
// ("ActionNotify 3 door click 0 0"), and results come from fields the test sets. Installs itself for
// its lifetime.
#pragma once

#include <string>
#include <vector>

#include "scene/base/SceneServices.h"

class CFakeSceneServices : public ISceneGame, public ISceneScripts, public ISceneInterface {
public:
    CFakeSceneServices();
    ~CFakeSceneServices() override;
    CFakeSceneServices(const CFakeSceneServices&) = delete;
    CFakeSceneServices& operator=(const CFakeSceneServices&) = delete;

    // Every call made through the services, in order.
    std::vector<std::string> calls;
};
