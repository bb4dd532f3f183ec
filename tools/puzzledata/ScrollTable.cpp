// The scrolling texts: the credits (a text file whose lines end with CR LF) over their picture, the
// pictures of the fourteen long texts with their two musics, the soft edges of the text window, and
// the long texts themselves (string ids 946 to 959).
#include <cstdio>
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeScrollTable() {
    PuzzleDataTable t;
    t.name = "Scroll";
    t.folder = "Data\\Puzzle\\Scroll\\";

    t.pictures.push_back({"FondCredits.jpg", 640, 320, 0xFF302010, {}});
    for (int i = 1; i <= 13; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "Sc_%02d_Bk.jpg", i);
        t.pictures.push_back({name, 640, 320, 0xFF101030u + static_cast<std::uint32_t>(i) * 0x00080800u, {}});
    }
    // Both spellings of the edges' names open these (names are looked up without regard to case).
    t.sprites.push_back({"Sc_Up.SPR", 640, 24, 1, 0xFF000000, 0, 0});
    t.sprites.push_back({"Sc_Down.SPR", 640, 24, 1, 0xFF000000, 0, 0});
    t.sounds.push_back({"Sc_Music.APC", 3000, 330});
    t.sounds.push_back({"Sc_Over.apc", 3000, 262});

    t.texts.push_back({"Credits.txt",
                       "Belvarenne II\r\n\r\nProgramming\r\nThe engine team\r\n\r\nPictures\r\n"
                       "The painters\r\n\r\nThank you for playing.\r\nEND"});
    for (std::uint32_t id = 946; id <= 959; ++id)
        t.strings[id] = "Long text " + std::to_string(id) + ".\nIt rises slowly through its window.";
    return t;
}

} // namespace

const PuzzleDataTable& ScrollPuzzleTable() {
    static const PuzzleDataTable table = MakeScrollTable();
    return table;
}
