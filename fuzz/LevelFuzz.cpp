// A level file as the game loads it, with the cube and the face animation its seeds name: the
// level read, then each of its decors and scenes (up to four of each) entered headless through the
// scene services (at 320 x 240, drawn as at 800 x 600 in less time), a few frames run with the
// pointer moved and clicked, any link that a click asks for followed, and the decor left. Input: the level
// file, the cube file "Scene.cub" and the animation "Anim.spw", in parts. A level part that begins
// with an archive's signature is the archive that holds the level file (as "data\LEVEL.LVL"),
// stored or compressed, as the game finds it on its disc.
#include <strings.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "fuzz/support/FuzzSupport.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "scene/items/ItemTypeRegistry.h"
#include "scene/items/SpwItem.h"
#include "scene/items/ViewItem.h"
#include "scene/items/WarpItem.h"
#include "scene/items/ZoneItem.h"
#include "scene/level/Decor.h"
#include "scene/level/Level.h"
#include "scene/level/Scene.h"

namespace {

void Frames(CLevel& level, CFakeSceneServices& services, CMemorySurface& backBuffer, int& time) {
    static const int kPointer[][3] = {{160, 120, 0}, {160, 120, 1}, {10, 230, 0}, {319, 0, 1}};
    for (const auto& [x, y, down] : kPointer) {
        if (services.pendingLink) {
            services.pendingLink = false;
            if (!level.SetCurDecor(services.linkDecor.c_str()) ||
                !level.SetCurScene(services.linkScene.c_str()))
                return;
            if (!services.linkView.empty())
                level.SetCameraView(services.linkView.c_str(), false);
        }
        CScene* scene = level.GetCurScene();
        if (!scene)
            return;
        services.mouseX = x;
        services.mouseY = y;
        services.buttonBefore[CZoneItem::kLeftButton] = services.buttonNow[CZoneItem::kLeftButton];
        services.buttonNow[CZoneItem::kLeftButton] = down != 0;
        time += 40;
        scene->Update(time);
        scene->Draw(&backBuffer, false);
        scene->AfterDraw();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzInit();
    CWarpItem::ResetPanorama();
    CZoneItem::SetActive(true);
    ResetItemTypeRegistry();
    // In the game's order.
    if (!CWarpItem::Register() || !CSpwItem::Register() || !CZoneItem::Register() || !CViewItem::Register())
        __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CFuzzData loose({"Level.lvl", "Scene.cub", "Anim.spw"});
    static CFuzzData packed({"Scene.cub", "Anim.spw"}, {"Level.lvl"});
    const std::vector<std::string_view> parts = SplitFuzzInput(data, size, 3);
    const bool archived = parts[0].size() >= 6 && ::strncasecmp(parts[0].data(), "TarnBF", 6) == 0;
    CFuzzData& files = archived ? packed : loose;
    files.Install();
    if (archived)
        files.Put(CFuzzData::kArchive, parts[0]);
    const std::string path = archived ? CFuzzData::GamePath("Level.lvl") : files.Put("Level.lvl", parts[0]);
    files.Put("Scene.cub", parts[1]);
    files.Put("Anim.spw", parts[2]);
    {
        CFakeSceneServices services;
        services.cursorCount = 12;
        services.screenWidth = 320;
        services.screenHeight = 240;
        CMemorySurface backBuffer{320, 240, 320, PixelFormatId::R5G6B5};
        services.backBuffer = &backBuffer;
        // The game's window, which face animations need; it is never opened here.
        CDirectDrawWindow window;
        services.window = &window;
        std::unique_ptr<CLevel> level;
        std::string name;
        if (CLevel::Load(path.c_str(), name, level) && level) {
            std::vector<std::pair<std::string, std::string>> scenes;
            for (const auto& [decorName, decor] : level->GetDecors()) {
                if (scenes.size() >= 16)
                    break;
                int perDecor = 0;
                for (const auto& [sceneName, scene] : decor->GetScenes())
                    if (perDecor++ < 4)
                        scenes.emplace_back(decorName, sceneName);
            }
            int time = 0;
            for (const auto& [decorName, sceneName] : scenes) {
                if (level->SetCurDecor(decorName.c_str()) && level->SetCurScene(sceneName.c_str()))
                    Frames(*level, services, backBuffer, time);
            }
            level->ExportCurrentView();
            level->LeaveCurDecor();
        }
        level.reset();
        CWarpItem::ResetPanorama();
    }
    files.CheckClosed("level");
    return 0;
}
