/*
 * Runs the whole demo program inside a test and lets a per-turn callback act as the player.
 * RunDemoProgram sets up the headless display, the game and a task for the callback, then enters
 * the program's main function. From the callback a test can find a zone with ZoneCentreOnScreen,
 * click it over several turns with StepDemoClick, and check pixels with ShownColour.
 */
#include "game/core/testing/DemoPlayTestSupport.h"

#include <gtest/gtest.h>

#include "engine/display/testing/DisplayTestSupport.h"
#include "engine/input/InputState.h"
#include "engine/platform/Task.h"
#include "game/core/Game.h"
#include "game/core/GameMain.h"
#include "game/core/testing/GameTestSupport.h"
#include "host/backend/headless/HeadlessDisplay.h"
#include "media/sound/Apc.h"
#include "media/sound/SoundLibrary.h"
#include "scene/level/Scene.h"

ShownRgb ShownColour(const CHeadlessFrame& frame, int x, int y) {
    const DWORD p = frame.PixelAt(x, y);
    // A green mask of 0x03E0 means five bits per channel; otherwise the pixel is read as 5-6-5.
    // The low bits stay zero, so 5-6-5 white comes out as 248, 252, 248.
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
        // Samples the middle of each 8x8 block and averages the hits, so a zone lying between
        // samples counts as off screen, and the average for a concave zone can fall outside it.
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

bool StepDemoClick(CHeadlessDisplay& display, std::pair<int, int> at, int phaseTurns, int& step) {
    switch (step) {
    case 0:
        // The queued move is relative, hence the difference from the current pointer position.
        display.QueueMouseMove(at.first - MouseX, at.second - MouseY);
        ++step;
        return false;
    case 1:
        if (phaseTurns % 4 == 0) {
            display.QueueMouseButton(0, true);
            ++step;
        }
        return false;
    default:
        // The turn must advance between calls: a press at turn 4 is released at turn 8, but a
        // second call still at turn 4 would release at once.
        if (phaseTurns % 4 != 0)
            return false;
        display.QueueMouseButton(0, false);
        step = 0;
        return true;
    }
}

std::optional<int> RunDemoProgram(void (*tick)(CTask&), const std::function<void(CHeadlessDisplay&)>& open,
                                  std::vector<std::string> arguments) {
    std::optional<int> code;
    {
        CDisplayTestScope display;
        CScopedTestGame game;
        open(*display.Headless());
        CTask task;
        task.m_tickCallback = CCallback<CTask>(tick);
        task.Start();
        arguments.insert(arguments.begin(), "belvarenne");
        std::vector<char*> argv;
        for (std::string& a : arguments)
            argv.push_back(a.data());
        // The program's exit arrives as an exception carrying the code; a plain return leaves the
        // result empty.
        try {
            BelvarenneMain(static_cast<int>(argv.size()), argv.data());
        } catch (const CProcessEnded& ended) {
            code = ended.code;
        }
        task.Stop();
        display.Headless()->SetPresentObserver(nullptr);
        EXPECT_FALSE(game->created) << "Destroy ran";
    }
    // The process would end here and take the sound device with it.
    GetSoundLibrary().Shutdown();
    Adpcm_ResetForTest();
    return code;
}
