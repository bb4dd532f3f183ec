#pragma once

// The demo's puzzle room on the data the build wrote, as the demo room tests start from it.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/core/Game.h"
#include "host/testing/HostTestSupport.h"
#include "puzzles/testing/PuzzleTestSupport.h"
#include "tools/puzzledata/PuzzleData.h"
#include "ui/testing/UiTestSupport.h"

// The demo's dialogue index as its build packs it: id, a tab, the voice file, a tab, the subtitle.
inline std::map<std::uint32_t, std::pair<std::string, std::string>> DemoDialogues() {
    std::map<std::uint32_t, std::pair<std::string, std::string>> lines;
    std::ifstream in(std::string(BELV_SOURCE_DIR) + "/demo/dialogs.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string id, voice, text;
        std::getline(fields, id, '\t');
        std::getline(fields, voice, '\t');
        std::getline(fields, text);
        lines[static_cast<std::uint32_t>(std::stoul(id))] = {voice, text};
    }
    return lines;
}

class CDemoRoomTest : public CPuzzleTest {
protected:
    // The demo's dialogue index made the game's, with the page's strings.
    void UseDemoDialogues(const std::map<std::uint32_t, std::string>& strings) {
        bench.Add("Dialog.bin", UiDialogFile(DemoDialogues()));
        // The string table first: writing it lays the install list anew, which closes open files.
        ASSERT_TRUE(bench.SetStrings(strings));
        ASSERT_TRUE(bench->dialogManager.Create(UiDataPath("Dialog.bin").c_str()));
    }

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
