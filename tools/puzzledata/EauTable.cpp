// The water jets: the fountain's picture, the crank of 120 frames (a full turn), the eight jet
// sprites of 30 frames (rest at odd positions, moves at even ones) placed by their offsets above the
// basin, the two hint signs, and the whistles, the jet's loop, the error and the crank's sounds.
//
// The crank carries its two live handles: the green one (+) raises the jet, the red one (-) lowers
// it, and they turn with the crank to the handle areas the page answers next. The signs match them:
// a green arrow up, a red arrow down.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tools/puzzledata/PuzzleData.h"

namespace {

// The crank's sprite, placed by the page at (8, 342): the middle of the four handle areas.
constexpr int kCrankWidth = 140;
constexpr int kCrankHeight = 136;
constexpr double kCrankX = 68.0;
constexpr double kCrankY = 73.0;
constexpr double kHandleReach = 46.0;
constexpr double kKnob = 15.0;
constexpr std::uint32_t kRaise = 0xFF30A040;
constexpr std::uint32_t kLower = 0xFFC03030;

void Disc(const PixelCanvas& canvas, double cx, double cy, double r, std::uint32_t colour) {
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r)
                (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = colour;
        }
}

// Frame a (0 to 119) shows the crank turned by a × 3 degrees, clockwise on the screen: at 0 the
// raising handle is on the left and the lowering one on the right.
void PaintCrank(int frame, const PixelCanvas& canvas) {
    std::fill(canvas.pixels->begin(), canvas.pixels->end(), 0u);
    const double angle = frame * 3.0 * std::numbers::pi / 180.0;
    const double ux = -std::cos(angle), uy = -std::sin(angle);
    // The arm: a thick bar through the hub.
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const double dx = x + 0.5 - kCrankX, dy = y + 0.5 - kCrankY;
            const double along = dx * ux + dy * uy;
            const double across = -dx * uy + dy * ux;
            if (std::abs(along) <= kHandleReach && std::abs(across) <= 4.0)
                (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x] = 0xFF806040;
        }
    Disc(canvas, kCrankX, kCrankY, 11.0, 0xFF202020);
    Disc(canvas, kCrankX, kCrankY, 8.0, 0xFFA08060);
    const struct {
        double side;
        std::uint32_t colour;
        const char* sign;
    } handles[] = {{1.0, kRaise, "+"}, {-1.0, kLower, "-"}};
    for (const auto& handle : handles) {
        const double hx = kCrankX + handle.side * kHandleReach * ux;
        const double hy = kCrankY + handle.side * kHandleReach * uy;
        Disc(canvas, hx, hy, kKnob + 1.5, 0xFF101010);
        Disc(canvas, hx, hy, kKnob, handle.colour);
        PixelTextStyle style;
        style.scaleX = style.scaleY = 3;
        const int x = static_cast<int>(std::lround(hx)) - PixelTextWidth(handle.sign, 3) / 2;
        const int y = static_cast<int>(std::lround(hy)) - PixelTextHeight(3) / 2;
        DrawPixelText(canvas, handle.sign, x, y, style);
    }
}

// Frame 0 a green arrow up (raise), frame 1 a red arrow down (lower), outlined in black.
void PaintSign(int frame, const PixelCanvas& canvas) {
    std::fill(canvas.pixels->begin(), canvas.pixels->end(), 0u);
    const int w = canvas.width, h = canvas.height;
    const std::uint32_t colour = frame == 0 ? kRaise : kLower;
    auto inside = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return false;
        // Drawn pointing up, then flipped for the lower sign.
        const int v = frame == 0 ? y : h - 1 - y;
        const int head = h / 2;
        if (v < head) {
            const int half = (v + 1) * (w / 2 - 1) / head;
            return std::abs(2 * x + 1 - w) <= 2 * half + 1;
        }
        return std::abs(2 * x + 1 - w) <= w / 3;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t& pixel = (*canvas.pixels)[static_cast<std::size_t>(y) * w + x];
            if (inside(x, y) && inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1))
                pixel = colour;
            else if (inside(x, y))
                pixel = 0xFF000000;
        }
}

PuzzleDataTable MakeEauTable() {
    PuzzleDataTable t;
    t.name = "Eau";
    t.folder = "Data\\Puzzle\\WaterJet\\";

    PuzzlePicture background;
    background.file = "bk_Water.jpg";
    background.colour = 0xFF203850;
    // The basin, and the ground around the crank.
    background.marks.push_back({{200, 380, 440, 380, 470, 440, 170, 440}, 0xFF506070});
    background.marks.push_back(PuzzleBox(8, 342, 147, 477, 0xFF304050));
    background.labels.push_back({"LISTEN, WATCH THE SIGNS BELOW,", 140, 12, 2, 0xFFF0F0F0});
    background.labels.push_back({"THEN TURN THE CRANK THE SAME WAY", 130, 34, 2, 0xFFF0F0F0});
    background.labels.push_back({"+ RAISES THE JET   - LOWERS IT", 170, 60, 2, 0xFFF0F0F0});
    t.pictures.push_back(background);

    t.sprites.push_back({"clef.SPR", kCrankWidth, kCrankHeight, 120, 0xFF806040, 0, 0, PaintCrank});
    for (int i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "jet_%02d.SPR", i);
        // Higher positions draw a taller jet.
        const int height = 40 + 30 * i;
        t.sprites.push_back({name, 24, height, 30, 0xFF4080E0, 308, 380 - height});
    }
    // The signs are drawn 20 pixels apart at y 454.
    t.sprites.push_back({"Sign.SPR", 18, 24, 2, 0xFFE0E0E0, 0, 0, PaintSign});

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
