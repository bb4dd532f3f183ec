// The orangery: the garden with the thirty pots' places and the three stocks marked, the shrub
// sprite of eight frames (empty pot and the three kinds, each in two pot styles), the sounds and the
// names of the kinds.
#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeOrangerTable() {
    PuzzleDataTable t;
    t.name = "Oranger";
    t.folder = "Data\\Puzzle\\Oranger\\";

    PuzzlePicture garden;
    garden.file = "Fond - Oranger.jpg";
    garden.colour = 0xFF4A7030;
    const std::uint32_t path = 0xFFC0B080;
    garden.marks.push_back({{0, 35, 639, 35, 639, 85, 0, 85}, path});
    garden.marks.push_back({{0, 392, 639, 392, 639, 442, 0, 442}, path});
    garden.marks.push_back({{10, 85, 60, 85, 60, 392, 10, 392}, path});
    garden.marks.push_back({{580, 85, 630, 85, 630, 392, 580, 392}, path});
    // The three stocks.
    garden.marks.push_back({{268, 402, 294, 402, 294, 429, 268, 429}, 0xFF206020});
    garden.marks.push_back({{349, 402, 375, 402, 375, 429, 349, 429}, 0xFF206040});
    garden.marks.push_back({{309, 402, 334, 402, 334, 429, 309, 429}, 0xFF204060});
    t.pictures.push_back(garden);

    // 20x20 so that the closest pots (23 pixels apart) do not overlap.
    t.sprites.push_back({"Arbuste.spr", 20, 20, 8, 0xFF306020, 0, 0});

    t.sounds.push_back({"prendre_pot.APC", 200, 700});
    t.sounds.push_back({"poser_pot.APC", 200, 500});
    t.sounds.push_back({"OR_Music.APC", 3000, 240});

    t.strings = {{556, "Empty pot"}, {557, "Orange tree"}, {558, "Lemon tree"}, {559, "Pomegranate"}};
    return t;
}

} // namespace

const PuzzleDataTable& OrangerPuzzleTable() {
    static const PuzzleDataTable table = MakeOrangerTable();
    return table;
}
