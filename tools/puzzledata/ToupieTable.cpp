// The spinning-top game: the table with its six boxes and the two purses' areas marked (the player's
// named, and the purse that wins written under the table), the top painted lying, standing, spinning
// and falling onto each box (placed by their stored offsets), the coin pile, the bet buttons (two
// frames: at rest, under the mouse), the diamond, the sounds and the texts.
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

constexpr std::uint32_t kTopBody = 0xFF8040A0;
constexpr std::uint32_t kTopStripe = 0xFFE0B0F0;
constexpr std::uint32_t kTopDark = 0xFF301040;

// A top seen from the side on a clear frame: the stem, the round shoulder and the body narrowing to
// its point, its axis `length` long and turned by `degrees` from upright (point down) about the frame's
// middle; bands across it, moved by `turn` so that the frames of a spin differ.
void PaintTop(const PixelCanvas& canvas, double degrees, double length, double width, int turn) {
    const double a = degrees * 3.14159265358979 / 180.0;
    const double cx = canvas.width / 2.0;
    const double cy = canvas.height / 2.0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            // Along the axis from the stem (0) to the point (1), and across it.
            const double t = (dx * -std::sin(a) + dy * std::cos(a)) / length + 0.5;
            const double v = (dx * std::cos(a) + dy * std::sin(a)) / width;
            double half = 0.0;
            if (t < 0.0 || t > 1.0)
                half = -1.0;
            else if (t < 0.2)
                half = 0.1;
            else if (t < 0.45)
                half = 0.15 + 0.35 * std::sqrt((t - 0.2) / 0.25);
            else
                half = 0.5 * (1.0 - t) / 0.55;
            std::uint32_t& pixel = (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x];
            if (std::fabs(v) > half) {
                pixel = 0;
                continue;
            }
            const bool edge = std::fabs(v) > half - 1.2 / width;
            const int band = static_cast<int>(std::floor((v + 0.5) * 6.0)) + turn;
            pixel = edge ? kTopDark : (t > 0.2 && band % 2 == 0 ? kTopStripe : kTopBody);
        }
}

// Gold coins stacked on their sides, seen a little from above.
void PaintCoinPile(int, const PixelCanvas& canvas) {
    const double rx = canvas.width / 2.0 - 1.0;
    const double ry = 4.0;
    for (std::uint32_t& pixel : *canvas.pixels)
        pixel = 0;
    for (int coin = 0; coin < 4; ++coin) {
        const double cy = canvas.height - ry - 2.0 - coin * 5.5;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const double dx = (x + 0.5 - canvas.width / 2.0) / rx;
                const double top = (y + 0.5 - cy) / ry;
                const double low = (y + 0.5 - cy - 3.0) / ry;
                std::uint32_t& pixel = (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x];
                // The coin's face, and its rim below it.
                if (dx * dx + top * top <= 1.0)
                    pixel = dx * dx + top * top > 0.6 ? 0xFFB08820 : 0xFFF0D050;
                else if (std::fabs(dx) <= 1.0 && (dx * dx + low * low <= 1.0 || (top > 0.0 && low < 0.0)))
                    pixel = 0xFF906810;
            }
    }
}

// A cut stone: the flat crown above, the point below, its facets in two blues.
void PaintDiamond(int, const PixelCanvas& canvas) {
    const int w = canvas.width;
    const int h = canvas.height;
    const int crown = h / 3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = std::fabs(x + 0.5 - w / 2.0);
            const double half =
                y < crown ? w / 4.0 + (w / 4.0) * (y + 1) / crown : (w / 2.0) * (h - y) / (h - crown);
            std::uint32_t& pixel = (*canvas.pixels)[static_cast<std::size_t>(y) * w + x];
            if (dx > half)
                pixel = 0;
            else if (y == crown || dx > half - 1.0)
                pixel = 0xFF206080;
            else
                pixel = (static_cast<int>(dx) / 4 + y / 4) % 2 == 0 ? 0xFFC0F8FF : 0xFF80E0F0;
        }
}

PuzzleDataTable MakeToupieTable() {
    PuzzleDataTable t;
    t.name = "Toupie";
    t.folder = "Data\\Puzzle\\Toupie\\";

    PuzzlePicture table;
    table.file = "Table.jpg";
    table.colour = 0xFF5A3A20;
    for (int box = 0; box < 6; ++box) {
        const int left = 105 + 75 * box;
        table.marks.push_back(PuzzleBox(left, 50, left + 50, 110, 0xFFC0A060));
    }
    table.marks.push_back(PuzzleBox(535, 375, 625, 465, 0xFF306030));
    table.marks.push_back(PuzzleBox(18, 375, 108, 465, 0xFF603030));
    // Whose purse the green area holds, and the purse that wins the game.
    table.labels.push_back({"PURSE", 550, 384, 2, 0xFFFFFFFF});
    table.labels.push_back({"REACH 150 TO WIN", 224, 440, 2, 0xFFE0C040});
    t.pictures.push_back(table);

    t.sprites.push_back({"Toupie couchee.spr", 40, 20, 1, kTopBody, 0, 0,
                         [](int, const PixelCanvas& c) { PaintTop(c, -90.0, 38.0, 18.0, 0); }});
    t.sprites.push_back({"Toupie debout.spr", 30, 50, 1, kTopBody, 0, 0,
                         [](int, const PixelCanvas& c) { PaintTop(c, 0.0, 48.0, 28.0, 0); }});
    // Six frames, a turn every 66 ms: the top spins for about 400 ms in the middle of the table,
    // rocking a little while its bands go round.
    t.sprites.push_back({"Toupie.spr", 30, 50, 6, kTopBody, 305, 260, [](int frame, const PixelCanvas& c) {
                             PaintTop(c, frame % 2 == 0 ? -6.0 : 6.0, 46.0, 26.0, frame);
                         }});
    // The top falling onto box k - 1: three frames, tipping over until it lies on the box.
    for (int box = 0; box < 6; ++box)
        t.sprites.push_back({"Toupie" + std::to_string(box + 1) + ".spr", 40, 30, 3, kTopBody, 110 + 75 * box,
                             60, [](int frame, const PixelCanvas& c) {
                                 PaintTop(c, 30.0 * (frame + 1), frame == 2 ? 38.0 : 28.0, 16.0, 0);
                             }});
    t.sprites.push_back({"Tas de pieces.spr", 40, 30, 1, 0xFFE0C040, 0, 0, PaintCoinPile});
    // The bet buttons: less and more (the same files in the card game and the spinning tops).
    t.sprites.push_back({"Btn bas.spr", 24, 20, 2, 0xFF206080, 0, 0, PuzzleLabelledButton("-")});
    t.sprites.push_back({"Btn haut.spr", 24, 20, 2, 0xFF206080, 0, 0, PuzzleLabelledButton("+")});
    t.sprites.push_back({"Diamant.spr", 30, 20, 1, 0xFF80E0F0, 0, 0, PaintDiamond});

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
