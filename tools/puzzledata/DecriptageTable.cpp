// The code wheels: the picture, the ten digits of the wheels (26x55), the five row covers placed by
// the page at the screen's corner, the set button (up and pressed), the music and the click.
//
// The picture tells the player each row's number: beside each row a sum to work out (its answer is
// the row's code); the covers hide the lines of a message on the left, one line per row.
#include <algorithm>
#include <string>

#include "tools/puzzledata/PuzzleData.h"

namespace {

// The rows' tops as the page places its wheels, in 640x480 units.
constexpr int kRowTop[5] = {30, 120, 210, 300, 390};
// The band of the left panel that each row's cover hides.
constexpr int kPanelWidth = 260;
constexpr int kBandTop = 15;
constexpr int kBandHeight = 90;

void Fill(const PixelCanvas& canvas, int left, int top, int width, int height, std::uint32_t colour) {
    for (int y = std::max(top, 0); y < std::min(top + height, canvas.height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, canvas.width); ++x)
            (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = colour;
}

// A digit of a wheel: dark on ivory, framed.
void PaintDigit(int frame, const PixelCanvas& canvas) {
    Fill(canvas, 0, 0, canvas.width, canvas.height, 0xFF302010);
    Fill(canvas, 2, 2, canvas.width - 4, canvas.height - 4, 0xFFF0E8D0);
    PixelTextStyle style;
    style.colour = 0xFF101010;
    style.outline = 0;
    DrawPixelTextInBox(canvas, std::to_string(frame % 10), 0, 0, canvas.width, canvas.height, 2, style);
}

// The cover of row `frame`: its band of the left panel, transparent elsewhere.
void PaintCover(int frame, const PixelCanvas& canvas) {
    Fill(canvas, 0, 0, canvas.width, canvas.height, 0);
    const int top = kBandTop + kBandHeight * frame;
    Fill(canvas, 0, top, kPanelWidth, kBandHeight, 0xFF303038);
    Fill(canvas, 4, top + 4, kPanelWidth - 8, kBandHeight - 8, 0xFF505060);
    PixelTextStyle style;
    style.colour = 0xFFA0A0B0;
    DrawPixelTextInBox(canvas, "?", 0, top, kPanelWidth, kBandHeight, 20, style);
}

// The set button: "OK", lighter while pressed.
void PaintSet(int frame, const PixelCanvas& canvas) {
    Fill(canvas, 0, 0, canvas.width, canvas.height, frame == 0 ? 0xFF208020 : 0xFF70D070);
    DrawPixelTextInBox(canvas, "OK", 0, 0, canvas.width, canvas.height, 1, PixelTextStyle{});
}

PuzzleDataTable MakeDecriptageTable() {
    PuzzleDataTable t;
    t.name = "Decriptage";
    t.folder = "Data\\Puzzle\\Decodage\\";

    PuzzlePicture background;
    background.file = "fond640.jpg";
    background.colour = 0xFF504030;
    // The message under the covers.
    background.marks.push_back({{0, kBandTop, kPanelWidth - 1, kBandTop, kPanelWidth - 1,
                                 kBandTop + 5 * kBandHeight - 1, 0, kBandTop + 5 * kBandHeight - 1},
                                0xFFE8D8A8});
    const char* message[5] = {"THE", "SEAL", "OF THE", "MANOR", "IS OPEN"};
    // Each row's sum; its answer is the row's code (16, 21, 24, 28 and 7).
    const char* sums[5] = {"8 + 8 =", "3 * 7 =", "4 * 6 =", "4 * 7 =", "9 - 2 ="};
    for (int i = 0; i < 5; ++i) {
        const int lineWidth = PixelTextWidth(message[i], 4);
        background.labels.push_back({message[i], (kPanelWidth - lineWidth) / 2,
                                     kBandTop + kBandHeight * i + (kBandHeight - PixelTextHeight(4)) / 2, 4,
                                     0xFF603010});
        background.labels.push_back({sums[i], 400, kRowTop[i] + 16, 3, 0xFFF0E0B0});
    }
    background.labels.push_back({"TURN THE WHEELS TO EACH ANSWER", 380, 6, 1, 0xFFF0E0B0});
    background.labels.push_back({"THEN PRESS OK", 380, 16, 1, 0xFFF0E0B0});
    t.pictures.push_back(background);
    t.sprites.push_back({"chiffre.SPR", 26, 55, 10, 0xFFF0E8D0, 0, 0, PaintDigit});
    t.sprites.push_back({"cache.SPR", 260, 470, 5, 0xFF202020, 0, 0, PaintCover});
    t.sprites.push_back({"set_ok.SPR", 24, 37, 2, 0xFF208020, 0, 0, PaintSet});
    t.sounds.push_back({"DC_Music.APC", 3000, 247});
    t.sounds.push_back({"DC_clic.APC", 100, 1500});
    return t;
}

} // namespace

const PuzzleDataTable& DecriptagePuzzleTable() {
    static const PuzzleDataTable table = MakeDecriptageTable();
    return table;
}
