// The spinning-top game: the table with its six boxes and the two purses' areas marked, the top lying,
// standing, spinning and falling onto each box (placed by their stored offsets), the coin pile, the
// bet buttons (two frames: at rest, under the mouse), the diamond, the sounds and the texts.
#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeToupieTable() {
    PuzzleDataTable t;
    t.name = "Toupie";
    t.folder = "Data\\Puzzle\\Toupie\\";

    PuzzlePicture table;
    table.file = "Table.jpg";
    table.colour = 0xFF5A3A20;
    for (int box = 0; box < 6; ++box) {
        const int left = 105 + 75 * box;
        table.marks.push_back({{left, 50, left + 50, 50, left + 50, 110, left, 110}, 0xFFC0A060});
    }
    table.marks.push_back({{535, 375, 625, 375, 625, 465, 535, 465}, 0xFF306030});
    table.marks.push_back({{18, 375, 108, 375, 108, 465, 18, 465}, 0xFF603030});
    t.pictures.push_back(table);

    t.sprites.push_back({"Toupie couchee.spr", 40, 20, 1, 0xFF8040A0, 0, 0});
    t.sprites.push_back({"Toupie debout.spr", 30, 50, 1, 0xFF8040A0, 0, 0});
    // Six frames, a turn every 66 ms: the top spins for about 400 ms in the middle of the table.
    t.sprites.push_back({"Toupie.spr", 30, 50, 6, 0xFF9050B0, 305, 260});
    // The top falling onto box k - 1: three frames ending on the box.
    for (int box = 0; box < 6; ++box)
        t.sprites.push_back(
            {"Toupie" + std::to_string(box + 1) + ".spr", 40, 30, 3, 0xFF9050B0, 110 + 75 * box, 60});
    t.sprites.push_back({"Tas de pieces.spr", 40, 30, 1, 0xFFE0C040, 0, 0});
    // The bet buttons: less and more (the same files in the card game and the spinning tops).
    t.sprites.push_back({"Btn bas.spr", 24, 20, 2, 0xFF206080, 0, 0, PuzzleLabelledButton("-")});
    t.sprites.push_back({"Btn haut.spr", 24, 20, 2, 0xFF206080, 0, 0, PuzzleLabelledButton("+")});
    t.sprites.push_back({"Diamant.spr", 30, 20, 1, 0xFF80E0F0, 0, 0});

    t.sounds.push_back({"Diamant.APC", 300, 1500});
    t.sounds.push_back({"poser_or.APC", 200, 900});
    t.sounds.push_back({"toupie.APC", 200, 600});
    t.sounds.push_back({"toupie_tourne.APC", 800, 300});
    t.sounds.push_back({"TP_Music.APC", 3000, 260});

    t.strings = {{575, "Bet here"}, {576, "Confirm the bet"}, {578, "Opponent"}, {579, "Pick up the top"}};
    return t;
}

} // namespace

const PuzzleDataTable& ToupiePuzzleTable() {
    static const PuzzleDataTable table = MakeToupieTable();
    return table;
}
