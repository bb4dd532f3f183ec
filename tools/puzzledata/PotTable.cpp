// The message pots: the eleven pot pictures (Pot00 to Pot10), the message drawn over the second pot,
// and the music.
#include <cstdio>

#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakePotTable() {
    PuzzleDataTable t;
    t.name = "Pot";
    t.folder = "Data\\Puzzle\\MessagePot\\";

    for (int i = 0; i <= 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Pot%02d.jpg", i);
        t.pictures.push_back({name, 640, 480, 0xFF402000u + static_cast<std::uint32_t>(i) * 0x00001010u, {}});
    }
    t.sprites.push_back({"message.SPR", 200, 120, 1, 0xFFF0E0C0, 220, 180});
    t.sounds.push_back({"MS_Music.APC", 3000, 294});
    return t;
}

} // namespace

const PuzzleDataTable& PotPuzzleTable() {
    static const PuzzleDataTable table = MakePotTable();
    return table;
}
