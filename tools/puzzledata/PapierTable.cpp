// The paper puzzle: the desk with the tray's and the grid's squares marked, the nine full-screen
// pictures of the pieces, the parchment stack (one frame per piece taken), the pieces' small
// pictures, the magnifier and the document icon, the music and the take and release sounds, and the
// pieces' names.
#include <cstdio>

#include "tools/puzzledata/PuzzleData.h"

namespace {

// A 38-pixel square at (left, top).
PuzzleMark Square(int left, int top, std::uint32_t colour) {
    return {{left, top, left + 38, top, left + 38, top + 38, left, top + 38}, colour};
}

PuzzleDataTable MakePapierTable() {
    PuzzleDataTable t;
    t.name = "Papier";
    t.folder = "Data\\Puzzle\\Paper\\";

    PuzzlePicture desk;
    desk.file = "PaperBK.jpg";
    desk.colour = 0xFF503820;
    const int trayLefts[] = {97, 155, 214, 275, 333, 393, 451, 510, 569};
    for (int left : trayLefts)
        desk.marks.push_back(Square(left, 420, 0xFF806040));
    const int gridLefts[3][4] = {{402, 454, 508, 562}, {404, 456, 510, 564}, {405, 457, 510, 565}};
    const int gridTops[3] = {39, 151, 274};
    for (int row = 0; row < 3; ++row)
        for (int left : gridLefts[row])
            desk.marks.push_back(Square(left, gridTops[row], 0xFF907050));
    t.pictures.push_back(desk);
    for (int i = 0; i < 9; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "pp_img%02d.jpg", i);
        t.pictures.push_back({name, 640, 480, 0xFFE0D0A0u - 0x00101000u * static_cast<std::uint32_t>(i), {}});
    }

    t.sprites.push_back({"pp_Par.SPR", 120, 90, 9, 0xFFC0B080, 0, 0});
    t.sprites.push_back({"pp_icon.SPR", 36, 36, 9, 0xFFD0C090, 0, 0});
    t.sprites.push_back({"pp_visu.SPR", 38, 38, 2, 0xFF406080, 0, 0});
    t.sprites.push_back({"PPdoc.SPR", 30, 30, 2, 0xFF6080A0, 0, 0});

    t.sounds.push_back({"PP_Music.APC", 3000, 260});
    t.sounds.push_back({"PP_Take.apc", 200, 700});
    t.sounds.push_back({"PP_Release.apc", 200, 500});

    // The pieces' names: 921 to 924 the third group's, 925 to 927 the second's, 928 and 929 the
    // first's.
    t.strings = {
        {921, "A page of the steward's accounts"},
        {922, "The accounts, first page"},
        {923, "The accounts, a torn page"},
        {924, "The accounts, last page"},
        {925, "A letter's opening lines"},
        {926, "A letter's closing lines"},
        {927, "A letter, the middle"},
        {928, "A map, the west half"},
        {929, "A map, the east half"},
    };
    return t;
}

} // namespace

const PuzzleDataTable& PapierPuzzleTable() {
    static const PuzzleDataTable table = MakePapierTable();
    return table;
}
