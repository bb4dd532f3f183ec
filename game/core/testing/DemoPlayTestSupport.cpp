#include "game/core/testing/DemoPlayTestSupport.h"

#include "game/core/Game.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "scene/level/Scene.h"

ShownRgb ShownColour(const CHeadlessFrame& frame, int x, int y) {
    const DWORD p = frame.PixelAt(x, y);
    if (frame.greenMask == 0x03E0)
        return {static_cast<int>((p >> 10) & 31) << 3, static_cast<int>((p >> 5) & 31) << 3,
                static_cast<int>(p & 31) << 3};
    return {static_cast<int>((p >> 11) & 31) << 3, static_cast<int>((p >> 5) & 63) << 2,
            static_cast<int>(p & 31) << 3};
}

std::pair<int, int> ZoneCentreOnScreen(const std::string& zone) {
    CScene* scene = GetGame()->GetCurScene();
    if (!scene)
        return {-1, -1};
    for (const auto& record : scene->GetItemRecords()) {
        if (record->itemName != zone || !record->item)
            continue;
        long sumX = 0, sumY = 0, hits = 0;
        for (int y = 4; y < 600; y += 8)
            for (int x = 4; x < 800; x += 8)
                if (record->item->HitTest(x, y)) {
                    sumX += x;
                    sumY += y;
                    ++hits;
                }
        if (hits > 0)
            return {static_cast<int>(sumX / hits), static_cast<int>(sumY / hits)};
    }
    return {-1, -1};
}
