// The ball game: the course seen from above, the four players of four frames (standing, then the
// three of the swing), the two balls, the gauges' sprite (cursor, second scale, first scale), the
// music and the applause.
#include "tools/puzzledata/PuzzleData.h"

namespace {

PuzzleDataTable MakeGolfTable() {
    PuzzleDataTable t;
    t.name = "Golf";
    t.folder = "Data\\Puzzle\\Mail\\";

    PuzzlePicture course;
    course.file = "vue_top.jpg";
    course.colour = 0xFF306020;
    const int xs[] = {69, 188, 274, 352, 433, 533, 634};
    const int ys[] = {300, 300, 185, 317, 187, 304, 276};
    for (int i = 0; i < 7; ++i)
        course.marks.push_back(
            {{xs[i] - 5, ys[i] - 5, xs[i] + 5, ys[i] - 5, xs[i] + 5, ys[i] + 5, xs[i] - 5, ys[i] + 5},
             0xFF80C060});
    t.pictures.push_back(course);

    t.sprites.push_back({"Thibault.SPR", 22, 30, 4, 0xFF2040C0, 0, 0});
    t.sprites.push_back({"Anselme.SPR", 22, 30, 4, 0xFF804020, 0, 0});
    t.sprites.push_back({"Perrine.SPR", 22, 30, 4, 0xFF4060E0, 0, 0});
    t.sprites.push_back({"Hubert.SPR", 22, 30, 4, 0xFFA06030, 0, 0});
    t.sprites.push_back({"boule_bleu.SPR", 8, 8, 1, 0xFF0000FF, 0, 0});
    t.sprites.push_back({"boule_marron.SPR", 8, 8, 1, 0xFF804000, 0, 0});
    t.sprites.push_back({"Mesure.SPR", 210, 20, 3, 0xFF606060, 0, 0});

    t.sounds.push_back({"MA_Music.APC", 3000, 330});
    t.sounds.push_back({"Bravos.APC", 500, 880});
    return t;
}

} // namespace

const PuzzleDataTable& GolfPuzzleTable() {
    static const PuzzleDataTable table = MakeGolfTable();
    return table;
}
