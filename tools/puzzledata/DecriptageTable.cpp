// The code wheels: the picture, the ten digits of the wheels (26x55), the five row covers placed by
// the page at the screen's corner, the set button (up and pressed), the music and the click.
#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeDecriptageTable() {
    PuzzleDataTable t;
    t.name = "Decriptage";
    t.folder = "Data\\Puzzle\\Decodage\\";

    PuzzlePicture background;
    background.file = "fond640.jpg";
    background.colour = 0xFF504030;
    t.pictures.push_back(background);
    t.sprites.push_back({"chiffre.SPR", 26, 55, 10, 0xFF102040, 0, 0});
    t.sprites.push_back({"cache.SPR", 260, 470, 5, 0xFF202020, 0, 0});
    t.sprites.push_back({"set_ok.SPR", 24, 37, 2, 0xFF208020, 0, 0});
    t.sounds.push_back({"DC_Music.APC", 3000, 247});
    t.sounds.push_back({"DC_clic.APC", 100, 1500});
    return t;
}

} // namespace

const PuzzleDataTable& DecriptagePuzzleTable() {
    static const PuzzleDataTable table = MakeDecriptageTable();
    return table;
}
