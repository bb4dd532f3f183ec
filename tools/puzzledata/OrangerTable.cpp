// The orangery: the garden with the thirty pots' places and the three stocks marked, the shrub
// sprite of eight frames (empty pot and the three kinds, each in two pot styles), the sounds and the
// names of the kinds.
//
// Each kind shows its fruit, in the colour of its stock: oranges, lemons, pomegranates. A sign in the
// middle of the garden gives the order of the kinds round the pots, each with its fruit's colour.
#include <algorithm>
#include <utility>

#include "tools/puzzledata/PuzzleData.h"

namespace {

constexpr std::uint32_t kFruit[4] = {0, 0xFFFF8C10, 0xFFF0E020, 0xFFB01030};

// Frame 2 × kind + style: a pot (terracotta or stone) with the shrub of that kind in it, none for
// kind 0 (its soil shows).
void PaintShrub(int frame, const PixelCanvas& canvas) {
    const int kind = frame / 2;
    const std::uint32_t pot = frame % 2 == 0 ? 0xFFB05030 : 0xFF909088;
    auto set = [&](int x, int y, std::uint32_t colour) {
        if (x >= 0 && y >= 0 && x < canvas.width && y < canvas.height)
            (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = colour;
    };
    std::fill(canvas.pixels->begin(), canvas.pixels->end(), 0u);
    // The pot: a trapezoid on the lower third, the soil on top of it.
    for (int y = 13; y < 20; ++y)
        for (int x = 3 + (y - 13) / 2; x < 17 - (y - 13) / 2; ++x)
            set(x, y, y == 13 ? 0xFF3A2410 : pot);
    if (kind == 0)
        return;
    // The crown and its fruit.
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 20; ++x) {
            const int dx = 2 * x + 1 - 20, dy = 2 * y + 1 - 14;
            if (dx * dx + dy * dy <= 15 * 15)
                set(x, y, 0xFF206818);
        }
    set(9, 13, 0xFF503010);
    set(10, 13, 0xFF503010);
    for (const auto& [fx, fy] : {std::pair{5, 4}, std::pair{12, 3}, std::pair{8, 8}, std::pair{14, 8}})
        for (int y = fy; y < fy + 3; ++y)
            for (int x = fx; x < fx + 3; ++x)
                set(x, y, kFruit[kind]);
}

PuzzleDataTable MakeOrangerTable() {
    PuzzleDataTable t;
    t.name = "Oranger";
    t.folder = "Data\\Puzzle\\Oranger\\";

    PuzzlePicture garden;
    garden.file = "Fond - Oranger.jpg";
    garden.colour = 0xFF4A7030;
    const std::uint32_t path = 0xFFC0B080;
    garden.marks.push_back(PuzzleBox(0, 35, 639, 85, path));
    garden.marks.push_back(PuzzleBox(0, 392, 639, 442, path));
    garden.marks.push_back(PuzzleBox(10, 85, 60, 392, path));
    garden.marks.push_back(PuzzleBox(580, 85, 630, 392, path));
    // The three stocks, each in its fruit's colour: oranges, lemons, pomegranates.
    garden.marks.push_back(PuzzleBox(268, 402, 294, 429, kFruit[1]));
    garden.marks.push_back(PuzzleBox(349, 402, 375, 429, kFruit[2]));
    garden.marks.push_back(PuzzleBox(309, 402, 334, 429, kFruit[3]));
    // The sign: the rule, then the three kinds in their order, each beside a square of its fruit's
    // colour.
    auto centred = [&](const char* text, int y) {
        garden.labels.push_back({text, (640 - PixelTextWidth(text, 3)) / 2, y, 3, 0xFFFFFFFF});
    };
    centred("PLANT EVERY POT IN TURN,", 112);
    centred("CLOCKWISE FROM THE TOP LEFT:", 142);
    const char* kinds[3] = {"1 ORANGE", "2 LEMON", "3 POMEGRANATE"};
    for (int k = 0; k < 3; ++k) {
        const int y = 190 + 36 * k;
        garden.marks.push_back({{200, y, 221, y, 221, y + 21, 200, y + 21}, kFruit[k + 1]});
        garden.labels.push_back({kinds[k], 236, y, 3, 0xFFFFFFFF});
    }
    centred("AND AGAIN, TO THE LAST POT.", 312);
    t.pictures.push_back(garden);

    // 20x20 so that the closest pots (23 pixels apart) do not overlap.
    t.sprites.push_back({"Arbuste.spr", 20, 20, 8, 0xFF306020, 0, 0, PaintShrub});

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
