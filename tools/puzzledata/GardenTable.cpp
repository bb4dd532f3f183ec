// The garden walk: the visits' still pictures, the guide's arrival (90 frames), talk loop (31) and
// departure (102), the music, and the dialogue lines and answers of the four visits with their
// voices.
#include <cstdio>

#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeGardenTable() {
    PuzzleDataTable t;
    t.name = "Garden";
    t.folder = "Data\\Puzzle\\Garden\\";

    const char* pictures[] = {"entre1_2.jpg",  "entre2_3.jpg",  "entre4_5.jpg",
                              "entre5_6.jpg",  "gravure01.jpg", "gravure02.jpg",
                              "gravure03.jpg", "gravure04.jpg", "fin8.jpg"};
    unsigned shade = 0;
    for (const char* picture : pictures)
        t.pictures.push_back({picture, 640, 480, 0xFF305020 + 0x000804 * shade++, {}});
    t.sprites.push_back({"GD_Start.SPR", 60, 120, 90, 0xFF604020, 300, 200});
    t.sprites.push_back({"GD_Loop.SPR", 60, 120, 31, 0xFF604020, 300, 200});
    t.sprites.push_back({"GD_End.SPR", 60, 120, 102, 0xFF604020, 300, 200});
    t.sounds.push_back({"GD_music.APC", 3000, 262});

    // Lines and questions, then the answers.
    const int lines[] = {155, 156, 158, 162, 163, 165, 167, 168, 169, 170, 186, 187, 188, 189,
                         191, 195, 197, 199, 201, 203, 205, 207, 209, 221, 222, 223, 224};
    const int answers[] = {157, 159, 160, 161, 164, 166, 194, 196, 198, 200, 202, 204, 206, 208};
    for (int id : lines) {
        char voice[32];
        std::snprintf(voice, sizeof voice, "GD%d.apc", id);
        char text[32];
        std::snprintf(text, sizeof text, "Le guide, ligne %d", id);
        t.dialogues[static_cast<std::uint32_t>(id)] = {voice, text};
        t.sounds.push_back({voice, 300, 300 + id});
    }
    for (int id : answers) {
        char voice[32];
        std::snprintf(voice, sizeof voice, "GD%d.apc", id);
        char text[32];
        std::snprintf(text, sizeof text, "Reponse %d", id);
        t.dialogues[static_cast<std::uint32_t>(id)] = {voice, text};
        t.sounds.push_back({voice, 200, 500 + id});
    }
    return t;
}

} // namespace

const PuzzleDataTable& GardenPuzzleTable() {
    static const PuzzleDataTable table = MakeGardenTable();
    return table;
}
