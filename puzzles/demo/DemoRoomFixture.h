#pragma once

// The demo's puzzle room on the data the build wrote, as the demo room tests start from it.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "game/core/Game.h"
#include "host/testing/HostTestSupport.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"

class CDemoRoomTest : public CPuzzleTest {
protected:
    // The room's level, cube and script, and the demo's own copies of the named pages' files.
    void AddRoom(std::initializer_list<const char*> pages) {
        const std::string demo = BELV_DEMO_DIR;
        bench.Add("Puzzles.lvl", CTempDir::Read(demo + "/Puzzles.lvl"));
        bench.Add("Tower.cub", CTempDir::Read(demo + "/Tower.cub"));
        bench.Add("Puzzles.scp", CTempDir::Read(std::string(BELV_SOURCE_DIR) + "/demo/scripts/Puzzles.scp"));
        for (const char* name : pages) {
            const PuzzleDataTable* table = FindPuzzleDataTable(name);
            ASSERT_NE(table, nullptr);
            std::vector<PuzzleDataFile> files;
            ASSERT_TRUE(BuildPuzzleData(*table, &files, nullptr));
            for (const PuzzleDataFile& file : files)
                bench.Add(file.name, CTempDir::Read(demo + "/" + file.name));
        }
    }

    // Loads the level and stands in the room, the mouse away from its zones.
    void EnterRoom() {
        ASSERT_TRUE(bench->LoadLevel("Data\\Level\\Puzzles.lvl"));
        ASSERT_TRUE(bench->SetStateLevel("Puzzles"));
        ASSERT_TRUE(bench->SetCurDecor("Stable"));
        ASSERT_TRUE(bench->SetCurScene("Room"));
        bench.MoveMouse(400, 300);
        bench.Frames(3);
    }
};
