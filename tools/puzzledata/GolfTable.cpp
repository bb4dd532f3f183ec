// The ball game: the course seen from above with its points marked, its start and end named and how
// to aim written under the gauges; the four players painted in their team's colour in four frames
// (standing, then the three of the swing), the two balls, the gauges' sprite (cursor, second scale,
// first scale, the scales coloured by where a shot goes straight), the music and the applause.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tools/puzzledata/PuzzleData.h"

namespace {

std::uint32_t& PixelOf(const PixelCanvas& canvas, int x, int y) {
    return (*canvas.pixels)[static_cast<std::size_t>(y) * canvas.width + x];
}

void Clear(const PixelCanvas& canvas) {
    for (std::uint32_t& pixel : *canvas.pixels)
        pixel = 0;
}

// A gauge's frames. The scales (frames 1 and 2) run from 0 at the left to 200: red at the ends, where
// no shot ever goes straight; amber where it does only early in a game, while the opponents' ball is
// near the start; green in the middle, where it always does; a tick every ten. The cursor (frame 0) is
// a white bar edged in black, its left edge on the value it shows.
void PaintGauge(int frame, const PixelCanvas& canvas) {
    Clear(canvas);
    if (frame == 0) {
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < 4; ++x)
                PixelOf(canvas, x, y) =
                    x == 0 || x == 3 || y == 0 || y == canvas.height - 1 ? 0xFF000000 : 0xFFFFFFFF;
        return;
    }
    for (int y = 3; y < canvas.height - 3; ++y)
        for (int x = 0; x <= 202 && x < canvas.width; ++x) {
            std::uint32_t colour = 0xFFC03020;
            if (x > 60 && x < 140)
                colour = 0xFF30B040;
            else if (x > 10 && x < 190)
                colour = 0xFFE0A020;
            const bool tick = x % 10 == 0 && (y < 7 || y > canvas.height - 8);
            const bool edge = y == 3 || y == canvas.height - 4 || x == 202;
            PixelOf(canvas, x, y) = tick || edge ? 0xFF202020 : colour;
        }
}

// A player seen from above and a little in front: the head, the coat in the team's colour, the legs,
// and the mallet, held down at rest (frame 0) and swung back, up and through in the swing's frames.
PuzzlePainter PaintPlayer(std::uint32_t coat) {
    return [coat](int frame, const PixelCanvas& canvas) {
        Clear(canvas);
        const int w = canvas.width;
        const int h = canvas.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dx = x - w / 2;
                if (y < 8 && dx * dx + (y - 4) * (y - 4) <= 12)
                    PixelOf(canvas, x, y) = 0xFFF0C090;
                else if (y >= 8 && y < 21 && std::abs(dx) <= 4)
                    PixelOf(canvas, x, y) = coat;
                else if (y >= 21 && (dx == -3 || dx == -2 || dx == 2 || dx == 3))
                    PixelOf(canvas, x, y) = 0xFF302010;
            }
        // The mallet from the hands: its direction for each frame.
        static const double kAngles[4] = {60.0, 150.0, 200.0, 20.0};
        const double a = kAngles[frame % 4] * 3.14159265358979 / 180.0;
        for (int i = 0; i < 12; ++i) {
            const int x = w / 2 + static_cast<int>(std::lround(std::cos(a) * i));
            const int y = 14 + static_cast<int>(std::lround(std::sin(a) * i));
            if (x >= 0 && y >= 0 && x < w && y < h)
                PixelOf(canvas, x, y) = i > 9 ? 0xFF000000 : 0xFFA07040;
        }
    };
}

// A ball: round, with a light spot.
PuzzlePainter PaintBall(std::uint32_t colour) {
    return [colour](int, const PixelCanvas& canvas) {
        Clear(canvas);
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const double dx = x + 0.5 - canvas.width / 2.0;
                const double dy = y + 0.5 - canvas.height / 2.0;
                if (dx * dx + dy * dy <= canvas.width * canvas.width / 4.0)
                    PixelOf(canvas, x, y) = x == 2 && y == 2 ? 0xFFFFFFFF : colour;
            }
    };
}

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
    // Where the course starts and ends, and how to play, under the gauges.
    course.labels.push_back({"START", 40, 312, 2, 0xFFFFFFFF});
    course.labels.push_back({"END", 598, 252, 2, 0xFFFFFFFF});
    course.labels.push_back({"CLICK TO STOP EACH GAUGE IN THE GREEN", 10, 400, 2, 0xFFFFFFFF});
    t.pictures.push_back(course);

    t.sprites.push_back({"Thibault.SPR", 22, 30, 4, 0xFF2040C0, 0, 0, PaintPlayer(0xFF2040C0)});
    t.sprites.push_back({"Anselme.SPR", 22, 30, 4, 0xFF804020, 0, 0, PaintPlayer(0xFF804020)});
    t.sprites.push_back({"Perrine.SPR", 22, 30, 4, 0xFF4060E0, 0, 0, PaintPlayer(0xFF4060E0)});
    t.sprites.push_back({"Hubert.SPR", 22, 30, 4, 0xFFA06030, 0, 0, PaintPlayer(0xFFA06030)});
    t.sprites.push_back({"boule_bleu.SPR", 8, 8, 1, 0xFF0000FF, 0, 0, PaintBall(0xFF2040FF)});
    t.sprites.push_back({"boule_marron.SPR", 8, 8, 1, 0xFF804000, 0, 0, PaintBall(0xFF804000)});
    t.sprites.push_back({"Mesure.SPR", 210, 20, 3, 0xFF606060, 0, 0, PaintGauge});

    t.sounds.push_back({"MA_Music.APC", 3000, 330});
    t.sounds.push_back({"Bravos.APC", 500, 880});
    return t;
}

} // namespace

const PuzzleDataTable& GolfPuzzleTable() {
    static const PuzzleDataTable table = MakeGolfTable();
    return table;
}
