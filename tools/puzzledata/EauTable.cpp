// The water jets: the fountain's picture, the crank of 120 frames (a full turn), the eight jet
// sprites of 30 frames (rest at odd positions, moves at even ones) placed by their offsets above the
// basin, the two hint signs, and the whistles, the jet's loop, the error and the crank's sounds.
#include <cstdio>

#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeEauTable() {
    PuzzleDataTable t;
    t.name = "Eau";
    t.folder = "Data\\Puzzle\\WaterJet\\";

    PuzzlePicture background;
    background.file = "bk_Water.jpg";
    background.colour = 0xFF203850;
    // The basin, and the crank's four handle areas.
    background.marks.push_back({{200, 380, 440, 380, 470, 440, 170, 440}, 0xFF506070});
    background.marks.push_back({{51, 342, 101, 342, 101, 391, 51, 391}, 0xFF605040});
    background.marks.push_back({{101, 391, 143, 391, 143, 440, 101, 440}, 0xFF605040});
    background.marks.push_back({{51, 440, 101, 440, 101, 473, 51, 473}, 0xFF605040});
    background.marks.push_back({{10, 391, 50, 391, 50, 440, 10, 440}, 0xFF605040});
    t.pictures.push_back(background);

    t.sprites.push_back({"clef.SPR", 40, 40, 120, 0xFF806040, 0, 0});
    for (int i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "jet_%02d.SPR", i);
        // Higher positions draw a taller jet.
        const int height = 40 + 30 * i;
        t.sprites.push_back({name, 24, height, 30, 0xFF4080E0, 308, 380 - height});
    }
    t.sprites.push_back({"Sign.SPR", 16, 16, 2, 0xFFE0E0E0, 0, 0});

    for (int i = 0; i < 10; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "siffle_%02d.APC", i);
        t.sounds.push_back({name, 3000, 600 + 50 * i});
    }
    t.sounds.push_back({"Jet.APC", 2000, 150});
    // Longer than the freeze that follows it, so that it still plays after it.
    t.sounds.push_back({"Error.APC", 2500, 200});
    t.sounds.push_back({"Manivel.APC", 400, 900});
    return t;
}

} // namespace

const PuzzleDataTable& EauPuzzleTable() {
    static const PuzzleDataTable table = MakeEauTable();
    return table;
}
